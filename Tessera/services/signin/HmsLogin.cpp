/*
 * Passes sign-in requests to a static Java class and brings its answers back to the caller's
 * function. On the way out HmsLoginManager wraps the function, and HmsAccount::Send exchanges it
 * for a callback id that goes to Java as the sole argument. On the way back HmsAccountGO picks the
 * handler by message name and HmsAccount passes the text to CheckResult. The scene object has to
 * exist before an answer arrives, which is why Instance runs Init when it first makes the account.
 */
#include "Tessera/services/signin/HmsLogin.h"

#include "Tessera/services/Services.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"

namespace Tessera {

namespace {

services::IJavaBridge* Bridge() {
    return services::Services::Of().java.get();
}

}  // namespace

// ---- HmsAccount --------------------------------------------------------------------------------

HmsAccount& HmsAccount::Instance() {
    // Find comes first so that Init runs only in the call that makes the account.
    engine::EngineContext& ctx = engine::EngineContext::Current();
    if (HmsAccount* made = ctx.Find<HmsAccount>()) return *made;
    HmsAccount& account = ctx.Get<HmsAccount>();
    account.Init();
    return account;
}

void HmsAccount::Init() {
    if (_isInit) return;
    if (!_HmsAccountGameObject) {
        engine::GameObject* go = engine::GameObject::Create(GameObjectName);
        go->AddComponent<HmsAccountGO>();
        // Keeps the receiver across scene loads; otherwise an answer that arrives after a scene
        // change would find no object to take it.
        if (engine::Player* p = engine::Player::Current()) p->DontDestroyOnLoad(go);
        _HmsAccountGameObject = engine::Ref<engine::GameObject>(go);
    }
    _isInit = true;
}

// The bridge is checked before Request, so no callback is registered for a call that cannot go
// out. The method text is captured as a bare pointer; the callers pass string literals, which stay
// valid.
void HmsAccount::Send(const char* method, ResultCall resultCall) {
    services::IJavaBridge* java = Bridge();
    if (!java)
        throw services::JavaException("java.lang.ClassNotFoundException: " +
                                      std::string(JAVA_NAME));
    Request(std::move(resultCall),
            [java, method](int callbackId) { java->CallStatic(JAVA_NAME, method, {callbackId}); });
}

void HmsAccount::SignIn(ResultCall resultCall) {
    Send("signIn", std::move(resultCall));
}

void HmsAccount::SignInCode(ResultCall resultCall) {
    Send("signInCode", std::move(resultCall));
}

void HmsAccount::SignOut(ResultCall resultCall) {
    Send("signOut", std::move(resultCall));
}

// Asks Java afresh each time and keeps the last result. Without a bridge it gives false, where
// Send would throw.
bool HmsAccount::GetSdkInitialization() {
    services::IJavaBridge* java = Bridge();
    _sdkInit = java && services::JavaBool(java->CallStatic(JAVA_NAME, "getIsInit", {}),
                                          "HmsAccount.getIsInit");
    return _sdkInit;
}

// ---- HmsAccountGO ------------------------------------------------------------------------------

void HmsAccountGO::OnSignInMsg(const std::string& msg) {
    HmsAccount::Instance().OnSignInMsg(msg);
}

void HmsAccountGO::OnSignInCodeMsg(const std::string& msg) {
    HmsAccount::Instance().OnSignInCodeMsg(msg);
}

void HmsAccountGO::OnSignOutMsg(const std::string& msg) {
    HmsAccount::Instance().OnSignOutMsg(msg);
}

// The names must match those the plug-in sends. False tells the engine that the message was not
// handled here. The three handlers end in the same CheckResult, so it is the text, not the name,
// that leads to the waiting callback.
bool HmsAccountGO::ReceiveMessage(const std::string& method, const std::string& text) {
    if (method == "OnSignInMsg")
        OnSignInMsg(text);
    else if (method == "OnSignInCodeMsg")
        OnSignInCodeMsg(text);
    else if (method == "OnSignOutMsg")
        OnSignOutMsg(text);
    else
        return false;
    return true;
}

// ---- HmsLoginManager ---------------------------------------------------------------------------

HmsLoginManager* HmsLoginManager::Instance() {
    return InstanceSlot<HmsLoginManager>::Get();
}

void HmsLoginManager::Awake() {
    Init();
}

// The slot is filled even without a bridge, so Instance works in the editor too; the plug-in's
// scene object is made only where there is Java to answer it.
void HmsLoginManager::Init() {
    InstanceSlot<HmsLoginManager>::Set(this);
    if (Bridge()) HmsAccount::Instance().Init();
}

void HmsLoginManager::OnDestroy() {
    InstanceSlot<HmsLoginManager>::Release(this);
}

namespace {
// Gives HmsAccount a callable in every case: an empty func becomes a handler that ignores the
// answer, where calling it directly would throw std::bad_function_call.
AndroidCB::Callback Handler(HmsLoginManager::Func func) {
    return [func = std::move(func)](const std::string& result) {
        if (func) func(result);
    };
}
}  // namespace

void HmsLoginManager::SignIn(Func func) {
    // Returns before Send, which would throw without a bridge; func is not called in that case.
    if (!Bridge()) return;
    HmsAccount::Instance().SignIn(Handler(std::move(func)));
}

void HmsLoginManager::SignInCode(Func func) {
    if (!Bridge()) return;
    HmsAccount::Instance().SignInCode(Handler(std::move(func)));
}

void HmsLoginManager::SignOut(Func func) {
    if (!Bridge()) return;
    HmsAccount::Instance().SignOut(Handler(std::move(func)));
}

}  // namespace Tessera
