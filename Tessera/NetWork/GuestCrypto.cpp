/*
 * Derives a guest account's id and token from device data. The suffix is not stored here: the
 * setter, the clearing call, the query and the one-argument GetAccountToken all reach the same
 * optional in the default client key, so a change affects the next token computed from it.
 */
#include "Tessera/NetWork/GuestCrypto.h"

#include <cctype>
#include <optional>

#include "Tessera/NetWork/ClientKey.h"
#include "Tessera/NetWork/NetException.h"
#include "base/Digest.h"

namespace Tessera {

namespace {

// Returned by reference, so assigning or resetting the result changes the client key itself.
std::optional<std::string>& Suffix() {
    return NetWork::ClientKey::Default().guestTokenSuffix;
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
    // toupper is undefined for negative values, hence the cast through unsigned char. Device "abc"
    // on "android" gives "abc@ANDROID".
    for (char& c : platform) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return deviceId + "@" + platform;
}

std::string GuestCrypto::GetAccountToken(const std::string& accountId) {
    return GetAccountToken(accountId, Suffix());
}

std::string GuestCrypto::GetAccountToken(const std::string& accountId,
                                         const std::optional<std::string>& suffix) {
    if (!suffix)
        throw NetWork::InvalidOperationException(
            "the guest token suffix is not configured: set guest_token_suffix in the crypto "
            "settings");
    return base::DigestHex(base::DigestKind::Sha1, accountId + *suffix, base::HexCase::Upper);
}

}  // namespace Tessera
