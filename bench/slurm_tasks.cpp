// The cost of going through Slurm: the same books converted once by one parlavox-cli run with two
// threads and once by parlavox-slurm as two tasks of one thread each, on a single-node cluster
// started for the purpose (tests/cluster/slurm-cluster; as root). The ratio is what submission,
// scheduling, the split by shares, waiting and the summary cost. Usage: bench_slurm_tasks [KB]

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "BenchSupport.h"

namespace fs = std::filesystem;

namespace {

/// Everything the command prints on its standard output.
std::string Capture(const std::vector<std::string>& argv)
{
    std::string command;
    for (const std::string& arg : argv) {
        command += "'";
        for (char c : arg) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += "' ";
    }
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

/// Run with both output streams into log.
bool RunInto(const fs::path& log, std::vector<std::string> argv, Times& times)
{
    argv.insert(argv.begin(), {"sh", "-c", "log=$1; shift; exec \"$@\" >\"$log\" 2>&1", "sh", log.string()});
    return Run(argv, times);
}

/// Twelve books cut at line ends from the first kb kilobytes of the corpus.
void WriteBooks(const fs::path& folder, size_t kb)
{
    std::ifstream in(fs::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt", std::ios::binary);
    std::string corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    corpus.resize(std::min(corpus.size(), kb * 1024));
    fs::create_directories(folder);
    const size_t books = 12, size = corpus.size() / books;
    size_t start = 0;
    for (size_t i = 0; i < books && start < corpus.size(); ++i) {
        size_t end = i + 1 == books ? corpus.size() : corpus.find('\n', start + size);
        if (end == std::string::npos) end = corpus.size();
        std::ofstream(folder / ("Part " + std::to_string(i + 1) + ".txt"), std::ios::binary)
            << corpus.substr(start, end - start);
        start = end;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const size_t kb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 48;
    const std::string cli = PROGRAM_DIR "/parlavox-cli";
    const std::string slurm = PROGRAM_DIR "/parlavox-slurm";
    char name[] = "/tmp/parlavox-bench-slurm-XXXXXX";
    if (!mkdtemp(name)) return 2;
    const fs::path work = name;
    const fs::path cluster = work / "cluster";

    const std::string started =
        Capture({CLUSTER_SCRIPT, "start", cluster.string(), std::to_string(sysconf(_SC_NPROCESSORS_ONLN)),
                 std::to_string(getpid())});
    if (started.rfind("SLURM_CONF=", 0) != 0) {
        std::cerr << "the cluster did not start (see above)\n";
        fs::remove_all(work);
        return 1;
    }
    setenv("SLURM_CONF", started.substr(11, started.find('\n') - 11).c_str(), 1);

    const fs::path books = work / "books";
    WriteBooks(books, kb);
    const std::string voices = Capture({cli, "voices"});
    const std::string voice = voices.substr(0, voices.find('\n'));
    Times one, tasks;
    const bool oneOk = RunInto(work / "one.txt", {cli, "convert", "--threads", "2", "--voice", voice, "--output", (work / "one").string(),
                            books.string()},
                           one);
    const bool tasksOk = RunInto(work / "tasks.txt", {slurm, "--tasks", "2", "--cpus", "1",
                              "--logs", (work / "logs").string(), "--", "--voice", voice, "--output",
                              (work / "tasks").string(), books.string()},
                             tasks);
    // What went wrong, when something did.
    if (!oneOk) std::cout << std::ifstream(work / "one.txt").rdbuf();
    if (!tasksOk) std::cout << std::ifstream(work / "tasks.txt").rdbuf();
    std::string shares;
    for (int k = 0; k < 2; ++k) {
        const std::string listed = Capture({cli, "text", "--json", "--shard", std::to_string(k) + "/2", books.string()});
        shares += (k ? " + " : "") + std::to_string(std::count(listed.begin(), listed.end(), '\n'));
    }

    std::printf("books: 12 of %zu KB together, shares of %s books\n", kb, shares.c_str());
    std::printf("one run, 2 threads:          %.2f s%s\n", one.wall, oneOk ? "" : " (FAILED)");
    std::printf("parlavox-slurm, 2 tasks x 1: %.2f s%s\n", tasks.wall, tasksOk ? "" : " (FAILED)");
    std::printf("ratio slurm / one run: %.3f (the scheduler's overhead, and the uneven shares)\n", tasks.wall / one.wall);

    Capture({CLUSTER_SCRIPT, "stop", cluster.string()});
    fs::remove_all(work);
    return oneOk && tasksOk ? 0 : 1;
}
