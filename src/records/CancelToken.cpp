/*
 * Cancel and AttachProcess take the same mutex, so a child is either attached before the flag is
 * set, and then killed by Cancel, or refused and left to its caller.
 */
#include "CancelToken.h"

#include <csignal>

void CancelToken::Cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled.store(true, std::memory_order_release);
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
    }
}

bool CancelToken::AttachProcess(pid_t pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled.load(std::memory_order_acquire)) return false;
    m_child = pid;
    return true;
}

void CancelToken::DetachProcess()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_child = 0;
}
