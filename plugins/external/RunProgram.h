#pragma once
// Runs a speech program as a child process: no shell, a time limit, and never outliving us.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
    /// external-launch, which ties the program to the calling thread before it starts it.
    std::filesystem::path launcher;
    /// The program's absolute path.
    std::filesystem::path program;
    /// The arguments as the program sees them, its own name first.
    std::vector<std::string> arguments;
    /// The file the program reads as its standard input.
    std::filesystem::path input;
    /// The program's working folder.
    std::filesystem::path folder;
    std::chrono::milliseconds timeLimit{0};
};

enum class RunResult {
    Succeeded, ///< the program exited with status 0
    Failed,    ///< it exited with another status or was ended by a signal
    TimedOut,  ///< it was still running at the time limit and was killed, with its process group
    NotStarted,
};

/// Starts the program in a process group of its own, with its output thrown away, and waits for
/// it. The program is killed when the calling thread ends (the process exiting or crashing
/// included), so the caller must wait here on the thread that will outlive the run. Any thread.
RunResult RunProgram(const ProgramRun& run);
