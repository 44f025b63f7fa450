// What stands at a name in the output folder, told without following a link or opening a FIFO.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "FileEntry.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Every kind of entry a shared folder may hold at one of our names. Opening the FIFO the usual
// way would wait for a writer for ever; each check here must come back at once.
TEST(FileEntry, OnlyARegularFileOfItsOwnIsReadWrittenOrTakenForAFolder)
{
    TestFolder dir;
    WriteBytes(dir / "victim", "someone else's file");
    fs::create_directories(dir / "elsewhere");
    WriteBytes(dir / "file", "ours");
    fs::create_symlink(dir / "victim", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "elsewhere", dir / "folder-link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");

    const struct {
        const char* name;
        EntryKind kind;
        std::string reason; ///< why it is no file; empty for a file
        std::string asFolder; ///< why MakeFolderEntry refuses it; empty when it takes it
    } cases[] = {
        {"file", EntryKind::File, "", "it is a file, not a folder"},
        {"link", EntryKind::Other, "it is a symbolic link", "it is a symbolic link, not a folder"},
        {"dangling", EntryKind::Other, "it is a symbolic link", "it is a symbolic link, not a folder"},
        {"folder-link", EntryKind::Other, "it is a symbolic link", "it is a symbolic link, not a folder"},
        {"fifo", EntryKind::Other, "it is a FIFO", "it is a FIFO, not a folder"},
        {"folder", EntryKind::Folder, "it is a folder", ""},
        {"missing", EntryKind::Missing, std::make_error_code(std::errc::no_such_file_or_directory).message(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        EXPECT_EQ(EntryAt(path), c.kind);
        EXPECT_EQ(NotAFileReason(path), c.reason);

        const Result<std::string> read = ReadFileEntry(path, 1000);
        EXPECT_EQ(static_cast<bool>(read), c.reason.empty());
        if (read) {
            EXPECT_EQ(*read, "ours");
        } else if (c.kind != EntryKind::Missing) {
            EXPECT_EQ(read.Why().why, c.reason);
        }

        if (c.kind != EntryKind::Missing) {
            const Result<std::FILE*> opened = OpenFileEntry(path, true);
            EXPECT_EQ(static_cast<bool>(opened), c.reason.empty());
            if (opened) {
                std::fclose(*opened);
            } else {
                EXPECT_EQ(opened.Why().Line(), "cannot write '" + path.string() + "': " + c.reason);
            }
        }

        const Result<> folder = MakeFolderEntry(path);
        EXPECT_EQ(static_cast<bool>(folder), c.asFolder.empty());
        if (!folder) {
            EXPECT_EQ(folder.Why().Line(), "cannot write into '" + path.string() + "': " + c.asFolder);
        }
    }
    EXPECT_EQ(ReadBytes(dir / "victim"), "someone else's file");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a dangling link is not made into a file or folder";
    EXPECT_TRUE(fs::is_directory(dir / "missing"));
    EXPECT_EQ(ReadBytes(dir / "file"), "") << "opened to be written: emptied";

    const Result<std::string> tooLarge = ReadFileEntry(dir / "victim", 4);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.Why().why, "too large");
}

} // namespace
