#pragma once
// Bytes as hexadecimal text, two digits per byte.
#include <cstdint>
#include <span>
#include <string>

namespace base {

enum class HexCase { Lower, Upper };

std::string Hex(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);
// Appends the two digits of one byte.
void AppendHex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::Lower);

}  // namespace base
