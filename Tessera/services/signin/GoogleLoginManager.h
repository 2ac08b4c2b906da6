#pragma once
// Google Play Games sign-in with a server auth code. A component on the root object; one
// sign-in at a time.
//
// Threads: main thread only (the Play Games SDK answers in the frame step).
#include <functional>
#include <string>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"

namespace Tessera {

namespace services {
class IPlayGames;
}

class GoogleLoginManager : public engine::Behaviour {
public:
    // (ok, authCode, userId)
    using LuaFunc = std::function<void(bool, const std::string&, const std::string&)>;

    const char* TypeName() const override { return "GoogleLoginManager"; }
    static GoogleLoginManager* Instance();

    bool Authenticating() const { return mAuthenticating; }
    // The SDK reports a signed-in user.
    bool Authenticated() const;
    const std::string& FailReason() const { return mfailReason; }

    // Configures the SDK (scope "profile", server auth code, e-mail, ID token) and activates it.
    void Initialize();
    // Signs in and answers `luaFunc` once. A call while a sign-in runs answers at once with
    // (false, "", "").
    void Authenticate(LuaFunc luaFunc);
    void SignOut();
    // "" unless signed in.
    std::string GetServerAuthCode() const;
    std::string GetUserID() const;

    void CheckLoginResult(bool success, const std::string& failReason, const LuaFunc& luaFunc);

    void Awake() override;
    void OnDestroy() override;

    static constexpr const char* kAuthCodeOrUserIdIsNull = "authCodeOrUserIDisNull";
    static constexpr const char* kNoSdk = "Play Games is not available";

private:
    services::IPlayGames* Sdk() const;
    static void Call(const LuaFunc& f, bool ok, const std::string& code, const std::string& user);

    bool mAuthenticating = false;
    std::string mfailReason;
};

// Registers the sign-in components (Google, Apple, Huawei, the Facebook authorisation).
void RegisterSignIn();

}  // namespace Tessera
