#include "BookList.h"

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

void Unpack(BookList& books, const fs::path& archive, ArchiveKind kind, uint64_t& budget)
{
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    // The run folder's path holds no links, below which extraction would refuse to write.
    const Result<fs::path> made = run ? (*run)->MakeFolder("unpack-XXXXXX") : Result<fs::path>(run.Why());
    if (!made) {
        books.Refuse(made.Why().Line());
        return;
    }
    const fs::path& folder = *made;
    books.EnterUnpacked(folder, archive);
    uint64_t* const outerBudget = t_budget;
    const Finally cleanup([&books, &folder, outerBudget] {
        books.LeaveUnpacked();
        t_budget = outerBudget;
        // Nothing refers to the extracted files once the walk is over: every book carries its
        // text in its record and its store file.
        RemoveTree(folder);
    });

    const Result<> extracted =
        ExtractArchive(archive, kind, folder, budget, books.Cancel(), books.MaxTextFileBytes() + 1);
    t_budget = &budget;
    try {
        books.WalkFolder(folder);
    } catch (const fs::filesystem_error&) {
        // A damaged archive adds what can be read; the message would name a temporary folder
        // the user never saw.
    }
    // Said after the walk: the files found inside keep reasons of their own.
    if (!extracted && !extracted.Why().cancelled) books.Refuse(extracted.Why().Line());
}

void UnpackTopOrNested(BookList& books, const fs::path& archive, ArchiveKind kind)
{
    if (t_budget) {
        Unpack(books, archive, kind, *t_budget);
        return;
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(archive, ec);
    uint64_t budget = UnpackBound(ec ? 0 : size);
    Unpack(books, archive, kind, budget);
}

} // namespace

uint64_t* UnpackBudgetInProgress()
{
    return t_budget;
}

void UnpackArchive(BookList& books, const fs::path& archive, ArchiveKind kind, uint64_t budget)
{
    Unpack(books, archive, kind, budget);
}

void BookList::UnpackZip(const fs::path& path)
{
    UnpackTopOrNested(*this, path, ArchiveKind::Zip);
}

void BookList::UnpackRar(const fs::path& path)
{
    UnpackTopOrNested(*this, path, ArchiveKind::Rar);
}
