#pragma once
// Rewarded video through Google Mobile Ads. A component on the root object: it starts the ad
// SDK when it starts, loads and shows one rewarded ad at a time and reports the ad's events to
// one script handle as small numbers (AdMobCallBackType).
//
// Threads: the SDK raises its events on its own threads; the handlers only log, note the last
// number and queue it. The frame step (Update) drains the queue and is the only place that
// calls the script handle.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/Outcome.h"
#include "Tessera/services/ads/AdEventQueue.h"
#include "Tessera/services/ads/MobileAds.h"
#include "engine/core/Component.h"

namespace engine {
class MainThreadQueue;
}

namespace Tessera {

enum class AdMobCallBackType {
    Loaded = 1,
    FailedToLoad = 2,
    Opening = 3,
    Started = 4,
    Rewarded = 5,
    Closed = 6,
    LeavingApplication = 7,
};

class GoogleAdMobManager : public engine::Behaviour {
public:
    // Receives the event numbers.
    using LuaFunc = std::function<void(int)>;
    // AdMob's sample rewarded-video unit: serves test ads only. A game sets its own unit in
    // settings.json ("admob": {"ad_unit_id": ...}).
    static constexpr const char* kTestAdUnitId = "ca-app-pub-3940256099942544/5224354917";

    const char* TypeName() const override { return "GoogleAdMobManager"; }
    static GoogleAdMobManager* Instance();

    // Starts the ad SDK (also run when the component starts).
    void Start() override;
    // A fresh request and a fresh rewarded ad with its event handlers.
    void InitRequest();
    // Loads an ad; `func` (when given) is stored before loading starts.
    void RequestRewardBasedVideo(LuaFunc func);
    // Shows the loaded ad; an ad that is not loaded reports FailedToLoad.
    void ShowAdVideo(LuaFunc func);
    int GetAdMobCallBackType() const;

    // The event handlers (numbers 1, 2, 3, 4, 6, 5, 7). Safe on any thread.
    void HandleRewardBasedVideoLoaded(const void* sender, const services::Outcome& args);
    void HandleRewardBasedVideoFailedToLoad(const void* sender, const services::Outcome& args);
    void HandleRewardBasedVideoOpened(const void* sender, const services::Outcome& args);
    void HandleRewardBasedVideoStarted(const void* sender, const services::Outcome& args);
    void HandleRewardBasedVideoClosed(const void* sender, const services::Outcome& args);
    void HandleRewardBasedVideoRewarded(const void* sender, const services::Outcome& args);
    void HandleRewardBasedVideoLeftApplication(const void* sender, const services::Outcome& args);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    // The rewarded-video ad unit (configuration).
    std::string adUnitId;

    // What the SDK's threads share with the manager; outlives it while an SDK callback holds it.
    struct Shared {
        AdEventQueue queue;
        std::atomic<int> generation{0};  // the current ad; events of replaced ads are dropped
        std::weak_ptr<engine::MainThreadQueue> mainThread;
        engine::Ref<GoogleAdMobManager> owner;  // read on the main thread only
        // Logs the line of `number`, notes it as the last event and queues it.
        void Raise(int number, const services::Outcome& args);
    };

private:
    services::IMobileAds* Sdk() const;
    void Store(LuaFunc func);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    LuaFunc m_luaFunc;
    services::IMobileAds::AdEvent m_rewardedAd;  // the current ad's handler
    bool m_loadRequested = false;                // a script asked for an ad
};

// The log line of an ad event (reward: amount and type from the event's data).
std::string AdMobEventLine(int number, const services::Outcome& args);

void RegisterAds();

}  // namespace Tessera
