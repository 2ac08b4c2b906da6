#pragma once
// ASCII text rules. Names of bundles, headers, schemes and digests compare in ASCII only, whatever
// the process locale says (std::tolower would fold other bytes under some locales).
#include <string>
#include <string_view>

namespace base {

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string AsciiLower(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace base
