#pragma once
// Google Play Games and Sign in with Apple. Completions come on the main thread. (Huawei
// account sign-in is the HmsAccount plug-in class on the Java bridge.)
#include <string>

#include "Tessera/services/Outcome.h"

namespace Tessera::services {

class IPlayGames {
public:
    virtual ~IPlayGames() = default;
    // {"scopes": [...], "serverAuthCode": bool, "forceRefresh": bool, "email": bool, "idToken":
    // bool}
    virtual void Configure(const nlohmann::json& config) = 0;
    virtual void Activate() = 0;
    virtual bool IsAuthenticated() const = 0;
    // Success, or Error with the failure text.
    virtual void Authenticate(Completion done) = 0;
    virtual std::string GetServerAuthCode() const = 0;
    virtual std::string GetUserId() const = 0;
    virtual void SignOut() = 0;
};

class ISignInWithApple {
public:
    virtual ~ISignInWithApple() = default;
    // Success data {"userId", "email", "displayName", "idToken", "userDetectionStatus"};
    // Error data {"reason": FailReason number}.
    virtual void Login(Completion done) = 0;
    // Success data {"state": UserCredentialState number}.
    virtual void GetCredentialState(const std::string& userId, Completion done) = 0;
};

}  // namespace Tessera::services
