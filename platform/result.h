// The one shape of a result that can fail, for everything but a bare system call (which gives a
// std::error_code): either the value, or a failure that names its subject and its reason.
#pragma once

#include <cassert>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace platform
{
/// Why something failed, and of what: `subject` is the file, folder or value concerned (may be
/// empty when there is none), `reason` the text that says why, as users read it. `error` keeps the
/// system's code when a system call was the cause, for callers that decide on it (ENOENT, ELOOP).
struct Failure
{
    std::string subject;
    std::string reason;
    std::error_code error;

    /// "<subject>: <reason>", or the reason alone when there is no subject.
    std::string Text() const { return subject.empty() ? reason : subject + ": " + reason; }
};

/// Either a value of T or a Failure. Test it with Ok() (or as a bool) before reading Value();
/// reading the side that is not there is a programming error.
template <class T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool Ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return Ok(); }

    const T& Value() const&
    {
        assert(Ok());
        return std::get<0>(m_state);
    }
    T& Value() &
    {
        assert(Ok());
        return std::get<0>(m_state);
    }
    T&& Value() &&
    {
        assert(Ok());
        return std::get<0>(std::move(m_state));
    }
    const Failure& Error() const
    {
        assert(!Ok());
        return std::get<1>(m_state);
    }

private:
    std::variant<T, Failure> m_state;
};

/// A result with no value: success, or a Failure.
template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure) : m_failed(true), m_failure(std::move(failure)) {}

    bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    const Failure& Error() const
    {
        assert(!Ok());
        return m_failure;
    }

private:
    bool m_failed = false;
    Failure m_failure;
};

/// The success of a Result<void>.
inline Result<void> Success() { return {}; }
} // namespace platform
