// external-launch PARENT-PID PROGRAM ARGV0 [ARG...]: starts PROGRAM (an absolute path) with the
// arguments ARGV0 ARG..., having first asked the kernel to kill it when the thread that started
// this launcher ends. The request survives the exec, so a speech program can never outlive the
// worker that waits for it, even when Parlavox is killed or crashes.

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4) return 127;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 127;
    // The parent may have died before the request was made: then nobody waits for us.
    if (::getppid() != static_cast<pid_t>(std::atol(argv[1]))) return 127;
    ::execv(argv[2], argv + 3);
    return 127;
}
