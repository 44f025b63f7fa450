#pragma once
// The real `parlavox` executable as a user starts it: its own HOME, runtime and temporary
// folders, started from a working folder of our choice, found on the X server by its title.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RunProcess.h"
#include "TestFolder.h"
#include "UserFolders.h"

/// A connection to a Unix-domain socket, or -1.
inline int ConnectToSocket(const std::filesystem::path& socket)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

/// One user's world: a home, a private runtime folder and a temporary folder, all fresh.
class UserWorld {
public:
    UserWorld()
    {
        for (const char* name : {"home", "run", "tmp", "work"}) std::filesystem::create_directories(m_root / name);
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all);
    }
    std::filesystem::path Root() const { return m_root.Path(); }
    std::filesystem::path Home() const { return m_root / "home"; }
    std::filesystem::path Temp() const { return m_root / "tmp"; }
    std::filesystem::path Work() const { return m_root / "work"; }
    /// Without an XDG documents folder the user data folder is in the home folder.
    std::filesystem::path UserData() const { return UserFoldersIn(Home()).userData; }
    std::filesystem::path Store() const { return UserFoldersIn(Home()).store; }
    std::filesystem::path Output() const { return UserData() / "output"; }
    /// The single-instance service's socket.
    std::filesystem::path ServiceSocket() const { return m_root / "run" / "parlavox" / "add.socket"; }

    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        return {{"HOME", Home().string()},
                {"XDG_RUNTIME_DIR", (m_root / "run").string()},
                {"XDG_CONFIG_HOME", (Home() / ".config").string()},
                {"TMPDIR", Temp().string()},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", ""},
                {"LC_MESSAGES", ""}};
    }

    /// Runs parlavox with the arguments from the working folder and waits for it to end.
    ProcessResult Run(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder) const
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workingFolder.string(),
                                         std::string(PROGRAM_DIR) + "/parlavox"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProcess(argv, {}, Environment());
    }

private:
    TestFolder m_root;
};

/// A running parlavox, ended (SIGKILL) if a test leaves it behind.
class RunningProgram {
public:
    RunningProgram(const UserWorld& world, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingFolder)
    {
        std::vector<std::string> envText;
        const auto environment = world.Environment();
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& [name, value] : environment) replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced) envText.push_back(entry);
        }
        for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
        std::vector<std::string> argText = {std::string(PROGRAM_DIR) + "/parlavox"};
        argText.insert(argText.end(), arguments.begin(), arguments.end());
        std::vector<char*> envp, args;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : argText) args.push_back(a.data());
        args.push_back(nullptr);
        const std::string log = (world.Root() / "parlavox.log").string();
        const std::string folder = workingFolder.string();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
    }
    ~RunningProgram()
    {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void Signal(int signal) const { ::kill(m_pid, signal); }
    pid_t Pid() const { return m_pid; }
    /// The exit status once it has ended within the timeout, else -1.
    int WaitForExit(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_status < 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

/// The shown X windows whose title is exactly the text (xdotool matches without case).
inline std::vector<std::string> WindowsTitled(const std::string& title)
{
    const ProcessResult found = RunProcess({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const ProcessResult name = RunProcess({"xdotool", "getwindowname", line});
        if (name.out == title + "\n") ids.push_back(line);
    }
    return ids;
}

/// Waits for a condition that another process brings about.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/// The names of the files in the folder (not below it) whose name ends with the suffix.
inline std::set<std::string> FilesEndingWith(const std::filesystem::path& folder, const std::string& suffix)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.insert(name);
    }
    return names;
}

/// Sends keys to the window as a user would type them (focus first).
inline void TypeKeys(const std::string& window, const std::string& keys)
{
    RunProcess({"xdotool", "windowfocus", "--sync", window});
    RunProcess({"xdotool", "key", "--clearmodifiers", keys});
}
