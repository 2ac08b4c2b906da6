#pragma once
// The session body cipher: XTEA cut to 8 cycles, applied to each whole 8-byte block in place
// (no chaining, no padding); a trailing partial block stays plain.
#include <array>
#include <cstdint>
#include <span>

namespace Tessera::NetWork {

class FastXTEAKey {
public:
    static constexpr uint32_t delta = 0x9E3779B9;

    // Throws ArgumentException("XTEAKey key length must is 16") unless srcKey has 16 bytes.
    explicit FastXTEAKey(std::span<const uint8_t> srcKey);

    std::array<uint32_t, 4> _s{};  // the key as four big-endian words
    std::array<uint8_t, 16> Key{};
    std::array<uint32_t, 8> Sum0{};  // round keys of the first half-round of each cycle
    std::array<uint32_t, 8> Sum1{};  // and of the second
};

// Which implementation processes the blocks. All give identical results; the vector ones work
// on 4 (SSE2) or 8 (AVX2) blocks per step, since blocks are independent.
enum class XteaPath { Scalar, Sse2, Avx2 };

class FastXTEA {
public:
    static constexpr int Rounds = 8;
    static constexpr uint32_t delta = 0x9E3779B9;

    // On the fastest path this processor supports.
    static void Encrypt(std::span<uint8_t> data, const FastXTEAKey& key);
    static void Decrypt(std::span<uint8_t> data, const FastXTEAKey& key);

    // On a chosen path; throws InvalidOperationException when the processor lacks it.
    static void Encrypt(XteaPath path, std::span<uint8_t> data, const FastXTEAKey& key);
    static void Decrypt(XteaPath path, std::span<uint8_t> data, const FastXTEAKey& key);

    static bool IsSupported(XteaPath path);
    static XteaPath BestPath();
    static const char* PathName(XteaPath path);
};

}  // namespace Tessera::NetWork
