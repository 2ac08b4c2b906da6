#include "Tessera/NetWork/RSABigIntegerUtils.h"

#include <fmt/format.h>

#include "Tessera/NetWork/Logger.h"
#include "Tessera/NetWork/NetException.h"
#include "base/Hex.h"

namespace Tessera::NetWork {

std::optional<BigInteger> RSABigIntegerUtils::s_p;
std::optional<BigInteger> RSABigIntegerUtils::s_q;
std::optional<BigInteger> RSABigIntegerUtils::s_n;
std::optional<BigInteger> RSABigIntegerUtils::s_e;
std::optional<BigInteger> RSABigIntegerUtils::s_d;

void RSABigIntegerUtils::SetPrimes(std::span<const uint8_t> p, std::span<const uint8_t> q) {
    if (p.size() != 64 || q.size() != 64)
        throw ArgumentException(fmt::format("RSA primes must be 64 bytes each, got {} and {} bytes",
                                            p.size(), q.size()));
    s_p.emplace(p);
    s_q.emplace(q);
    ClearKey();
}

bool RSABigIntegerUtils::IsConfigured() {
    return s_p.has_value() && s_q.has_value();
}

void RSABigIntegerUtils::ClearPrimes() {
    s_p.reset();
    s_q.reset();
    ClearKey();
}

void RSABigIntegerUtils::GenRSAKey() {
    GenRSAKey(CryptoRandom());
}

void RSABigIntegerUtils::GenRSAKey(const RandomSource& random) {
    if (!IsConfigured())
        throw InvalidOperationException(
            "RSA key material is not configured: set rsa_p and rsa_q in the crypto settings");
    const BigInteger one(1);
    BigInteger phi = (*s_p - one) * (*s_q - one);
    BigInteger n = *s_p * *s_q;
    BigInteger e = phi.genCoPrime(32, random);
    BigInteger d = e.modInverse(phi);
    s_n = std::move(n);
    s_e = std::move(e);
    s_d = std::move(d);
}

bool RSABigIntegerUtils::HasKey() {
    return s_n && s_e && s_d;
}

void RSABigIntegerUtils::ClearKey() {
    s_n.reset();
    s_e.reset();
    s_d.reset();
}

void RSABigIntegerUtils::RequireKey() {
    if (!HasKey())
        throw InvalidOperationException("the RSA key pair has not been generated (GenRSAKey)");
}

RSAParameters RSABigIntegerUtils::GetRSAParameters() {
    RequireKey();
    RSAParameters params;
    params.Modulus = s_n->getBytes();
    params.Exponent = s_e->getBytes();
    params.D = s_d->getBytes();
    return params;
}

std::vector<uint8_t> RSABigIntegerUtils::DecryptBytesPrivite(std::span<const uint8_t> dataBytes) {
    RequireKey();
    // Through the CRT when the primes are at hand (the same value as the plain exponentiation).
    if (s_p && s_q) return BigInteger(dataBytes).modPowCrt(*s_d, *s_n, *s_p, *s_q).getBytes();
    return BigInteger(dataBytes).modPow(*s_d, *s_n).getBytes();
}

std::vector<uint8_t> RSABigIntegerUtils::EncryptBytesPublic(std::span<const uint8_t> bytes) {
    RequireKey();
    return BigInteger(bytes).modPow(*s_e, *s_n).getBytes();
}

std::string RSABigIntegerUtils::EncryptStringPublic(std::string_view bytes) {
    RequireKey();
    return BigInteger(bytes, 16).modPow(*s_e, *s_n).ToHexString();
}

std::string RSABigIntegerUtils::DecryptStringPrivite(std::string_view dataBytes) {
    RequireKey();
    return BigInteger(dataBytes, 16).modPow(*s_d, *s_n).ToHexString();
}

void RSABigIntegerUtils::CheckError(std::span<const uint8_t> bytes) {
    RequireKey();
    BigInteger m(bytes);
    BigInteger c = m.modPow(*s_e, *s_n);
    if (c.modPow(*s_d, *s_n) != m) {
        WriteStdoutLine("\nError " + m.ToString());
    } else {
        (void)DecryptBytesPrivite(EncryptBytesPublic(bytes));
    }
}

std::string RSABigIntegerUtils::ToHexString(std::span<const uint8_t> bytes) {
    return base::Hex(bytes, base::HexCase::Upper);
}

}  // namespace Tessera::NetWork
