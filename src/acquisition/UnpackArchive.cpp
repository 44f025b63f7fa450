#include "BookSources.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "ArchiveExtract.h"
#include "Finally.h"
#include "RunFolder.h"

namespace fs = std::filesystem;

namespace {

/// What is left of the bound of the outermost archive being unpacked on this thread, or null
/// when none is. An archive inside an archive shares its parent's bound, so that archives
/// nested many levels deep (or an archive that holds a copy of itself) stop when the bound of
/// the archive the user added is spent.
thread_local uint64_t* t_budget = nullptr;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

/// Removes the folder and everything below it, children first, holding a few descriptors open
/// however deep it goes (std::filesystem::remove_all holds one per level and gives up, leaving
/// the folder behind, where it runs out). Links are removed, never followed; failures ignored.
void RemoveTree(const fs::path& folder)
{
    constexpr int kOpenFolders = 16;
    ::nftw(folder.c_str(), RemoveEntry, kOpenFolders, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

Result<> Unpack(BookSources& sources, const fs::path& archive, ArchiveKind kind, uint64_t& budget)
{
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    // The run folder's path holds no links, below which extraction would refuse to write.
    const Result<fs::path> made = run ? (*run)->MakeFolder("unpack-XXXXXX") : Result<fs::path>(run.Why());
    if (!made) return made.Why();
    const fs::path& folder = *made;
    sources.EnterUnpacked(folder, archive);
    uint64_t* const outerBudget = t_budget;
    const Finally cleanup([&sources, &folder, outerBudget] {
        sources.LeaveUnpacked();
        t_budget = outerBudget;
        // Nothing refers to the extracted files once the walk is over: every book carries its
        // text in its record and its store file.
        RemoveTree(folder);
    });

    const Result<> extracted =
        ExtractArchive(archive, kind, folder, budget, sources.Cancel(), sources.Books().MaxTextFileBytes() + 1);
    t_budget = &budget;
    try {
        sources.WalkFolder(folder);
    } catch (const fs::filesystem_error&) {
        // A damaged archive adds what can be read; the message would name a temporary folder
        // the user never saw.
    }
    // Said after the walk: the files found inside keep reasons of their own.
    if (!extracted && !extracted.Why().cancelled) return extracted.Why();
    return {};
}

Result<BookList::Listing> UnpackTopOrNested(BookSources& sources, const fs::path& archive, ArchiveKind kind)
{
    Result<> unpacked;
    if (t_budget) {
        unpacked = Unpack(sources, archive, kind, *t_budget);
    } else {
        std::error_code ec;
        const uintmax_t size = fs::file_size(archive, ec);
        uint64_t budget = UnpackBound(ec ? 0 : size);
        unpacked = Unpack(sources, archive, kind, budget);
    }
    // The books found inside were counted and told as their own files were read.
    if (!unpacked) return unpacked.Why();
    return BookList::Listing{};
}

} // namespace

uint64_t* UnpackBudgetInProgress()
{
    return t_budget;
}

Result<> UnpackArchive(BookSources& sources, const fs::path& archive, ArchiveKind kind, uint64_t budget)
{
    return Unpack(sources, archive, kind, budget);
}

Result<BookList::Listing> BookSources::UnpackZip(const fs::path& path)
{
    return UnpackTopOrNested(*this, path, ArchiveKind::Zip);
}

Result<BookList::Listing> BookSources::UnpackRar(const fs::path& path)
{
    return UnpackTopOrNested(*this, path, ArchiveKind::Rar);
}
