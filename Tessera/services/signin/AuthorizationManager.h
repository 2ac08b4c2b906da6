#pragma once
// The older Facebook authorisation path: one sign-in that answers a one-shot script handle with
// {"resultCode": 0 signed in (with the token's keys), 1 the SDK was not initialised yet (it is
// now being started), 2 cancelled, 3 error}, and the current token while it is valid.
//
// Threads: main thread only (the Facebook SDK answers in the frame step).
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/Outcome.h"
#include "engine/core/Component.h"

namespace Tessera {

class Log;

namespace services {
class IFacebookSdk;
}

class AuthorizationManager : public engine::Behaviour {
public:
    static constexpr const char* AuthorizeResultCodeKey = "resultCode";
    enum Code { SignedIn = 0, NotInitialised = 1, Cancelled = 2, Failed = 3 };
    using LuaFunc = std::function<void(const std::string& json)>;

    const char* TypeName() const override { return "AuthorizationManager"; }
    // Read before one is awake: a logged warning and null.
    static AuthorizationManager* Instance();

    // The SDK's JSON form of the current token while it has not expired (UTC), else "{}".
    std::string GetFacebookAccessToken();
    void ResetFacebookAccessToken();
    void CallFacebookAuthorize(LuaFunc callbackFunc);

    void Awake() override;
    void OnDestroy() override;

    // Seconds since 1970-01-01 UTC now (a test may set the clock).
    std::function<std::int64_t()> utcNow;

private:
    services::IFacebookSdk* Sdk() const;
    void InitSdk();
    void OnLoginResult(const services::Outcome& o);
    void Success();
    void Answer(const nlohmann::ordered_json& reply);
    void AnswerCode(int code);

    Log* _logInstance = nullptr;
    LuaFunc _authorizeCallbackLuaFunction;
};

}  // namespace Tessera
