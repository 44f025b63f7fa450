// What a run leaves behind when it is stopped: by a signal while it scans an archive, by a reader
// that goes away, by kill -9; and what a failed fragment says.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "RunProcess.h"
#include "TestFolder.h"
#include "TestZip.h"

namespace fs = std::filesystem;

namespace {

// PROGRAM_DIR is a string literal pasted in front by the compiler; the result is the full path
// that Start hands to posix_spawn.
const std::string kCli = PROGRAM_DIR "/parlavox-cli";

/// A ZIP of count small text files, each a book of its own.
void WriteManyBooks(const fs::path& path, int count)
{
    // Many entries make the scan long enough for a signal to land while it is still running.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i) {
        files.emplace_back("books/" + std::to_string(i) + ".txt",
                           "Book number " + std::to_string(i) + " tells its own short story.");
    }
    WriteTestZip(path, files);
}

/// Every path below folder, relative to it.
std::vector<std::string> Everything(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads end the walk instead of throwing, so a folder that is missing or
    // removed mid-walk yields an empty list, the same as an empty folder.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        names.push_back(fs::relative(it->path(), folder).string());
    }
    return names;
}

/// Starts the program with TMPDIR set; its standard output goes to outFd (or /dev/null).
pid_t Start(const std::vector<std::string>& argv, const fs::path& tmpdir, int outFd = -1)
{
    // Every entry of the environment is copied except TMPDIR, which is then set to the test
    // folder, so the run's temporary files land where Everything can see them.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("TMPDIR=", 0) != 0) envText.push_back(*e);
    }
    envText.push_back("TMPDIR=" + tmpdir.string());
    std::vector<char*> env;
    // These pointers point into envText, which must outlive the posix_spawn call below; it does,
    // being in the same scope.
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    // posix_spawn takes char* const[], hence the cast; the strings are not written through it.
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to outFd when one is given, otherwise to /dev/null; standard error is
    // always discarded.
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a full path. A failure returns -1,
    // which the callers reject with ASSERT_GT.
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

/// The exit status, or 128 plus the signal that ended it.
int Wait(pid_t pid)
{
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The shell's convention: SIGINT (2) gives 130, SIGPIPE (13) gives 141.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class Condition>
bool WaitFor(Condition condition)
{
    // Polls at most 1200 times every 25 ms, about 30 seconds, and reports a timeout as false
    // instead of failing.
    for (int i = 0; i < 1200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

/// Whether an unpack folder of a run stands in tmp and holds something.
bool Unpacking(const fs::path& tmp)
{
    for (const std::string& name : Everything(tmp)) {
        // A ".txt" path under a folder named "unpack-" means entries are already being extracted,
        // so the run is inside the scan.
        if (name.find("unpack-") != std::string::npos && name.find(".txt") != std::string::npos) return true;
    }
    return false;
}

class CliCleanup : public testing::Test {
protected:
    TestFolder m_tmp;
    TestFolder m_data;
};

TEST_F(CliCleanup, SignalsWhileAnArchiveIsScannedLeaveNothingBehind)
{
    const fs::path archive = m_data / "many.zip";
    WriteManyBooks(archive, 20000);
    struct Case {
        int signal;
        int status;
    };
    // Each signal with each command starts a fresh process; the temporary folder must be empty
    // after every one of them.
    for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        for (const char* command : {"text", "convert"}) {
            std::vector<std::string> argv = {kCli, command, archive.string()};
            if (std::string(command) == "convert") argv.insert(argv.begin() + 2, {"--output", (m_data / "out").string()});
            const pid_t pid = Start(argv, m_tmp.Path());
            ASSERT_GT(pid, 0);
            // The signal is sent even after a timeout, so the child is still ended and reaped; the
            // result is checked only after Wait.
            const bool started = WaitFor([&] { return Unpacking(m_tmp.Path()); });
            ::kill(pid, c.signal);
            EXPECT_EQ(Wait(pid), c.status) << command << " " << c.signal;
            EXPECT_TRUE(started) << "the archive was never being unpacked";
            EXPECT_EQ(Everything(m_tmp.Path()), std::vector<std::string>()) << command << " " << c.signal;
            EXPECT_FALSE(fs::exists(m_data / "out")) << "nothing was converted";
        }
    }
}

TEST_F(CliCleanup, AReaderThatGoesAwayEndsTheRunAndItsTemporaryFiles)
{
    const fs::path archive = m_data / "many.zip";
    WriteManyBooks(archive, 2000);
    int out[2];
    // The parent closes its write end right after the spawn, so read sees end of file if the child
    // exits early instead of blocking.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = Start({kCli, "text", "--json", archive.string()}, m_tmp.Path(), out[1]);
    ASSERT_GT(pid, 0);
    ::close(out[1]);
    // As `| head -c 100` does: read a little, then go away.
    char buffer[100];
    size_t got = 0;
    while (got < sizeof buffer) {
        // A read may return fewer bytes than asked, so the loop gathers until 100 bytes arrive or
        // the stream ends.
        const ssize_t n = ::read(out[0], buffer + got, sizeof buffer - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(out[0]);
    EXPECT_EQ(got, sizeof buffer);
    // 141 is 128 plus SIGPIPE, reached once the child writes to a pipe whose reader has gone.
    EXPECT_EQ(Wait(pid), 141);
    EXPECT_EQ(Everything(m_tmp.Path()), std::vector<std::string>());
}

TEST_F(CliCleanup, ARerunAfterKillNineRemovesTheDebrisOfTheDeadRun)
{
    std::string text;
    // 150 sentences with a fragment size of 1 on three threads keep many fragments in flight at
    // once.
    for (int i = 0; i < 150; ++i) text += "The pear number " + std::to_string(i) + " is here and it is short. ";
    const fs::path book = m_data / "books" / "Pears.txt";
    WriteBytes(book, text);
    const std::vector<std::string> argv = {kCli, "convert", "--output", (m_data / "out").string(), "--output-format",
                                           "fragments", "--fragment-size", "1", "--threads", "3", book.string()};

    const pid_t pid = Start(argv, m_tmp.Path());
    ASSERT_GT(pid, 0);
    // Killed while fragments are being spoken and encoded: hidden MP3s and WAVs are in flight.
    const auto inFlight = [&] {
        bool hidden = false, wav = false;
        // Names are relative paths, so the hidden mark is looked for on the last component only.
        for (const std::string& name : Everything(m_data / "out")) hidden |= fs::path(name).filename().string()[0] == '.';
        for (const std::string& name : Everything(m_tmp.Path())) wav |= fs::path(name).extension() == ".wav";
        return hidden && wav;
    };
    ASSERT_TRUE(WaitFor(inFlight));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
    // SIGKILL runs no cleanup, so the dead run's folder stays in TMPDIR; the rerun with the same
    // TMPDIR must remove it.
    EXPECT_FALSE(Everything(m_tmp.Path()).empty()) << "kill -9 leaves the run folder";

    const ProcessResult rerun = RunProcess(argv, {}, {{"TMPDIR", m_tmp.Path().string()}});
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(Everything(m_tmp.Path()), std::vector<std::string>());
    for (const std::string& name : Everything(m_data / "out")) {
        const fs::path path(name);
        // Entries directly under out have no parent part.
        if (path.parent_path().empty()) continue; // the book folder itself
        EXPECT_TRUE(path.extension() == ".mp3" || path.extension() == ".m3u8") << name; // fragments, playlist
        EXPECT_NE(path.filename().string()[0], '.') << "left behind: " << name;
    }
}

TEST_F(CliCleanup, AFailedFragmentSaysWhyAndItsBookFailed)
{
    const fs::path book = m_data / "books" / "Figs.txt";
    WriteBytes(book, "A fig is a fruit.");
    // A program folder without the speech helper: the engine cannot start.
    const fs::path lonely = m_data / "lonely";
    fs::create_directories(lonely);
    // The program copied alone into a folder looks for parlavox-speak beside itself, as the
    // expected message below shows.
    fs::copy_file(kCli, lonely / "parlavox-cli");
    // A plain file where the output folder should go.
    WriteBytes(m_data / "file", "not a folder");
    struct Case {
        std::string name;
        std::vector<std::string> argv;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"output is a file",
         {kCli, "convert", "--output", (m_data / "file").string(), "--output-format", "fragments", book.string()},
         std::make_error_code(std::errc::not_a_directory).message()},
        {"no speech helper",
         {(lonely / "parlavox-cli").string(), "convert", "--output", (m_data / "out").string(), "--output-format",
          "fragments", book.string()},
         "cannot start '" + (lonely / "parlavox-speak").string() + "': " +
             std::make_error_code(std::errc::no_such_file_or_directory).message()},
    };
    for (const Case& c : cases) {
        const ProcessResult r = RunProcess(c.argv, {}, {{"TMPDIR", m_tmp.Path().string()}});
        EXPECT_EQ(r.status, 1) << c.name;
        // A failed book must not also be reported as finished, and its failure must be reported
        // exactly once, followed by the reason.
        EXPECT_EQ(r.err.find("finished:"), std::string::npos) << c.name << "\n" << r.err;
        const size_t failed = r.err.find("failed: Figs: ");
        ASSERT_NE(failed, std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("failed:", failed + 1), std::string::npos) << "said once\n" << r.err;
        EXPECT_NE(r.err.find(c.says, failed), std::string::npos) << c.name << "\n" << r.err;
        // The summary on standard output counts the fragment as having no audio.
        EXPECT_NE(r.out.find("(1 of 1 fragments without audio)"), std::string::npos) << r.out;
        EXPECT_EQ(Everything(m_tmp.Path()), std::vector<std::string>()) << c.name;
    }
}

} // namespace
