#pragma once
// Big-endian word conversions used by the block cipher.
#include <cstdint>
#include <span>

namespace Tessera::NetWork {

class PackUtils {
public:
    // bs[off] is the most significant byte. Throws IndexOutOfRangeException when fewer than 4
    // bytes are there.
    static uint32_t BE_To_UInt32(std::span<const uint8_t> bs, int off);
    static void UInt32_To_BE(uint32_t n, std::span<uint8_t> bs, int off);

    // Unchecked forms for callers that already know the bounds.
    static uint32_t LoadBE(const uint8_t* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
               uint32_t(p[3]);
    }
    static void StoreBE(uint32_t n, uint8_t* p) {
        p[0] = uint8_t(n >> 24);
        p[1] = uint8_t(n >> 16);
        p[2] = uint8_t(n >> 8);
        p[3] = uint8_t(n);
    }
};

}  // namespace Tessera::NetWork
