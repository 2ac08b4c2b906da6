#include "Tessera/NetWork/GuestCrypto.h"

#include <openssl/evp.h>

#include <cctype>
#include <optional>

#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/RSABigIntegerUtils.h"

namespace Tessera {

namespace {

std::optional<std::string>& Suffix() {
    static std::optional<std::string> suffix;
    return suffix;
}

}  // namespace

void GuestCrypto::SetGuestTokenSuffix(std::string suffix) {
    Suffix() = std::move(suffix);
}
void GuestCrypto::ClearGuestTokenSuffix() {
    Suffix().reset();
}
bool GuestCrypto::HasGuestTokenSuffix() {
    return Suffix().has_value();
}

std::string GuestCrypto::GetAccountId(const std::string& deviceId,
                                      const std::string& deviceSystem) {
    std::string platform = deviceSystem;
    for (char& c : platform) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return deviceId + "@" + platform;
}

std::string GuestCrypto::GetAccountToken(const std::string& accountId) {
    if (!Suffix())
        throw NetWork::InvalidOperationException(
            "the guest token suffix is not configured: set guest_token_suffix in the crypto "
            "settings");
    std::string text = accountId + *Suffix();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr) != 1)
        throw NetWork::NetException("SHA-1 digest failed");
    return NetWork::RSABigIntegerUtils::ToHexString(std::span<const uint8_t>(digest, size));
}

}  // namespace Tessera
