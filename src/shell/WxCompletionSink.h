#pragma once
// The window's completion sink: the one place where workers reach the GUI thread.

#include <wx/event.h>

#include <cstdint>
#include <functional>

#include "CompletionSink.h"

/// Hands every worker's notice to the handler on the GUI thread, in posting order, through the
/// target's event queue. Notices still queued when the target is destroyed are dropped with it,
/// so the target must own this sink (or outlive it).
class WxCompletionSink : public CompletionSink {
public:
    WxCompletionSink(wxEvtHandler& target, std::function<void(uint64_t workerId)> handler)
        : m_target(target), m_handler(std::move(handler))
    {
    }
    /// Any thread.
    void PostCompletion(uint64_t workerId) override
    {
        m_target.CallAfter([this, workerId] { m_handler(workerId); });
    }

private:
    wxEvtHandler& m_target;
    std::function<void(uint64_t)> m_handler;
};
