#pragma once
// The guest account's credentials, computed on the device: the account id is the device id and
// the platform; the token is the SHA-1 of the id and a deployment suffix the server shares.
#include <optional>
#include <string>

namespace Tessera {

class GuestCrypto {
public:
    GuestCrypto() = default;

    // deviceId + "@" + the device's system name in upper case (the binding passes the
    // application constants' DeviceSystem; "android" when not given).
    static std::string GetAccountId(const std::string& deviceId,
                                    const std::string& deviceSystem = "android");
    // 40 upper-case hexadecimal digits: SHA-1 of UTF-8 (accountId + suffix). Raises
    // Tessera::NetWork::InvalidOperationException when no suffix is configured. Without a
    // suffix given, the default client key's.
    static std::string GetAccountToken(const std::string& accountId);
    static std::string GetAccountToken(const std::string& accountId,
                                       const std::optional<std::string>& suffix);

    // The default client key's guest-token suffix (NetWork::ClientKey::guestTokenSuffix).
    static void SetGuestTokenSuffix(std::string suffix);
    static void ClearGuestTokenSuffix();
    static bool HasGuestTokenSuffix();
};

}  // namespace Tessera
