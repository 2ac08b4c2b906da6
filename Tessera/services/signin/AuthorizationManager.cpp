/*
 * Signs the player in with Facebook for the scripts and answers each request with one JSON text.
 * CallFacebookAuthorize stores the script callback, then answers at once or starts a login whose
 * outcome comes back through OnLoginResult; both paths end in Success or AnswerCode, which share
 * Answer. The stored callback is the state that links request and reply. Awake has to run first,
 * since it fills the instance slot, sets the clock and starts the SDK's initialisation.
 */
#include "Tessera/services/signin/AuthorizationManager.h"

#include <chrono>
#include <ctime>

#include "Tessera/foundation/Log.h"
#include "Tessera/services/Services.h"
#include "Tessera/services/facebook/FacebookManager.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"

namespace Tessera {

using engine::Debug;
using services::Outcome;
using services::OutcomeKind;

namespace {

std::int64_t SystemUtcNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "2026-12-25 07:00:00 UTC"
std::string UtcText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r gives null when the year does not fit in tm; the raw number of seconds is then
    // returned as text.
    if (!gmtime_r(&t, &tm)) return std::to_string(seconds);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

}  // namespace

AuthorizationManager* AuthorizationManager::Instance() {
    AuthorizationManager* m = InstanceSlot<AuthorizationManager>::Get();
    if (!m) Debug::LogWarning("can't get AuthorizationManager before instance init in Awake");
    return m;
}

void AuthorizationManager::Awake() {
    _logInstance = Log::Instance();
    if (InstanceSlot<AuthorizationManager>::Get())
        Debug::LogError("AuthorizationManager must be Singleton Class");
    InstanceSlot<AuthorizationManager>::Set(this);
    // A clock set before Awake is kept, so expiry can be checked against a chosen time.
    if (!utcNow) utcNow = SystemUtcNow;
    services::IFacebookSdk* sdk = Sdk();
    if (sdk && !sdk->IsInitialized()) InitSdk();
}

void AuthorizationManager::OnDestroy() {
    // Dropping the callback means Answer returns early if anything still tries to reply after
    // this.
    _authorizeCallbackLuaFunction = nullptr;
    InstanceSlot<AuthorizationManager>::Release(this);
}

services::IFacebookSdk* AuthorizationManager::Sdk() const {
    return services::Services::Of().facebook.get();
}

void AuthorizationManager::InitSdk() {
    services::IFacebookSdk* sdk = Sdk();
    if (!sdk) return;
    // The SDK may call back after this component is gone, so both lambdas test the reference
    // before using it.
    engine::Ref<AuthorizationManager> self(this);
    sdk->Init(
        [self] {
            if (!self) return;
            services::IFacebookSdk* s = self->Sdk();
            Debug::Log(s && s->IsInitialized() ? "facebook sdk initial success"
                                               : "failed to Initialize the Facebook SDK");
        },
        [self](bool isGameShown) {
            // Time scale 0 halts scaled game time while the game is hidden; showing it again sets
            // the scale to 1.
            if (self) engine::Time::setTimeScale(isGameShown ? 1.0f : 0.0f);
        });
}

void AuthorizationManager::Answer(const nlohmann::ordered_json& reply) {
    if (!_authorizeCallbackLuaFunction) return;
    // The callback is taken out of the field before it runs, so it is called at most once per
    // request, and a new request made from inside it can store its own callback without being
    // cleared afterwards.
    LuaFunc f = std::move(_authorizeCallbackLuaFunction);
    _authorizeCallbackLuaFunction = nullptr;
    try {
        // Invalid UTF-8 in the reply is replaced instead of making dump throw, so the script still
        // gets its answer.
        f(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

void AuthorizationManager::AnswerCode(int code) {
    nlohmann::ordered_json r;
    r[AuthorizeResultCodeKey] = code;
    Answer(r);
}

void AuthorizationManager::Success() {
    services::IFacebookSdk* sdk = Sdk();
    // With exceptions off, text that does not parse, such as "" when there is no SDK, yields a
    // discarded value; the next check turns that into an empty object, and the reply then holds
    // just the result code.
    nlohmann::ordered_json r =
        nlohmann::ordered_json::parse(sdk ? sdk->AccessTokenJson() : "", nullptr, false);
    if (!r.is_object()) r = nlohmann::ordered_json::object();
    // Set after parsing, so the code wins over a field of the same name in the token's JSON.
    r[AuthorizeResultCodeKey] = SignedIn;
    Answer(r);
}

void AuthorizationManager::CallFacebookAuthorize(LuaFunc callbackFunc) {
    _authorizeCallbackLuaFunction = std::move(callbackFunc);
    services::IFacebookSdk* sdk = Sdk();
    if (!sdk) {
        Debug::LogError("AuthorizationManager: the Facebook SDK is not available");
        AnswerCode(Failed);
        return;
    }
    if (!sdk->IsInitialized()) {
        Debug::Log("facebook uninitial,need to initial");
        // The request is not resumed when initialisation ends: the script gets NotInitialised now
        // and has to ask again.
        InitSdk();
        AnswerCode(NotInitialised);
        return;
    }
    if (sdk->IsLoggedIn()) {
        Success();
        return;
    }
    sdk->LogOut();
    engine::Ref<AuthorizationManager> self(this);
    sdk->LogInWithReadPermissions(FacebookManager::ReadPermissions(), [self](const Outcome& o) {
        if (AuthorizationManager* m = self.get()) m->OnLoginResult(o);
    });
}

void AuthorizationManager::OnLoginResult(const Outcome& o) {
    services::IFacebookSdk* sdk = Sdk();
    // Tested ahead of the general failure branch so that a cancel is reported with its own code.
    if (o.kind == OutcomeKind::Cancel) {
        Debug::Log("facebook login cancelled");
        AnswerCode(Cancelled);
    } else if (!o.ok()) {
        Debug::Log("facebook login error" + o.error);
        AnswerCode(Failed);
    } else if (sdk && sdk->IsLoggedIn()) {
        Success();
    } else {
        Debug::Log("facebook login with unknow error");
        AnswerCode(Failed);
    }
}

// Returns the token's JSON only while its expiry lies strictly after now: with an expiry of 1000,
// a clock of 999 returns it and 1000 gives "{}". A missing SDK or token also gives "{}".
std::string AuthorizationManager::GetFacebookAccessToken() {
    services::IFacebookSdk* sdk = Sdk();
    auto token = sdk ? sdk->CurrentAccessToken() : std::nullopt;
    const std::int64_t now = utcNow ? utcNow() : SystemUtcNow();
    // Both sides in UTC seconds: the device's time zone does not move the expiry.
    if (token && token->expirationTime > now) return sdk->AccessTokenJson();
    Debug::Log("facebook accesstoken is expire");
    Debug::Log("expire time :" + (token ? UtcText(token->expirationTime) : std::string("none")) +
               "now:" + UtcText(now));
    return "{}";
}

void AuthorizationManager::ResetFacebookAccessToken() {
    if (services::IFacebookSdk* sdk = Sdk()) sdk->LogOut();
}

}  // namespace Tessera
