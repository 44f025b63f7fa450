#include "Playlist.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Mp3Length.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"

namespace fs = std::filesystem;

bool WritePlaylist(const fs::path& bookFolder, const WideText& title, int32_t count)
{
    std::string list = "#EXTM3U\n";
    std::error_code ec;
    for (int32_t index = 0; index < count; ++index) {
        const std::string name = FragmentFileName(index);
        if (!fs::is_regular_file(bookFolder / name, ec)) continue; // a fragment that failed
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
    if (list == "#EXTM3U\n") return false; // no file to list
    const fs::path path = bookFolder / PlaylistFileName(title);
    // A rerun that changed nothing leaves the list as it was, date included.
    std::ifstream in(path, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (old == list) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << list;
    out.close();
    if (!out) {
        fs::remove(path, ec);
        return false;
    }
    return true;
}
