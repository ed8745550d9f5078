#pragma once

// What a call that can fail hands back across a folder boundary: its value, or the error that
// kept it from one. Reading the value of a failed result, or the error of a good one, is a
// programming error (asserted); check ok() first.
//
//     platform::Result<Project> r = openProject(path);
//     if (!r)
//         return r.error();          // passed up as it is
//     use(r.value());
//
// Result<void> carries no value: a success or an error.

#include "error.h"

#include <cassert>
#include <optional>
#include <utility>

namespace platform {

template <typename T> class [[nodiscard]] Result
{
public:
    Result(T value) // NOLINT(google-explicit-constructor): a value is a good result
        : m_value(std::move(value))
    {
    }
    Result(Error error) // NOLINT(google-explicit-constructor): an error is a failed one
        : m_error(std::move(error))
    {
        assert(m_error.failed());
    }

    template <typename... S> static Result fail(ErrorCode code, const S &...texts)
    {
        return Result(Error::of(code, texts...));
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T &value() const &
    {
        assert(ok());
        return *m_value;
    }
    T &value() &
    {
        assert(ok());
        return *m_value;
    }
    T &&value() &&
    {
        assert(ok());
        return std::move(*m_value);
    }
    // The value, or `fallback` for a failed result.
    T valueOr(T fallback) const { return ok() ? *m_value : std::move(fallback); }

    const Error &error() const
    {
        assert(!ok());
        return m_error;
    }

private:
    std::optional<T> m_value;
    Error m_error;
};

template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) // NOLINT(google-explicit-constructor)
        : m_error(std::move(error))
    {
    }

    static Result success() { return Result(); }
    template <typename... S> static Result fail(ErrorCode code, const S &...texts)
    {
        return Result(Error::of(code, texts...));
    }

    bool ok() const { return !m_error.failed(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const
    {
        assert(!ok());
        return m_error;
    }

private:
    Error m_error;
};

} // namespace platform
