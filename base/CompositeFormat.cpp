/*
 * Expands placeholders in one left-to-right pass: literal text is copied, and each placeholder is
 * parsed, formatted by the type its argument holds, padded and appended. FormatValue picks the
 * formatter; integers go to FormatInteger first and fall through to FormatDouble for letters such
 * as F and N. Faults are thrown as FormatError, so a caller gets the complete text or none.
 * Arguments that no placeholder names are ignored.
 */
#include "base/CompositeFormat.h"

#include <cctype>
#include <cmath>

namespace base {

namespace {

const char* const kBadFormat = "Input string was not in a correct format.";
const char* const kBadIndex =
    "Index (zero based) must be greater than or equal to zero and less than the size of the "
    "argument list.";
const char* const kBadSpecifier = "Format specifier was invalid.";

// Digit grouping with commas, for the "N" specifier.
std::string Group(std::string digits) {
    // A leading minus is not a digit: with start at 1, "-123" stays as it is instead of becoming
    // "-,123".
    size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    size_t dot = digits.find('.');
    size_t end = dot == std::string::npos ? digits.size() : dot;
    // Works from the decimal point leftwards, so an insertion never shifts the positions still to
    // be visited. "1234567.00" has end 7: a comma goes in at 4, then at 1, giving "1,234,567.00".
    // The bound also keeps i - 3 from wrapping below zero.
    for (size_t i = end; i > start + 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

// A standard numeric specifier is one letter and an optional precision of up to two digits;
// anything else is a custom pattern, which this logger prints as the plain value.
bool ParseStandard(std::string_view specifier, char& letter, int& precision) {
    if (specifier.empty() || !std::isalpha(static_cast<unsigned char>(specifier[0])) ||
        specifier.size() > 3)
        return false;
    // -1 means that no precision was given, which callers must tell apart from an explicit 0: "F"
    // prints two decimals, "F0" none.
    precision = -1;
    for (size_t i = 1; i < specifier.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(specifier[i]))) return false;
        // "F12" goes from -1 to 1, then to 12.
        precision = (precision < 0 ? 0 : precision * 10) + (specifier[i] - '0');
    }
    letter = specifier[0];
    return true;
}

// Returns an empty string as a signal that the letter needs floating-point formatting; a real
// integer result always has at least one digit, so the two cannot be confused.
template <class Int>
std::string FormatInteger(Int v, std::string_view specifier) {
    char letter = 0;
    int precision = -1;
    if (specifier.empty() || !ParseStandard(specifier, letter, precision))
        return fmt::format("{}", v);
    int digits = precision < 0 ? 0 : precision;
    switch (letter) {
        case 'D':
        case 'd': {
            bool negative = false;
            auto magnitude = static_cast<uint64_t>(v);
            if constexpr (std::is_signed_v<Int>) {
                negative = v < 0;
                // Negated as unsigned, because the most negative int64_t has no positive
                // counterpart and negating it as signed would overflow.
                if (negative) magnitude = 0 - magnitude;
            }
            std::string s = fmt::format("{}", magnitude);
            // The precision is a minimum number of digits and does not count the sign: -42 with
            // "D5" is padded to "00042" and returned as "-00042". The size test also keeps the
            // unsigned subtraction from wrapping.
            if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
            return (negative ? "-" : "") + s;
        }
        case 'X':
        case 'x': {
            // Negative values print their two's-complement bits, as 64-bit words.
            auto bits = static_cast<uint64_t>(v);
            std::string s = letter == 'X' ? fmt::format("{:X}", bits) : fmt::format("{:x}", bits);
            // 255 with "X4" becomes "00FF"; a longer number is never cut.
            if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
            return s;
        }
        case 'F':
        case 'f':
        case 'N':
        case 'n':
        case 'E':
        case 'e':
        case 'G':
        case 'g':
            break;
        default:
            throw FormatError(kBadSpecifier);
    }
    return "";  // the floating-point letters are handled by the caller
}

std::string FormatDouble(double v, std::string_view specifier) {
    char letter = 0;
    int precision = -1;
    if (specifier.empty() || !ParseStandard(specifier, letter, precision))
        return fmt::format("{}", v);
    // Two decimals is the default for F, N and P; E has its own default of six, and G without a
    // precision prints the shortest text that reads back as the same value.
    int p = precision < 0 ? 2 : precision;
    switch (letter) {
        case 'F':
        case 'f':
            return fmt::format("{:.{}f}", v, p);
        case 'N':
        case 'n':
            return Group(fmt::format("{:.{}f}", v, p));
        case 'E':
            return fmt::format("{:.{}E}", v, precision < 0 ? 6 : precision);
        case 'e':
            return fmt::format("{:.{}e}", v, precision < 0 ? 6 : precision);
        case 'G':
        case 'g':
            return precision <= 0 ? fmt::format("{}", v) : fmt::format("{:.{}g}", v, precision);
        case 'P':
        case 'p':
            // The value is a fraction, so 0.256 with "P1" prints "25.6 %".
            return fmt::format("{:.{}f} %", v * 100, p);
        case 'R':
        case 'r':
            return fmt::format("{}", v);
        default:
            throw FormatError(kBadSpecifier);
    }
}

std::string FormatValue(const FormatArg& arg, std::string_view specifier) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // An empty argument, such as a null pointer boxed by FormatArg, prints as nothing,
                // though alignment still pads it.
                return "";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, double>) {
                return FormatDouble(v, specifier);
            } else {
                std::string s = FormatInteger(v, specifier);
                // Empty is FormatInteger's signal: 1234 with "N1" is formatted again as a double
                // and gives "1,234.0".
                if (s.empty()) return FormatDouble(static_cast<double>(v), specifier);
                return s;
            }
        },
        arg.value());
}

}  // namespace

std::string CompositeFormat(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    // Only an estimate to save reallocations; longer output still grows the string.
    out.reserve(format.size() + 16 * args.size());
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        char c = format[i];
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            throw FormatError(kBadFormat);
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        // A placeholder: index, optional ",alignment", optional ":format", then "}".
        ++i;
        // The index must follow the brace directly, so "{}" and "{ 0}" are both malformed, while
        // spaces after the index are accepted.
        if (i >= n || !std::isdigit(static_cast<unsigned char>(format[i])))
            throw FormatError(kBadFormat);
        size_t index = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
            index = index * 10 + static_cast<size_t>(format[i] - '0');
            // Checked at each digit, so a long run of digits is refused before the number can
            // overflow. The alignment below has the same limit.
            if (index >= 1000000) throw FormatError(kBadFormat);
            ++i;
        }
        while (i < n && format[i] == ' ') ++i;
        int alignment = 0;
        if (i < n && format[i] == ',') {
            ++i;
            while (i < n && format[i] == ' ') ++i;
            bool left = false;
            if (i < n && format[i] == '-') {
                left = true;
                ++i;
            }
            if (i >= n || !std::isdigit(static_cast<unsigned char>(format[i])))
                throw FormatError(kBadFormat);
            while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
                alignment = alignment * 10 + (format[i] - '0');
                if (alignment >= 1000000) throw FormatError(kBadFormat);
                ++i;
            }
            // The sign carries the side: positive pads on the left, negative on the right.
            if (left) alignment = -alignment;
        }
        while (i < n && format[i] == ' ') ++i;
        std::string specifier;
        if (i < n && format[i] == ':') {
            ++i;
            while (true) {
                if (i >= n) throw FormatError(kBadFormat);
                char f = format[i];
                if (f == '}') {
                    // Inside a specifier a doubled brace is a literal one, and pairs are taken
                    // from the left. In "{0:X}}}" the first two closing braces add one to the
                    // specifier, making it "X}", and the third ends the placeholder; "X}" is not a
                    // standard specifier, so the number prints plainly.
                    if (i + 1 < n && format[i + 1] == '}') {
                        specifier += '}';
                        i += 2;
                        continue;
                    }
                    break;
                }
                if (f == '{') {
                    if (i + 1 < n && format[i + 1] == '{') {
                        specifier += '{';
                        i += 2;
                        continue;
                    }
                    throw FormatError(kBadFormat);
                }
                specifier += f;
                ++i;
            }
        }
        if (i >= n || format[i] != '}') throw FormatError(kBadFormat);
        ++i;
        // Tested only after the closing brace was found, so "{9" reports a bad format even when
        // there is no argument 9.
        if (index >= args.size()) throw FormatError(kBadIndex);
        std::string text = FormatValue(args[index], specifier);
        size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
        // The width is a minimum counted in bytes, and longer text is kept whole. With "ab",
        // "{0,5}" gives three spaces and then the text, and "{0,-5}" the text and then three
        // spaces.
        if (text.size() < width) {
            if (alignment > 0)
                text.insert(0, width - text.size(), ' ');
            else
                text.append(width - text.size(), ' ');
        }
        out += text;
    }
    return out;
}

// With every argument boxed as text, a specifier is still parsed and must be well formed, but does
// not change the output.
std::string CompositeFormat(std::string_view format, const std::vector<std::string>& args) {
    std::vector<FormatArg> boxed(args.begin(), args.end());
    return CompositeFormat(format, std::span<const FormatArg>(boxed));
}

}  // namespace base
