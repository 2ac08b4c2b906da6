#include "Tessera/NetWork/GuestCrypto.h"

#include <cctype>
#include <optional>

#include "Tessera/NetWork/NetException.h"
#include "base/Digest.h"

namespace Tessera {

namespace {

std::function<std::string()>& Provider() {
    static std::function<std::string()> provider;
    return provider;
}

std::optional<std::string>& Suffix() {
    static std::optional<std::string> suffix;
    return suffix;
}

}  // namespace

void GuestCrypto::SetDeviceSystemProvider(std::function<std::string()> provider) {
    Provider() = std::move(provider);
}

void GuestCrypto::SetGuestTokenSuffix(std::string suffix) {
    Suffix() = std::move(suffix);
}
void GuestCrypto::ClearGuestTokenSuffix() {
    Suffix().reset();
}
bool GuestCrypto::HasGuestTokenSuffix() {
    return Suffix().has_value();
}

std::string GuestCrypto::GetPlatform() {
    std::string system = Provider() ? Provider()() : std::string("android");
    for (char& c : system) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return system;
}

std::string GuestCrypto::GetAccountId(const std::string& deviceId) {
    return deviceId + "@" + GetPlatform();
}

std::string GuestCrypto::GetAccountToken(const std::string& accountId) {
    if (!Suffix())
        throw NetWork::InvalidOperationException(
            "the guest token suffix is not configured: set guest_token_suffix in the crypto "
            "settings");
    return base::DigestHex(base::DigestKind::Sha1, accountId + *Suffix(), base::HexCase::Upper);
}

}  // namespace Tessera
