#pragma once
// XXTEA (corrected block TEA) over little-endian words, with the plain length appended as a last
// word before enciphering so that Decrypt can give back the exact bytes.
#include <cstdint>
#include <span>
#include <vector>

namespace Tessera::NetWork {

class XXTea {
public:
    // 4 * (ceil(len / 4) + 1) bytes; empty data comes back empty. Only the first 16 key bytes
    // count; a shorter key is zero-padded.
    static std::vector<uint8_t> Encrypt(std::span<const uint8_t> Data,
                                        std::span<const uint8_t> Key);
    // The stated length (last deciphered word) many bytes; IndexOutOfRangeException when it is
    // larger than the deciphered data.
    static std::vector<uint8_t> Decrypt(std::span<const uint8_t> Data,
                                        std::span<const uint8_t> Key);
};

}  // namespace Tessera::NetWork
