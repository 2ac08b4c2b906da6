#pragma once
// The client's secrets for one framework: the RSA primes, the key pair made from them (with
// the CRT form its private exponent caches) and the guest-token suffix. A plain object: the
// framework context owns one and hands it to each client session it makes; code without a
// framework (the static faces, unit tests) works on the process's default one.
//
// Threads: main thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tessera/NetWork/BigInteger.h"

namespace Tessera::NetWork {

// Minimal big-endian byte strings; the CRT members are never filled.
struct RSAParameters {
    std::vector<uint8_t> Modulus;
    std::vector<uint8_t> Exponent;
    std::vector<uint8_t> D;
    std::optional<std::vector<uint8_t>> P, Q, DP, DQ, InverseQ;
};

class ClientKey {
public:
    ClientKey() = default;
    ClientKey(const ClientKey&) = delete;
    ClientKey& operator=(const ClientKey&) = delete;

    // The key used where no framework hands one in.
    static ClientKey& Default();

    // Two 64-byte big-endian primes from the deployment's settings. Replacing them drops a key
    // pair made from the old ones.
    void SetPrimes(std::span<const uint8_t> p, std::span<const uint8_t> q);
    bool IsConfigured() const { return m_p.has_value() && m_q.has_value(); }
    // Forgets the primes and the key pair.
    void ClearPrimes();

    // n = p*q, e = a random 32-bit number (top bit set) coprime to (p-1)(q-1), d = e^-1.
    // InvalidOperationException when the primes are not configured.
    void GenRSAKey();
    // The same with the exponent candidates drawn from `random`.
    void GenRSAKey(const RandomSource& random);
    bool HasKey() const { return m_n && m_e && m_d; }
    // Forgets the key pair (the primes stay).
    void ClearKey();
    // A key pair for the key exchange: the one there is, else one made from the configured
    // primes, else from primes this key makes for itself (once).
    void EnsureKey();

    // Each raises InvalidOperationException before a key pair exists.
    RSAParameters GetRSAParameters() const;
    std::vector<uint8_t> DecryptBytesPrivite(std::span<const uint8_t> dataBytes) const;
    std::vector<uint8_t> EncryptBytesPublic(std::span<const uint8_t> bytes) const;
    std::string EncryptStringPublic(std::string_view bytes) const;
    std::string DecryptStringPrivite(std::string_view dataBytes) const;
    // Writes "\nError <m>\n" to standard output when decrypting the encryption of `bytes` does
    // not give them back.
    void CheckError(std::span<const uint8_t> bytes) const;

    const std::optional<BigInteger>& bi_n() const { return m_n; }
    const std::optional<BigInteger>& bi_e() const { return m_e; }
    const std::optional<BigInteger>& bi_d() const { return m_d; }

    // The 6-character guest-token suffix from the deployment's settings; none until set.
    std::optional<std::string> guestTokenSuffix;

private:
    void RequireKey() const;

    std::optional<BigInteger> m_p, m_q;
    std::optional<BigInteger> m_n, m_e, m_d;
};

}  // namespace Tessera::NetWork
