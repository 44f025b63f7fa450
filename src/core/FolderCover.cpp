#include "FolderCover.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "CoverImage.h"
#include "FileEntry.h"
#include "PrivateFile.h"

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
    return PublishBytes(image, path, nullptr);
}
