#pragma once
// Rewarded video through the Huawei ads service: the plug-in class HmsAdsRewardVideo on the
// Java bridge. HmsAds calls the plug-in; the plug-in answers by engine messages to the scene
// object "HmsAdsReward", whose HmsAdsObject hands them to HmsAdsManager, which reports the
// result ids to one script handle from its frame step, as GoogleAdMobManager does.
//
// Where the device has no Java bridge (the editor) the calls stop at once.
//
// Threads: main thread only (the plug-in's messages arrive in the frame).
#include <functional>
#include <string>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/ads/AdEventQueue.h"
#include "engine/core/Component.h"
#include "engine/core/EngineContext.h"
#include "engine/core/Messages.h"

namespace engine {
class GameObject;
}

namespace Tessera {

// The plug-in face; one per player, made on first use.
class HmsAds final : public engine::EngineContext::Service {
public:
    static constexpr const char* GameObejctName = "HmsAdsReward";
    static constexpr const char* JAVA_NAME = "com.brindle.tilecrown.main.HmsAdsRewardVideo";

    // Made (and initialised) on first use.
    static HmsAds& Instance();
    // Outside the editor, once: the scene object "HmsAdsReward" with its HmsAdsObject.
    void Init();
    void SetAdsID(const std::string& adsId);
    void HmsInitReward();
    void HmsRewardShow();
    bool IsLoaded();

    bool isInit() const { return _isInit; }
    engine::GameObject* gameObject() const { return _hmsAdsGameObject.get(); }

private:
    bool _isInit = false;
    engine::Ref<engine::GameObject> _hmsAdsGameObject;
};

// On "HmsAdsReward": receives the plug-in's messages by method name.
class HmsAdsObject : public engine::Behaviour, public engine::MessageReceiver {
public:
    const char* TypeName() const override { return "HmsAdsObject"; }
    void OnRewardInitMsg(const std::string& result);
    void OnRewardShowMsg(const std::string& result);
    bool ReceiveMessage(const std::string& method, const std::string& text) override;
};

class HmsAdsManager : public engine::Behaviour {
public:
    using LuaFunc = std::function<void(int)>;

    const char* TypeName() const override { return "HmsAdsManager"; }
    static HmsAdsManager* Instance();

    void Init();
    void SetAdsID(const std::string& adsId);
    void LoadRewardedVideo(LuaFunc func);
    void ShowRewardedVideo(LuaFunc func);
    // The plug-in's answers: the integer "resultID" (0 when absent) goes to the script handle.
    void OnRewardInitMsg(const std::string& result);
    void OnRewardShowMsg(const std::string& result);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Push(const char* what, const std::string& result);
    void Store(LuaFunc func);

    LuaFunc luaFunc;
    AdEventQueue callbackQueue;
};

}  // namespace Tessera
