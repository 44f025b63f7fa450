// End-to-end on a real Slurm of one node, started here (munged, slurmctld, slurmd in a temporary
// folder): parlavox-slurm converts six books with three tasks into one output folder, with the
// real espeak-ng voice; one task is killed in the middle and submitted again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "FileTags.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "RunProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = PROGRAM_DIR "/parlavox-cli";
const std::string kSlurm = PROGRAM_DIR "/parlavox-slurm";
const std::string kCluster = CLUSTER_SCRIPT;
constexpr int kTasks = 3;

using Clock = std::chrono::steady_clock;

struct Book {
    std::string title;
    uint32_t key = 0;
    std::vector<uint32_t> fingerprints;
    int share = -1;
};

/// Every file and folder below folder, relative to it.
std::set<std::string> Everything(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

std::string FolderOf(const Book& book) { return BookFolderName(FromUtf8(book.title), book.key); }

std::string FragmentName(size_t index) { return FragmentFileName(static_cast<int32_t>(index)); }

/// The processes whose environment holds all of these entries.
std::vector<pid_t> ProcessesWith(const std::vector<std::string>& entries, const std::string& exe)
{
    std::vector<pid_t> found;
    for (const auto& dir : fs::directory_iterator("/proc")) {
        const std::string name = dir.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(dir.path() / "exe", ec).filename() != exe) continue;
        const std::string environ = ReadBytes(dir.path() / "environ");
        std::set<std::string> have;
        for (size_t at = 0; at < environ.size();) {
            const size_t end = environ.find('\0', at);
            have.insert(environ.substr(at, end - at));
            at = end == std::string::npos ? environ.size() : end + 1;
        }
        bool all = true;
        for (const std::string& entry : entries) all = all && have.count(entry) > 0;
        if (all) found.push_back(std::stoi(name));
    }
    return found;
}

class ClusterTest : public testing::Test {
protected:
    void SetUp() override
    {
        const ProcessResult started =
            RunProcess({kCluster, "start", (m_cluster / "slurm").string(), "4", std::to_string(::getpid())});
        // No silent skip: a cluster that does not start fails the test with its daemons' logs.
        ASSERT_EQ(started.status, 0) << started.out << started.err;
        const std::string prefix = "SLURM_CONF=";
        ASSERT_EQ(started.out.rfind(prefix, 0), 0u) << started.out;
        m_conf = started.out.substr(prefix.size(), started.out.find('\n') - prefix.size());
        m_env = {{"SLURM_CONF", m_conf}, {"TMPDIR", m_tmp.Path().string()}};
    }

    void TearDown() override
    {
        if (m_conf.empty()) return;
        const ProcessResult stopped = RunProcess({kCluster, "stop", (m_cluster / "slurm").string()});
        EXPECT_EQ(stopped.status, 0) << stopped.err;
    }

    /// parlavox-slurm with these arguments, its output (both streams) into log, in the background.
    pid_t StartSlurm(const std::vector<std::string>& args, const fs::path& log)
    {
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("SLURM_CONF=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0) envText.push_back(entry);
        }
        for (const auto& [name, value] : m_env) envText.push_back(name + "=" + value);
        std::vector<char*> env;
        for (std::string& e : envText) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> argText{kSlurm};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, kSlurm.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    /// Waits for the process at most two minutes; its exit status, or -1 (and it is killed).
    static int Wait(pid_t pid)
    {
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        int status = 0;
        while (Clock::now() < deadline) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

    TestFolder m_cluster;
    TestFolder m_tmp; // the runs' temporary folder: empty again at the end
    TestFolder m_data;
    std::string m_conf;
    std::vector<std::pair<std::string, std::string>> m_env;
};

TEST_F(ClusterTest, ThreeTasksConvertSixBooksIntoOneFolderAndAKilledTaskSubmittedAgainCompletesTheRest)
{
    // Names a shell would take apart or expand: they must reach parlavox-cli as they are.
    const fs::path books = m_data / "books of 'Ann' \"Bo\" $HOME";
    const fs::path output = m_data / "out put $(true)";
    const fs::path logs = m_data / "logs 100%";
    for (int i = 0; i < 6; ++i) {
        std::string text;
        for (int s = 0; s < 100; ++s) text += "Tale " + std::to_string(i) + " says " + std::to_string(s) + " short things. ";
        WriteBytes(books / ("Tale " + std::to_string(i) + ".txt"), text);
    }
    const std::vector<std::string> convert = {"--output", output.string(), "--output-format", "fragments",
                                              "--fragment-size", "1", "--rate", "10", books.string()};

    // What every fragment's MP3 will carry, and which task each book falls to.
    std::map<uint32_t, Book> expected;
    size_t fragments = 0;
    std::vector<size_t> shareFragments(kTasks);
    for (int k = 0; k < kTasks; ++k) {
        const ProcessResult listed = RunProcess({kCli, "text", "--json", "--fragment-size", "1", "--shard",
                                                 std::to_string(k) + "/" + std::to_string(kTasks), books.string()});
        ASSERT_EQ(listed.status, 0) << listed.err;
        for (const std::string& line : Lines(listed.out)) {
            const nlohmann::json json = nlohmann::json::parse(line);
            Book book{json["title"], json["key"], json["fingerprints"].get<std::vector<uint32_t>>(), k};
            fragments += book.fingerprints.size();
            shareFragments[k] += book.fingerprints.size();
            expected[book.key] = book;
        }
    }
    ASSERT_EQ(expected.size(), 6u);
    // The task killed is the one with the most to do, so that it is caught in the middle.
    const int killed = static_cast<int>(std::max_element(shareFragments.begin(), shareFragments.end()) - shareFragments.begin());
    ASSERT_GE(shareFragments[killed], 3u);

    std::vector<std::string> submit{"--tasks", std::to_string(kTasks), "--logs", logs.string(), "--"};
    submit.insert(submit.end(), convert.begin(), convert.end());
    const pid_t first = StartSlurm(submit, m_data / "first.txt");
    ASSERT_GT(first, 0);
    // As soon as the task has published a fragment, kill -9 its parlavox-cli: whatever it had in
    // flight stays behind as debris.
    const std::vector<std::string> task = {"SLURM_CONF=" + m_conf, "SLURM_ARRAY_TASK_ID=" + std::to_string(killed)};
    bool caught = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(90); !caught && Clock::now() < deadline;) {
        for (const auto& [key, book] : expected) {
            if (book.share == killed && fs::exists(output / FolderOf(book) / "0001.mp3")) caught = true;
        }
        if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : ProcessesWith(task, "parlavox-cli")) ::kill(pid, SIGKILL);
    const int firstStatus = Wait(first);
    const std::string firstSummary = ReadBytes(m_data / "first.txt");
    ASSERT_TRUE(caught) << "task " << killed << " never published a fragment\n" << firstSummary;
    EXPECT_EQ(firstStatus, 1) << firstSummary;

    size_t doneBeforeKill = 0;
    for (const auto& [key, book] : expected) {
        for (size_t i = 0; book.share == killed && i < book.fingerprints.size(); ++i) {
            doneBeforeKill += fs::exists(output / FolderOf(book) / FragmentName(i));
        }
    }
    ASSERT_LT(doneBeforeKill, shareFragments[killed]) << "the task was killed too late to leave work\n" << firstSummary;
    // The other tasks converted their shares; the summary names the failed task and how to rerun it.
    EXPECT_NE(firstSummary.find("Fragments rendered: " + std::to_string(fragments - shareFragments[killed]) +
                                ", skipped: 0."),
              std::string::npos)
        << firstSummary;
    EXPECT_TRUE(std::regex_search(firstSummary, std::regex("\n" + std::to_string(killed) + " +FAILED\\(137\\)")))
        << firstSummary;
    EXPECT_NE(firstSummary.find("did not complete"), std::string::npos) << firstSummary;
    EXPECT_NE(firstSummary.find("--only " + std::to_string(killed) + " "), std::string::npos) << firstSummary;

    // Submitted again, the task speaks only what is missing.
    std::vector<std::string> again{"--tasks", std::to_string(kTasks), "--only", std::to_string(killed), "--logs",
                                   logs.string(), "--"};
    again.insert(again.end(), convert.begin(), convert.end());
    const pid_t second = StartSlurm(again, m_data / "second.txt");
    ASSERT_GT(second, 0);
    const int secondStatus = Wait(second);
    const std::string secondSummary = ReadBytes(m_data / "second.txt");
    EXPECT_EQ(secondStatus, 0) << secondSummary;
    EXPECT_NE(secondSummary.find("Fragments rendered: " + std::to_string(shareFragments[killed] - doneBeforeKill) +
                                 ", skipped: " + std::to_string(doneBeforeKill) + "."),
              std::string::npos)
        << secondSummary;
    EXPECT_NE(secondSummary.find("6 books, 6 complete: " + std::to_string(fragments) + " of " +
                                 std::to_string(fragments) + " fragments stamped right"),
              std::string::npos)
        << secondSummary;

    // Every fragment stamped once, with the fingerprint of its text, and the book's playlist;
    // nothing else in the folder.
    std::set<std::string> wanted;
    for (const auto& [key, book] : expected) {
        wanted.insert(FolderOf(book));
        wanted.insert(FolderOf(book) + "/" + PlaylistFileName(FromUtf8(book.title)));
        for (size_t i = 0; i < book.fingerprints.size(); ++i) {
            const fs::path mp3 = output / FolderOf(book) / FragmentName(i);
            wanted.insert(FolderOf(book) + "/" + FragmentName(i));
            TagLib::FileRef file = OpenTagFile(mp3);
            EXPECT_TRUE(CarriesStamp(file, book.fingerprints[i])) << mp3;
        }
    }
    EXPECT_EQ(Everything(output), wanted);
    EXPECT_EQ(Everything(m_tmp.Path()), std::set<std::string>()) << "temporary files left behind";
}

} // namespace
