/*
 * Holds RSA primes and the key pair derived from them, and uses the pair for the key exchange.
 * Primes come in through SetPrimes or are made by EnsureKey, GenRSAKey turns them into n, e and d,
 * and until then the encrypting and decrypting methods throw through RequireKey. Each input is
 * taken as one big number, so it must be below n to come back unchanged, and leading zero bytes
 * are lost.
 */
#include "Tessera/NetWork/ClientKey.h"

#include <openssl/bn.h>

#include <memory>

#include <fmt/format.h>

#include "Tessera/NetWork/Logger.h"
#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

namespace {

std::vector<uint8_t> MakePrime() {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_new(), BN_free);
    if (!bn || BN_generate_prime_ex(bn.get(), 512, 0, nullptr, nullptr, nullptr) != 1)
        throw NetException("cannot generate the RSA primes");
    std::vector<uint8_t> bytes(64);
    // The padded form writes exactly 64 bytes, the length SetPrimes insists on.
    if (BN_bn2binpad(bn.get(), bytes.data(), 64) != 64)
        throw NetException("cannot write the RSA primes");
    return bytes;
}

}  // namespace

ClientKey& ClientKey::Default() {
    static ClientKey key;
    return key;
}

void ClientKey::SetPrimes(std::span<const uint8_t> p, std::span<const uint8_t> q) {
    if (p.size() != 64 || q.size() != 64)
        throw ArgumentException(fmt::format("RSA primes must be 64 bytes each, got {} and {} bytes",
                                            p.size(), q.size()));
    m_p.emplace(p);
    m_q.emplace(q);
    // The key must not outlive its primes, because decryption combines m_d and m_n with m_p and
    // m_q.
    ClearKey();
}

void ClientKey::ClearPrimes() {
    m_p.reset();
    m_q.reset();
    ClearKey();
}

void ClientKey::GenRSAKey() {
    GenRSAKey(CryptoRandom());
}

void ClientKey::GenRSAKey(const RandomSource& random) {
    if (!IsConfigured())
        throw InvalidOperationException(
            "RSA key material is not configured: set rsa_p and rsa_q in the crypto settings");
    const BigInteger one(1);
    // With small numbers: p = 5 and q = 11 give phi = 40 and n = 55; e = 3 then has d = 27, as 81
    // leaves 1 modulo 40.
    BigInteger phi = (*m_p - one) * (*m_q - one);
    BigInteger n = *m_p * *m_q;
    BigInteger e = phi.genCoPrime(32, random);
    BigInteger d = e.modInverse(phi);
    // Stored once all three are worked out, so an exception above leaves the earlier pair whole.
    m_n = std::move(n);
    m_e = std::move(e);
    m_d = std::move(d);
}

void ClientKey::ClearKey() {
    m_n.reset();
    m_e.reset();
    m_d.reset();
}

void ClientKey::EnsureKey() {
    if (HasKey()) return;
    if (!IsConfigured()) {
        std::vector<uint8_t> p = MakePrime(), q;
        // Drawn again while equal to p, since (p-1)(q-1) is the right phi only for distinct
        // primes.
        do q = MakePrime();
        while (q == p);
        SetPrimes(p, q);
    }
    GenRSAKey();
}

void ClientKey::RequireKey() const {
    if (!HasKey())
        throw InvalidOperationException("the RSA key pair has not been generated (GenRSAKey)");
}

RSAParameters ClientKey::GetRSAParameters() const {
    RequireKey();
    RSAParameters params;
    params.Modulus = m_n->getBytes();
    params.Exponent = m_e->getBytes();
    params.D = m_d->getBytes();
    return params;
}

std::vector<uint8_t> ClientKey::DecryptBytesPrivite(std::span<const uint8_t> dataBytes) const {
    RequireKey();
    // Through the CRT when the primes are at hand (the same value as the plain exponentiation).
    if (m_p && m_q) return BigInteger(dataBytes).modPowCrt(*m_d, *m_n, *m_p, *m_q).getBytes();
    return BigInteger(dataBytes).modPow(*m_d, *m_n).getBytes();
}

std::vector<uint8_t> ClientKey::EncryptBytesPublic(std::span<const uint8_t> bytes) const {
    RequireKey();
    return BigInteger(bytes).modPow(*m_e, *m_n).getBytes();
}

// Input and result are hexadecimal numbers; a character that is no hex digit raises
// ArithmeticException.
std::string ClientKey::EncryptStringPublic(std::string_view bytes) const {
    RequireKey();
    return BigInteger(bytes, 16).modPow(*m_e, *m_n).ToHexString();
}

std::string ClientKey::DecryptStringPrivite(std::string_view dataBytes) const {
    RequireKey();
    return BigInteger(dataBytes, 16).modPow(*m_d, *m_n).ToHexString();
}

void ClientKey::CheckError(std::span<const uint8_t> bytes) const {
    RequireKey();
    BigInteger m(bytes);
    BigInteger c = m.modPow(*m_e, *m_n);
    // Compared as numbers, so an input of n or more is reported too: it comes back reduced modulo
    // n.
    if (c.modPow(*m_d, *m_n) != m) {
        WriteStdoutLine("\nError " + m.ToString());
    } else {
        (void)DecryptBytesPrivite(EncryptBytesPublic(bytes));
    }
}

}  // namespace Tessera::NetWork
