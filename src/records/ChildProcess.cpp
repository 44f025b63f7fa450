/*
 * Starts a program with posix_spawn and waits for its end in two steps. StartChild wires standard
 * input to a pipe or a file, sends output to a pipe or /dev/null, resets the signal mask and
 * dispositions, and hands back our pipe ends. WaitForChildEnd watches for the exit without
 * reaping, so the pid stays reserved while a CancelToken may still signal it. ReapChild then
 * collects the status, which ExitedCleanly judges. CloseDescriptor marks each descriptor -1 once
 * it is closed.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

int StartChild(const ChildLaunch& launch, ChildProcess& child)
{
    // Reset first, so that every early return leaves pid and both descriptors at -1.
    child = ChildProcess{};
    if (launch.arguments.empty()) return EINVAL;
    const bool inputPipe = launch.inputFile.empty();
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps our ends out of the program; the dup2 onto 0, 1 and 2 gives the program its
    // own copies without that flag.
    if (inputPipe && ::pipe2(in, O_CLOEXEC) != 0) return errno;
    if (launch.captureOutput && ::pipe2(out, O_CLOEXEC) != 0) {
        const int error = errno;
        CloseDescriptor(in[0]);
        CloseDescriptor(in[1]);
        return error;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputPipe) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else posix_spawn_file_actions_addopen(&actions, 0, launch.inputFile.c_str(), O_RDONLY, 0);
    if (launch.captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!launch.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // The program starts with an empty mask and default handling of these signals, whatever this
    // thread blocked or ignored.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.ownProcessGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    for (const std::string& arg : launch.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // argv[0] is taken as the path itself: posix_spawn, unlike posix_spawnp, searches no PATH.
    const int rc = ::posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // The program's ends close in both outcomes; once out[1] is gone, reading output sees end of
    // file when the program and its children exit.
    CloseDescriptor(in[0]);
    CloseDescriptor(out[1]);
    if (rc != 0) {
        CloseDescriptor(in[1]);
        CloseDescriptor(out[0]);
        child = ChildProcess{};
        return rc;
    }
    child.input = in[1];
    child.output = out[0];
    return 0;
}

bool WaitForChildEnd(pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    siginfo_t info{};
    if (!deadline) {
        // WNOWAIT leaves the child a zombie, so its pid cannot be reused before ReapChild.
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        return true;
    }
    // A pid file descriptor wakes us at once; kernels without one are asked every 20 ms.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    for (;;) {
        info = siginfo_t{};
        // With WNOHANG a still running child leaves si_pid 0, which is why info is cleared on each
        // pass.
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc != 0 && errno == EINTR) continue;
        if (rc != 0 || info.si_pid == pid) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        // Rounded down to whole milliseconds, so less than 1 ms left counts as the deadline
        // reached.
        if (left.count() <= 0) {
            ended = false;
            break;
        }
        if (fd >= 0) {
            pollfd watch{fd, POLLIN, 0};
            ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
    if (fd >= 0) ::close(fd);
    return ended;
}

int ReapChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// ReapChild's -1 fails the first test, so a status that could not be had never counts as success.
bool ExitedCleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

void CloseDescriptor(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}
