#pragma once
// Raw (unpadded) RSA on the client's key pair, for scripts and tests: the static face of the
// default ClientKey (the one used where no framework hands a key to the sessions).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tessera/NetWork/ClientKey.h"

namespace Tessera::NetWork {

class RSABigIntegerUtils {
public:
    // The private key material: two 64-byte big-endian primes from the deployment's settings.
    // Replacing it drops a key pair made from the old one.
    static void SetPrimes(std::span<const uint8_t> p, std::span<const uint8_t> q);
    static bool IsConfigured();
    // Forgets the primes and the key pair.
    static void ClearPrimes();

    // n = p*q, e = a random 32-bit number (top bit set) coprime to (p-1)(q-1), d = e^-1.
    // InvalidOperationException when the primes are not configured.
    static void GenRSAKey();
    // The same with the exponent candidates drawn from `random` instead of the process's
    // cryptographic source.
    static void GenRSAKey(const RandomSource& random);
    static bool HasKey();
    // Forgets the key pair (the primes stay).
    static void ClearKey();

    // Each raises InvalidOperationException before GenRSAKey has run.
    static RSAParameters GetRSAParameters();
    static std::vector<uint8_t> DecryptBytesPrivite(std::span<const uint8_t> dataBytes);
    static std::vector<uint8_t> EncryptBytesPublic(std::span<const uint8_t> bytes);
    static std::string EncryptStringPublic(std::string_view bytes);
    static std::string DecryptStringPrivite(std::string_view dataBytes);
    // Writes "\nError <m>\n" to standard output when decrypting the encryption of `bytes` does
    // not give them back.
    static void CheckError(std::span<const uint8_t> bytes);

    // Two upper-case hexadecimal digits per byte; "" for no bytes.
    static std::string ToHexString(std::span<const uint8_t> bytes);

    static const std::optional<BigInteger>& bi_n() { return ClientKey::Default().bi_n(); }
    static const std::optional<BigInteger>& bi_e() { return ClientKey::Default().bi_e(); }
    static const std::optional<BigInteger>& bi_d() { return ClientKey::Default().bi_d(); }
};

}  // namespace Tessera::NetWork
