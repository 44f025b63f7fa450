#include "Playlist.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "FileEntry.h"
#include "Mp3Length.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "PrivateFile.h"

namespace fs = std::filesystem;

namespace {

// A list longer than this was not written by us; it is simply written anew.
constexpr size_t kMaxOldListBytes = 64u << 20;

} // namespace

Result<> WritePlaylist(const fs::path& bookFolder, const WideText& title, int32_t count)
{
    const fs::path path = bookFolder / PlaylistFileName(title);
    if (EntryAt(bookFolder) == EntryKind::Missing) return {}; // joined, its fragments gone: nothing to list
    if (const Result<> folder = CheckFolderEntry(bookFolder); !folder) return folder;
    std::string list = "#EXTM3U\n";
    for (int32_t index = 0; index < count; ++index) {
        const std::string name = FragmentFileName(index);
        if (!IsFileEntry(bookFolder / name)) continue; // a fragment that failed
        TagLib::FileRef file = OpenTagFile(bookFolder / name);
        std::string label;
        if (!file.isNull() && file.tag()) label = ToUtf8(FromTagString(file.tag()->title()));
        file = TagLib::FileRef();
        const double seconds = Mp3Seconds(bookFolder / name); // -1: unknown, as the format writes it
        for (char& c : label) {
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
        char length[32];
        std::snprintf(length, sizeof length, seconds < 0 ? "%.0f" : "%.3f", seconds);
        list += "#EXTINF:" + std::string(length) + "," + label + "\n" + name + "\n";
    }
    if (list == "#EXTM3U\n") return {}; // no file to list
    // A rerun that changed nothing leaves the list as it was, date included.
    // A link or a FIFO standing there is not read, and replaced below.
    if (const Result<std::string> old = ReadFileEntry(path, kMaxOldListBytes); old && *old == list) return {};
    return PublishBytes(list, path, nullptr);
}
