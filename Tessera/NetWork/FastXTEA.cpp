/*
 * Enciphers and deciphers buffers in place as independent 8-byte blocks, each read as two
 * big-endian 32-bit words. The key constructor expands 16 bytes into two tables of round values,
 * and the scalar, SSE2 and AVX2 code all work from those same tables, so the paths give identical
 * bytes. Encrypt and Decrypt go through Run, which refuses an unsupported path and then
 * dispatches. The wide paths process as many blocks as fill their vectors and hand the rest down,
 * from AVX2 to SSE2 to scalar.
 */
#include "Tessera/NetWork/FastXTEA.h"

#include <fmt/format.h>

#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/PackUtils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// Decided by the build target alone; there is no run-time test for SSE2.
#define TESSERA_XTEA_SSE2 1
#else
#define TESSERA_XTEA_SSE2 0
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The AVX2 functions carry a target attribute, so they are compiled even when the build does not
// target AVX2. That is why the processor must also be asked at run time, in HasAvx2.
#define TESSERA_XTEA_AVX2 1
#else
#define TESSERA_XTEA_AVX2 0
#endif

namespace Tessera::NetWork {

// Precomputes everything in a round that depends only on the key and the round number, leaving the
// ciphers one table read per half round. Both directions use the same tables, decryption reading
// them backwards.
FastXTEAKey::FastXTEAKey(std::span<const uint8_t> srcKey) {
    if (srcKey.size() != 16) throw ArgumentException("XTEAKey key length must is 16");
    std::copy(srcKey.begin(), srcKey.end(), Key.begin());
    for (int i = 0; i < 4; ++i) _s[i] = PackUtils::LoadBE(Key.data() + 4 * i);
    uint32_t sum = 0;
    for (int i = 0; i < FastXTEA::Rounds; ++i) {
        // Sum0 uses sum before delta is added and Sum1 uses it after, with a different pair of
        // bits choosing the key word. In round 0 sum is 0, so Sum0[0] is simply _s[0]. The
        // additions wrap modulo 2^32, as the cipher requires.
        Sum0[i] = sum + _s[sum & 3];
        sum += delta;
        Sum1[i] = sum + _s[(sum >> 11) & 3];
    }
}

namespace {

// ---- scalar -------------------------------------------------------------------------------

void EncryptScalar(uint8_t* p, size_t blocks, const FastXTEAKey& key) {
    for (size_t b = 0; b < blocks; ++b, p += 8) {
        uint32_t v0 = PackUtils::LoadBE(p), v1 = PackUtils::LoadBE(p + 4);
        for (int i = 0; i < FastXTEA::Rounds; ++i) {
            // Each half round changes one word by a value computed from the other, which stays as
            // it was. Decryption can therefore compute the same value again and subtract it.
            v0 += key.Sum0[i] ^ (v1 + ((v1 << 4) ^ (v1 >> 5)));
            v1 += key.Sum1[i] ^ (v0 + ((v0 << 4) ^ (v0 >> 5)));
        }
        PackUtils::StoreBE(v0, p);
        PackUtils::StoreBE(v1, p + 4);
    }
}

// Undoes EncryptScalar by running the rounds from last to first and, within each round, restoring
// v1 before v0, since v0 was changed using the old v1.
void DecryptScalar(uint8_t* p, size_t blocks, const FastXTEAKey& key) {
    for (size_t b = 0; b < blocks; ++b, p += 8) {
        uint32_t v0 = PackUtils::LoadBE(p), v1 = PackUtils::LoadBE(p + 4);
        for (int i = FastXTEA::Rounds - 1; i >= 0; --i) {
            v1 -= key.Sum1[i] ^ (v0 + ((v0 << 4) ^ (v0 >> 5)));
            v0 -= key.Sum0[i] ^ (v1 + ((v1 << 4) ^ (v1 >> 5)));
        }
        PackUtils::StoreBE(v0, p);
        PackUtils::StoreBE(v1, p + 4);
    }
}

// ---- SSE2: 4 blocks per vector, two vectors in flight --------------------------------------
#if TESSERA_XTEA_SSE2

inline __m128i Bswap32(__m128i x) {
    // SSE2 has no byte shuffle, so the swap takes two steps. 0xB1 exchanges the 16-bit halves of
    // each word, then the shifts exchange the bytes of each half: 11 22 33 44 becomes 33 44 11 22,
    // then 44 33 22 11.
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// The same v + ((v << 4) ^ (v >> 5)) as in the scalar rounds, on four lanes; the right shift must
// be the logical one to match uint32_t.
inline __m128i Mix(__m128i v) {
    return _mm_add_epi32(v, _mm_xor_si128(_mm_slli_epi32(v, 4), _mm_srli_epi32(v, 5)));
}

// Loads 4 blocks (32 bytes) as the v0 lanes and the v1 lanes.
inline void Load4(const uint8_t* p, __m128i& v0, __m128i& v1) {
    // The casts to float vectors convert nothing; they only give access to _mm_shuffle_ps, which
    // can pick lanes from two registers at once.
    __m128 a = _mm_castsi128_ps(Bswap32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    __m128 b = _mm_castsi128_ps(Bswap32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
    // a holds blocks 0 and 1 as v0 v1 v0 v1, and b holds blocks 2 and 3. Lanes 0 and 2 of each
    // give the four v0 words in block order, lanes 1 and 3 the v1 words.
    v0 = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    v1 = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The inverse of Load4: interleaving the low halves rebuilds blocks 0 and 1, the high halves
// blocks 2 and 3.
inline void Store4(uint8_t* p, __m128i v0, __m128i v1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Bswap32(_mm_unpacklo_epi32(v0, v1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), Bswap32(_mm_unpackhi_epi32(v0, v1)));
}

// Processes G vectors of 4 blocks, that is 32 * G bytes at p. The vectors do not depend on each
// other, so interleaving them lets the processor overlap their instructions. Within a round, the
// v0 loop must finish before the v1 loop, which reads the new v0.
template <int G, bool Enc>
inline void Sse2Step(uint8_t* p, const __m128i* s0, const __m128i* s1) {
    __m128i v0[G], v1[G];
    for (int g = 0; g < G; ++g) Load4(p + 32 * g, v0[g], v1[g]);
    if constexpr (Enc) {
        for (int i = 0; i < FastXTEA::Rounds; ++i) {
            for (int g = 0; g < G; ++g)
                v0[g] = _mm_add_epi32(v0[g], _mm_xor_si128(s0[i], Mix(v1[g])));
            for (int g = 0; g < G; ++g)
                v1[g] = _mm_add_epi32(v1[g], _mm_xor_si128(s1[i], Mix(v0[g])));
        }
    } else {
        for (int i = FastXTEA::Rounds - 1; i >= 0; --i) {
            for (int g = 0; g < G; ++g)
                v1[g] = _mm_sub_epi32(v1[g], _mm_xor_si128(s1[i], Mix(v0[g])));
            for (int g = 0; g < G; ++g)
                v0[g] = _mm_sub_epi32(v0[g], _mm_xor_si128(s0[i], Mix(v1[g])));
        }
    }
    for (int g = 0; g < G; ++g) Store4(p + 32 * g, v0[g], v1[g]);
}

template <bool Enc>
void RunSse2(uint8_t* p, size_t blocks, const FastXTEAKey& key) {
    // Each round value is copied to all four lanes once per call, rather than once per step.
    __m128i s0[FastXTEA::Rounds], s1[FastXTEA::Rounds];
    for (int i = 0; i < FastXTEA::Rounds; ++i) {
        s0[i] = _mm_set1_epi32(static_cast<int>(key.Sum0[i]));
        s1[i] = _mm_set1_epi32(static_cast<int>(key.Sum1[i]));
    }
    // At most 7 blocks remain after this loop, so one single-vector step is enough before the
    // scalar code. With 15 blocks the split is 8, 4 and 3.
    for (; blocks >= 8; blocks -= 8, p += 64) Sse2Step<2, Enc>(p, s0, s1);
    if (blocks >= 4) {
        Sse2Step<1, Enc>(p, s0, s1);
        blocks -= 4;
        p += 32;
    }
    if (Enc)
        EncryptScalar(p, blocks, key);
    else
        DecryptScalar(p, blocks, key);
}

#endif

// ---- AVX2: 8 blocks per vector, two vectors in flight --------------------------------------
#if TESSERA_XTEA_AVX2

#define TESSERA_AVX2 __attribute__((target("avx2")))

TESSERA_AVX2 inline __m256i Bswap32x8(__m256i x) {
    // The 256-bit byte shuffle works within each 128-bit half, so the 16-entry pattern appears
    // twice.
    const __m256i mask = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(x, mask);
}

TESSERA_AVX2 inline __m256i Mix8(__m256i v) {
    return _mm256_add_epi32(v, _mm256_xor_si256(_mm256_slli_epi32(v, 4), _mm256_srli_epi32(v, 5)));
}

// Lanes come out in the order 0,1,4,5 | 2,3,6,7 of the blocks; Store8 undoes exactly that.
TESSERA_AVX2 inline void Load8(const uint8_t* p, __m256i& v0, __m256i& v1) {
    __m256 a =
        _mm256_castsi256_ps(Bswap32x8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    __m256 b = _mm256_castsi256_ps(
        Bswap32x8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))));
    v0 = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    v1 = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The unpacks also work per 128-bit half, so the low one takes lanes 0, 1 and 4, 5, which hold
// blocks 0, 1 and 2, 3. The unusual lane order does no harm in between, because all lanes get the
// same round values. Changing the shuffles in Load8 means changing this too.
TESSERA_AVX2 inline void Store8(uint8_t* p, __m256i v0, __m256i v1) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Bswap32x8(_mm256_unpacklo_epi32(v0, v1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                        Bswap32x8(_mm256_unpackhi_epi32(v0, v1)));
}

// The 8-lane counterpart of Sse2Step, covering 64 * G bytes, with the same order of half rounds.
template <int G, bool Enc>
TESSERA_AVX2 inline void Avx2Step(uint8_t* p, const __m256i* s0, const __m256i* s1) {
    __m256i v0[G], v1[G];
    for (int g = 0; g < G; ++g) Load8(p + 64 * g, v0[g], v1[g]);
    if constexpr (Enc) {
        for (int i = 0; i < FastXTEA::Rounds; ++i) {
            for (int g = 0; g < G; ++g)
                v0[g] = _mm256_add_epi32(v0[g], _mm256_xor_si256(s0[i], Mix8(v1[g])));
            for (int g = 0; g < G; ++g)
                v1[g] = _mm256_add_epi32(v1[g], _mm256_xor_si256(s1[i], Mix8(v0[g])));
        }
    } else {
        for (int i = FastXTEA::Rounds - 1; i >= 0; --i) {
            for (int g = 0; g < G; ++g)
                v1[g] = _mm256_sub_epi32(v1[g], _mm256_xor_si256(s1[i], Mix8(v0[g])));
            for (int g = 0; g < G; ++g)
                v0[g] = _mm256_sub_epi32(v0[g], _mm256_xor_si256(s0[i], Mix8(v1[g])));
        }
    }
    for (int g = 0; g < G; ++g) Store8(p + 64 * g, v0[g], v1[g]);
}

template <bool Enc>
TESSERA_AVX2 void RunAvx2(uint8_t* p, size_t blocks, const FastXTEAKey& key) {
    __m256i s0[FastXTEA::Rounds], s1[FastXTEA::Rounds];
    for (int i = 0; i < FastXTEA::Rounds; ++i) {
        s0[i] = _mm256_set1_epi32(static_cast<int>(key.Sum0[i]));
        s1[i] = _mm256_set1_epi32(static_cast<int>(key.Sum1[i]));
    }
    // With 31 blocks, this loop takes 16, the single step 8, and RunSse2 receives 7, which it
    // splits into 4 and 3.
    for (; blocks >= 16; blocks -= 16, p += 128) Avx2Step<2, Enc>(p, s0, s1);
    if (blocks >= 8) {
        Avx2Step<1, Enc>(p, s0, s1);
        blocks -= 8;
        p += 64;
    }
    RunSse2<Enc>(p, blocks, key);
}

#undef TESSERA_AVX2
#endif

bool HasAvx2() {
#if TESSERA_XTEA_AVX2
    // The static asks the processor once, on the first call, and keeps the answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

template <bool Enc>
void Run(XteaPath path, std::span<uint8_t> data, const FastXTEAKey& key) {
    // Must come before the switch: AVX2 instructions would fault on a processor without them, and
    // a path left out of the build would fall into the default case and run as scalar unnoticed.
    if (!FastXTEA::IsSupported(path)) {
        throw InvalidOperationException(
            fmt::format("this processor has no {} path", FastXTEA::PathName(path)));
    }
    uint8_t* p = data.data();
    // Only whole blocks are processed. With 20 bytes, the first 16 change and the last 4 stay as
    // they were; fewer than 8 bytes means no change at all.
    size_t blocks = data.size() / 8;
    switch (path) {
#if TESSERA_XTEA_AVX2
        case XteaPath::Avx2:
            RunAvx2<Enc>(p, blocks, key);
            return;
#endif
#if TESSERA_XTEA_SSE2
        case XteaPath::Sse2:
            RunSse2<Enc>(p, blocks, key);
            return;
#endif
        // Only Scalar gets here, since IsSupported has already rejected paths that were not built
        // and values outside the enum.
        default:
            if (Enc)
                EncryptScalar(p, blocks, key);
            else
                DecryptScalar(p, blocks, key);
    }
}

}  // namespace

bool FastXTEA::IsSupported(XteaPath path) {
    switch (path) {
        case XteaPath::Scalar:
            return true;
        case XteaPath::Sse2:
            return TESSERA_XTEA_SSE2 != 0;
        case XteaPath::Avx2:
            // SSE2 is required as well, because RunAvx2 passes its remaining blocks to RunSse2.
            return TESSERA_XTEA_SSE2 != 0 && HasAvx2();
    }
    return false;
}

// Tries the widest vectors first; Scalar is supported everywhere, so there is always a result.
XteaPath FastXTEA::BestPath() {
    if (IsSupported(XteaPath::Avx2)) return XteaPath::Avx2;
    if (IsSupported(XteaPath::Sse2)) return XteaPath::Sse2;
    return XteaPath::Scalar;
}

const char* FastXTEA::PathName(XteaPath path) {
    switch (path) {
        case XteaPath::Scalar:
            return "scalar";
        case XteaPath::Sse2:
            return "SSE2";
        case XteaPath::Avx2:
            return "AVX2";
    }
    return "?";
}

void FastXTEA::Encrypt(std::span<uint8_t> data, const FastXTEAKey& key) {
    // Chosen on the first call and kept for the life of the process; Decrypt holds its own copy,
    // which comes out the same.
    static const XteaPath best = BestPath();
    Run<true>(best, data, key);
}

void FastXTEA::Decrypt(std::span<uint8_t> data, const FastXTEAKey& key) {
    static const XteaPath best = BestPath();
    Run<false>(best, data, key);
}

// Runs exactly the path asked for, with no fallback: an unsupported one raises
// InvalidOperationException before any data changes.
void FastXTEA::Encrypt(XteaPath path, std::span<uint8_t> data, const FastXTEAKey& key) {
    Run<true>(path, data, key);
}

void FastXTEA::Decrypt(XteaPath path, std::span<uint8_t> data, const FastXTEAKey& key) {
    Run<false>(path, data, key);
}

}  // namespace Tessera::NetWork
