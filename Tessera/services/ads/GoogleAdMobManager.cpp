/*
 * Turns the events of a rewarded ad, which arrive on SDK threads, into numbers that one script
 * handle receives in Update. Each load request stores the handle, raises the generation count and
 * builds a new event handler bound to that count. The handler translates the event's name, and
 * Shared::Raise logs it and pushes the number to the queue. Failures found here, such as a missing
 * SDK, go through the same queue, so the script hears of them in a later drain and not inside its
 * own call. Awake must run before Start, whose callback needs the queue and owner stored there.
 */
#include "Tessera/services/ads/GoogleAdMobManager.h"

#include <charconv>

#include "Tessera/services/Services.h"
#include "Tessera/services/ads/HmsAds.h"
#include "engine/core/Debug.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/GameSettings.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

using services::Outcome;

namespace {

// A double as the shortest decimal text that reads back to it ("1", "2.5").
std::string DecimalText(double d) {
    // The shortest form of a double takes at most 24 characters, so the buffer is large enough and
    // the error code in r is not needed.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Five of the seven numbers have an event name here; Started and LeavingApplication come in
// through their Handle methods.
int EventNumber(const std::string& event) {
    if (event == "loaded") return static_cast<int>(AdMobCallBackType::Loaded);
    if (event == "failed") return static_cast<int>(AdMobCallBackType::FailedToLoad);
    if (event == "opening") return static_cast<int>(AdMobCallBackType::Opening);
    if (event == "rewarded") return static_cast<int>(AdMobCallBackType::Rewarded);
    if (event == "closed") return static_cast<int>(AdMobCallBackType::Closed);
    // 0 is not a callback number: the handler made by InitRequest ends on it, with no log line and
    // no push.
    return 0;
}

}  // namespace

std::string AdMobEventLine(int number, const Outcome& args) {
    switch (static_cast<AdMobCallBackType>(number)) {
        case AdMobCallBackType::Loaded:
            return "加载成功！！";
        case AdMobCallBackType::FailedToLoad:
            return "加载失败！！ with message: " + args.error;
        case AdMobCallBackType::Opening:
            return "准备展示！！";
        case AdMobCallBackType::Started:
            return "开始播放！！";
        case AdMobCallBackType::Rewarded: {
            // Missing or wrongly typed values keep these defaults. Data with amount 2.5 and type
            // "coin" ends the line with "2.5 coin"; null data ends it with "0 " and an empty type.
            double amount = 0;
            std::string type;
            if (args.data.is_object()) {
                auto a = args.data.find("amount");
                if (a != args.data.end() && a->is_number()) amount = a->get<double>();
                auto t = args.data.find("type");
                if (t != args.data.end() && t->is_string()) type = t->get<std::string>();
            }
            return "获得奖励：数量+类型：" + DecimalText(amount) + " " + type;
        }
        case AdMobCallBackType::Closed:
            return "广告被关闭！！";
        case AdMobCallBackType::LeavingApplication:
            return "离开应用··";
    }
    return "";
}

void GoogleAdMobManager::Shared::Raise(int number, const Outcome& args) {
    engine::Debug::Log(AdMobEventLine(number, args));
    // The number becomes the last event even when no script handle is stored; only the queueing
    // depends on the handle.
    queue.Push(number);
}

// ---- start-up ----------------------------------------------------------------------------------

GoogleAdMobManager* GoogleAdMobManager::Instance() {
    return InstanceSlot<GoogleAdMobManager>::Get();
}

void GoogleAdMobManager::Awake() {
    if (InstanceSlot<GoogleAdMobManager>::Get())
        engine::Debug::LogError("GoogleAdMobManager is a Singleton Class!");
    InstanceSlot<GoogleAdMobManager>::Set(this);
    m_shared->owner = engine::Ref<GoogleAdMobManager>(this);
    // Held weakly, because an SDK callback can keep Shared alive for longer than the queue; the
    // lock in Start then yields null and nothing is posted.
    m_shared->mainThread = engine::EngineContext::Current().mainThreadQueue();
    // A unit set before Awake wins over the settings. A setting that is absent or not a string
    // gives the test unit.
    if (adUnitId.empty()) {
        auto section = engine::GameSettings::Section("admob");
        auto unit = section.find("ad_unit_id");
        adUnitId =
            unit != section.end() && unit->is_string() ? unit->get<std::string>() : kTestAdUnitId;
    }
}

void GoogleAdMobManager::OnDestroy() {
    // Events still on their way find no ad of theirs.
    m_shared->generation.fetch_add(1);
    m_shared->queue.SetHandled(false);
    m_luaFunc = nullptr;
    InstanceSlot<GoogleAdMobManager>::Release(this);
}

services::IMobileAds* GoogleAdMobManager::Sdk() const {
    return services::Services::Of().mobileAds.get();
}

void GoogleAdMobManager::Start() {
    services::IMobileAds* sdk = Sdk();
    if (!sdk) return;
    // The callback captures the shared block and not `this`, since the SDK may answer after the
    // manager has gone. The manager is reached only in the posted step, through owner and after a
    // null check.
    std::shared_ptr<Shared> shared = m_shared;
    try {
        sdk->Initialize([shared](const Outcome& status) {
            // On the SDK's thread: the adapters are only logged; loading proceeds.
            if (status.data.is_object()) {
                auto adapters = status.data.find("adapters");
                if (adapters != status.data.end() && adapters->is_object())
                    for (auto& [name, ready] : adapters->items())
                        if (!(ready.is_boolean() && ready.get<bool>()))
                            engine::Debug::LogError("Adapter: " + name + " not ready.");
            }
            if (auto q = shared->mainThread.lock())
                q->Post([shared] {
                    // An ad a script asked for meanwhile stays: a fresh one would drop its answer.
                    GoogleAdMobManager* m = shared->owner.get();
                    if (m && !m->m_loadRequested) m->InitRequest();
                });
        });
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("GoogleAdMobManager: ") + e.what());
    }
}

void GoogleAdMobManager::InitRequest() {
    engine::Debug::Log("初始化广告请求信息！！");
    // A new ad: the handlers of the one before it hear nothing more.
    const int generation = m_shared->generation.fetch_add(1) + 1;
    std::shared_ptr<Shared> shared = m_shared;
    m_rewardedAd = [shared, generation](const std::string& event, const Outcome& detail) {
        // Compared at each event. If this ad got number 4 and another InitRequest has since raised
        // the count to 5, the event stops here, neither logged nor queued. Numbers already in the
        // queue are still delivered.
        if (shared->generation.load() != generation) return;
        if (int n = EventNumber(event)) shared->Raise(n, detail);
    };
}

void GoogleAdMobManager::Store(LuaFunc func) {
    // An empty func leaves the earlier handle in place, so a script can pass its handle when
    // loading and nothing when showing.
    if (!func) return;
    m_luaFunc = std::move(func);
    m_shared->queue.SetHandled(true);
}

void GoogleAdMobManager::RequestRewardBasedVideo(LuaFunc func) {
    engine::Debug::Log("加载广告视频！！");
    // Stored before the load starts: a Loaded that comes at once is not lost.
    Store(std::move(func));
    // Nothing resets this, so initialisation that ends late cannot replace the requested ad.
    m_loadRequested = true;
    InitRequest();
    services::IMobileAds* sdk = Sdk();
    Outcome failed;
    failed.kind = services::OutcomeKind::Error;
    if (!sdk) {
        failed.error = "Mobile Ads SDK is not available";
        // Raised directly, past the generation check. The handle is already stored, so number 2
        // reaches the script in the next drain.
        HandleRewardBasedVideoFailedToLoad(nullptr, failed);
        return;
    }
    try {
        sdk->LoadRewarded(adUnitId, m_rewardedAd);
    } catch (const std::exception& e) {
        // A refusal thrown by the call itself, such as a ServiceError, is reported with the same
        // number as a load that fails later.
        failed.error = e.what();
        HandleRewardBasedVideoFailedToLoad(nullptr, failed);
    }
}

void GoogleAdMobManager::ShowAdVideo(LuaFunc func) {
    services::IMobileAds* sdk = Sdk();
    // A missing SDK counts as an ad that is not loaded, so both cases take the failure branch
    // below.
    const bool loaded = sdk && sdk->IsLoaded();
    engine::Debug::Log(std::string("rewardBasedVideo.IsLoaded：") + (loaded ? "True" : "False"));
    // Stored before the check, so that a failure goes to the new handle and not to the one it
    // replaces.
    Store(std::move(func));
    Outcome failed;
    failed.kind = services::OutcomeKind::Error;
    if (!loaded) {
        // Answered instead of leaving the script waiting for an ad that never opens.
        failed.error = "the rewarded ad is not loaded";
        HandleRewardBasedVideoFailedToLoad(nullptr, failed);
        return;
    }
    try {
        sdk->Show();
    } catch (const std::exception& e) {
        failed.error = e.what();
        HandleRewardBasedVideoFailedToLoad(nullptr, failed);
    }
}

int GoogleAdMobManager::GetAdMobCallBackType() const {
    // This is the newest number raised and can run ahead of the script: after 1 and 3 within one
    // frame it gives 3, while the handle has yet to receive 1. It is 0 before the first event.
    return m_shared->queue.Last();
}

// The Handle methods ignore the sender and do not check the generation, so a call counts whichever
// ad it concerns.
void GoogleAdMobManager::HandleRewardBasedVideoLoaded(const void*, const Outcome& args) {
    m_shared->Raise(static_cast<int>(AdMobCallBackType::Loaded), args);
}
void GoogleAdMobManager::HandleRewardBasedVideoFailedToLoad(const void*, const Outcome& args) {
    m_shared->Raise(static_cast<int>(AdMobCallBackType::FailedToLoad), args);
}
void GoogleAdMobManager::HandleRewardBasedVideoOpened(const void*, const Outcome& args) {
    m_shared->Raise(static_cast<int>(AdMobCallBackType::Opening), args);
}
void GoogleAdMobManager::HandleRewardBasedVideoStarted(const void*, const Outcome& args) {
    m_shared->Raise(static_cast<int>(AdMobCallBackType::Started), args);
}
void GoogleAdMobManager::HandleRewardBasedVideoClosed(const void*, const Outcome& args) {
    m_shared->Raise(static_cast<int>(AdMobCallBackType::Closed), args);
}
void GoogleAdMobManager::HandleRewardBasedVideoRewarded(const void*, const Outcome& args) {
    m_shared->Raise(static_cast<int>(AdMobCallBackType::Rewarded), args);
}
void GoogleAdMobManager::HandleRewardBasedVideoLeftApplication(const void*, const Outcome& args) {
    m_shared->Raise(static_cast<int>(AdMobCallBackType::LeavingApplication), args);
}

void GoogleAdMobManager::Update() {
    // The handle is read afresh for each number: if the first number's handler stores another
    // handle, the rest of the batch goes to the new one.
    m_shared->queue.Drain([this](int number) {
        if (!m_luaFunc) return;  // cleared meanwhile
        LuaFunc f = m_luaFunc;   // the handler may store another one
        try {
            f(number);
        } catch (const std::exception& e) {
            // Caught for each number, because Drain has already taken the whole batch out of the
            // queue and an escaping exception would lose the rest.
            engine::Debug::LogException(e);
        }
    });
}

void RegisterAds() {
    engine::ComponentRegistry::Get().Register<GoogleAdMobManager>("GoogleAdMobManager");
    engine::ComponentRegistry::Get().Register<HmsAdsManager>("HmsAdsManager");
    engine::ComponentRegistry::Get().Register<HmsAdsObject>("HmsAdsObject");
}

}  // namespace Tessera
