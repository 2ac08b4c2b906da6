/*
 * Reads deployment settings from JSON and installs them in a ClientKey in two separate stages. The
 * From functions check only that the keys are present and are strings: FromFile reads the text,
 * FromJsonText parses it and FromJson picks out the fields. ApplyCryptoSettings then judges the
 * contents, and its checks all run before its first write to the key. A CryptoSettings value that
 * loaded without an exception may therefore still be refused when it is applied.
 */
#include "Tessera/NetWork/CryptoSettings.h"

#include <openssl/bn.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Tessera/NetWork/ClientKey.h"
#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

namespace {

std::string RequireString(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw ArgumentException(fmt::format("crypto settings: \"{}\" must be a string", key));
    return it->get<std::string>();
}

// 128 hexadecimal digits -> 64 bytes of a prime with its top bit set.
std::vector<uint8_t> PrimeBytes(const std::string& hex, const char* key) {
    // Checked before the loop, because the length is what keeps i / 2 within the 64 bytes.
    if (hex.size() != 128)
        throw ArgumentException(
            fmt::format("crypto settings: \"{}\" must be 128 hexadecimal digits (64 bytes), got {}",
                        key, hex.size()));
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < hex.size(); ++i) {
        // The cast matters: the cctype functions are undefined for negative values, which a plain
        // char can hold.
        int c = static_cast<unsigned char>(hex[i]);
        if (!std::isxdigit(c))
            throw ArgumentException(fmt::format("crypto settings: \"{}\" is not hexadecimal", key));
        int v = std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10;
        // Each byte is visited twice, high digit first: for "a7" it becomes 0x0a, then 0x0a << 4 |
        // 7 = 0xa7.
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | v);
    }
    // The bytes are big-endian, so the first digit must be 8 to f; a number starting with 7f has
    // only 511 bits.
    if ((bytes[0] & 0x80) == 0)
        throw ArgumentException(
            fmt::format("crypto settings: \"{}\" is not a 512-bit number", key));
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(bytes.data(), 64, nullptr), BN_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    if (!bn || !ctx) throw NetException("out of memory checking the crypto settings");
    // Only 1 means prime; a composite number (0) and a failed check (-1) both end in the
    // exception.
    if (BN_check_prime(bn.get(), ctx.get(), nullptr) != 1)
        throw ArgumentException(fmt::format("crypto settings: \"{}\" is not a prime", key));
    return bytes;
}

}  // namespace

CryptoSettings CryptoSettings::FromJson(const nlohmann::json& object) {
    if (!object.is_object()) throw ArgumentException("crypto settings must be a JSON object");
    CryptoSettings s;
    // The primes are optional (both or neither): without them the client makes its own pair.
    if (object.contains("rsa_p") || object.contains("rsa_q")) {
        // One key being present makes both required, so an object with only "rsa_p" fails on the
        // next line, naming "rsa_q".
        s.rsaP = RequireString(object, "rsa_p");
        s.rsaQ = RequireString(object, "rsa_q");
    }
    s.guestTokenSuffix = RequireString(object, "guest_token_suffix");
    return s;
}

CryptoSettings CryptoSettings::FromJsonText(std::string_view text) {
    // The false turns off the parser's own exceptions; bad text comes back as a discarded value
    // and is reported as ArgumentException instead.
    nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded()) throw ArgumentException("crypto settings are not valid JSON");
    return FromJson(object);
}

CryptoSettings CryptoSettings::FromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ArgumentException(fmt::format("cannot read the crypto settings \"{}\"", path));
    std::stringstream text;
    // An empty file gives an empty string, which FromJsonText rejects as invalid JSON.
    text << in.rdbuf();
    return FromJsonText(text.str());
}

void ApplyCryptoSettings(const CryptoSettings& settings, ClientKey& key) {
    // Uses "or" so that a single filled-in prime is still checked; the empty one then fails in
    // PrimeBytes with a length of 0.
    const bool hasPrimes = !settings.rsaP.empty() || !settings.rsaQ.empty();
    std::vector<uint8_t> p, q;
    if (hasPrimes) {
        p = PrimeBytes(settings.rsaP, "rsa_p");
        q = PrimeBytes(settings.rsaQ, "rsa_q");
        // Compares the decoded bytes, so the same prime written in upper and lower case still
        // counts as equal.
        if (p == q)
            throw ArgumentException("crypto settings: \"rsa_p\" and \"rsa_q\" are the same");
    }
    const std::string& suffix = settings.guestTokenSuffix;
    // The size test comes first, so suffix[0] is read only when it exists. "-abcde" passes, while
    // "-abc1e" stops the loop at index 4.
    bool wellFormed = suffix.size() == 6 && suffix[0] == '-';
    for (size_t i = 1; wellFormed && i < suffix.size(); ++i)
        wellFormed = std::isalpha(static_cast<unsigned char>(suffix[i])) != 0;
    if (!wellFormed)
        throw ArgumentException(
            "crypto settings: \"guest_token_suffix\" must be \"-\" and five letters");
    // Without primes in the settings, SetPrimes is not called and only the suffix is replaced.
    if (hasPrimes) key.SetPrimes(p, q);
    key.guestTokenSuffix = suffix;
}

void ApplyCryptoSettings(const CryptoSettings& settings) {
    ApplyCryptoSettings(settings, ClientKey::Default());
}

}  // namespace Tessera::NetWork
