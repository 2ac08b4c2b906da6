/*
 * Forwards the key operations to ClientKey::Default(), so all callers share one set of primes and
 * one key pair, and nothing is stored here. Order matters: SetPrimes comes first, then GenRSAKey,
 * then encryption or decryption. Only the hexadecimal conversion needs no key.
 */
#include "Tessera/NetWork/RSABigIntegerUtils.h"

#include "base/Hex.h"

namespace Tessera::NetWork {

void RSABigIntegerUtils::SetPrimes(std::span<const uint8_t> p, std::span<const uint8_t> q) {
    ClientKey::Default().SetPrimes(p, q);
}
bool RSABigIntegerUtils::IsConfigured() {
    return ClientKey::Default().IsConfigured();
}
// Acts on the shared key, so other users of the default ClientKey lose their primes too.
void RSABigIntegerUtils::ClearPrimes() {
    ClientKey::Default().ClearPrimes();
}
void RSABigIntegerUtils::GenRSAKey() {
    ClientKey::Default().GenRSAKey();
}
// Only the exponents depend on `random`; n follows from the primes alone.
void RSABigIntegerUtils::GenRSAKey(const RandomSource& random) {
    ClientKey::Default().GenRSAKey(random);
}
bool RSABigIntegerUtils::HasKey() {
    return ClientKey::Default().HasKey();
}
void RSABigIntegerUtils::ClearKey() {
    ClientKey::Default().ClearKey();
}
RSAParameters RSABigIntegerUtils::GetRSAParameters() {
    return ClientKey::Default().GetRSAParameters();
}
std::vector<uint8_t> RSABigIntegerUtils::DecryptBytesPrivite(std::span<const uint8_t> dataBytes) {
    return ClientKey::Default().DecryptBytesPrivite(dataBytes);
}
std::vector<uint8_t> RSABigIntegerUtils::EncryptBytesPublic(std::span<const uint8_t> bytes) {
    return ClientKey::Default().EncryptBytesPublic(bytes);
}
std::string RSABigIntegerUtils::EncryptStringPublic(std::string_view bytes) {
    return ClientKey::Default().EncryptStringPublic(bytes);
}
std::string RSABigIntegerUtils::DecryptStringPrivite(std::string_view dataBytes) {
    return ClientKey::Default().DecryptStringPrivite(dataBytes);
}
// Needs a generated key pair, as it runs both directions. The caller gets no result back, since a
// mismatch is only printed.
void RSABigIntegerUtils::CheckError(std::span<const uint8_t> bytes) {
    ClientKey::Default().CheckError(bytes);
}

// The bytes 10 and 255 become "0AFF".
std::string RSABigIntegerUtils::ToHexString(std::span<const uint8_t> bytes) {
    return base::Hex(bytes, base::HexCase::Upper);
}

}  // namespace Tessera::NetWork
