#pragma once
// Linux cannot end a thread from outside, so a stopped worker is told through this token: it
// stops at its next check, and the speech child it waits for is ended at once with a signal.

#include <atomic>
#include <mutex>
#include <sys/types.h>

class CancelToken {
public:
    /// Marks the token and ends the attached child process, if any. Any thread.
    void Cancel();
    /// True once Cancel was called. Any thread.
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    /// Attaches the child process a worker waits for; returns false (and attaches nothing) when
    /// the token is already cancelled, so the caller must end the child itself. Any thread.
    bool AttachProcess(pid_t pid);
    /// Forgets the child before it is reaped, so a recycled pid is never signalled. Any thread.
    void DetachProcess();

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    pid_t m_child = 0;
};
