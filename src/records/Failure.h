#pragma once
// How a failure travels: one small value saying what failed and why, in the program's words,
// handed up from where it happens to the one place that tells the user (the command line's
// message, the window's row or status line). Nothing below the front ends shows it.

#include <optional>
#include <string>
#include <system_error>
#include <utility>

/// What failed, naming its object ("cannot write '/books/A/0001.mp3'"), and why ("Permission
/// denied"; empty when there is nothing to add).
struct Failure {
    Failure() = default;
    explicit Failure(std::string whatFailed, std::string whyItFailed = {})
        : what(std::move(whatFailed)), why(std::move(whyItFailed))
    {
    }
    /// An operation that stopped because it was told to (a cancel token): nobody is told.
    static Failure Cancelled()
    {
        Failure failure("cancelled");
        failure.cancelled = true;
        return failure;
    }

    /// "what: why", or what alone: the line a front end shows.
    std::string Line() const { return why.empty() ? what : what + ": " + why; }

    std::string what;
    std::string why;
    bool cancelled = false;
};

/// A failure whose cause is a system error number.
inline Failure SystemFailure(std::string what, int error)
{
    return Failure(std::move(what), std::generic_category().message(error));
}

/// A failure whose cause is a system error code.
inline Failure SystemFailure(std::string what, const std::error_code& error)
{
    return Failure(std::move(what), error.message());
}

/// What an operation gives back: its value, or the Failure that kept it from one.
template <class T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_failure(std::move(failure)) {}

    explicit operator bool() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    /// Why there is no value; empty when there is one.
    const Failure& Why() const { return m_failure; }

private:
    std::optional<T> m_value;
    Failure m_failure;
};

/// What an operation that gives nothing back ends with: done, or the Failure that stopped it.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {}

    explicit operator bool() const { return !m_failure.has_value(); }
    /// Why it was not done; empty when it was.
    const Failure& Why() const
    {
        static const Failure none;
        return m_failure ? *m_failure : none;
    }

private:
    std::optional<Failure> m_failure;
};
