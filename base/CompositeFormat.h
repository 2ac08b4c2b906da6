#pragma once
// Composite formatting: "{index[,alignment][:format]}" placeholders, "{{" and "}}" for literal
// braces; numbers take the standard specifiers (D, X, F, N, E, G, P, R with a precision), text
// and booleans ignore them. A malformed format or an index past the arguments raises FormatError.
#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace base {

// The message says what is wrong, in the wording of the formatter's users' logs.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One argument, boxed the way the formatter needs it.
class FormatArg {
public:
    using Value = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;

    FormatArg() = default;
    FormatArg(std::nullptr_t) {}
    FormatArg(bool v) : m_value(v) {}
    FormatArg(const char* v) : m_value(v ? Value(std::string(v)) : Value()) {}
    FormatArg(std::string v) : m_value(std::move(v)) {}
    FormatArg(std::string_view v) : m_value(std::string(v)) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T v)
        : m_value(static_cast<int64_t>(v)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FormatArg(T v) : m_value(static_cast<uint64_t>(v)) {}
    FormatArg(char c) : m_value(std::string(1, c)) {}
    FormatArg(float v) : m_value(static_cast<double>(v)) {}
    FormatArg(double v) : m_value(v) {}
    // Anything else fmt can print (end points, enums with a formatter, ...) is boxed as text.
    template <class T>
    requires(!std::is_arithmetic_v<std::remove_cvref_t<T>> &&
             !std::is_convertible_v<const T&, std::string_view> && fmt::is_formattable<T>::value)
        FormatArg(const T& v)
        : m_value(fmt::format("{}", v)) {}

    const Value& value() const { return m_value; }

private:
    Value m_value;
};

// Formats `format` with `args`; throws FormatError.
std::string CompositeFormat(std::string_view format, std::span<const FormatArg> args);
// Text arguments only (log lines).
std::string CompositeFormat(std::string_view format, const std::vector<std::string>& args);

}  // namespace base
