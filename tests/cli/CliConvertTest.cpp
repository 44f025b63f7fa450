// End-to-end: parlavox-cli convert with a real espeak-ng voice, real LAME and real tags.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>
#include <taglib/tag.h>

#include "BookList.h"
#include "FileTags.h"
#include "JoinBook.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "RunProcess.h"
#include "SettingRows.h"
#include "SpokenText.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Path of the built command-line program; every run in these tests starts it directly by this path
// rather than searching PATH.
const std::string kCli = std::string(PROGRAM_DIR) + "/parlavox-cli";

// Small books of short sentences, long enough for a few 1 KB fragments each.
std::string Sentences(const std::string& word, int count)
{
    // Each sentence has the same shape and differs only by its number, so the book's length grows
    // with count: about 43 characters a sentence for "fig", so 85 of them come to roughly 3.6 KB.
    std::string text;
    for (int i = 0; i < count; ++i) text += "The " + word + " number " + std::to_string(i) + " is here and it is short. ";
    return text;
}

// Each test gets its own TestFolder. The helpers build the command line, snapshot the output
// folder, and work out the texts the program is expected to speak, so tests can compare them with
// the stamps in the files.
class CliConvertTest : public testing::Test {
protected:
    /// Numbered MP3 fragments unless extra names another output format.
    std::vector<std::string> Command(const std::vector<std::string>& extra, const std::vector<fs::path>& books)
    {
        // "--fragment-size 1" goes with the 1024 that Spoken passes to SpokenFragmentTexts, so the
        // expected texts are cut the same way the program cuts them.
        std::vector<std::string> argv{kCli, "convert", "--output", (m_folder / "out").string(), "--fragment-size", "1",
                                      "--rate", "10"};
        // The default format is added only when the caller names none, so a test asking for m4b
        // passes a single --output-format.
        if (std::find(extra.begin(), extra.end(), "--output-format") == extra.end())
            argv.insert(argv.end(), {"--output-format", "fragments"});
        // Extra options come after the defaults, so a test's "--rate -4" appears later on the
        // command line than the default "--rate 10"; book paths always come last.
        argv.insert(argv.end(), extra.begin(), extra.end());
        for (const fs::path& book : books) argv.push_back(book.string());
        return argv;
    }

    /// Starts the command line without waiting, its output thrown away; 0 when it cannot start.
    static pid_t SpawnQuietly(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        // posix_spawn takes non-const char pointers. The strings stay owned by argv, which
        // outlives the call, and the list must end in a null pointer.
        for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File descriptors 1 and 2 of the child are opened on /dev/null, so its stdout and stderr
        // go nowhere and the test never reads them.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawn reports failure by a nonzero return, not by pid. The pid is forced to 0 so
        // callers can check ASSERT_GT(pid, 0).
        if (posix_spawn(&pid, kCli.c_str(), &actions, nullptr, args.data(), environ) != 0) pid = 0;
        // The actions are released whether or not the spawn worked.
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    /// Modification time of every file under the output folder.
    std::map<fs::path, fs::file_time_type> Files()
    {
        std::map<fs::path, fs::file_time_type> files;
        // Before any run has made the folder, the snapshot is simply empty.
        if (!fs::exists(m_folder / "out")) return files;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder / "out")) {
            // Keyed by path, two snapshots compare equal only when the same files exist with the
            // same write times. A rewritten, added or removed file all show up as a difference.
            if (entry.is_regular_file()) files[entry.path()] = entry.last_write_time();
        }
        return files;
    }

    /// Writes the text as a book file and gives the book it makes.
    BookRecord Book(const fs::path& file, const std::string& text)
    {
        // Builds the same record the program derives from the file: title from the file stem, text
        // from the UTF-8 bytes, key from the text's hash. Tests use title and key to find the
        // output paths through BookOutput.
        WriteBytes(file, text);
        BookRecord book;
        book.title = FromPath(file.stem());
        book.text = FromUtf8(text);
        book.key = TextHash(book.text);
        // The books are English: their announcements are the English catalog's.
        book.language = "en";
        return book;
    }

    /// The spoken texts of the book with the command line's default templates for the output, or
    /// with a book footer given.
    std::vector<WideText> Spoken(const BookRecord& book, const WideText& bookFooter = {},
                                 OutputFormat output = OutputFormat::Fragments)
    {
        // Starting from the default command-line values makes the expected texts use the same
        // header and footer templates as a run that passes no template flags.
        ConversionSettings settings = SettingsFrom(CommandLineValues());
        // The output format is set before TemplatesOf reads the settings, because the templates
        // are taken from the settings as a whole.
        settings.output = output;
        // An empty footer keeps the default one; only a given footer replaces it.
        if (!bookFooter.empty()) settings.bookFooter = bookFooter;
        return SpokenFragmentTexts(book, 1024, false, {}, TemplatesOf(settings));
    }

    TestFolder m_folder;
};

} // namespace

TEST_F(CliConvertTest, ConvertsResumesAndRendersOnlyWhatChanged)
{
    // Two books of different lengths, each several fragments long.
    const std::string textA = Sentences("apple", 80), textB = Sentences("pear", 50);
    const fs::path a = m_folder / "books" / "Apples.txt", b = m_folder / "books" / "Pears.txt";
    const BookRecord bookA = Book(a, textA), bookB = Book(b, textB);

    ProcessResult run = RunProcess(Command({"--threads", "2"}, {a, b}));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const BookRecord& book : {bookA, bookB}) {
        const std::vector<WideText> spoken = Spoken(book);
        ASSERT_GT(spoken.size(), 1u);
        for (size_t i = 0; i < spoken.size(); ++i) {
            // Fragment paths are 0-based, while the track tag checked two lines below is 1-based
            // (i + 1).
            const fs::path mp3 = BookOutput(m_folder / "out", book.title, book.key, OutputFormat::Fragments).FragmentPath(static_cast<int32_t>(i));
            TagLib::FileRef file = OpenTagFile(mp3);
            ASSERT_FALSE(file.isNull()) << mp3;
            // The stamp is the hash of the exact text spoken, which ties each file to its text.
            EXPECT_TRUE(CarriesStamp(file, TextHash(spoken[i]))) << mp3;
            EXPECT_EQ(file.tag()->track(), i + 1);
            EXPECT_EQ(FromTagString(file.tag()->title()), book.title);
            // More than half a second of audio shows that real speech was encoded, not an empty
            // file.
            EXPECT_GT(file.audioProperties()->lengthInMilliseconds(), 500);
        }
        // The path one past the last expected index must not exist, so the program made no extra
        // fragment.
        EXPECT_FALSE(fs::exists(BookOutput(m_folder / "out", book.title, book.key, OutputFormat::Fragments).FragmentPath(static_cast<int32_t>(spoken.size()))));
    }
    EXPECT_NE(run.out.find("0 of"), std::string::npos) << run.out;

    // Same command, and only the rate changed: nothing is rendered again.
    const auto before = Files();
    // The pause gives any rewrite a later modification time than the snapshot, so a coarse file
    // clock cannot hide a re-render.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Both reruns, identical and with only the rate changed, must leave every file untouched. Only
    // the spoken texts' stamps decide what is rendered again.
    for (const auto& extra : {std::vector<std::string>{"--threads", "2"}, {"--threads", "2", "--rate", "-4"}}) {
        run = RunProcess(Command(extra, {a, b}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Files(), before);
    }

    // A new book footer touches the last fragment of each book and nothing else.
    run = RunProcess(Command({"--book-footer", ". Finished."}, {a, b}));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto after = Files();
    // Same number of files: the footer replaced files and added none.
    ASSERT_EQ(after.size(), before.size());
    for (const BookRecord& book : {bookA, bookB}) {
        const std::vector<WideText> spoken = Spoken(book, u". Finished.");
        for (size_t i = 0; i < spoken.size(); ++i) {
            const fs::path mp3 = BookOutput(m_folder / "out", book.title, book.key, OutputFormat::Fragments).FragmentPath(static_cast<int32_t>(i));
            // A file's time changes exactly when it is the last fragment. With 4 fragments, only
            // index 3 differs from the earlier snapshot.
            EXPECT_EQ(after.at(mp3) != before.at(mp3), i + 1 == spoken.size()) << mp3;
            TagLib::FileRef file = OpenTagFile(mp3);
            // Every fragment carries the stamp of the new texts; only the last text differs from
            // before.
            EXPECT_TRUE(CarriesStamp(file, TextHash(spoken[i])));
        }
    }
}

TEST_F(CliConvertTest, InterruptLeavesNoPartialFileAndRerunCompletes)
{
    const fs::path book = m_folder / "books" / "Plums.txt";
    // 120 sentences make enough fragments that the batch is likely still running when the first
    // one appears.
    const BookRecord record = Book(book, Sentences("plum", 120));
    const std::vector<WideText> spoken = Spoken(record);

    const std::vector<std::string> argv = Command({"--threads", "2"}, {book});
    const pid_t pid = SpawnQuietly(argv);
    ASSERT_GT(pid, 0);

    const fs::path first = BookOutput(m_folder / "out", record.title, record.key, OutputFormat::Fragments).FragmentPath(0);
    // Polls for up to 600 × 50 ms = 30 s. The interrupt is sent either way once the loop ends.
    for (int i = 0; i < 600 && !fs::exists(first); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGINT);
    int status = 0;
    // The child is reaped here. It must have exited normally, with code 130, rather than been
    // killed by the signal.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);

    // Whatever stands at an output path is a finished, stamped fragment; nothing else is left.
    size_t published = 0;
    // Every entry must be a visible .mp3. A dot-prefixed name or any other extension is a file the
    // interrupt left behind.
    for (const auto& entry : fs::directory_iterator(first.parent_path())) {
        const std::string name = entry.path().filename().string();
        ASSERT_EQ(entry.path().extension(), ".mp3") << "left behind: " << name;
        ASSERT_NE(name.front(), '.') << "left behind: " << name;
        // std::stoi reads the leading number of the name, so "2.mp3" gives index 1. spoken.at
        // throws if the number lies beyond the book.
        const int index = std::stoi(name) - 1;
        TagLib::FileRef file = OpenTagFile(entry.path());
        EXPECT_TRUE(CarriesStamp(file, TextHash(spoken.at(index)))) << name;
        ++published;
    }
    // Fewer files than fragments shows the interrupt landed mid-batch, so this test checks the
    // stopped state rather than a finished one.
    EXPECT_LT(published, spoken.size()) << "the batch should have been stopped before its end";

    // The rerun must finish every fragment, each stamped with its own text.
    const ProcessResult rerun = RunProcess(Command({"--threads", "2"}, {book}));
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    for (size_t i = 0; i < spoken.size(); ++i) {
        TagLib::FileRef file = OpenTagFile(BookOutput(m_folder / "out", record.title, record.key, OutputFormat::Fragments).FragmentPath(static_cast<int32_t>(i)));
        EXPECT_TRUE(CarriesStamp(file, TextHash(spoken[i]))) << i;
    }
}

// status reads the fingerprints only; it takes convert's command line as it is.
TEST_F(CliConvertTest, StatusTellsRightMissingAndStaleAndConvertFinishesWhatItNamed)
{
    const fs::path book = m_folder / "books" / "Figs.txt";
    const BookRecord record = Book(book, Sentences("fig", 85));
    const std::vector<WideText> spoken = Spoken(record);
    // The status counts below are written for exactly three fragments.
    ASSERT_EQ(spoken.size(), 3u);
    ProcessResult run = RunProcess(Command({}, {book}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Fragments: 3 rendered, 0 skipped"), std::string::npos) << run.out;

    const auto path = [&](int index) { return BookOutput(m_folder / "out", record.title, record.key, OutputFormat::Fragments).FragmentPath(index); };
    // Removing the second fragment makes it missing. Copying the first over the third leaves a
    // file whose stamp belongs to the wrong text, so it is stale.
    fs::remove(path(1));
    fs::copy_file(path(0), path(2), fs::copy_options::overwrite_existing);
    std::vector<std::string> status = Command({"--threads", "1"}, {book});
    // Only the command word changes; status takes the rest of convert's arguments as they are.
    status[1] = "status";
    const auto before = Files();
    run = RunProcess(status);
    // Exit code 1 means something is not right. It becomes 0 later, once the book is complete.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("Figs: 1 of 3 fragments stamped right, 1 missing, 1 stale, 0 damaged, in " +
                           path(0).parent_path().string() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 books, 0 complete: 1 of 3 fragments stamped right, 1 missing, 1 stale, 0 damaged\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Files(), before) << "status writes nothing";

    // Only the missing and stale fragments are rendered again; the good one is skipped.
    run = RunProcess(Command({}, {book}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Fragments: 2 rendered, 1 skipped (already there), 0 without audio"), std::string::npos)
        << run.out;
    run = RunProcess(status);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("1 books, 1 complete: 3 of 3 fragments stamped right"), std::string::npos) << run.out;
}

TEST_F(CliConvertTest, RefusesValuesOutsideTheirRange)
{
    // Each case pairs bad arguments with text that must appear on stderr.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--rate", "11"}, "--rate takes a whole number from -10 to 10"},
        {{"--threads", "0"}, "--threads takes a whole number from 1 to 20"},
        {{"--volume", "61"}, "--volume"},
        {{"--fragment-size", "21"}, "--fragment-size"},
        {{"--max-bitrate", "321"}, "--max-bitrate"},
        {{"--quality", "x"}, "--quality"},
        {{"--voice", "NoSuchEngine\\Nobody"}, "no voice 'NoSuchEngine\\Nobody'"},
        {{"--shard", "3/3"}, "--shard takes K/N, share K of N shares counted from 0"},
        {{"--shard", "1/0"}, "not '1/0'"},
        {{"--shard", "one/3"}, "not 'one/3'"},
        {{"--shard", "2"}, "not '2'"},
        {{"--shard", "0/2", "--shard", "1/2"}, "--shard is given twice"},
        {{}, "no PATH given"},
    };
    WriteBytes(m_folder / "b.txt", "Text.");
    for (const auto& c : cases) {
        // Only --output is given, so each case's own argument is the one under test.
        std::vector<std::string> argv{kCli, "convert", "--output", (m_folder / "out").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The book path is added unless the case has no arguments at all; that empty case checks
        // the "no PATH given" message.
        if (!c.args.empty()) argv.push_back((m_folder / "b.txt").string());
        const ProcessResult run = RunProcess(argv);
        // Exit code 2 marks a refused command line.
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // No output folder exists afterwards, so every case is refused before anything is written.
    EXPECT_FALSE(fs::exists(m_folder / "out"));
}

TEST_F(CliConvertTest, TextListsExactlyWhatConvertSpeaksAndStamps)
{
    // A dictionary for every voice and one for the chosen voice, both applied before framing.
    const std::string voice = "SAPI4\\slt";
    // Dictionaries are UTF-16LE with a byte-order mark and "pattern=replacement" lines with the
    // dot escaped. "all" applies to any voice, while the folder and file path mirror the voice
    // name split at its backslash.
    WriteBytes(m_folder / "dict" / "all", "\xFF\xFE" + Utf16LeBytes(u"Mr\\.=Mister\r\n"));
    WriteBytes(m_folder / "dict" / "SAPI4" / "slt", "\xFF\xFE" + Utf16LeBytes(u"Dr\\.=Doctor\r\n"));
    WriteBytes(m_folder / "b.txt", "Mr. Smith met Dr. Brown. " + Sentences("fig", 50));
    const std::vector<std::string> shared{"--voice", voice, "--preprocessor", (m_folder / "dict").string(),
                                          "--fragment-size", "1", "--fragment-header", "Part %fragid% of %numfrags%.",
                                          "--book-header", "%booktitle%."};

    std::vector<std::string> text{kCli, "text", "--json"};
    text.insert(text.end(), shared.begin(), shared.end());
    text.push_back((m_folder / "b.txt").string());
    const ProcessResult listed = RunProcess(text);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto json = nlohmann::json::parse(listed.out);
    const auto& fragments = json["fragments"];
    ASSERT_GT(fragments.size(), 1u);
    // rfind(x, 0) == 0 is a starts-with test. The first fragment opens with the book header for
    // title "b", followed by text both dictionaries have rewritten.
    EXPECT_EQ(fragments[0].get<std::string>().rfind("b.Mister Smith met Doctor Brown.", 0), 0u);
    // The second fragment opens with the fragment header, numbered from 1 and counting all listed
    // fragments.
    EXPECT_EQ(fragments[1].get<std::string>().rfind("Part 2 of " + std::to_string(fragments.size()) + ".", 0), 0u);

    std::vector<std::string> convert{kCli, "convert", "--output", (m_folder / "out").string(), "--rate", "10",
                                     "--output-format", "fragments"};
    convert.insert(convert.end(), shared.begin(), shared.end());
    convert.push_back((m_folder / "b.txt").string());
    const ProcessResult run = RunProcess(convert);
    ASSERT_EQ(run.status, 0) << run.err;
    // The key reported by text is used to find convert's output, with the title "b" taken from the
    // file stem.
    const auto key = json["key"].get<uint32_t>();
    for (size_t i = 0; i < fragments.size(); ++i) {
        TagLib::FileRef file = OpenTagFile(BookOutput(m_folder / "out", u"b", key, OutputFormat::Fragments).FragmentPath(static_cast<int32_t>(i)));
        // The stamp in each MP3 equals the listed fingerprint, and that fingerprint is the hash of
        // the listed text, so text shows exactly what convert spoke.
        EXPECT_TRUE(CarriesStamp(file, json["fingerprints"][i].get<uint32_t>())) << i;
        EXPECT_EQ(json["fingerprints"][i].get<uint32_t>(), TextHash(FromUtf8(fragments[i].get<std::string>())));
    }
}

TEST_F(CliConvertTest, KeepsTheUsersOwnStoreFile)
{
    // A book kept by the window's job list, converted from the command line: the file stays.
    BookRecord book;
    book.title = u"Kept";
    book.text = u"A stored book.";
    book.key = TextHash(book.text);
    // A store file named after the book's key, in a folder of the user's own.
    const fs::path trf = m_folder / "mine" / (std::to_string(book.key) + ".trf");
    WriteBytes(trf, StoreFileBytes(book));
    const ProcessResult run = RunProcess(
        {kCli, "convert", "--output", (m_folder / "out").string(), "--output-format", "fragments", trf.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(BookOutput(m_folder / "out", u"Kept", book.key, OutputFormat::Fragments).FragmentPath(0)));
    // After converting from it, the store file's bytes are unchanged.
    EXPECT_EQ(ReadBytes(trf), StoreFileBytes(book));
}

// One audiobook per book: its path is printed, its fragments go, and the same command again
// renders and joins nothing; status finds the book complete without its fragments.
TEST_F(CliConvertTest, M4bModePrintsTheAudiobookAndARerunDoesNothing)
{
    const fs::path book = m_folder / "books" / "Figs.txt";
    const BookRecord record = Book(book, Sentences("fig", 100));
    const size_t fragments = Spoken(record).size();
    ASSERT_GT(fragments, 1u);

    const std::vector<std::string> options = {"--output-format", "m4b", "--threads", "2"};
    ProcessResult run = RunProcess(Command(options, {book}));
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path joined = BookOutput(m_folder / "out", record.title, record.key, OutputFormat::M4b).JoinedPath();
    EXPECT_NE(run.out.find("Figs: " + joined.string() + "\n"), std::string::npos) << run.out;
    // The only file under the output folder is the joined book; the fragments are gone.
    EXPECT_EQ(Files(), (std::map<fs::path, fs::file_time_type>{{joined, fs::last_write_time(joined)}}));
    const ProcessResult probe = RunProcess({"ffprobe", "-v", "error", "-print_format", "json", "-show_chapters",
                                            "-show_format", joined.string()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    const nlohmann::json info = nlohmann::json::parse(probe.out);
    // ffprobe reads the container's chapter list, which must hold one chapter per fragment.
    EXPECT_EQ(info["chapters"].size(), fragments) << "one mark per fragment";
    EXPECT_EQ(info["format"]["tags"]["title"], "Figs");

    const auto before = Files();
    run = RunProcess(Command(options, {book}));
    ASSERT_EQ(run.status, 0) << run.err;
    // The rerun rewrites nothing, and its summary counts every fragment as skipped.
    EXPECT_EQ(Files(), before);
    EXPECT_NE(run.out.find("0 rendered, " + std::to_string(fragments) + " skipped"), std::string::npos) << run.out;
    // Status asked with m4b finds the book complete from the joined file alone.
    const ProcessResult status = RunProcess({kCli, "status", "--output", (m_folder / "out").string(), "--fragment-size",
                                             "1", "--output-format", "m4b", book.string()});
    EXPECT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_NE(status.out.find(joined.string()), std::string::npos) << status.out;
}

// A new user of the command line gets what a new user of the window gets: one M4B per book, and
// status, asked the same way, wants that file.
TEST_F(CliConvertTest, WithoutAnOutputFormatEachBookBecomesAnM4b)
{
    const fs::path book = m_folder / "books" / "Limes.txt";
    const BookRecord record = Book(book, Sentences("lime", 10));
    const std::string out = (m_folder / "out").string();
    // No --output-format and no --fragment-size: the defaults alone must produce one M4B.
    const ProcessResult run = RunProcess({kCli, "convert", "--output", out, "--rate", "10", book.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path joined = BookOutput(m_folder / "out", record.title, record.key, OutputFormat::M4b).JoinedPath();
    EXPECT_EQ(Files(), (std::map<fs::path, fs::file_time_type>{{joined, fs::last_write_time(joined)}}));
    // Status, asked without a format too, reports the joined file.
    const ProcessResult status = RunProcess({kCli, "status", "--output", out, book.string()});
    EXPECT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_NE(status.out.find(joined.string()), std::string::npos) << status.out;
}

// Terminated while it joins: nothing at the joined file's name but a whole, stamped file, and no
// private file left; the next run makes the book whole.
TEST_F(CliConvertTest, TerminatedJoinLeavesNoPartialBook)
{
    const fs::path book = m_folder / "books" / "Dates.txt";
    const BookRecord record = Book(book, Sentences("date", 60));
    std::vector<uint32_t> prints;
    // The stamp a finished join carries is derived from the fingerprints of every fragment text
    // made for M4B.
    for (const WideText& spoken : Spoken(record, {}, OutputFormat::M4b)) prints.push_back(TextHash(spoken));
    const fs::path joined = BookOutput(m_folder / "out", record.title, record.key, OutputFormat::M4b).JoinedPath();
    const std::vector<std::string> argv = Command({"--output-format", "m4b", "--keep-fragments"}, {book});

    const pid_t pid = SpawnQuietly(argv);
    ASSERT_GT(pid, 0);
    // The join's private file beside the folder says the join runs.
    const auto joining = [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_folder / "out", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.front() == '.' && entry.path().extension() == ".m4b") return true;
        }
        return false;
    };
    int status = 0;
    // Polls about every millisecond, for up to 60000 rounds, until the child exits. As soon as a
    // dot-prefixed .m4b appears in the output folder, it sends SIGTERM.
    for (int i = 0; i < 60000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        if (joining()) {
            ::kill(pid, SIGTERM);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::waitpid(pid, &status, 0);
    // Either no joined file exists, or the one there carries the full stamp; a half-written book
    // must never stand at that name.
    EXPECT_TRUE(!fs::exists(joined) || JoinedFileIsCurrent(joined, JoinedStamp(prints)));
    EXPECT_FALSE(joining()) << "the private file is gone";

    // The same command again must leave a joined file with the current stamp.
    const ProcessResult rerun = RunProcess(argv);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_TRUE(JoinedFileIsCurrent(joined, JoinedStamp(prints)));
}

TEST_F(CliConvertTest, EachBookIsSpokenInItsLanguageUnlessTheSettingIsOff)
{
    // The Russian voice's dictionary changes what it says, so its books' fingerprints show which
    // voice spoke them.
    WriteBytes(m_folder / "dict" / "SAPI5" / "Russian", "\xFF\xFE" + Utf16LeBytes(u"Облонских=Облонского\r\n"));
    WriteBytes(m_folder / "en.txt", Sentences("plum", 20));
    fs::copy_file(fs::path(TEST_DATA_DIR) / "language" / "ru.txt", m_folder / "ru.txt");
    const std::vector<std::string> shared{"--voice", "SAPI5\\English (America)", "--preprocessor",
                                          (m_folder / "dict").string(), "--fragment-size", "1"};
    // Books are always given as en then ru, so the text listing has English on the first line and
    // Russian on the second.
    const auto run = [&](const std::string& command, const std::vector<std::string>& extra) {
        std::vector<std::string> argv{kCli, command};
        if (command == "convert")
            argv.insert(argv.end(), {"--output", (m_folder / "out").string(), "--rate", "10", "--output-format", "fragments"});
        argv.insert(argv.end(), shared.begin(), shared.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {(m_folder / "en.txt").string(), (m_folder / "ru.txt").string()});
        return RunProcess(argv);
    };

    // Both settings run in one folder. The second convert must re-render the Russian fragments
    // whose text changed, or the stamp checks below would fail.
    for (const bool match : {true, false}) {
        SCOPED_TRACE(match ? "matching each book's language" : "one voice for the batch");
        const std::vector<std::string> setting{match ? "--match-language" : "--no-match-language"};
        const ProcessResult converted = run("convert", setting);
        ASSERT_EQ(converted.status, 0) << converted.err;
        const std::string russianVoice = match ? "SAPI5\\Russian" : "SAPI5\\English (America)";
        EXPECT_NE(converted.out.find("en: language en, voice SAPI5\\English (America)\n"), std::string::npos)
            << converted.out;
        EXPECT_NE(converted.out.find("ru: language ru, voice " + russianVoice + "\n"), std::string::npos)
            << converted.out;

        const ProcessResult listed = run("text", {"--json", setting[0]});
        ASSERT_EQ(listed.status, 0) << listed.err;
        const std::vector<std::string> lines = Lines(listed.out);
        ASSERT_EQ(lines.size(), 2u);
        const auto ru = nlohmann::json::parse(lines[1]);
        EXPECT_EQ(ru["language"], "ru");
        EXPECT_EQ(ru["voice"], russianVoice);
        // The rewritten word appears only when each book is matched to its language's voice.
        EXPECT_EQ(ru["fragments"][0].get<std::string>().find("Облонского") != std::string::npos, match);
        for (const std::string& line : lines) {
            const auto book = nlohmann::json::parse(line);
            for (size_t i = 0; i < book["fingerprints"].size(); ++i) {
                // Each book's fragments are found by the title and key that text reports, and must
                // carry that listing's fingerprints.
                TagLib::FileRef file = OpenTagFile(BookOutput(m_folder / "out", FromUtf8(book["title"].get<std::string>()), book["key"].get<uint32_t>(), OutputFormat::Fragments).FragmentPath(static_cast<int32_t>(i)));
                EXPECT_TRUE(CarriesStamp(file, book["fingerprints"][i].get<uint32_t>())) << line.substr(0, 80) << i;
            }
        }
    }
}
