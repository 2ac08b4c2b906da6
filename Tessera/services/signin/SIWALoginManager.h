#pragma once
// Sign in with Apple. A component on the root object. On Android there is no Apple sign-in:
// the requests answer at once (sign-in with {"error": 6}, NotHandled; the credential state
// NotFound). Elsewhere the native sign-in answers later, and its completion goes to the one
// pending script callback, which is cleared after its answer.
//
// Threads: main thread only (the native sign-in answers in the frame step).
#include <functional>
#include <string>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/Outcome.h"
#include "engine/core/Component.h"

namespace Tessera {

enum class FailReason {
    Ok = 1,
    UserCanceled = 2,
    Failed = 3,
    VersionLower = 4,
    InvalidResponse = 5,
    NotHandled = 6,
    Unkonwn = 7,
};

enum class UserDetectionStatus { LikelyReal = 0, Unknown = 1, Unsupported = 2 };

enum class UserCredentialState { Revoked = 1, Authorized = 2, NotFound = 3 };

const char* UserDetectionStatusName(UserDetectionStatus s);
const char* UserCredentialStateName(UserCredentialState s);

struct UserInfo {
    std::string userId, email, displayName, idToken;
    FailReason error = FailReason::Ok;
    UserDetectionStatus userDetectionStatus = UserDetectionStatus::LikelyReal;
};

class SIWALoginManager : public engine::Behaviour {
public:
    using LuaFunc = std::function<void(const std::string& json)>;
    using StateFunc = std::function<void(int state)>;

    const char* TypeName() const override { return "SIWALoginManager"; }
    static SIWALoginManager* Instance();

    void Login(LuaFunc luaFunc);
    void GetCredentialState(const std::string& userID, StateFunc luaFunc);

    // The native side's completions. `result` non-zero: signed in with `info`.
    void OnLoginCompleted(int result, const UserInfo& info);
    void OnCredentialState(UserCredentialState state);

    // The reply of a completed sign-in, as the script receives it.
    static std::string LoginReply(int result, const UserInfo& info);

    void Awake() override;
    void OnDestroy() override;

private:
    // The pending callbacks (per player; one of each at a time).
    LuaFunc s_luaFunc;
    StateFunc s_getStateluaFunc;
};

}  // namespace Tessera
