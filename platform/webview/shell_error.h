// The shell's own failure: a text for the log or the caller, and a small
// value-or-error holder. The shell sits below the core and cannot use its
// Result<T>; the launcher turns a ShellError into whatever it reports.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace mervak::webview {

struct ShellError {
    std::string message;
};

template <typename T>
class [[nodiscard]] ShellResult {
public:
    ShellResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    ShellResult(ShellError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const ShellError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, ShellError> v_;
};

}  // namespace mervak::webview
