// XXTea.Decrypt on arbitrary data: a stated length past the data must raise, never read out of
// bounds; whatever decrypts must encrypt back to a ciphertext that decrypts the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/XXTea.h"

using namespace Tessera::NetWork;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte gives the key length (0..31), then the key, then the data.
    size_t keyLen = std::min<size_t>(data[0] % 32, size - 1);
    std::span<const uint8_t> key(data + 1, keyLen);
    std::span<const uint8_t> body(data + 1 + keyLen, size - 1 - keyLen);
    std::vector<uint8_t> plain;
    try {
        plain = XXTea::Decrypt(body, key);
    } catch (const IndexOutOfRangeException&) {
        return 0;
    }
    if (plain.size() > ((body.size() + 3) / 4) * 4) std::abort();
    if (body.empty() && !plain.empty()) std::abort();
    if (!plain.empty()) {
        std::vector<uint8_t> cipher = XXTea::Encrypt(plain, key);
        if (cipher.size() != ((plain.size() + 3) / 4 + 1) * 4) std::abort();
        if (XXTea::Decrypt(cipher, key) != plain) std::abort();
    }
    return 0;
}
