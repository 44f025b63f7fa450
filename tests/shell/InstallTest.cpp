// `make install` into a staging folder: the program folder, the links, the desktop entry and the
// icon, a program that runs through its link; `make uninstall` takes exactly that away again.
#include <gtest/gtest.h>

#include "RunProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceRoot = fs::path(TEST_DATA_DIR) / ".." / "..";

std::vector<fs::path> EverythingBelow(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory() || entry.is_symlink()) found.push_back(fs::relative(entry.path(), folder));
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(Install, PutsTheProgramFolderLinksDesktopEntryAndIconAndUninstallRemovesThem)
{
    TestFolder stage;
    const std::string script = (kSourceRoot / "scripts" / "install").string();
    // Something of the user's own that an uninstall must leave alone.
    WriteBytes(stage / "opt/pv/share/applications/other.desktop", "[Desktop Entry]\n");

    const ProcessResult installed = RunProcess({script, "install", PROGRAM_DIR, "/opt/pv", stage.Path().string()});
    ASSERT_EQ(installed.status, 0) << installed.err;
    const fs::path prefix = stage / "opt/pv";
    for (const char* file : {"lib/parlavox/parlavox", "lib/parlavox/parlavox-cli", "lib/parlavox/parlavox-speak",
                             "lib/parlavox/lang/ru/parlavox-ru.mo", "lib/parlavox/README.md",
                             "lib/parlavox/lang/en/parlavox-en.mo", "share/icons/hicolor/48x48/apps/parlavox.png",
                             "share/icons/hicolor/scalable/apps/parlavox.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    }
    EXPECT_TRUE(fs::is_directory(prefix / "lib/parlavox/plugins"));
    // The example plug-in is for the tests, the picture once shown on closing is gone.
    for (const char* absent : {"lib/parlavox/plugins/tone.plugin", "lib/parlavox/splash.png"})
        EXPECT_FALSE(fs::exists(prefix / absent)) << absent;
    EXPECT_TRUE(fs::is_directory(prefix / "lib/parlavox/preprocessor"));
    for (const char* link : {"parlavox", "parlavox-cli"}) {
        EXPECT_EQ(fs::read_symlink(prefix / "bin" / link), fs::path("../lib/parlavox") / link);
    }
    const std::string entry = ReadBytes(prefix / "share/applications/parlavox.desktop");
    EXPECT_NE(entry.find("\nExec=/opt/pv/bin/parlavox %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nPath=/opt/pv/lib/parlavox\n"), std::string::npos) << entry;
    // "Open with" offers the program for every format it reads.
    for (const char* type : {"text/plain;", "application/x-fictionbook+xml;", "application/rtf;", "text/html;",
                             "application/xhtml+xml;", "application/epub+zip;", "application/zip;",
                             "application/vnd.rar;"})
        EXPECT_NE(entry.find(type), std::string::npos) << type << " missing from " << entry;
    const ProcessResult valid = RunProcess({"desktop-file-validate", (prefix / "share/applications/parlavox.desktop").string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

    // Through its link the program finds its own folder: the voices come from the helper there.
    const ProcessResult voices = RunProcess({(prefix / "bin/parlavox-cli").string(), "voices"});
    EXPECT_EQ(voices.status, 0) << voices.err;
    EXPECT_FALSE(voices.out.empty());

    WriteBytes(prefix / "lib/parlavox/preprocessor/mine.dic", "user's own dictionary");
    const ProcessResult removed = RunProcess({script, "uninstall", PROGRAM_DIR, "/opt/pv", stage.Path().string()});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(EverythingBelow(stage.Path()),
              (std::vector<fs::path>{"opt/pv/lib/parlavox/preprocessor/mine.dic", "opt/pv/share/applications/other.desktop"}));
}
