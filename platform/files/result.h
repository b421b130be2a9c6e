#pragma once
// Result<T> and Status: expected failures as values.
//
// The platform libraries report network, parse and I/O failures as a value
// holding either the result or a one-line error text meant for a log or a
// user-facing error. The shape follows std::expected (has_value, value, error,
// operator bool, operator*, operator->) so that callers read naturally and a
// later move to std::expected is mechanical.
//
//     Result<Bytes> data = Base64Decode(text);
//     if (!data) return Fail("map payload: " + data.error());
//
// Thread rule: a plain value type; no shared state.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform::files {

// The failure side of a Result. Construct with Fail("...").
struct Error {
    std::string message;
};

inline Error Fail(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is meaningless");

    template <typename U = T>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Error>) &&
                 (!std::is_same_v<std::decay_t<U>, Result>)
    Result(U&& value) : m_data(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Precondition: has_value().
    T& value() & {
        assert(has_value());
        return std::get<0>(m_data);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(m_data);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(m_data));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Precondition: !has_value().
    const std::string& error() const {
        assert(!has_value());
        return std::get<1>(m_data).message;
    }

private:
    std::variant<T, Error> m_data;
};

// Success or an error text.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error.message)) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }

    // Precondition: !has_value().
    const std::string& error() const {
        assert(m_failed);
        return m_error;
    }

private:
    bool m_failed = false;
    std::string m_error;
};

using Status = Result<void>;

inline Status Ok() { return Status{}; }

}  // namespace platform::files
