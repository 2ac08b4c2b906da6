// Rewarded video from scripts against the emulated ad services: GoogleAdMobManager over the
// Mobile Ads SDK (adapters, load and show outcomes, no fill, an ad shows once and expires, the
// handle rules, events from the SDK's thread reaching scripts on the main thread, the manager
// going away) and HmsAdsManager over the HmsAdsRewardVideo plug-in class.
#include <atomic>
#include <mutex>
#include <thread>

#include "Tessera/services/ads/GoogleAdMobManager.h"
#include "Tessera/services/ads/HmsAds.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Messages.h"
#include "tests/services/Fixture.h"

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::GoogleAdMobManager;
using Tessera::HmsAdsManager;

// Takes an outcome as JSON text, so a bare outcome name needs its own quotes, as in
// R"("success")"; empty text would make json::parse throw.
Planned Plan(const std::string& doc) {
    return Control::ParseOutcome(json::parse(doc), "/");
}

// Results are read through the script: `onAd` appends numbers to the global `events`, and the
// tests compare that table as joined text. `Start` has to run before `Events` or a request that
// passes `onAd`, because it creates both globals.
class Ads : public ServicesTest {
protected:
    // Android with the manager on the root object; its start (SDK initialisation, then the
    // first request on the main thread) has run.
    void Start(Control control = {}, bool android = true) {
        // The settings go in with the boot, so they are in place before the manager is added and
        // initialises the SDK.
        Boot(android, false, std::move(control));
        ads = root->AddComponent<GoogleAdMobManager>();
        // `onAd` looks up the global `events` each time it runs. A test can therefore assign a new
        // table to it, and a handle stored earlier writes into the new one.
        Eval(
            "events = {}\n"
            "function onAd(n) events[#events + 1] = n end\n"
            "ads = Tessera.GoogleAdMobManager.Instance");
        if (android) {
            EXPECT_TRUE(
                RunUntil([&] { return Logged(engine::LogType::Log, "初始化广告请求信息！！"); }));
        }
    }
    // The numbers the script handle received, in order ("1,3,5,6").
    std::string Events() { return Eval("return table.concat(events, ',')"); }
    // Frames until the script has `n` numbers (or a bound runs out).
    std::string EventsAfter(std::size_t n) {
        // There is no count to wait for when nothing is expected, so a fixed number of frames
        // gives an unwanted event time to show up.
        if (n == 0) {
            Frames(5);
            return Events();
        }
        // The result of the wait is ignored: if the bound runs out, the caller's comparison fails
        // and shows the numbers that did arrive.
        RunUntil([&] {
            std::string e = Events();
            // Numbers are counted by their commas: "1,3,5,6" has three, so four numbers. An empty
            // string would also count as one, which is why it is ruled out separately.
            return static_cast<std::size_t>(std::count(e.begin(), e.end(), ',')) + 1 >= n &&
                   !e.empty();
        });
        Frames(3);  // and nothing more arrives
        return Events();
    }
    // Queues the answer for a coming SDK call, so it must run before the script makes that call.
    void PlanAds(const std::string& call, const std::string& doc) {
        emu->QueueOutcome("mobile_ads", call, Plan(doc));
    }
    int Calls(const std::string& call) {
        return static_cast<int>(emu->journal().Of("mobile_ads", call).size());
    }
    GoogleAdMobManager* ads = nullptr;
};

TEST_F(Ads, LoadShowAndWatchToTheEndDeliversLoadedOpeningRewardedClosed) {
    Start();
    EXPECT_EQ(Calls("Initialize"), 1);
    Eval("ads:RequestRewardBasedVideo(onAd)");
    ASSERT_EQ(EventsAfter(1), "1");
    EXPECT_TRUE(Logged(engine::LogType::Log, "加载广告视频！！"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "加载成功！！"));
    auto loads = emu->journal().Of("mobile_ads", "LoadRewarded");
    ASSERT_EQ(loads.size(), 1u);
    // The script names no ad unit; the manager passes its own constant as the first argument.
    EXPECT_EQ(loads[0].args[0], GoogleAdMobManager::kTestAdUnitId);
    EXPECT_EQ(std::string(GoogleAdMobManager::kTestAdUnitId).size(), 38u);

    Eval("ads:ShowAdVideo()");  // the stored handle stays
    // The table was not cleared after the load, so the count of four includes the earlier 1:
    // loaded, then opening 3, rewarded 5 and closed 6.
    EXPECT_EQ(EventsAfter(4), "1,3,5,6");
    EXPECT_TRUE(Logged(engine::LogType::Log, "rewardBasedVideo.IsLoaded：True"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "获得奖励：数量+类型：1 coins"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "广告被关闭！！"));
    // The last number stays readable after the handle has been called.
    EXPECT_EQ(Eval("return ads:GetAdMobCallBackType()"), "6");
}

TEST_F(Ads, OutcomesOfLoadAndShowReachTheScriptAsTheSdkRaisesThem) {
    struct Case {
        const char* name;
        const char* load;  // planned outcome of the load
        const char* show;  // planned outcome of the show ("" none)
        const char* settings;
        const char* events;
        const char* logLine;  // "" for none
    };
    // Number 2 stands for a failed load and for a failed show alike, so "showing fails" gives
    // "1,2" while a failed load gives "2" alone. In "no fill from the settings" the load is
    // planned as a success and still fails: the setting wins over the plan.
    const Case cases[] = {
        {"watched with a planned reward", R"("success")",
         R"({"success": {"amount": 25, "type": "gems"}})", "{}", "1,3,5,6",
         "获得奖励：数量+类型：25 gems"},
        {"reward from the settings", R"("success")", R"("success")",
         R"({"reward": {"amount": 2.5, "type": "spins"}})", "1,3,5,6",
         "获得奖励：数量+类型：2.5 spins"},
        {"closed early gives no reward", R"("success")", R"("cancel")", "{}", "1,3,6",
         "广告被关闭！！"},
        {"a video never closed", R"("success")", R"("no-answer")", "{}", "1,3", "准备展示！！"},
        {"showing fails", R"("success")", R"({"error": "Ad failed to show"})", "{}", "1,2",
         "加载失败！！ with message: Ad failed to show"},
        {"no fill", R"({"error": "No fill."})", "", "{}", "2",
         "加载失败！！ with message: No fill."},
        {"no fill from the settings", R"("success")", "", R"({"no_fill": true})", "2",
         "加载失败！！ with message: No fill."},
        {"a plain error is no fill", R"("error")", "", "{}", "2", "with message: No fill."},
        {"a time-out", R"({"timeout": "Request timed out"})", "", "{}", "2",
         "with message: Request timed out"},
        {"a load never answered", R"("no-answer")", "", "{}", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old capture is destroyed before the new one is built; assigning directly would have
        // both alive for a moment. `Start` also depends on the empty log, since the previous
        // case's initialisation line would end its wait at once.
        log.reset();  // each case reads its own lines
        log = std::make_unique<testing_support::LogCapture>();
        Control control;
        control.services["mobile_ads"].settings = json::parse(c.settings);
        Start(std::move(control));
        PlanAds("LoadRewarded", c.load);
        Eval("ads:RequestRewardBasedVideo(onAd)");
        // The load has to be answered before the show, or the show would find no ad. The small
        // bound keeps the never-answered case short, and its result is ignored because that case
        // is expected to run out.
        RunUntil([&] { return !Events().empty(); }, 20);
        // An empty plan means the case ends with the load; it must not reach `PlanAds`, which
        // would try to parse it as JSON.
        if (*c.show) {
            PlanAds("Show", c.show);
            Eval("ads:ShowAdVideo(onAd)");
        }
        const std::string expected = c.events;
        // "1,3,5,6" gives 3 + 1 = 4, while an empty expectation gives 0 and so selects the fixed
        // wait in `EventsAfter`.
        const std::size_t n =
            expected.empty() ? 0 : std::count(expected.begin(), expected.end(), ',') + 1;
        EXPECT_EQ(EventsAfter(n), expected);
        if (*c.logLine) {
            EXPECT_TRUE(Logged(engine::LogType::Log, c.logLine));
        }
        // The next pass boots a new player with its own settings, so this one has to be stopped
        // first.
        StopPlayer();
    }
}

TEST_F(Ads, AnAdThatIsNotLoadedAnswersFailedToLoadWhenShown) {
    Start();
    // Never loaded.
    Eval("ads:ShowAdVideo(onAd)");
    EXPECT_EQ(EventsAfter(1), "2");
    EXPECT_TRUE(Logged(engine::LogType::Log, "rewardBasedVideo.IsLoaded：False"));
    // The manager answers the failure itself; the show never gets as far as the SDK.
    EXPECT_EQ(Calls("Show"), 0);
    // Shown once already.
    Eval("events = {}; ads:RequestRewardBasedVideo(onAd)");
    // Only the wait matters here: the ad must be loaded before the show below.
    EventsAfter(1);
    Eval("ads:ShowAdVideo(onAd)");
    EXPECT_EQ(EventsAfter(4), "1,3,5,6");
    Eval("events = {}; ads:ShowAdVideo(onAd)");
    EXPECT_EQ(EventsAfter(1), "2");
    // The one call is the successful show; the repeat was turned away before the SDK.
    EXPECT_EQ(Calls("Show"), 1);
}

TEST_F(Ads, ALoadedAdExpires) {
    Control control;
    control.services["mobile_ads"].settings = {{"expires_after_ms", 1000}};
    Start(std::move(control));
    Eval("ads:RequestRewardBasedVideo(onAd)");
    EXPECT_EQ(EventsAfter(1), "1");
    // The three extra frames in `EventsAfter` take about 0.1 s, well inside the 1000 ms.
    EXPECT_TRUE(S().mobileAds->IsLoaded());
    // 40 frames at 1/30 s are about 1.33 s.
    Frames(40);  // 1/30 s per frame: past the second
    EXPECT_FALSE(S().mobileAds->IsLoaded());
    Eval("ads:ShowAdVideo(onAd)");
    EXPECT_EQ(EventsAfter(2), "1,2");
    EXPECT_EQ(Calls("Show"), 0);
}

TEST_F(Ads, TheHandleIsStoredBeforeLoadingSoAnAtOnceLoadedIsNotLost) {
    Start();
    emu->SetLatency("mobile_ads", Latency{0, 0, true});  // the SDK answers inside the call
    Eval("ads:RequestRewardBasedVideo(onAd)");
    EXPECT_EQ(Events(), "");  // never inside the call: only from the frame step
    // One frame is enough, because the SDK had already answered when the request returned.
    Frames(1);
    EXPECT_EQ(Events(), "1");
}

TEST_F(Ads, ALoadAskedForBeforeTheSdkHasStartedIsAnswered) {
    // Boots directly, because `Start` would wait until initialisation had finished.
    Boot(true, false, {});
    // Set before the manager is added, so that initialisation is delayed as well as the load.
    emu->SetLatency("mobile_ads", Latency{5, 0, false});
    ads = root->AddComponent<GoogleAdMobManager>();
    Frames(3);  // initialising: its end arrives before the load's answer
    Eval(
        "events = {}\n"
        "Tessera.GoogleAdMobManager.Instance:RequestRewardBasedVideo(function(n) "
        "events[#events + 1] = n end)");
    EXPECT_EQ(EventsAfter(1), "1");
    // The early request waits for the running initialisation and does not begin a second one.
    EXPECT_EQ(Calls("Initialize"), 1);
}

TEST_F(Ads, EventsWithoutAStoredHandleAreDroppedNotQueued) {
    Start();
    Eval("ads:RequestRewardBasedVideo()");
    // With no handle stored the script records nothing, so the wait has to ask the SDK itself.
    ASSERT_TRUE(RunUntil([&] { return S().mobileAds->IsLoaded(); }));
    Frames(3);
    EXPECT_EQ(Calls("LoadRewarded"), 1);
    EXPECT_EQ(Eval("return ads:GetAdMobCallBackType()"), "1");  // still noted for polling
    // The handle given with the show hears the show's events only.
    Eval("ads:ShowAdVideo(onAd)");
    // The 1 from the load is missing: a number that found no handle is not replayed when one is
    // stored later.
    EXPECT_EQ(EventsAfter(3), "3,5,6");
    // A later call without a handle keeps the stored one.
    Eval("events = {}; ads:RequestRewardBasedVideo()");
    EXPECT_EQ(EventsAfter(1), "1");
}

TEST_F(Ads, ANewRequestReplacesTheAdAndItsHandle) {
    Start();
    // The delay keeps the first load unanswered while the second request is made in the same
    // script chunk.
    emu->SetLatency("mobile_ads", Latency{3, 0, false});
    Eval(
        "first = {}\n"
        "ads:RequestRewardBasedVideo(function(n) first[#first + 1] = n end)\n"
        "ads:RequestRewardBasedVideo(onAd)");
    EXPECT_EQ(EventsAfter(1), "1");
    EXPECT_EQ(Eval("return #first"), "0");
    // Both loads reach the SDK; it is the first one's answer that is not passed on.
    EXPECT_EQ(Calls("LoadRewarded"), 2);
}

TEST_F(Ads, AdaptersThatAreNotReadyAreLoggedAndLoadingProceeds) {
    Control control;
    control.services["mobile_ads"].settings = {
        {"adapters", {{"GADMobileAds", true}, {"FacebookAdapter", false}}}};
    Start(std::move(control));
    EXPECT_TRUE(Logged(engine::LogType::Error, "Adapter: FacebookAdapter not ready."));
    EXPECT_FALSE(Logged(engine::LogType::Error, "Adapter: GADMobileAds"));
    Eval("ads:RequestRewardBasedVideo(onAd)");
    EXPECT_EQ(EventsAfter(1), "1");
}

TEST_F(Ads, ScriptsMayRaiseTheStartedAndLeftApplicationEventsThemselves) {
    Start();
    Eval(
        "ads:ShowAdVideo(onAd)\n"
        "ads:HandleRewardBasedVideoStarted(nil, nil)\n"
        "ads:HandleRewardBasedVideoLeftApplication(ads, {})");
    // The 2 comes from showing with nothing loaded, a call that also stores the handle used by the
    // two raised events. Their arguments make no difference: nils and real values are both
    // accepted.
    EXPECT_EQ(EventsAfter(3), "2,4,7");
    EXPECT_TRUE(Logged(engine::LogType::Log, "开始播放！！"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "离开应用··"));
    EXPECT_EQ(Eval("return ads:GetAdMobCallBackType()"), "7");
}

TEST_F(Ads, EventsComeOnTheSdksThreadAndReachTheHandleOnTheMainThread) {
    Start();
    const std::thread::id main = std::this_thread::get_id();
    // Guards `sdkThreads`, which the SDK's thread writes while the main thread polls it.
    std::mutex mutex;
    std::vector<std::thread::id> sdkThreads;
    // Has no lock because the handle is expected on the main thread only, which the loop at the
    // end checks for each entry.
    std::vector<std::pair<int, std::thread::id>> delivered;
    // The SDK's own side: its handler runs off the main thread.
    S().mobileAds->LoadRewarded("probe",
                                [&](const std::string&, const Tessera::services::Outcome&) {
                                    std::lock_guard lock(mutex);
                                    sdkThreads.push_back(std::this_thread::get_id());
                                });
    ASSERT_TRUE(RunUntil([&] {
        std::lock_guard lock(mutex);
        return !sdkThreads.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(sdkThreads[0], main);
    }
    // The manager's handle: always on the main thread, inside the frame step.
    ads->RequestRewardBasedVideo(
        [&](int n) { delivered.emplace_back(n, std::this_thread::get_id()); });
    ASSERT_TRUE(RunUntil([&] { return delivered.size() == 1; }));
    // A null handle keeps the stored one, so the three show events join the load's 1 to make four
    // entries.
    ads->ShowAdVideo(nullptr);
    ASSERT_TRUE(RunUntil([&] { return delivered.size() == 4; }));
    for (auto& [n, id] : delivered) EXPECT_EQ(id, main) << n;
}

TEST_F(Ads, EventsAfterTheManagerIsDestroyedReachNoScript) {
    Start();
    Eval("ads:RequestRewardBasedVideo(onAd)");
    EventsAfter(1);
    // The delay leaves the show's events still to come when the manager is destroyed, with no
    // frame run in between.
    emu->SetLatency("mobile_ads", Latency{2, 0, false});
    Eval("ads:ShowAdVideo(onAd)");
    engine::Object::DestroyImmediate(ads);
    // The component is gone, so the fixture's raw pointer must not be left pointing at it.
    ads = nullptr;
    Frames(12);
    EXPECT_EQ(Events(), "1");
    EXPECT_EQ(Eval("return Tessera.GoogleAdMobManager.Instance == nil"), "true");
}

TEST_F(Ads, WithoutTheAdSdkALoadAnswersFailedToLoad) {
    Start({}, false);
    Eval("ads:RequestRewardBasedVideo(onAd)");
    EXPECT_EQ(EventsAfter(1), "2");
    EXPECT_TRUE(Logged(engine::LogType::Log, "Mobile Ads SDK is not available"));
}

TEST_F(Ads, AScriptErrorInTheHandleIsLoggedAndTheNextNumbersStillArrive) {
    Start();
    // Replaces the `onAd` from `Start`. It records the number before raising the error, so the 3
    // still appears in the list.
    Eval(
        "function onAd(n) events[#events + 1] = n; if n == 3 then error('boom') end end\n"
        "ads:RequestRewardBasedVideo(onAd)");
    EventsAfter(1);
    Eval("ads:ShowAdVideo()");
    EXPECT_EQ(EventsAfter(4), "1,3,5,6");
    EXPECT_TRUE(Logged(engine::LogType::Error, "boom"));
}

// ---- Huawei ------------------------------------------------------------------------------------

class HuaweiAds : public ServicesTest {
protected:
    // Takes no settings; a test that needs some boots the player and adds the manager itself.
    void Start(bool android = true) {
        Boot(android, false, {});
        hms = root->AddComponent<HmsAdsManager>();
    }
    Tessera::HmsAdsManager::LuaFunc Record() {
        // The handle holds the fixture's `this` and appends to `ids`, so clearing `ids` between
        // steps does not detach it.
        return [this](int id) { ids.push_back(id); };
    }
    std::vector<int> IdsAfter(std::size_t n) {
        // Returns what has arrived even when the bound runs out, so `IdsAfter(1).empty()` checks
        // that nothing came during the whole wait.
        RunUntil([&] { return ids.size() >= n; }, 200);
        Frames(3);
        return ids;
    }
    HmsAdsManager* hms = nullptr;
    std::vector<int> ids;
};

TEST_F(HuaweiAds, LoadsAndShowsThroughThePluginAndPassesTheResultIdsOn) {
    Start();
    ASSERT_NE(engine::GameObject::Find(Tessera::HmsAds::GameObejctName), nullptr);
    hms->SetAdsID("testx9dtjwj8hp");
    // This trace is written at Error level, so an Error entry here does not mean the call failed.
    EXPECT_TRUE(Logged(engine::LogType::Error, "SetAds"));
    auto init = emu->journal().Of("HmsAdsRewardVideo", "InitAdsID");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args[0], "testx9dtjwj8hp");
    hms->LoadRewardedVideo(Record());
    EXPECT_EQ(IdsAfter(1), (std::vector<int>{0}));
    EXPECT_TRUE(Logged(engine::LogType::Error, "ReceiveInitMsg:{\"resultID\":0}"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "ShowInitMsg:0"));
    hms->ShowRewardedVideo(nullptr);
    EXPECT_TRUE(Logged(engine::LogType::Log, "HmsRewardAd.IsLoaded：True"));
    // 0 is the load's answer and 1, 2, 3 come from the show, through the handle given with the
    // load.
    EXPECT_EQ(IdsAfter(4), (std::vector<int>{0, 1, 2, 3}));
    // Shown once: not loaded any more, and nothing is shown.
    ids.clear();
    hms->ShowRewardedVideo(nullptr);
    EXPECT_TRUE(Logged(engine::LogType::Log, "HmsRewardAd.IsLoaded：False"));
    EXPECT_TRUE(IdsAfter(1).empty());
    EXPECT_EQ(emu->journal().Of("HmsAdsRewardVideo", "RewardAdShow").size(), 1u);
}

TEST_F(HuaweiAds, AMessageWithoutResultIdDeliversZeroAndABrokenOneNothing) {
    Start();
    hms->LoadRewardedVideo(Record());
    IdsAfter(1);
    ids.clear();
    auto queue = player->mainThreadQueue();
    // Messages are addressed by object and method name, so posting them directly feeds the manager
    // text that the plug-in class did not produce.
    engine::PostMessage(queue, "HmsAdsReward", "OnRewardShowMsg", "{\"other\":1}");
    engine::PostMessage(queue, "HmsAdsReward", "OnRewardShowMsg", "not json");
    engine::PostMessage(queue, "HmsAdsReward", "OnRewardShowMsg", "{\"resultID\":7}");
    // The first message lacks the field and gives 0, the unparsable one is logged and skipped, and
    // the last still delivers its 7.
    EXPECT_EQ(IdsAfter(2), (std::vector<int>{0, 7}));
    EXPECT_TRUE(Logged(engine::LogType::Error, "ShowRewardMsg: not a JSON object"));
}

TEST_F(HuaweiAds, NoFillAndAnExpiredAdShowNothing) {
    Control control;
    control.services["HmsAdsRewardVideo"].settings = {{"no_fill", true},
                                                      {"expires_after_ms", 1000}};
    Boot(true, false, std::move(control));
    hms = root->AddComponent<HmsAdsManager>();
    hms->LoadRewardedVideo(Record());
    EXPECT_EQ(IdsAfter(1), (std::vector<int>{-1}));
    // Changes only `no_fill`; the expiry set at boot stays in force, and the last part of the test
    // relies on it.
    emu->Apply(Control::Parse(
        json::parse(R"({"services": {"HmsAdsRewardVideo": {"settings": {"no_fill": false}}}})")));
    ids.clear();
    // The handle from the failed load is still stored and hears this answer too.
    hms->LoadRewardedVideo(nullptr);
    EXPECT_EQ(IdsAfter(1), (std::vector<int>{0}));
    Frames(40);  // past the second
    ids.clear();
    hms->ShowRewardedVideo(nullptr);
    EXPECT_TRUE(Logged(engine::LogType::Log, "HmsRewardAd.IsLoaded：False"));
    EXPECT_TRUE(IdsAfter(1).empty());
    // The expired ad is refused before the plug-in's show is called.
    EXPECT_TRUE(emu->journal().Of("HmsAdsRewardVideo", "RewardAdShow").empty());
}

TEST_F(HuaweiAds, InTheEditorNothingReachesThePlugin) {
    Start(false);
    EXPECT_EQ(engine::GameObject::Find(Tessera::HmsAds::GameObejctName), nullptr);
    hms->LoadRewardedVideo(Record());
    hms->ShowRewardedVideo(Record());
    EXPECT_TRUE(IdsAfter(1).empty());
    // The manager still registers itself as the instance, so callers find it here even though its
    // calls do nothing.
    EXPECT_EQ(HmsAdsManager::Instance(), hms);
}

}  // namespace
