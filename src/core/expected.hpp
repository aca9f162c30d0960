#pragma once
// A result or a human-readable error text. One shape for the whole program;
// nothing throws across modules or threads.
#include <string>
#include <utility>
#include <variant>

struct Failure {
    std::string text;
};

/// Wraps an error text so it converts into any Expected<T>.
inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(Failure f) : v_(std::in_place_index<1>, std::move(f.text)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_); }

private:
    std::variant<T, std::string> v_;
};

template <>
class Expected<void> {
public:
    Expected() = default;
    Expected(Failure f) : err_(std::move(f.text)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_; }

private:
    std::string err_;
    bool failed_ = false;
};
