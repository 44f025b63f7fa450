#pragma once
// Ad-hoc clean-up that runs on every way out of a scope, an exception included:
//     const Finally removeWav([&wav] { RemoveQuietly(wav); });

#include <utility>

/// Runs its action once, when it goes out of scope, unless Dismiss() was called first. The
/// action must not throw. The thread that made it.
template <class Action>
class [[nodiscard]] Finally {
public:
    explicit Finally(Action action) : m_action(std::move(action)) {}
    ~Finally()
    {
        if (m_armed) m_action();
    }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

    /// The action will not run: what it would undo is to stay.
    void Dismiss() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};
