/*
 * Each byte becomes two digits, high half first, looked up in the table for the chosen case, so
 * 0xA5 gives "a5" or "A5".
 */
#include "base/Hex.h"

namespace base {

namespace {
const char* Digits(HexCase letters) {
    return letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
}
}  // namespace

void AppendHex(std::string& out, std::uint8_t byte, HexCase letters) {
    const char* digits = Digits(letters);
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

std::string Hex(std::span<const std::uint8_t> bytes, HexCase letters) {
    const char* digits = Digits(letters);
    // Sized up front so the loop can write by index.
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace base
