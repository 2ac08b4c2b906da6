/*
 * Signs the player in to Play Games and answers the script with a success flag, an auth code and a
 * user id. Authenticate configures the SDK, then either uses the session it already has or starts
 * a request; both ways end in CheckLoginResult, which reads the code and id and decides the
 * answer. The running flag is set before the request and cleared by its completion, by a throw or
 * by SignOut. The callback carries no reason for a failure, so that is kept in mfailReason for the
 * caller to read. RegisterSignIn, at the end, makes the sign-in components known to the engine by
 * name.
 */
#include "Tessera/services/signin/GoogleLoginManager.h"

#include <nlohmann/json.hpp>

#include "Tessera/services/Services.h"
#include "Tessera/services/signin/AuthorizationManager.h"
#include "Tessera/services/signin/HmsLogin.h"
#include "Tessera/services/signin/SIWALoginManager.h"
#include "engine/core/Debug.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

using engine::Debug;
using services::Outcome;
using services::OutcomeKind;

namespace {

// The failure text of an answer that is not a success.
std::string FailureText(const Outcome& o) {
    // The SDK's own text wins; the kind is used only when there is none. A Cancel with an empty
    // error gives "Canceled", a Cancel with error "closed" gives "closed".
    if (!o.error.empty()) return o.error;
    switch (o.kind) {
        case OutcomeKind::Cancel:
            return "Canceled";
        case OutcomeKind::Timeout:
            return "Timeout";
        default:
            return "Error";
    }
}

}  // namespace

GoogleLoginManager* GoogleLoginManager::Instance() {
    return InstanceSlot<GoogleLoginManager>::Get();
}

void GoogleLoginManager::Awake() {
    // A second instance is only logged: Set still runs, with the newer object.
    if (InstanceSlot<GoogleLoginManager>::Get())
        Debug::LogError("GoogleLoginManager is a Singleton Class!");
    InstanceSlot<GoogleLoginManager>::Set(this);
}

void GoogleLoginManager::OnDestroy() {
    InstanceSlot<GoogleLoginManager>::Release(this);
}

services::IPlayGames* GoogleLoginManager::Sdk() const {
    return services::Services::Of().playGames.get();
}

bool GoogleLoginManager::Authenticated() const {
    services::IPlayGames* sdk = Sdk();
    return sdk && sdk->IsAuthenticated();
}

void GoogleLoginManager::Initialize() {
    services::IPlayGames* sdk = Sdk();
    if (!sdk) return;
    // Each inner pair becomes a key and its value, while the single-element list {"profile"}
    // becomes the array ["profile"], the form Configure expects for scopes.
    nlohmann::json config = {{"scopes", {"profile"}},
                             {"serverAuthCode", true},
                             {"forceRefresh", false},
                             {"email", true},
                             {"idToken", true}};
    // A throw is logged and goes no further, so Authenticate carries on and asks the SDK for its
    // state.
    try {
        sdk->Configure(config);
        sdk->Activate();
    } catch (const std::exception& e) {
        Debug::LogError(std::string("GoogleLoginManager.Initialize: ") + e.what());
    }
}

// Runs script code, so a std::exception from it is logged here instead of unwinding into the SDK's
// completion or into the catch in Authenticate, which would answer a second time.
void GoogleLoginManager::Call(const LuaFunc& f, bool ok, const std::string& code,
                              const std::string& user) {
    if (!f) return;
    try {
        f(ok, code, user);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

void GoogleLoginManager::Authenticate(LuaFunc luaFunc) {
    // Done on each call, so a caller need not run Initialize first.
    Initialize();
    if (mAuthenticating) {
        Debug::LogWarning("Ignoring repeated call to Authenticate().");
        // Answered at once: the caller is not left waiting for an answer that never comes.
        Call(luaFunc, false, "", "");
        return;
    }
    services::IPlayGames* sdk = Sdk();
    if (!sdk) {
        mfailReason = kNoSdk;
        Call(luaFunc, false, "", "");
        return;
    }
    // With a session already there no request is made, but the code and id pass the same check as
    // after a fresh sign-in.
    if (sdk->IsAuthenticated()) {
        Debug::Log("Authenticated");
        CheckLoginResult(true, "", luaFunc);
        return;
    }
    // Set before the request: if the SDK completed inside the call, setting it afterwards would
    // leave it true with nothing running.
    mAuthenticating = true;
    engine::Ref<GoogleLoginManager> self(this);
    try {
        sdk->Authenticate([self, luaFunc](const Outcome& o) {
            GoogleLoginManager* m = self.get();
            if (!m) return;  // answers after the manager is gone are dropped
            // Cleared before the answer, so the script may start another sign-in from its
            // callback.
            m->mAuthenticating = false;
            m->CheckLoginResult(o.ok(), o.ok() ? std::string() : FailureText(o), luaFunc);
        });
    } catch (const std::exception& e) {
        mAuthenticating = false;
        CheckLoginResult(false, e.what(), luaFunc);
    }
}

// The one place where a finished sign-in becomes an answer. Success needs both strings: a code
// "abc" with an empty user id is answered (false, "abc", ""), and the session is ended.
void GoogleLoginManager::CheckLoginResult(bool success, const std::string& failReason,
                                          const LuaFunc& luaFunc) {
    if (!success) {
        mfailReason = failReason;
        Call(luaFunc, false, "", "");
        return;
    }
    services::IPlayGames* sdk = Sdk();
    // Without an SDK both strings stay empty and the check below turns the result into a failure.
    const std::string authCode = sdk ? sdk->GetServerAuthCode() : "";
    const std::string userId = sdk ? sdk->GetUserId() : "";
    Debug::Log("Google Play Games user: " + userId);
    if (authCode.empty() || userId.empty()) {
        SignOut();
        mfailReason = kAuthCodeOrUserIdIsNull;  // after SignOut, which clears it
        Call(luaFunc, false, authCode, userId);
        return;
    }
    Call(luaFunc, true, authCode, userId);
}

void GoogleLoginManager::SignOut() {
    Debug::Log("Sign Out");
    mfailReason.clear();
    mAuthenticating = false;
    if (services::IPlayGames* sdk = Sdk()) sdk->SignOut();
}

std::string GoogleLoginManager::GetServerAuthCode() const {
    services::IPlayGames* sdk = Sdk();
    return sdk && sdk->IsAuthenticated() ? sdk->GetServerAuthCode() : "";
}

std::string GoogleLoginManager::GetUserID() const {
    services::IPlayGames* sdk = Sdk();
    return sdk && sdk->IsAuthenticated() ? sdk->GetUserId() : "";
}

// Each string equals the TypeName of its class. HmsAccountGO is included because HmsAccount adds
// it to an object as a component; HmsAccount itself is a service and is not listed.
void RegisterSignIn() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<GoogleLoginManager>("GoogleLoginManager");
    r.Register<SIWALoginManager>("SIWALoginManager");
    r.Register<HmsLoginManager>("HmsLoginManager");
    r.Register<HmsAccountGO>("HmsAccountGO");
    r.Register<AuthorizationManager>("AuthorizationManager");
}

}  // namespace Tessera
