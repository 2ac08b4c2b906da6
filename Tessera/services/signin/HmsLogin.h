#pragma once
// Huawei account sign-in through the plug-in class HmsAccount on the Java bridge. Requests
// carry a callback id (AndroidCB); the plug-in answers by engine messages to the scene object
// "HmsAccountPlugin", whose HmsAccountGO hands them to HmsAccount, which matches each answer
// to its request.
//
// Where the device has no Java bridge (the editor) HmsLoginManager's requests do nothing.
// A plug-in call that fails raises Tessera::services::JavaException to the caller.
//
// Threads: main thread only (the plug-in's messages arrive in the frame).
#include <functional>
#include <string>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/bridge/NativeBridge.h"
#include "engine/core/Component.h"
#include "engine/core/EngineContext.h"
#include "engine/core/Messages.h"

namespace engine {
class GameObject;
}

namespace Tessera {

// The plug-in face; one per player, made on first use.
class HmsAccount final : public AndroidCB, public engine::EngineContext::Service {
public:
    static constexpr const char* GameObjectName = "HmsAccountPlugin";
    static constexpr const char* JAVA_NAME = "com.brindle.tilecrown.main.HmsAccount";
    using ResultCall = AndroidCB::Callback;

    // Made (and initialised) on first use.
    static HmsAccount& Instance();
    // Once: the scene object "HmsAccountPlugin" with its HmsAccountGO.
    void Init();
    void SignIn(ResultCall resultCall);
    void SignInCode(ResultCall resultCall);
    void SignOut(ResultCall resultCall);
    bool GetSdkInitialization();
    void OnSignInMsg(const std::string& msg) { CheckResult(msg); }
    void OnSignInCodeMsg(const std::string& msg) { CheckResult(msg); }
    void OnSignOutMsg(const std::string& msg) { CheckResult(msg); }

    bool isInit() const { return _isInit; }
    engine::GameObject* gameObject() const { return _HmsAccountGameObject.get(); }

private:
    void Send(const char* method, ResultCall resultCall);
    bool _isInit = false;
    bool _sdkInit = false;
    engine::Ref<engine::GameObject> _HmsAccountGameObject;
};

// On "HmsAccountPlugin": receives the plug-in's messages by method name.
class HmsAccountGO : public engine::Behaviour, public engine::MessageReceiver {
public:
    const char* TypeName() const override { return "HmsAccountGO"; }
    void OnSignInMsg(const std::string& msg);
    void OnSignInCodeMsg(const std::string& msg);
    void OnSignOutMsg(const std::string& msg);
    bool ReceiveMessage(const std::string& method, const std::string& text) override;
};

class HmsLoginManager : public engine::Behaviour {
public:
    using Func = std::function<void(const std::string& json)>;

    const char* TypeName() const override { return "HmsLoginManager"; }
    static HmsLoginManager* Instance();

    void Init();
    // Each answers `func` (when given) with the plug-in's JSON answer.
    void SignIn(Func func);
    void SignInCode(Func func);
    void SignOut(Func func);

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace Tessera
