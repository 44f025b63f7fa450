#include "FolderCover.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "CoverImage.h"
#include "FileEntry.h"
#include "Finally.h"
#include "PrivateFile.h"
#include "RunFolder.h"

namespace fs = std::filesystem;

Result<> WriteFolderCover(const fs::path& bookFolder, const std::string& image)
{
    const std::string extension = CoverExtension(image);
    if (extension.empty()) return {};
    if (EntryAt(bookFolder) == EntryKind::Missing) return {}; // joined, its fragments gone
    if (const Result<> folder = CheckFolderEntry(bookFolder); !folder) return folder;
    const fs::path path = bookFolder / ("cover" + extension);
    // A rerun leaves the picture as it was, date included; a link or a FIFO there is not read.
    if (const Result<std::string> old = ReadFileEntry(path, image.size()); old && *old == image) return {};
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return run.Why();
    const Result<fs::path> made = MakePrivateFile(path, **run);
    if (!made) return made.Why();
    const fs::path& file = *made;
    Finally removeFile([&file] {
        std::error_code ec;
        fs::remove(file, ec);
    });
    const Result<std::FILE*> opened = OpenFileEntry(file, true);
    if (!opened) return opened.Why();
    const bool written = std::fwrite(image.data(), 1, image.size(), *opened) == image.size();
    if (std::fclose(*opened) != 0 || !written) return SystemFailure("cannot write '" + path.string() + "'", errno);
    const Result<> published = PublishFile(file, path, nullptr);
    if (published) removeFile.Dismiss();
    return published;
}
