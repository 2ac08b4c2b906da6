/*
 * Packs bytes into 32-bit words, ciphers the whole array as one block and unpacks it again.
 * Encrypt stores the byte count in an added last word; Decrypt deciphers first and then uses that
 * word to cut off the padding. Both directions share the word packing, the key words and the
 * mixing function, so a change to one of these makes data enciphered earlier unreadable.
 */
#include "Tessera/NetWork/XXTea.h"

#include <array>

#include <fmt/format.h>

#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;

// `extra` appends zero words for the caller to fill. Five bytes take 2 words, or 3 with an extra
// of 1, and the unused high bytes stay zero.
std::vector<uint32_t> ToWords(std::span<const uint8_t> bytes, size_t extra) {
    std::vector<uint32_t> words((bytes.size() + 3) / 4 + extra, 0);
    for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    return words;
}

std::array<uint32_t, 4> KeyWords(std::span<const uint8_t> key) {
    std::array<uint32_t, 4> k{};
    size_t n = std::min<size_t>(key.size(), 16);
    for (size_t i = 0; i < n; ++i) k[i / 4] |= uint32_t(key[i]) << (8 * (i % 4));
    return k;
}

// Mixes the neighbours of word p, y after it and z before it, with the round's sum and one key
// word. For p = 6 and e = 1 the index is (6 & 3) ^ 1 = 3.
inline uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e,
                   const std::array<uint32_t, 4>& k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void Encipher(std::vector<uint32_t>& v, const std::array<uint32_t, 4>& k) {
    const size_t n = v.size();
    if (n < 2) return;
    // Short blocks get more rounds: 2 words give 6 + 26 = 32, while 53 or more give 6. Decipher
    // must compute the same number.
    uint32_t rounds = 6 + 52 / static_cast<uint32_t>(n);
    uint32_t sum = 0, z = v[n - 1], y;
    while (rounds-- > 0) {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for (; p < n - 1; ++p) {
            y = v[p + 1];
            // z takes the new value, so each word depends on the one changed just before it.
            z = v[p] += Mx(sum, y, z, p, e, k);
        }
        // The last word's next neighbour wraps round to v[0], already changed in this round.
        y = v[0];
        z = v[n - 1] += Mx(sum, y, z, p, e, k);
    }
}

void Decipher(std::vector<uint32_t>& v, const std::array<uint32_t, 4>& k) {
    const size_t n = v.size();
    if (n < 2) return;
    uint32_t rounds = 6 + 52 / static_cast<uint32_t>(n);
    // Starts at the sum Encipher ended with, wrapping modulo 2^32 alike, then undoes rounds and
    // words in reverse order.
    uint32_t sum = rounds * kDelta, y = v[0], z;
    while (rounds-- > 0) {
        uint32_t e = (sum >> 2) & 3;
        size_t p = n - 1;
        for (; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= Mx(sum, y, z, p, e, k);
        }
        z = v[n - 1];
        y = v[0] -= Mx(sum, y, z, p, e, k);
        sum -= kDelta;
    }
}

}  // namespace

std::vector<uint8_t> XXTea::Encrypt(std::span<const uint8_t> Data, std::span<const uint8_t> Key) {
    if (Data.empty()) return {};
    std::vector<uint32_t> v = ToWords(Data, 1);
    // Set before enciphering, so the length is hidden too. Five data bytes give 3 words, 12 bytes
    // of output.
    v.back() = static_cast<uint32_t>(Data.size());
    Encipher(v, KeyWords(Key));
    std::vector<uint8_t> out(v.size() * 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(v[i / 4] >> (8 * (i % 4)));
    return out;
}

std::vector<uint8_t> XXTea::Decrypt(std::span<const uint8_t> Data, std::span<const uint8_t> Key) {
    if (Data.empty()) return {};
    std::vector<uint32_t> v = ToWords(Data, 0);
    Decipher(v, KeyWords(Key));
    const size_t available = v.size() * 4;
    const uint32_t length = v.back();
    // A wrong key can leave an arbitrary number in the last word; without this test the copy below
    // could read past v.
    if (length > available) {
        throw IndexOutOfRangeException(
            fmt::format("Index was outside the bounds of the array: stated length {} of {} bytes",
                        length, available));
    }
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(v[i / 4] >> (8 * (i % 4)));
    return out;
}

}  // namespace Tessera::NetWork
