#pragma once
// How a worker reports back: it posts a notice from its own thread; the owner of the converter
// handles each notice later on its own thread, one handler call per notice, in posting order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class CompletionSink {
public:
    virtual ~CompletionSink() = default;
    /// Posts the completion notice of the worker with this identity. Any thread.
    virtual void PostCompletion(uint64_t workerId) = 0;
};

/// A thread-safe queue of notices that the owning thread pumps (the CLI and the tests).
class CompletionQueue : public CompletionSink {
public:
    void PostCompletion(uint64_t workerId) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_notices.push_back(workerId);
        }
        m_ready.notify_one();
    }

    /// Waits up to timeoutMs for a notice and hands each waiting notice to the handler, in
    /// posting order, without holding the lock. Returns the number handled. Owning thread only.
    template <class Handler>
    size_t Pump(Handler&& handler, int timeoutMs)
    {
        std::deque<uint64_t> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_notices.empty(); });
            batch.swap(m_notices);
        }
        for (uint64_t id : batch) handler(id);
        return batch.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<uint64_t> m_notices;
};
