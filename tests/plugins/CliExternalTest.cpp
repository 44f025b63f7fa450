// End-to-end: parlavox-cli with external voices, the shipped Festival voice and fake-speech.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <thread>

#include <taglib/tag.h>

#include "FileTags.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "RunProcess.h"
#include "SpokenText.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Every run in this file starts this built program, including the one spawned by hand in the kill
// test, where it is also argv[0].
const std::string kCli = std::string(PROGRAM_DIR) + "/parlavox-cli";

// A process counts as alive while its state letter in /proc/<pid>/stat is not 'Z', so a zombie
// that has exited but is not yet reaped counts as gone. The letter is found from the last ')'
// because the command name in parentheses may itself hold spaces or ')'. If the read has no ')'
// the result is false.
bool ProcessAlive(pid_t pid)
{
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    // For "1234 (fake-speech) S ...", the last ')' is at index 17 and stat[19] is 'S', so the
    // process is alive.
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Counts regular files at any depth. A folder that does not exist gives 0, where the iterator
// would throw.
int FilesUnder(const fs::path& folder)
{
    int files = 0;
    if (!fs::exists(folder)) return files;
    // The bool adds 0 or 1, so folders a run leaves behind are not counted.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) files += entry.is_regular_file();
    return files;
}

// Polls every 20 ms. It returns true as soon as the condition holds, even on the first check, and
// false only after a failed check past the limit.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Each test gets its own folder with a voices.conf and a tmp folder, and every run is pointed at
// them through the environment.
class CliExternalTest : public testing::Test {
protected:
    CliExternalTest()
    {
        // Three voices run the same fake speech program in the modes pcm16, fail and hang. Each
        // passes the same record path, which the tests later read as record.heard and record.pid.
        // The voices are listed as External\Fake, External\Fails and External\Hangs.
        WriteBytes(m_folder / "config" / "parlavox" / "voices.conf",
                   "[Fake]\ncommand = " FAKE_SPEECH " pcm16 '" + (m_folder / "record").string() + "' --wav={wav}\n"
                   "[Fails]\ncommand = " FAKE_SPEECH " fail '" + (m_folder / "record").string() + "' --wav={wav}\n"
                   "[Hangs]\ncommand = " FAKE_SPEECH " hang '" + (m_folder / "record").string() + "' --wav={wav}\n");
        // fs::is_empty in TemporaryEmpty throws on a missing path, so the folder must exist before
        // any run.
        fs::create_directories(m_folder / "tmp");
    }

    ProcessResult Run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, {}, Environment());
    }

    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        // The child reads its configuration from the test folder and puts its temporary files in
        // tmp, where the tests can see what a run leaves behind.
        return {{"XDG_CONFIG_HOME", (m_folder / "config").string()}, {"TMPDIR", (m_folder / "tmp").string()}};
    }

    std::vector<std::string> Convert(const std::string& voice, const fs::path& book) const
    {
        // Callers insert extra options at begin() + 1, right after "convert".
        return {"convert", "--voice", voice, "--output", (m_folder / "out").string(), "--fragment-size", "1",
                "--output-format", "fragments", book.string()};
    }

    bool TemporaryEmpty() const { return fs::is_empty(m_folder / "tmp"); }

    TestFolder m_folder;
};

} // namespace

TEST_F(CliExternalTest, ListsExternalVoicesAfterTheBuiltInOnes)
{
    const ProcessResult run = Run({"voices"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // A line that is missing gets the index lines.size(), so it fails the check on its position or
    // the last check.
    const auto at = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // The user's voices first, then the one shipped beside the plug-in, all after the built-in voices.
    EXPECT_LT(at("SAPI4\\slt"), at("External\\Fake"));
    EXPECT_EQ(at("External\\Fake") + 1, at("External\\Fails"));
    EXPECT_EQ(at("External\\Hangs") + 1, at("External\\Festival Kal"));
    EXPECT_LT(at("External\\Festival Kal"), static_cast<long>(lines.size()));
}

TEST_F(CliExternalTest, ConvertsWithTheShippedFestivalVoiceIntoFingerprintedMp3s)
{
    std::string text;
    // Forty sentences are enough to cut the book into more than one fragment, as checked below.
    for (int i = 0; i < 40; ++i) text += "Sentence number " + std::to_string(i) + " of a short book read by Festival. ";
    const fs::path file = m_folder / "Festival.txt";
    WriteBytes(file, text);
    // The announcements as typed, fragments cut by size alone: the stamps below are computed so.
    std::vector<std::string> args = Convert("External\\Festival Kal", file);
    args.insert(args.begin() + 1, {"--no-chapters", "--book-header", "%booktitle%.", "--fragment-header",
                                   "Fragment number %fragid%.", "--fragment-footer", ". The end of fragment.",
                                   "--book-footer", ". The end."});
    const ProcessResult run = Run(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    BookRecord book;
    book.title = u"Festival";
    book.text = FromUtf8(text);
    // The expected output paths are built from this key, so it must be computed from the same text
    // the CLI read.
    book.key = TextHash(book.text);
    const AnnouncementTemplates templates{u"%booktitle%.", u". The end.", u"Fragment number %fragid%.",
                                          u". The end of fragment."};
    // These arguments have to match the options passed above, so that each fragment's text, and
    // its hash, are the ones the CLI spoke.
    const std::vector<WideText> spoken = SpokenFragmentTexts(book, 1024, false, {}, templates);
    ASSERT_GT(spoken.size(), 1u);
    for (size_t i = 0; i < spoken.size(); ++i) {
        const fs::path mp3 = BookOutput(m_folder / "out", book.title, book.key, OutputFormat::Fragments).FragmentPath(static_cast<int32_t>(i));
        TagLib::FileRef tagged = OpenTagFile(mp3);
        ASSERT_FALSE(tagged.isNull()) << mp3;
        EXPECT_TRUE(CarriesStamp(tagged, TextHash(spoken[i]))) << mp3;
        // Track numbers start at 1 while fragment indexes start at 0.
        EXPECT_EQ(tagged.tag()->track(), i + 1);
        // A length over two seconds shows that real audio was written, not a stub.
        EXPECT_GT(tagged.audioProperties()->lengthInMilliseconds(), 2000) << mp3;
    }
    EXPECT_TRUE(TemporaryEmpty());
}

// What the voice is given is the book alone: no distributor's header or licence, no page
// numbers or note marks, no letters it would spell.
TEST_F(CliExternalTest, TheVoiceIsGivenTheBookAndOnlyTheBook)
{
    // Each case gives a file's bytes and the pieces of text the voice must have been given.
    const struct {
        const char* file;
        std::string bytes;
        std::vector<std::string> heard;
    } cases[] = {
        {"Keeper.txt",
         "The Project Gutenberg EBook of Keeper\r\n\r\nTitle: The Keeper\r\nAuthor: Ann Example\r\nLanguage: English\r\n\r\n"
         "*** START OF THIS PROJECT GUTENBERG EBOOK KEEPER ***\r\n\r\nThe lamp was lit in \xe1\xb4\x85\xe1\xb4\x87s "
         "\xe1\xb4\x8d\xe1\xb4\x87\xe1\xb4\x8d\xe1\xb4\x87s rooms.\r\n\r\n*** END OF THIS PROJECT GUTENBERG EBOOK "
         "KEEPER ***\r\nFULL LICENSE: redistribution is subject to the trademark licence.\r\n",
         {"The Keeper, Ann Example.", "The lamp was lit in des memes rooms."}},
        {"Keeper.xhtml",
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
         "<head><title>Keeper</title></head><body><p>The lamp<span epub:type=\"pagebreak\" title=\"171\">171</span> "
         "was lit<a epub:type=\"noteref\" href=\"#n1\">1</a> at dusk.</p></body></html>",
         {"The lamp was lit at dusk."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = m_folder / c.file;
        WriteBytes(file, c.bytes);
        std::vector<std::string> args = Convert("External\\Fake", file);
        args.insert(args.begin() + 1, {"--threads", "1"});
        const ProcessResult run = Run(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // Every call: the announcements and the paragraphs are spoken apart, with silences between.
        const std::string heard = ReadBytes(m_folder / "record.heard");
        // The record is removed so that the next case reads only its own calls.
        fs::remove(m_folder / "record.heard");
        for (const std::string& piece : c.heard) EXPECT_NE(heard.find(piece), std::string::npos) << piece << " in " << heard;
        // Every case is checked against the same list of forbidden pieces. "1 at" would show a
        // note mark read into the sentence.
        for (const char* unheard : {"Gutenberg", "GUTENBERG", "LICENSE", "171", "1 at", "\xe1\xb4"}) {
            EXPECT_EQ(heard.find(unheard), std::string::npos) << unheard << " in " << heard;
        }
    }
}

TEST_F(CliExternalTest, AFailingVoiceLeavesNoMp3AndAPreviewSaysWhy)
{
    const fs::path file = m_folder / "Book.txt";
    WriteBytes(file, "A short book.");
    const ProcessResult run = Run(Convert("External\\Fails", file));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("1 of 1 fragments without audio"), std::string::npos) << run.out;
    // No output file may exist at any depth, not even a partial one.
    EXPECT_EQ(FilesUnder(m_folder / "out"), 0);
    const ProcessResult preview = Run({"preview", "--voice", "External\\Fails"});
    EXPECT_EQ(preview.status, 1);
    EXPECT_NE(preview.err.find("cannot speak 'External\\Fails': the voice did not speak"), std::string::npos)
        << preview.err;
    EXPECT_TRUE(TemporaryEmpty());
}

TEST_F(CliExternalTest, TheProgramDoesNotOutliveAKilledParlavox)
{
    const fs::path file = m_folder / "Book.txt";
    WriteBytes(file, "A short book.");
    // The process is spawned by hand rather than through RunProcess, so that its pid is known and
    // it can be killed. The char pointers point into args and envText, which must outlive the
    // spawn call.
    std::vector<std::string> args{kCli};
    for (const std::string& arg : Convert("External\\Hangs", file)) args.push_back(arg);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The fixture's variables replace inherited ones of the same name (the first one counts).
    std::vector<std::string> envText;
    // An inherited entry is dropped when it starts with one of the fixture's names followed by
    // '='. For example, "TMPDIR=/tmp" is dropped and replaced by the fixture's TMPDIR below.
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& [name, value] : Environment()) replaced |= std::string(*e).rfind(name + "=", 0) == 0;
        if (!replaced) envText.push_back(*e);
    }
    for (const auto& [name, value] : Environment()) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t cli = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to /dev/null; stderr is left as inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(::posix_spawn(&cli, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    const fs::path pidFile = (m_folder / "record").string() + ".pid";
    // The hanging fake program writes its pid to this file once it has started, and the test
    // allows up to 60 seconds for that.
    const bool started = WaitFor([&] { return !ReadBytes(pidFile).empty(); }, std::chrono::seconds(60));
    ::kill(cli, SIGKILL);
    ::waitpid(cli, nullptr, 0);
    // The check comes after the kill, so the CLI is killed and reaped even when the wait for the
    // start failed.
    ASSERT_TRUE(started);
    const pid_t program = static_cast<pid_t>(std::stol(ReadBytes(pidFile)));
    // With the CLI killed by SIGKILL, the speech program has to end within ten seconds without any
    // further signal.
    EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(program); }, std::chrono::seconds(10)));
    // If the program is still running after the wait, the test kills it so that it does not
    // outlive the test.
    if (ProcessAlive(program)) ::kill(program, SIGKILL);

    // The killed run's folders go with the next run.
    EXPECT_FALSE(TemporaryEmpty());
    // The killed run left files in tmp; an ordinary run with the Fake voice must succeed and
    // remove them.
    const fs::path other = m_folder / "Other.txt";
    WriteBytes(other, "Another short book.");
    const ProcessResult rerun = Run(Convert("External\\Fake", other));
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_TRUE(TemporaryEmpty());
}
