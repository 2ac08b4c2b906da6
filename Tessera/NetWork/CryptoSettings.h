#pragma once
// Deployment settings of the network ciphers: the RSA primes and the guest-token suffix. They
// are secrets of each deployment and never compiled in; nothing works until they are applied.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace Tessera::NetWork {

struct CryptoSettings {
    // 64 bytes as 128 hexadecimal digits each; both empty: the client key makes its own primes
    // once, when its first key exchange needs them.
    std::string rsaP;
    std::string rsaQ;
    std::string guestTokenSuffix;  // "-" and five letters

    // From an object with the key "guest_token_suffix" and optionally "rsa_p" and "rsa_q"
    // (both or neither); other keys are ignored. Raises ArgumentException naming a missing or
    // malformed key.
    static CryptoSettings FromJson(const nlohmann::json& object);
    static CryptoSettings FromJsonText(std::string_view text);
    static CryptoSettings FromFile(const std::string& path);
};

class ClientKey;

// Checks the values (two distinct 512-bit primes, a well-formed suffix) and installs them in
// `key` (by default the default client key, which RSABigIntegerUtils and GuestCrypto read).
// Raises ArgumentException and changes nothing when a value is bad.
void ApplyCryptoSettings(const CryptoSettings& settings, ClientKey& key);
void ApplyCryptoSettings(const CryptoSettings& settings);

}  // namespace Tessera::NetWork
