// Every key the code passes to the catalog has a text in both catalogs: the keys are extracted
// from the window sources the way translators get them (xgettext).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "RunProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceRoot = fs::path(TEST_DATA_DIR) / ".." / "..";

/// msgid -> msgstr of a .po or .pot file, the header left out; C escapes kept as written.
std::map<std::string, std::string> ReadCatalog(const std::string& text)
{
    std::map<std::string, std::string> entries;
    const std::regex entry(R"re(msgid ((?:"(?:[^"\\]|\\.)*"\s*)+)msgstr ((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
    auto join = [&piece](const std::string& quoted) {
        std::string joined;
        for (std::sregex_iterator it(quoted.begin(), quoted.end(), piece), end; it != end; ++it) joined += (*it)[1];
        return joined;
    };
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        const std::string id = join((*it)[1]);
        if (!id.empty()) entries[id] = join((*it)[2]);
    }
    return entries;
}

} // namespace

TEST(Catalogs, HoldEveryKeyTheWindowsShow)
{
    TestFolder folder;
    std::vector<std::string> command = {"xgettext", "--from-code=UTF-8", "--language=C++", "--keyword=_",
                                        "--keyword=wxTRANSLATE", "--keyword=TranslationKey", "--keyword=wxPLURAL:1,2",
                                        "--keyword=wxGETTEXT_IN_CONTEXT:1c,2", "-o", (folder / "keys.pot").string()};
    for (const char* sub : {"src/pages", "src/shell"}) {
        for (const auto& entry : fs::directory_iterator(kSourceRoot / sub)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".cpp" || ext == ".h") command.push_back(entry.path().string());
        }
    }
    // The settings' captions, tooltips and default texts are described below the windows.
    command.push_back((kSourceRoot / "src" / "core" / "SettingRows.cpp").string());
    const ProcessResult extracted = RunProcess(command);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const auto keys = ReadCatalog(ReadBytes(folder / "keys.pot"));
    ASSERT_GT(keys.size(), 5u) << "the extraction found the keys";
    EXPECT_EQ(keys.count("InputPage"), 1u);

    for (const char* language : {"en", "ru"}) {
        const auto catalog = ReadCatalog(ReadBytes(kSourceRoot / "lang" / ("parlavox-" + std::string(language) + ".po")));
        for (const auto& [key, unused] : keys) {
            auto found = catalog.find(key);
            EXPECT_TRUE(found != catalog.end() && !found->second.empty())
                << "lang/parlavox-" << language << ".po has no text for the key \"" << key << '"';
        }
    }
}
