#pragma once
// Starting a program as a child process and waiting for it: no shell (the arguments go as a
// vector), every descriptor made here close-on-exec, and the signal state the calling thread may
// have changed (blocked SIGPIPE while it feeds a pipe, say) not handed on to the program.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// What to start and how.
struct ChildLaunch {
    /// The program's path first, then its arguments.
    std::vector<std::string> arguments;
    /// The file the program reads as its standard input; empty: a pipe, written through
    /// ChildProcess::input.
    std::filesystem::path inputFile;
    /// Standard output and error to a pipe read through ChildProcess::output; otherwise to /dev/null.
    bool captureOutput = false;
    /// The program's working folder; empty: ours.
    std::filesystem::path folder;
    /// In a process group of its own, so that what it starts can be ended with it.
    bool ownProcessGroup = false;
};

/// A started child: its process id and our ends of its pipes (-1 where there is none).
struct ChildProcess {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

/// Starts the program. 0 when it started, otherwise the error number of why not (nothing is
/// then left open). Any thread.
int StartChild(const ChildLaunch& launch, ChildProcess& child);

/// Waits until the child has ended, without reaping it, so that whoever may still signal its pid
/// can be told first; gives up at the deadline, if one is given. True when it ended. Any thread.
bool WaitForChildEnd(pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

/// Reaps the child: its wait status, or -1 when it cannot be had. Any thread.
int ReapChild(pid_t pid);

/// Whether a wait status is an exit with status 0.
bool ExitedCleanly(int status);

/// Closes the descriptor, if open, and marks it closed.
void CloseDescriptor(int& fd);
