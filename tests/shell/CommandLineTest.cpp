// What a start's arguments add: the joined text first, each argument on its own when the joined
// text names nothing, always absolute against the folder the arguments were typed in.
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

// Arguments are joined with one blank between each pair and nothing else, so an empty argument
// leaves two blanks in a row and typed quotes are kept.
TEST(CommandLine, JoinArgumentsKeepsEveryBlankAndAddsNoQuotes)
{
    EXPECT_EQ(JoinArguments({}), "");
    EXPECT_EQ(JoinArguments({"/my", "books/a.txt"}), "/my books/a.txt");
    EXPECT_EQ(JoinArguments({"\"a b\"", "", "c"}), "\"a b\"  c");
}

TEST(CommandLine, PathsToAdd)
{
    TestFolder folder;
    // The files really exist because only arguments naming something on disk are kept, and that is
    // judged after a relative argument is made absolute.
    WriteBytes(folder / "My Books/a.txt", "a");
    WriteBytes(folder / "b.txt", "b");
    WriteBytes(folder / "c.txt", "c");
    // This folder holds none of the books; used as the working folder, it shows that absolute
    // arguments do not depend on it.
    const fs::path other = folder / "elsewhere";
    fs::create_directories(other);
    const std::string base = folder.Path().string();

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        fs::path workingFolder;
        std::vector<std::string> expected;
    };
    // When no argument names anything, the joined text comes back made absolute: "x" and "y" typed
    // in the folder give base + "/x y". An empty argument stays empty.
    const Case cases[] = {
        {"no arguments", {}, folder.Path(), {}},
        {"one absolute file", {base + "/b.txt"}, other, {base + "/b.txt"}},
        {"a relative file names the file of the folder it was typed in", {"b.txt"}, folder.Path(), {base + "/b.txt"}},
        {"a path with a blank that arrived split is joined",
         {base + "/My", "Books/a.txt"}, other, {base + "/My Books/a.txt"}},
        {"relative split path", {"My", "Books/a.txt"}, folder.Path(), {base + "/My Books/a.txt"}},
        {"two files are added one by one", {"b.txt", base + "/c.txt"}, folder.Path(), {base + "/b.txt", base + "/c.txt"}},
        {"of several arguments only those that name something",
         {"b.txt", "missing.txt", "c.txt"}, folder.Path(), {base + "/b.txt", base + "/c.txt"}},
        {"nothing named: the joined text, which the job list skips",
         {"x", "y"}, folder.Path(), {base + "/x y"}},
        {"an empty argument is not the working folder", {""}, folder.Path(), {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathsToAdd(c.arguments, c.workingFolder), c.expected) << c.name;
    }
}
