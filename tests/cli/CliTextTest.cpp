#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>


#include "RunProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = PROGRAM_DIR "/parlavox-cli";
const fs::path kHandmade = fs::path(TEST_DATA_DIR) / "store/handmade.trf";

// Every run gets its own temporary folder, which must be empty again when the program has ended:
// the private store goes on every way out.
class CliText : public testing::Test {
protected:
    ProcessResult Run(std::vector<std::string> args, std::vector<std::string> prefix = {})
    {
        args.insert(args.begin(), {kCli, "text"});
        args.insert(args.begin(), prefix.begin(), prefix.end());
        return RunProcess(args, {}, {{"TMPDIR", m_tmp.Path().string()}});
    }
    void TearDown() override { EXPECT_TRUE(fs::is_empty(m_tmp.Path())) << "temporary store left behind"; }

    // A folder holding the hand-made store file's book, a second one in a subfolder and a file
    // of a type nobody reads.
    fs::path MakeBookFolder()
    {
        const fs::path folder = m_data / "books";
        fs::create_directories(folder / "sub");
        fs::copy_file(kHandmade, folder / "sub/Tale.TRF");
        WriteBytes(folder / "second.trf", Utf16LeBytes(u"Hash:1\nTitle:Second\nChapter:6 1 Text\n\nshort text"));
        WriteBytes(folder / "notes.doc", "ignored");
        return folder;
    }

    TestFolder m_tmp;
    TestFolder m_data;
};

TEST_F(CliText, JsonHasOneObjectPerBookWithTheBookFields)
{
    const fs::path folder = MakeBookFolder();
    const ProcessResult r = Run({"--json", kHandmade.string(), folder.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The copy of the hand-made book inside the folder is the same book, listed once.
    EXPECT_EQ(r.err, "parlavox-cli: '" + (folder / "sub/Tale.TRF").string() + "': the same text as '" +
                         kHandmade.string() + "'; added once\n");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;

    const auto first = nlohmann::ordered_json::parse(lines[0]);
    std::vector<std::string> fields;
    for (const auto& item : first.items()) fields.push_back(item.key());
    EXPECT_EQ(fields, (std::vector<std::string>{"key", "title", "author", "album", "year", "genre", "language",
                                                 "voice", "text", "fragments", "fingerprints", "chapters"}));
    EXPECT_TRUE(first["key"].is_number_unsigned());
    EXPECT_EQ(first["key"].get<uint64_t>(), 3735928559u);
    EXPECT_EQ(first["title"], "Сказка о рыбаке");
    EXPECT_EQ(first["author"], "А. Пушкин");
    EXPECT_EQ(first["album"], "Сказки");
    EXPECT_EQ(first["year"], "1833 (Болдино)");
    EXPECT_EQ(first["genre"], "poetry");
    EXPECT_EQ(first["language"], "ru");
    EXPECT_EQ(first["text"], "Жил старик со своею старухой\nУ самого синего моря \xf0\x9d\x84\x9e\n");

    const auto second = nlohmann::ordered_json::parse(lines[1]);
    EXPECT_EQ(second["key"], 1);
    EXPECT_EQ(second["title"], "Second");
    EXPECT_EQ(second["author"], "");
    EXPECT_EQ(second["text"], "short text");
    EXPECT_EQ(first["chapters"], nlohmann::ordered_json::array());
    EXPECT_EQ(second["chapters"].dump(), R"([{"position":6,"title":"Text","level":1}])");
}

TEST_F(CliText, ReadableFormShowsTagsKeyAndText)
{
    const ProcessResult r = Run({kHandmade.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected =
        "Book 1 (key 3735928559)\n"
        "  Title:  Сказка о рыбаке\n"
        "  Author: А. Пушкин\n"
        "  Album:  Сказки\n"
        "  Year:   1833 (Болдино)\n"
        "  Genre:  poetry\n"
        "  Language: ru\n"
        "  Voice:  SAPI5\\Russian\n"
        "  Text:\n"
        "    Жил старик со своею старухой\n"
        "    У самого синего моря \xf0\x9d\x84\x9e\n"
        "\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(CliText, MissingPathIsReportedAfterTheOthersAreListed)
{
    const std::string missing = (m_data / "no such book.trf").string();
    // After "--" even a name that looks like an option is a path.
    const ProcessResult r = Run({"--json", missing, kHandmade.string(), "--", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
    const std::vector<std::string> errors = Lines(r.err);
    ASSERT_EQ(errors.size(), 2u) << r.err;
    EXPECT_NE(errors[0].find("'" + missing + "'"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("'--json'"), std::string::npos) << errors[1];
}

// A walk holds no folder open while it descends: with 16 descriptors a book forty folders deep is
// found, and nothing is reported as unreadable.
TEST_F(CliText, ADeepFolderIsWalkedWhateverTheDescriptorLimit)
{
    fs::path deep = m_data / "deep";
    for (int i = 0; i < 40; ++i) deep /= "level";
    fs::create_directories(deep);
    WriteBytes(deep / "Bottom.txt", "A book at the bottom of forty folders.");
    const ProcessResult r = Run({(m_data / "deep").string(), kHandmade.string()}, {"prlimit", "--nofile=16"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("A book at the bottom"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Сказка о рыбаке"), std::string::npos) << "the next path is still added";
}

// Each book of a folder is listed by exactly one share; a share that finds no book of its own in
// a folder full of books has nothing to complain about.
TEST_F(CliText, SharesListEveryBookOnceAndAnEmptyShareIsNoFailure)
{
    const fs::path folder = m_data / "library";
    for (int i = 0; i < 6; ++i) WriteBytes(folder / (std::to_string(i) + ".txt"), "Book " + std::to_string(i) + " is short.");
    const auto keys = [&](const std::vector<std::string>& args) {
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::multiset<uint32_t> found;
        for (const std::string& line : Lines(r.out)) found.insert(nlohmann::json::parse(line)["key"].get<uint32_t>());
        return found;
    };
    const std::multiset<uint32_t> whole = keys({"--json", folder.string()});
    ASSERT_EQ(whole.size(), 6u);
    std::multiset<uint32_t> together;
    for (int k = 0; k < 3; ++k) {
        const std::multiset<uint32_t> share = keys({"--json", "--shard", std::to_string(k) + "/3", folder.string()});
        together.insert(share.begin(), share.end());
    }
    EXPECT_EQ(together, whole);
    // Of a thousand shares, six books leave nearly all empty: one of the first few will do.
    bool emptyShare = false;
    for (int k = 0; k < 10 && !emptyShare; ++k) {
        emptyShare = keys({"--json", "--shard=" + std::to_string(k) + "/1000", folder.string()}).empty();
    }
    EXPECT_TRUE(emptyShare);
}

// A folder that may not be read, among others: it is named with its reason whatever the options,
// and the books beside it are all listed. Root reads every folder, so the run drops the privilege.
TEST_F(CliText, AnUnreadableFolderIsNamedAndTheWalkGoesOn)
{
    const fs::path folder = MakeBookFolder();
    WriteBytes(folder / "locked/hidden.trf", Utf16LeBytes(u"Hash:2\nTitle:Hidden\n\nnever read"));
    fs::permissions(folder / "locked", fs::perms::none);
    const ProcessResult r =
        Run({"--json", folder.string()}, {"setpriv", "--bounding-set", "-dac_override,-dac_read_search"});
    fs::permissions(folder / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
    EXPECT_EQ(r.err, "parlavox-cli: cannot list folder '" + (folder / "locked").string() + "': " +
                         std::make_error_code(std::errc::permission_denied).message() + "\n");
}

TEST_F(CliText, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--json"},
        {"--bogus", kHandmade.string()},
        {"--json=yes", kHandmade.string()},
    };
    for (const auto& args : cases) {
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: parlavox-cli text"), std::string::npos) << r.err;
    }
    const ProcessResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: parlavox-cli text", 0), 0u) << help.out;
}

} // namespace

namespace {

TEST_F(CliText, ChaptersCutTheBookUnlessTurnedOff)
{
    const std::string chapter(500, 'x');
    const fs::path book = m_data / "book.txt";
    WriteBytes(book, "Chapter 1\n\n" + chapter + ".\n\nChapter 2\n\n" + chapter + ".\n");
    const struct {
        std::vector<std::string> options;
        size_t fragments;
    } cases[] = {{{}, 2}, {{"--chapters"}, 2}, {{"--no-chapters"}, 1}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--json",          "--fragment-size",   "0", "--book-header", "",
                                         "--fragment-header", "", "--fragment-footer", "", "--book-footer", ""};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(book.string());
        const ProcessResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto json = nlohmann::ordered_json::parse(Lines(r.out).at(0));
        ASSERT_EQ(json["fragments"].size(), c.fragments) << r.out;
        EXPECT_EQ(json["chapters"].size(), 2u);
        if (c.fragments == 2) {
            EXPECT_EQ(json["fragments"][1].get<std::string>().rfind("Chapter 2", 0), 0u);
        }
    }
}

} // namespace

namespace {

// A distributed plain-text e-book tells its own title and author, and its header and licence
// are no part of what is read unless the user keeps them.
TEST_F(CliText, AGutenbergTextIsReadWithoutItsHeaderAndLicence)
{
    const fs::path book = fs::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-front-matter" : "default");
        std::vector<std::string> args = {"--json"};
        if (keep) args.push_back("--keep-front-matter");
        args.push_back(book.string());
        const ProcessResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto json = nlohmann::ordered_json::parse(Lines(r.out).at(0));
        EXPECT_EQ(json["title"], "News from Nowhere or An Epoch of Rest, being some chapters from A Utopian Romance");
        EXPECT_EQ(json["author"], "William Morris");
        EXPECT_EQ(json["language"], "en");
        bool gutenberg = false;
        for (const auto& fragment : json["fragments"]) {
            gutenberg |= fragment.get<std::string>().find("Gutenberg") != std::string::npos;
        }
        EXPECT_EQ(gutenberg, keep);
    }
}

} // namespace
