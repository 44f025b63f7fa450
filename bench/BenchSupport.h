#pragma once
// What the reader benchmarks share: processor and wall time of a command run as a process of its
// own and of a piece of code run in this one, the best of several rounds kept; and the shared
// corpus as XML paragraphs.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

struct Times {
    double cpu = 1e9;
    double wall = 1e9;
    /// Keeps the better of each figure.
    void Keep(const Times& t)
    {
        cpu = std::min(cpu, t.cpu);
        wall = std::min(wall, t.wall);
    }
};

/// What a shell command writes on its standard output; empty when it cannot be started.
inline std::string Capture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

/// Runs the command (looked up in PATH) and gives its processor time (user + system, its
/// children included) and wall time; false unless it exits with 0.
inline bool Run(std::vector<std::string> argv, Times& times)
{
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline double ProcessSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// The processor and wall time f() takes in this process.
template <typename F>
Times Measure(F&& f)
{
    const double cpu = ProcessSeconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    return {ProcessSeconds() - cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

/// The text with &, < and > escaped, for a made-up XML book.
inline std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

/// The corpus's paragraphs (separated by blank lines), each escaped in a "<p>...</p>\n" of its
/// own; empty when the corpus cannot be read.
inline std::vector<std::string> CorpusParagraphs()
{
    std::ifstream in(std::filesystem::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt", std::ios::binary);
    const std::string corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paragraphs;
    size_t start = 0;
    while (start < corpus.size()) {
        size_t end = corpus.find("\r\n\r\n", start);
        size_t gap = 4;
        const size_t lf = corpus.find("\n\n", start);
        if (lf < end) {
            end = lf;
            gap = 2;
        }
        if (end == std::string::npos) end = corpus.size();
        const std::string paragraph = corpus.substr(start, end - start);
        if (paragraph.find_first_not_of(" \r\n") != std::string::npos) {
            paragraphs.push_back("<p>" + XmlEscaped(paragraph) + "</p>\n");
        }
        start = end + gap;
    }
    return paragraphs;
}
