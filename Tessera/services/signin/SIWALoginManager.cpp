/*
 * Turns the answers of the Apple sign-in SDK into the JSON text or state number that the script
 * receives. Login and GetCredentialState store the script's function in a member and start the
 * request; the SDK's completion reads the loosely typed data, forces numbers into their enum's
 * range and calls OnLoginCompleted or OnCredentialState. Those take the stored function out and
 * run it once. Where the request cannot be made, the function is answered directly and never
 * stored.
 */
#include "Tessera/services/signin/SIWALoginManager.h"

#include <nlohmann/json.hpp>

#include "Tessera/services/Services.h"
#include "engine/core/Debug.h"
#include "engine/platform/Application.h"

namespace Tessera {

using engine::Debug;
using services::Outcome;
using services::OutcomeKind;

namespace {

bool OnAndroid() {
    return engine::Application::platform() == engine::RuntimePlatform::Android;
}

// An empty function is skipped, and a std::exception from the script is logged instead of passing
// into the SDK's completion.
template <class F, class... A>
void Call(const F& f, A&&... args) {
    if (!f) return;
    try {
        f(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

// A missing key, a value of another type or data that is not an object gives "", where a plain get
// would throw.
std::string Text(const nlohmann::json& data, const char* key) {
    if (!data.is_object()) return "";
    auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only JSON integers count: {"state": 2} gives 2, while {"state": "2"} and {"state": 2.0} give
// def.
int Number(const nlohmann::json& data, const char* key, int def) {
    if (!data.is_object()) return def;
    auto it = data.find(key);
    return it != data.end() && it->is_number_integer() ? it->get<int>() : def;
}

}  // namespace

const char* UserDetectionStatusName(UserDetectionStatus s) {
    switch (s) {
        case UserDetectionStatus::LikelyReal:
            return "LikelyReal";
        case UserDetectionStatus::Unknown:
            return "Unknown";
        case UserDetectionStatus::Unsupported:
            return "Unsupported";
    }
    // Reached only by a value outside the enum, such as one cast from an unchecked number.
    return "Unknown";
}

const char* UserCredentialStateName(UserCredentialState s) {
    switch (s) {
        case UserCredentialState::Revoked:
            return "Revoked";
        case UserCredentialState::Authorized:
            return "Authorized";
        case UserCredentialState::NotFound:
            return "NotFound";
    }
    return "NotFound";
}

SIWALoginManager* SIWALoginManager::Instance() {
    return InstanceSlot<SIWALoginManager>::Get();
}

void SIWALoginManager::Awake() {
    if (InstanceSlot<SIWALoginManager>::Get())
        Debug::LogError("SIWALoginManager is a Singleton Class!");
    InstanceSlot<SIWALoginManager>::Set(this);
}

void SIWALoginManager::OnDestroy() {
    // Pending functions are dropped without an answer; a completion that comes later finds its Ref
    // empty and returns.
    s_luaFunc = nullptr;
    s_getStateluaFunc = nullptr;
    InstanceSlot<SIWALoginManager>::Release(this);
}

std::string SIWALoginManager::LoginReply(int result, const UserInfo& info) {
    nlohmann::ordered_json r;
    // The script can tell the two replies apart by their keys: a success has no "error", and a
    // failure has nothing else, for example {"error":2} after a cancel.
    if (result != 0) {
        r["idToken"] = info.idToken;
        r["displayName"] = info.displayName;
        r["email"] = info.email;
        r["userId"] = info.userId;
        r["userDetectionStatus"] = UserDetectionStatusName(info.userDetectionStatus);
    } else {
        r["error"] = static_cast<int>(info.error);
    }
    // The indent of -1 gives one compact line. With the replace handler, invalid UTF-8 in a name
    // or e-mail becomes the replacement character; the default handler would throw and the script
    // would get no reply.
    return r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SIWALoginManager::Login(LuaFunc luaFunc) {
    services::ISignInWithApple* sdk = services::Services::Of().signInWithApple.get();
    if (OnAndroid() || !sdk) {
        // No Apple sign-in here: answered at once instead of never.
        UserInfo none;
        none.error = FailReason::NotHandled;
        Call(luaFunc, LoginReply(0, none));
        return;
    }
    // Stored before the request: the completion reads and clears it.
    s_luaFunc = std::move(luaFunc);
    engine::Ref<SIWALoginManager> self(this);
    // The completion holds a Ref, not the bare this, because the component may be destroyed while
    // the sign-in is open.
    sdk->Login([self](const Outcome& o) {
        SIWALoginManager* m = self.get();
        if (!m) return;
        UserInfo info;
        if (o.ok()) {
            info.userId = Text(o.data, "userId");
            info.email = Text(o.data, "email");
            info.displayName = Text(o.data, "displayName");
            info.idToken = Text(o.data, "idToken");
            // A missing status counts as 1, Unknown, and not as the struct's default of
            // LikelyReal. The range is checked before the cast, so 5 also ends as Unknown.
            const int status = Number(o.data, "userDetectionStatus", 1);
            info.userDetectionStatus = status >= 0 && status <= 2
                                           ? static_cast<UserDetectionStatus>(status)
                                           : UserDetectionStatus::Unknown;
            m->OnLoginCompleted(1, info);
            return;
        }
        // The outcome's kind only supplies the default; a "reason" in the data overrides it. A
        // Cancel without one gives 2, an Error with reason 5 gives 5, and a reason of 9 is out of
        // range and becomes 7.
        const int def = o.kind == OutcomeKind::Cancel ? static_cast<int>(FailReason::UserCanceled)
                                                      : static_cast<int>(FailReason::Failed);
        int reason = Number(o.data, "reason", def);
        if (reason < 1 || reason > 7) reason = static_cast<int>(FailReason::Unkonwn);
        info.error = static_cast<FailReason>(reason);
        m->OnLoginCompleted(0, info);
    });
}

void SIWALoginManager::GetCredentialState(const std::string& userID, StateFunc luaFunc) {
    services::ISignInWithApple* sdk = services::Services::Of().signInWithApple.get();
    if (OnAndroid() || !sdk) {
        Call(luaFunc, static_cast<int>(UserCredentialState::NotFound));
        return;
    }
    s_getStateluaFunc = std::move(luaFunc);
    engine::Ref<SIWALoginManager> self(this);
    sdk->GetCredentialState(userID, [self](const Outcome& o) {
        SIWALoginManager* m = self.get();
        if (!m) return;
        // A failed query counts as 3, NotFound, so the script still gets an answer; a state of 0
        // or 4 is brought to 3 as well.
        int state = o.ok() ? Number(o.data, "state", 3) : 3;
        if (!o.ok()) Debug::LogError("Sign in with Apple credential state: " + o.error);
        if (state < 1 || state > 3) state = static_cast<int>(UserCredentialState::NotFound);
        m->OnCredentialState(static_cast<UserCredentialState>(state));
    });
}

void SIWALoginManager::OnLoginCompleted(int result, const UserInfo& info) {
    // A completion that comes again after the answer ends here, since the function is used up by
    // the first.
    if (!s_luaFunc) {
        Debug::Log("there is no luaFunc,something wrong");
        return;
    }
    Debug::LogError("luaFunc callback,correct");
    // Taken out before it runs, so a Login made inside the callback can store its own function
    // without losing it afterwards. The explicit null is needed because a moved-from std::function
    // has no specified content.
    LuaFunc f = std::move(s_luaFunc);
    s_luaFunc = nullptr;
    Call(f, LoginReply(result, info));
}

void SIWALoginManager::OnCredentialState(UserCredentialState state) {
    if (!s_getStateluaFunc) return;
    Debug::LogError(std::string("s_getStateluaFunc callback,correct::::") +
                    UserCredentialStateName(state));
    // Same order as in OnLoginCompleted: the member is empty before the script runs and may ask
    // again.
    StateFunc f = std::move(s_getStateluaFunc);
    s_getStateluaFunc = nullptr;
    Call(f, static_cast<int>(state));
}

}  // namespace Tessera
