#include "RunProgram.h"

#include <csignal>
#include <unistd.h>

#include "ChildProcess.h"

RunResult RunProgram(const ProgramRun& run)
{
    ChildLaunch launch;
    launch.arguments = {run.launcher.string(), std::to_string(::getpid()), run.program.string()};
    launch.arguments.insert(launch.arguments.end(), run.arguments.begin(), run.arguments.end());
    launch.inputFile = run.input;
    launch.folder = run.folder;
    // A process group of its own, so that the time limit ends whatever the program started too.
    launch.ownProcessGroup = true;
    ChildProcess child;
    if (StartChild(launch, child) != 0) return RunResult::NotStarted;
    if (!WaitForChildEnd(child.pid, std::chrono::steady_clock::now() + run.timeLimit)) {
        // Not yet reaped, so the group id cannot have passed to another process.
        ::kill(-child.pid, SIGKILL);
        ::kill(child.pid, SIGKILL);
        ReapChild(child.pid);
        return RunResult::TimedOut;
    }
    return ExitedCleanly(ReapChild(child.pid)) ? RunResult::Succeeded : RunResult::Failed;
}
