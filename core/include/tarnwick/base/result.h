// Result<T>: a value or an English error text. There is no error code: the
// text is the whole of the error.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

// Tag that marks the error alternative when T is itself constructible from a
// string (so Result<std::string> stays unambiguous).
struct ErrorText {
    std::string text;
};

inline ErrorText error_text(std::string text) { return ErrorText{std::move(text)}; }

template <typename T>
class Result {
public:
    // A default result holds the error "uninitialised"; it is never empty of both.
    Result() : state_(std::in_place_index<0>, "uninitialised") {}
    Result(ErrorText error) : state_(std::in_place_index<0>, std::move(error.text)) {}
    Result(T value) : state_(std::in_place_index<1>, std::move(value)) {}

    Result(Result&&) = default;
    Result& operator=(Result&&) = default;
    Result(const Result&) = default;
    Result& operator=(const Result&) = default;

    static Result failure(std::string text) { return Result(ErrorText{std::move(text)}); }

    // True exactly when the value alternative is active.
    bool ok() const noexcept { return state_.index() == 1; }
    explicit operator bool() const noexcept { return ok(); }

    // The text when failed, an empty view when a value is held; throws
    // std::bad_variant_access in the valueless state.
    std::string_view error() const {
        if (state_.index() == 1) return {};
        return std::get<0>(state_);
    }

    // The value; a failed result throws std::logic_error naming its text.
    T& value() & { check(); return std::get<1>(state_); }
    const T& value() const& { check(); return std::get<1>(state_); }
    T&& value() && { check(); return std::get<1>(std::move(state_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Index of the active alternative: 0 error, 1 value, variant_npos valueless.
    std::size_t index() const noexcept { return state_.index(); }

private:
    void check() const {
        if (state_.index() == 0)
            throw std::logic_error("Result<T>::value() called on a failed Result: " +
                                   std::get<0>(state_));
        if (state_.valueless_by_exception()) throw std::bad_variant_access();
    }

    std::variant<std::string, T> state_;
};

}  // namespace tarnwick
