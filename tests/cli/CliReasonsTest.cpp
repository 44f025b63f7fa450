// Damaged and unreadable inputs: named on the command line, each gets its one-line reason and the
// exit status 1; found inside a folder, they stay quiet unless --verbose.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "RunProcess.h"
#include "TestFolder.h"
#include "TestZip.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = PROGRAM_DIR "/parlavox-cli";

const std::string kFb2 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook><description><title-info><book-title>Tale</book-title></title-info></description>"
    "<body><p>Once upon a time.</p></body></FictionBook>\n";

struct Damaged {
    std::string name;   ///< the file's name in the input folder
    std::string reason; ///< a part of the reason the message must give
};

class CliReasons : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path in = m_data / "in";
        fs::create_directories(in);
        WriteBytes(in / "good.txt", "A book that reads well.");
        WriteBytes(in / "empty.txt", "");
        WriteBytes(in / "cut.fb2", kFb2.substr(0, kFb2.size() / 2));
        WriteBytes(in / "invalid.fb2", "<FictionBook><body><p>Unclosed</body></FictionBook>");
        WriteBytes(in / "page.html", "<html><head><title>Only a title</title></head></html>");
        WriteBytes(in / "notes.doc", "A word-processor document.");
        WriteBytes(in / "garbage.rar", std::string("Rar!\x1A\x07\x00", 7) + std::string(200, 'x'));

        const std::string text = "A text long enough to be worth a damaged archive of its own.";
        WriteTestZip(in / "damaged.zip", {{"inside.txt", text}});
        std::string bytes = ReadBytes(in / "damaged.zip");
        const size_t at = bytes.find(text);
        ASSERT_NE(at, std::string::npos);
        bytes[at + 5] ^= 0x20; // the stored CRC no longer matches
        WriteBytes(in / "damaged.zip", bytes);
        WriteTestZip(in / "encrypted.zip", {{"secret.txt", text}}, "zip:encryption=zipcrypt", "password");
        // Eight megabytes of zeros pack into a few kilobytes: far over a hundred times its size.
        WriteTestZip(in / "bomb.zip", {{"zeros.txt", std::string(8 << 20, ' ')}}, "zip:compression=deflate");
        ASSERT_EQ(::mkfifo((in / "pipe.txt").c_str(), 0644), 0);
        // Half a gigabyte with nothing on disk: a text that long is over the bound whatever it holds.
        WriteBytes(in / "huge.txt", "");
        fs::resize_file(in / "huge.txt", 500'000'000);

        m_cases = {
            {"empty.txt", "empty file"},
            {"cut.fb2", "not well-formed XML"},
            {"invalid.fb2", "not well-formed XML (line 1"},
            {"page.html", "body"},
            {"notes.doc", "not a supported type"},
            {"garbage.rar", "damaged archive"},
            {"damaged.zip", "damaged or encrypted archive"},
            {"encrypted.zip", "damaged or encrypted archive"},
            {"bomb.zip", "100 times"},
            {"pipe.txt", "not a regular file"},
            {"huge.txt", "too large (a book holds at most 100,000,000 characters)"},
        };
    }

    ProcessResult Run(const std::string& command, std::vector<std::string> args)
    {
        args.insert(args.begin(), {kCli, command});
        if (command == "convert")
            args.insert(args.begin() + 2, {"--output", (m_data / "out").string(), "--output-format", "fragments"});
        return RunProcess(args, {}, {{"TMPDIR", m_tmp.Path().string()}});
    }

    void TearDown() override { EXPECT_TRUE(fs::is_empty(m_tmp.Path())) << "temporary files left behind"; }

    TestFolder m_tmp;
    TestFolder m_data;
    std::vector<Damaged> m_cases;
};

TEST_F(CliReasons, EachDamagedPathNamedGivesItsReasonAndExitOne)
{
    std::vector<Damaged> cases = m_cases;
    cases.push_back({"/dev/zero", "not a supported type"});
    if (::geteuid() != 0) {
        WriteBytes(m_data / "in/locked.txt", "Nobody may read this.");
        fs::permissions(m_data / "in/locked.txt", fs::perms::none);
        cases.push_back({"locked.txt", std::make_error_code(std::errc::permission_denied).message()});
    }
    for (const Damaged& c : cases) {
        const std::string path = c.name.front() == '/' ? c.name : (m_data / "in" / c.name).string();
        const ProcessResult r = Run("text", {path});
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << c.name << ": " << r.err;
        EXPECT_EQ(lines[0].rfind("parlavox-cli: cannot read '" + path + "': ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << c.name << ": " << lines[0];
    }

    // convert says the same and converts nothing; the good book next to them is still listed.
    std::vector<std::string> args;
    for (const Damaged& c : m_cases) args.push_back((m_data / "in" / c.name).string());
    args.push_back((m_data / "in/good.txt").string());
    const ProcessResult text = Run("text", args);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(Lines(text.err).size(), m_cases.size()) << text.err;
    EXPECT_NE(text.out.find("A book that reads well."), std::string::npos);

    const ProcessResult convert = Run("convert", {(m_data / "in/cut.fb2").string()});
    EXPECT_EQ(convert.status, 1);
    EXPECT_NE(convert.err.find("not well-formed XML"), std::string::npos) << convert.err;
}

TEST_F(CliReasons, TheSameFoundInAFolderStayQuietUnlessVerbose)
{
    const fs::path folder = m_data / "in";
    const ProcessResult quiet = Run("text", {"--json", folder.string()});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(Lines(quiet.out).size(), 1u) << quiet.out;

    const ProcessResult verbose = Run("text", {"--json", "--verbose", folder.string()});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    const std::vector<std::string> lines = Lines(verbose.err);
    EXPECT_EQ(lines.size(), m_cases.size()) << verbose.err;
    for (const Damaged& c : m_cases) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("'" + (folder / c.name).string() + "': ") != std::string::npos;
        });
        ASSERT_NE(line, lines.end()) << c.name << "\n" << verbose.err;
        EXPECT_NE(line->find(c.reason), std::string::npos) << *line;
    }

    // A folder (or an archive) that gives no book at all is a path that failed.
    fs::remove(folder / "good.txt");
    const ProcessResult none = Run("text", {folder.string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(Lines(none.err), std::vector<std::string>{"parlavox-cli: cannot read '" + folder.string() +
                                                         "': no book found in it"});
}

TEST_F(CliReasons, VoicesAndTheTemporaryFolderAreToldUpFront)
{
    const std::string good = (m_data / "in/good.txt").string();
    // text refuses a voice that convert would refuse.
    const ProcessResult voice = Run("text", {"--voice", "SAPI5\\Nobody", good});
    EXPECT_EQ(voice.status, 2);
    EXPECT_NE(voice.err.find("no voice 'SAPI5\\Nobody'"), std::string::npos) << voice.err;

    // A temporary folder that does not exist is named as what it is.
    for (const char* command : {"text", "convert"}) {
        const ProcessResult r = RunProcess({kCli, command, good}, {}, {{"TMPDIR", (m_data / "no such").string()}});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("cannot make a temporary folder in '" + (m_data / "no such").string() + "'"),
                  std::string::npos)
            << r.err;
    }

    // Escape sequences in a name reach neither the terminal nor the book's folder name.
    const fs::path escape = m_data / "in/red\x1b[31mtitle.txt";
    WriteBytes(escape, "A book with a loud name.");
    const ProcessResult shown = Run("text", {escape.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    // The title is a tag value: its control characters are blanks from the start.
    EXPECT_NE(shown.out.find("red [31mtitle"), std::string::npos) << shown.out;
}

TEST_F(CliReasons, DictionaryLinesThatDoNotCompileAreNamedAndAFifoDoesNotHang)
{
    // "all" is a FIFO nobody writes to: opening it for reading the usual way waits forever.
    const fs::path dict = m_data / "dict";
    fs::create_directories(dict / "SAPI4");
    ASSERT_EQ(::mkfifo((dict / "all").c_str(), 0600), 0);
    WriteBytes(dict / "SAPI4" / "slt", "\xFF\xFE" + Utf16LeBytes(u"Mr\\.=Mister\r\n(unclosed=x\r\nDr\\.=Doctor\r\n"));
    WriteBytes(m_data / "in" / "mr.txt", "Mr. Smith met Dr. Brown.");
    for (const char* command : {"text", "convert"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{"--voice", "SAPI4\\slt", "--preprocessor", dict.string(),
                                      (m_data / "in" / "mr.txt").string()};
        if (std::string(command) == "text") args.insert(args.begin(), "--json");
        const ProcessResult r = Run(command, args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("parlavox-cli: warning: " + (dict / "SAPI4" / "slt").string() +
                                     ":2: invalid regular expression skipped (",
                                 0),
                  0u)
            << r.err;
        if (std::string(command) == "text") {
            EXPECT_NE(r.out.find("Mister Smith met Doctor Brown."), std::string::npos) << r.out;
        }
    }
}

// A read-along book is made of a joined book: asked for beside numbered fragments, the user is
// told none comes, and the fragments are made as asked.
TEST_F(CliReasons, AReadAlongBookAskedForBesideFragmentsIsToldToBeNone)
{
    WriteBytes(m_data / "in" / "short.txt", "A short book.");
    const ProcessResult r = Run("convert", {"--read-along", "--output-format", "fragments", "--voice", "SAPI4\\slt",
                                            (m_data / "in" / "short.txt").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: a read-along book is made beside a joined audiobook"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("finished: short"), std::string::npos) << r.err;
}

// Files of one text under different titles give one book: each later file is told, named or
// found in a folder, verbose or not, and counts as added.
TEST_F(CliReasons, FilesWithTheSameTextAreToldAndListedOnce)
{
    const fs::path folder = m_data / "same";
    std::vector<std::string> paths;
    for (const char* title : {"a", "b", "c", "d", "e", "f"}) {
        paths.push_back((folder / (std::string(title) + ".fb2")).string());
        std::string fb2 = kFb2;
        fb2.replace(fb2.find("Tale"), 4, title);
        WriteBytes(paths.back(), fb2);
    }
    std::vector<std::string> told;
    for (size_t i = 1; i < paths.size(); ++i)
        told.push_back("parlavox-cli: '" + paths[i] + "': the same text as '" + paths[0] + "'; added once");
    for (const std::vector<std::string>& args : {paths, std::vector<std::string>{folder.string()}}) {
        std::vector<std::string> json = {"--json"};
        json.insert(json.end(), args.begin(), args.end());
        const ProcessResult r = Run("text", json);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
        EXPECT_EQ(Lines(r.err), told);
    }
}

} // namespace
