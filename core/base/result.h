// Result<T, E>: a value or the error that prevented it. Every fallible
// operation returns one; nothing is thrown across modules. The core's error
// type, CoreError, is E's default once core/error/error.h is included; the
// web-view shell uses its own WebviewError, and the strict readers a text
// describing the fault.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace mervak {

template <typename T, typename E>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, E>, "a value and its error must be told apart by type");

public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

}  // namespace mervak
