// The playlist is written as every output file is: a private file renamed onto its name, so that
// whatever stood there (a link, a FIFO) is replaced and never followed or opened.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "EncodeMp3.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "Playlist.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A tenth of a second of silence, mono 16-bit at 8000 Hz.
std::string SilentWav()
{
    const uint32_t rate = 8000, bytes = rate / 5;
    const uint32_t header[] = {0x46464952u, 36 + bytes, 0x45564157u, 0x20746d66u, 16, 1u | (1u << 16),
                               rate, rate * 2, 2u | (16u << 16), 0x61746164u, bytes};
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + std::string(bytes, '\0');
}

/// The names in folder, hidden ones included.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Playlist, WhatStandsAtItsNameIsReplacedOrRefusedNeverFollowed)
{
    TestFolder dir;
    const fs::path book = dir / "book";
    WriteBytes(dir / "in.wav", SilentWav());
    fs::create_directories(book);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(EncodeMp3(book / FragmentFileName(i), dir / "in.wav", 1.0f, 0, 256, 9));
        TagLib::FileRef file = OpenTagFile(book / FragmentFileName(i));
        SetTitle(file, u"Part " + ToWide(static_cast<uint32_t>(i + 1)));
    }
    WriteBytes(dir / "victim", "someone else's file");
    const std::u16string longTitle(300, u'\u00e9'); // a name at the file system's limit
    struct Case {
        std::string name;
        std::u16string title;
        std::function<void(const fs::path& list)> plant;
        std::string failure; ///< empty: the list is written
    };
    const std::vector<Case> cases = {
        {"nothing, a long title", longTitle, [](const fs::path&) {}, ""},
        {"an older list", u"T", [](const fs::path& list) { WriteBytes(list, "#EXTM3U\nold.mp3\n"); }, ""},
        {"a link", u"T", [&](const fs::path& list) { fs::create_symlink(dir / "victim", list); }, ""},
        {"a FIFO", u"T", [](const fs::path& list) { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, ""},
        {"a folder", u"T", [](const fs::path& list) { fs::create_directories(list / "inside"); },
         std::make_error_code(std::errc::is_a_directory).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path list = book / PlaylistFileName(c.title);
        c.plant(list);
        const Result<> written = WritePlaylist(book, c.title, 3);
        for (const std::string& name : Names(book)) EXPECT_NE(name[0], '.') << "left beside it: " << name;
        if (!c.failure.empty()) {
            EXPECT_EQ(written.Why().Line(), "cannot write '" + list.string() + "': " + c.failure);
            fs::remove_all(list);
            continue;
        }
        ASSERT_TRUE(written) << written.Why().Line();
        ASSERT_EQ(fs::symlink_status(list).type(), fs::file_type::regular);
        const std::vector<std::string> lines = Lines(ReadBytes(list));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "#EXTM3U");
        EXPECT_EQ(lines[1].substr(lines[1].find(',')), ",Part 1");
        EXPECT_EQ(lines[4], "0002.mp3");
        fs::remove(list);
    }
    EXPECT_EQ(ReadBytes(dir / "victim"), "someone else's file");

    // A book folder that is a link: nothing is written where it leads.
    fs::rename(book, dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", book);
    const Result<> linked = WritePlaylist(book, u"T", 3);
    EXPECT_EQ(linked.Why().Line(), "cannot write into '" + book.string() + "': it is a symbolic link, not a folder");
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "T.m3u8"));
}

} // namespace
