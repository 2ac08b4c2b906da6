// FCMHelper from scripts against the emulated Firebase SDK: start-up and the dependency check,
// the messages the scripts receive (their JSON, their order, the queue before the callback is
// set), hand-over from the SDK's threads to the main thread, the delivery queue's guarantees,
// topics, dynamic links and their outcomes, analytics events, the editor branch, and a whole
// boot whose push message comes from the control file.
#include <atomic>
#include <fstream>
#include <thread>

#include "Tessera/services/firebase/FCMHelper.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Messages.h"
#include "engine/platform/GameSettings.h"
#include "tests/services/Fixture.h"
#include "tests/support/RunDevice.h"
#include "tools/pack/Pack.h"

namespace {

using namespace services_test;
using nlohmann::json;
using tessera_host::services::InjectedEvent;

// Turns JSON text into one planned answer of an emulated call. A bare outcome keeps its JSON
// quotes, as in R"("cancel")", because json::parse throws on an unquoted word.
Planned Plan(const std::string& doc) {
    return Control::ParseOutcome(json::parse(doc), "/");
}

// Takes a whole control document, with its services, settings and launch values, where Plan takes
// the outcome of a single call.
Control Parse(const std::string& doc) {
    return Control::Parse(json::parse(doc));
}

class Push : public ServicesTest {
protected:
    // The game settings are global rather than part of the player, so the app_store_id that the
    // links test sets would otherwise still be there for the next test.
    void TearDown() override {
        engine::GameSettings::Set(json::object());
        ServicesTest::TearDown();
    }
    // Boots a device with the helper on its root and defines the script-side recorders. It may run
    // again in one test after StopPlayer: each boot wakes a new script host, so msgs and links
    // start empty. The recorders are defined but not registered, so messages stay queued until a
    // test calls SetFCMCallback.
    void Start(Control control = {}, bool android = true) {
        Boot(android, false, std::move(control));
        helper = root->AddComponent<FCMHelper>();
        Eval(
            "msgs = {}\n"
            "function onMsg(m) msgs[#msgs + 1] = m end\n"
            "links = {}\n"
            "function onLink(l) links[#links + 1] = l end");
        // The helper's worker starts on the frame after it is added, so without these frames a
        // test would act before the dependency check had begun.
        Frames(2);
    }
    // Reads a Lua list of strings one entry at a time, since Eval gives back only the first
    // result. Lua counts from 1, hence the loop bounds. If the name is not a list, Eval returns an
    // "error: " text and std::stoi throws.
    std::vector<std::string> List(const std::string& name) {
        std::vector<std::string> out;
        int n = std::stoi(Eval("return #" + name));
        for (int i = 1; i <= n; ++i)
            out.push_back(Eval("return " + name + "[" + std::to_string(i) + "]"));
        return out;
    }
    std::vector<std::string> Msgs() { return List("msgs"); }
    // Runs frames until the list holds at least n entries, or gives up with false. More than n
    // also passes, so a test that cares about extras compares the whole list afterwards.
    bool WaitFor(const std::string& list, std::size_t n) {
        return RunUntil([&] { return List(list).size() >= n; });
    }
    // Hands the emulator an event as if the outside service had raised it. The listeners are
    // called on the emulator's own thread, so the effect is not there on return: wait with WaitFor
    // or RunUntil.
    void Inject(const std::string& service, const std::string& event, const json& data) {
        InjectedEvent e;
        e.atMs = 0;
        e.service = service;
        e.event = event;
        e.data = data;
        emu->InjectEvent(std::move(e));
    }
    // The names of the calls the service received, in journal order, so comparing the whole vector
    // checks order and catches repeats.
    std::vector<std::string> Calls(const std::string& service) {
        std::vector<std::string> out;
        for (auto& e : emu->journal().Of(service)) out.push_back(e.call);
        return out;
    }
    // Reads the token from the emulator's saved state and not through FCMHelper, which gives the
    // tests an independent value to compare with. It is "" when none has been saved.
    std::string Token() {
        json state = emu->LoadState("firebase_messaging");
        return state.value("token", "");
    }
    FCMHelper* helper = nullptr;
};

TEST_F(Push, StartsOnceChecksTheDependenciesAndSubscribesInOrder) {
    Start();
    EXPECT_EQ(Eval("return FCMHelper.Instance ~= nil"), "true");
    ASSERT_NE(engine::GameObject::Find("FirebasePlugin"), nullptr);
    // A repeated Init and a second component must not ask the SDK again. The call lists below are
    // compared whole, so one extra CheckDependencies or SetListeners would fail them.
    helper->Init();
    root->AddComponent<FCMHelper>();  // a second helper finds the worker there
    Frames(1);
    EXPECT_EQ(Calls("firebase_messaging"),
              (std::vector<std::string>{"CheckDependencies", "SetListeners"}));
    EXPECT_EQ(Calls("firebase_links"), (std::vector<std::string>{"SetLinkListener"}));
    auto enabled = emu->journal().Of("firebase_analytics", "SetCollectionEnabled");
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0].args.dump(), "[true]");
    EXPECT_TRUE(Logged(engine::LogType::Log, "FirebaseObject Start"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "FirebaseObject InitializeFirebase"));
    // Quitting unsubscribes in the same order.
    player->Quit();
    EXPECT_EQ(Calls("firebase_messaging").back(), "ClearListeners");
    EXPECT_EQ(Calls("firebase_links").back(), "ClearLinkListener");
}

// Each row boots a device whose first check reports `status`. With 0 no fix is asked for; any
// other status asks for exactly one, and only a fix that ends available starts the worker. The
// error names the status left after the fix: a first status of 3 whose fix ends in 4 logs
// UnavailablePermission, while the refused fix of 5 still logs the name of 5.
TEST_F(Push, TheDependencyFixDecidesWhetherAnythingStarts) {
    struct Case {
        int status;
        const char* fix;  // outcome of FixDependenciesAsync, "" for none asked
        bool started;
        const char* error;  // "" for none
    } cases[] = {
        {0, "", true, ""},
        {2, R"("success")", true, ""},
        {5, R"({"error": "update refused"})", false,
         "Could not resolve all Firebase dependencies: UnavailableUpdaterequired"},
        {3, R"({"success": {"status": 4}})", false,
         "Could not resolve all Firebase dependencies: UnavailablePermission"},
        {2, R"("no-answer")", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.fix);
        Control control = Parse(R"({"services": {"firebase_messaging": {"settings": {
            "dependency_status": )" +
                                std::to_string(c.status) + "}}}}");
        // An empty `fix` means no outcome is planned. The plan has to be in the control before
        // Start, because the check and the fix run during the first frames.
        if (*c.fix)
            control.services["firebase_messaging"].outcomes["FixDependenciesAsync"] = {Plan(c.fix)};
        Start(std::move(control));
        // Until it started or logged why not; a fix that never answers waits out the bound.
        RunUntil(
            [&] {
                // Either sign ends the wait. The test on *c.error keeps rows without an error text
                // from searching the log for an empty string.
                return !emu->journal().Of("firebase_messaging", "SetListeners").empty() ||
                       (*c.error && Logged(engine::LogType::Error, c.error));
            },
            c.started || *c.error ? 2000 : 200);
        // One request whatever its outcome: a fix that failed or never answered is not tried
        // again.
        EXPECT_EQ(emu->journal().Of("firebase_messaging", "FixDependenciesAsync").size(),
                  c.status == 0 ? 0u : 1u);
        EXPECT_EQ(emu->journal().Of("firebase_messaging", "SetListeners").size(),
                  c.started ? 1u : 0u);
        if (*c.error) {
            EXPECT_TRUE(Logged(engine::LogType::Error, c.error));
        }
        // Analytics works only once the SDK is available.
        Eval("FCMHelper.TrackSimpleLogEvent('spin')");
        EXPECT_EQ(emu->journal().Of("firebase_analytics", "LogEvent").size(), c.started ? 1u : 0u);
        // The status may read 0 only once the SDK is usable. In the row without an answer it must
        // still be something else after the wait.
        EXPECT_EQ(FCMHelper::Worker()->dependencyStatus == 0, c.started);
        // The next row needs its own emulation: the counts above would otherwise include the calls
        // of the rows before it.
        StopPlayer();
    }
}

// The comparison is on the exact text, so it fixes the key order (type, title, body, from, data)
// as well as the content. Absent and empty fields are both left out, and data values become
// strings: "n": 5 arrives as "n":"5".
TEST_F(Push, MessagesBecomeJsonWithOnlyTheKeysTheyHave) {
    struct Case {
        const char* data;
        const char* json;
    } cases[] = {
        {R"({"title": "Bonus", "body": "Come back", "from": "123", "data": {"k": "v", "n": 5}})",
         R"({"type":"message","title":"Bonus","body":"Come back","from":"123","data":{"k":"v","n":"5"}})"},
        {R"({})", R"({"type":"message"})"},
        {R"({"title": "", "body": "Only body"})", R"({"type":"message","body":"Only body"})"},
        {R"({"data": {"gift": "42"}})", R"({"type":"message","data":{"gift":"42"}})"},
    };
    Start();
    Eval("FCMHelper.SetFCMCallback(onMsg)");
    // Taking the token out of the way here means every row below sees nothing but its own message.
    ASSERT_TRUE(WaitFor("msgs", 1));  // the registration token first
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // onMsg looks up the global msgs on each call, so replacing the table is enough and the
        // callback need not be set again.
        Eval("msgs = {}");
        Inject("firebase_messaging", "message", json::parse(c.data));
        ASSERT_TRUE(WaitFor("msgs", 1));
        EXPECT_EQ(Msgs(), std::vector<std::string>{c.json});
    }
    EXPECT_TRUE(Logged(engine::LogType::Log, "Received a new message"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "  gift: 42"));
}

TEST_F(Push, WhatArrivesBeforeTheCallbackWaitsAndComesInArrivalOrder) {
    Start();
    Inject("firebase_messaging", "message", {{"title", "first"}});
    // Messages and links come from different threads, so each must be seen in the queue before the
    // next is injected, or their order would be chance. The token and "first" make 2, the link
    // makes 3.
    ASSERT_TRUE(RunUntil([] { return FCMHelper::Worker()->PendingMessages() >= 2; }));
    Inject("firebase_links", "link", {{"url", "https://game.page.link/?invite=7"}});
    ASSERT_TRUE(RunUntil([] { return FCMHelper::Worker()->PendingMessages() >= 3; }));
    EXPECT_TRUE(Msgs().empty());
    // The getter already knows the token although its message is still waiting for a callback.
    EXPECT_EQ(Eval("return FCMHelper.GetToken()"), Token());
    Eval("FCMHelper.SetFCMCallback(onMsg)");
    // One frame delivers everything that was waiting, not one message per frame.
    Frames(1);
    auto m = Msgs();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], R"({"type":"token","token":")" + Token() + "\"}");
    EXPECT_EQ(m[1], R"({"type":"message","title":"first"})");
    EXPECT_EQ(
        m[2],
        R"({"type":"deeplink","state":"0","msg":"OnInviteReceived","deeplink":"https://game.page.link/?invite=7"})");
    EXPECT_TRUE(Logged(engine::LogType::Log, "SetFCMCallback"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "_FCMCallback{\"type\":\"token\""));
    // Cleared, new messages wait again.
    Eval("FCMHelper.ClearFCMCallback(); msgs = {}");
    Inject("firebase_messaging", "message", {{"body", "later"}});
    // Exactly 1 also shows that the earlier delivery emptied the queue. The frames that follow
    // check that a message without a callback is kept and not dropped.
    ASSERT_TRUE(RunUntil([] { return FCMHelper::Worker()->PendingMessages() == 1; }));
    Frames(3);
    EXPECT_TRUE(Msgs().empty());
    Eval("FCMHelper.SetFCMCallback(onMsg)");
    Frames(1);
    EXPECT_EQ(Msgs(), std::vector<std::string>{R"({"type":"message","body":"later"})"});
}

TEST_F(Push, TheReceivedLinkIsPassedOnExactlyAsItArrived) {
    // The escapes make any decoding visible. If %26evil%3D1 were unescaped on the way, the invite
    // value 42&evil=1 would split into a second parameter, evil=1.
    const std::string link = "https://game.page.link/?invite=42%26evil%3D1&x=%2F";
    Start(Parse(R"({"services": {"firebase_links": {"settings": {"launch_link": ")" + link +
                R"("}}}})"));
    Eval("FCMHelper.SetFCMCallback(onMsg)");
    ASSERT_TRUE(WaitFor("msgs", 2));  // the token and the launch link, from two threads
    auto m = Msgs();
    // Searched for instead of indexed, because the token and the launch link can arrive in either
    // order.
    EXPECT_NE(std::find(m.begin(), m.end(),
                        R"({"type":"deeplink","state":"0","msg":"OnInviteReceived","deeplink":")" +
                            link + "\"}"),
              m.end());
    EXPECT_EQ(Eval("return FCMHelper.GetDeepLink()"), link);
    EXPECT_TRUE(Logged(engine::LogType::Log, "Invite Received: Deep Link: " + link));
    // An empty link carries no "deeplink" and keeps the last one.
    Eval("msgs = {}");
    Inject("firebase_links", "link", {{"url", ""}});
    ASSERT_TRUE(WaitFor("msgs", 1));
    EXPECT_EQ(Msgs()[0], R"({"type":"deeplink","state":"0","msg":"OnInviteReceived"})");
    EXPECT_EQ(Eval("return FCMHelper.GetDeepLink()"), link);
}

// The SDK calls its listeners on its own thread; the scripts' callback runs on the main thread.
TEST_F(Push, MessagesFromTheSdksThreadReachTheCallbackOnTheMainThread) {
    Start();
    const std::thread::id main = std::this_thread::get_id();
    // Atomic because the listener below counts on the SDK's thread while the test reads on the
    // main thread.
    std::atomic<int> sdkCalls{0}, sdkOnMain{0};
    // Listen beside the framework, to see where the SDK itself calls.
    S().messaging->SetListeners(
        [&](const Tessera::services::PushMessage&) {
            ++sdkCalls;
            sdkOnMain += std::this_thread::get_id() == main;
        },
        [](const std::string&) {});
    // A plain vector is enough, since the callback runs inside the frames, on the same thread that
    // reads its size in RunUntil.
    std::vector<std::thread::id> callbackThreads;
    FCMHelper::SetFCMCallback(
        [&](const std::string&) { callbackThreads.push_back(std::this_thread::get_id()); });
    Inject("firebase_messaging", "message", {{"title", "t"}});
    ASSERT_TRUE(RunUntil([&] { return sdkCalls.load() >= 1; }));
    EXPECT_EQ(sdkOnMain.load(), 0);
    // The framework's listeners were replaced above: hand the worker messages from a thread.
    FirebaseObject* worker = FCMHelper::Worker();  // the player's slot is read on its thread
    // Sends while the main thread is running frames, so that queueing and delivery overlap.
    // Joining before the frames would only test a queue that is already full.
    std::thread other([worker] {
        for (int i = 0; i < 200; ++i) worker->SendMsgToLua(std::to_string(i));
    });
    // 200 from the thread plus the token that has waited since start-up. The injected message does
    // not count: it went to the listener that replaced the framework's.
    ASSERT_TRUE(RunUntil([&] { return callbackThreads.size() >= 201; }));
    other.join();
    for (auto id : callbackThreads) EXPECT_EQ(id, main);
}

TEST_F(Push, TheDeliveryQueueLosesNothingWhenCallbacksThrowOrMessagesArriveDuringDelivery) {
    Start();
    FirebaseObject* w = FCMHelper::Worker();
    // With no callback set and the token known to be queued, the order of the first delivery is
    // certain: token, a, b, c.
    w->ClearFCMCallback();
    ASSERT_TRUE(RunUntil([&] { return w->PendingMessages() == 1; }));  // the token waits
    std::vector<std::string> got;
    FCMHelper::SetFCMCallback([&](const std::string& m) {
        got.push_back(m);
        if (m == "a") w->SendMsgToLua("during");  // arrives while the queue is delivered
        if (m == "b") throw std::runtime_error("callback failed");
    });
    w->SendMsgToLua("a");
    w->SendMsgToLua("b");
    w->SendMsgToLua("c");
    Frames(1);
    // "b" is recorded before its callback throws, so it counts. "c" behind it shows that the
    // exception ended neither the delivery nor the frame.
    ASSERT_EQ(got.size(), 4u);  // the token, a, b (threw), c
    EXPECT_EQ(got[1], "a");
    EXPECT_EQ(got[3], "c");
    // A frame delivers what was queued when delivery began. A message sent from inside a callback
    // goes to the next one, so a callback that keeps sending cannot hold up a frame.
    EXPECT_EQ(w->PendingMessages(), 1u);  // "during" waits for the next frame
    Frames(1);
    EXPECT_EQ(got.back(), "during");
    EXPECT_EQ(w->PendingMessages(), 0u);
    EXPECT_TRUE(Logged(engine::LogType::Exception, "callback failed"));
    // A script callback that raises is logged the same way and the next message still arrives.
    Eval("n = 0; FCMHelper.SetFCMCallback(function(m) n = n + 1; error('bad handler') end)");
    w->SendMsgToLua("x");
    w->SendMsgToLua("y");
    Frames(1);
    // n is raised before error(), so 2 means both messages reached the failing handler.
    EXPECT_EQ(Eval("return n"), "2");
    // A callback that clears itself leaves the rest waiting.
    Eval(
        "FCMHelper.SetFCMCallback(function(m) msgs[#msgs + 1] = m; FCMHelper.ClearFCMCallback() "
        "end)");
    w->SendMsgToLua("p");
    w->SendMsgToLua("q");
    Frames(2);
    EXPECT_EQ(Msgs(), std::vector<std::string>{"p"});
    // "p" cleared the callback during the delivery, so "q" must go back to waiting: neither
    // delivered to the old callback nor lost.
    EXPECT_EQ(w->PendingMessages(), 1u);
}

TEST_F(Push, TopicsAreAskedForAndDecideWhichMessagesArrive) {
    Start();
    Eval("FCMHelper.SetFCMCallback(onMsg)");
    ASSERT_TRUE(WaitFor("msgs", 1));
    Eval("msgs = {}; FCMHelper.RegisterTopic('news')");
    EXPECT_TRUE(Logged(engine::LogType::Log, "RegisterTopicnews"));
    // A message with a topic arrives only while that topic is subscribed, and the script sees the
    // topic as "from": "news" becomes "/topics/news".
    Inject("firebase_messaging", "message", {{"topic", "news"}, {"body", "n1"}});
    ASSERT_TRUE(WaitFor("msgs", 1));
    EXPECT_EQ(Msgs()[0], R"({"type":"message","body":"n1","from":"/topics/news"})");
    Eval("msgs = {}; FCMHelper.UnregisterTopic('news')");
    EXPECT_TRUE(Logged(engine::LogType::Log, "UnregisterTopicnews"));
    Inject("firebase_messaging", "message", {{"topic", "news"}, {"body", "n2"}});
    // Sent after "n2" as a marker. Once "direct" has arrived, a wrongly delivered "n2" would be in
    // the list too, and a few more frames leave room for a late one.
    Inject("firebase_messaging", "message", {{"body", "direct"}});
    ASSERT_TRUE(WaitFor("msgs", 1));
    Frames(5);
    EXPECT_EQ(Msgs(), std::vector<std::string>{R"({"type":"message","body":"direct"})"});
    // A refused request reaches neither the script nor the frame loop.
    emu->Fail("firebase_messaging", "Subscribe", "SERVICE_NOT_AVAILABLE");
    EXPECT_EQ(Eval("FCMHelper.RegisterTopic('sale'); return 'ok'"), "ok");
    // The empty text lifts the failure, so the next request is refused for its name alone and
    // 'vip' further down is accepted.
    emu->Fail("firebase_messaging", "Subscribe", "");
    EXPECT_EQ(Eval("FCMHelper.RegisterTopic('bad topic!'); return 'ok'"), "ok");
    EXPECT_TRUE(Logged(engine::LogType::Warning, "Invalid topic name: bad topic!"));
    auto subs = emu->journal().Of("firebase_messaging", "Subscribe");
    // news, sale and the bad name: refused requests are journaled as well, which puts the bad
    // topic at index 2.
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[2].args.dump(), R"(["bad topic!"])");
    // The next launch keeps the token and the topics.
    Eval("FCMHelper.RegisterTopic('vip')");
    const std::string token = Eval("return FCMHelper.GetToken()");
    StopPlayer();
    // The second boot uses the same data folder, where the emulator keeps its state. 'vip' is not
    // registered again, so its message can only arrive through the saved subscription.
    Start();
    Eval("FCMHelper.SetFCMCallback(onMsg)");
    ASSERT_TRUE(WaitFor("msgs", 1));
    EXPECT_EQ(Eval("return FCMHelper.GetToken()"), token);
    Eval("msgs = {}");
    Inject("firebase_messaging", "message", {{"topic", "vip"}, {"body", "v"}});
    ASSERT_TRUE(WaitFor("msgs", 1));
    EXPECT_EQ(Msgs()[0], R"({"type":"message","body":"v","from":"/topics/vip"})");
}

TEST_F(Push, TheEditorBranchAsksNothingOfTheSdk) {
    // Passing false boots the editor platform. The helper's methods still log and return, but each
    // text they give is empty, so the three joined by '|' leave "||".
    Start({}, false);
    EXPECT_EQ(Eval("FCMHelper.RegisterTopic('news'); FCMHelper.TrackSimpleLogEvent('e');"
                   "FCMHelper.ResetAnalyticsData(); return FCMHelper.GetToken() .. '|' .. "
                   "FCMHelper.GetDeepLink() .. '|' .. FCMHelper.CreateLongDynamicLink("
                   "'https://game/x', 'https://game.page.link')"),
              "||");
    // Checks the entries of all services, not just Firebase, so a single call to any of them fails
    // the test.
    EXPECT_TRUE(emu->journal().Entries().empty());
    EXPECT_TRUE(Logged(engine::LogType::Log, "RegisterTopicnews"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "Firebase Analytics ResetAnalyticsData:"));
    EXPECT_FALSE(Logged(engine::LogType::Log, "FirebaseObject Start"));
    EXPECT_EQ(FCMHelper::Worker()->dependencyStatus, 7);
}

TEST_F(Push, LinksCarryTheStagedBlocksOnceAndAnswerEveryOutcome) {
    // Set before Start so that the helper finds it; it comes back in the links as isi=1234567890.
    engine::GameSettings::Set({{"firebase", {{"app_store_id", "1234567890"}}}});
    Start();
    const std::string prefix = "https://game.page.link";
    // The default blocks; an escaped "&" in the deep link stays escaped.
    const std::string deep = "https://game.example/i?a=1&b=2";
    // The "&" before b=2 becomes %26. Left bare, it would end the link parameter and turn b=2 into
    // a parameter of the outer link.
    EXPECT_EQ(Eval("return FCMHelper.CreateLongDynamicLink('" + deep + "', '" + prefix + "')"),
              prefix +
                  "/?link=https%3A%2F%2Fgame.example%2Fi%3Fa%3D1%26b%3D2&apn=com.brindle."
                  "tilecrown.tr&ibi=com.ambergate.parlora&isi=1234567890");
    EXPECT_EQ(Eval("return FCMHelper.CreateLongDynamicLink('" + deep + "', '')"), "");
    // Custom blocks, then a second request without new setters.
    Eval(
        "FCMHelper.SetAndroidParameters('https://fallback/a', 42)\n"
        "FCMHelper.SetIOSParameters('https://fallback/i', 'tessera', '2.1')\n"
        "FCMHelper.SetSocialMeatTagParameters('Join', 'Play with me', 'https://img/x.png')\n"
        "FCMHelper.CreateCustomShortDynamicLink('" +
        deep + "', '" + prefix +
        "', onLink)\n"
        "FCMHelper.CreateCustomShortDynamicLink('" +
        deep + "', '" + prefix + "', onLink)");
    // The first request uses up the staged blocks and waits for the SDK. The second finds none and
    // is answered at once, so its "NotInit" is first in the list although it was asked last.
    ASSERT_TRUE(WaitFor("links", 2));
    auto l = List("links");
    EXPECT_EQ(l[0], "NotInit");  // the second, at once
    EXPECT_EQ(l[1].rfind(prefix + "/", 0), 0u) << l[1];
    EXPECT_EQ(l[1].size(), prefix.size() + 1 + 17);
    auto shorts = emu->journal().Of("firebase_links", "GetShortLink");
    // The request answered with "NotInit" never reached the SDK.
    ASSERT_EQ(shorts.size(), 1u);
    EXPECT_EQ(shorts[0].args[0],
              prefix +
                  "/?link=https%3A%2F%2Fgame.example%2Fi%3Fa%3D1%26b%3D2&apn=com.brindle."
                  "tilecrown.tr&afl=https%3A%2F%2Ffallback%2Fa&amv=42&ibi=com.ambergate."
                  "parlora&ifl=https%3A%2F%2Ffallback%2Fi&ius=tessera&imv=2.1&isi=1234567890"
                  "&st=Join&sd=Play%20with%20me&si=https%3A%2F%2Fimg%2Fx.png");
    EXPECT_EQ(shorts[0].args[1], true);
    // Only the start of the logged line is given, as Logged accepts part of a message.
    EXPECT_TRUE(Logged(engine::LogType::Log, "orginal link:" + prefix + "/?link="));

    struct Case {
        const char* plan;
        const char* answer;  // "" for none
    } cases[] = {
        {R"({"success": {"shortLink": "https://game.page.link/abc"}})",
         "https://game.page.link/abc"},
        {R"("cancel")", "Canceled"},
        {R"({"error": "quota"})", "Faulted"},
        {R"("timeout")", "Faulted"},
        {R"("no-answer")", ""},
    };
    // A cancelled request has its own answer, while an error and a timeout both give "Faulted". A
    // request that is never answered leaves the callback uncalled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Eval("links = {}");
        // Queued before the call, since it decides how the next GetShortLink is answered. Each row
        // queues its own.
        emu->QueueOutcome("firebase_links", "GetShortLink", Plan(c.plan));
        Eval("FCMHelper.CreateDefaultShortDynamicLink('" + deep + "', '" + prefix + "', onLink)");
        if (*c.answer) {
            ASSERT_TRUE(WaitFor("links", 1));
            EXPECT_EQ(List("links"), std::vector<std::string>{c.answer});
        } else {
            // That nothing comes can only be checked over a limited wait, here ten frames.
            Frames(10);
            EXPECT_TRUE(List("links").empty());
        }
    }
    // Without a deep link or prefix there is nothing to shorten; without a callback nothing
    // is answered and nothing breaks.
    Eval("links = {}; FCMHelper.CreateDefaultShortDynamicLink('', '" + prefix + "', onLink)");
    // No frames run in between: this answer is given within the call itself.
    EXPECT_EQ(List("links"), std::vector<std::string>{"NotInit"});
    EXPECT_EQ(Eval("FCMHelper.CreateDefaultShortDynamicLink('" + deep + "', '" + prefix +
                   "'); return 'ok'"),
              "ok");
    // A deep link without a scheme raises a script error, unlike the empty prefix above, which
    // gives "". rfind with position 0 tests only whether the text starts with "error: ".
    EXPECT_EQ(Eval("return FCMHelper.CreateLongDynamicLink('no scheme', '" + prefix + "')")
                  .rfind("error: ", 0),
              0u);
}

TEST_F(Push, AnalyticsEventsCarryStringAndNumberParameters) {
    Start();
    Eval(
        "FCMHelper.TrackLogEvent('win', {coins = 500, name = 'x', big = true, rate = 0.25,"
        " nested = {a = 1}})\n"
        "FCMHelper.TrackLogEvent('empty', {})\n"
        "FCMHelper.TrackLogStringEvent('level', {n = 5, ok = true, who = 'me'})\n"
        "FCMHelper.TrackLogStringEvent('nothing', {})\n"
        "FCMHelper.TrackSimpleLogEvent('plain')\n"
        "FCMHelper.ResetAnalyticsData()\n"
        "FCMHelper.SendNotification({to = 'x'})");
    auto events = emu->journal().Of("firebase_analytics", "LogEvent");
    ASSERT_EQ(events.size(), 5u);
    // TrackLogEvent passes on strings and numbers only, numbers as doubles (500 becomes 500.0), so
    // `big` and `nested` are missing. TrackLogStringEvent turns each value into text instead: 5
    // gives "5" and true gives "true".
    EXPECT_EQ(events[0].args.dump(), R"(["win",{"coins":500.0,"name":"x","rate":0.25}])");
    EXPECT_EQ(events[1].args.dump(), R"(["empty",{}])");
    EXPECT_EQ(events[2].args.dump(), R"(["level",{"n":"5","ok":"true","who":"me"}])");
    EXPECT_EQ(events[3].args.dump(), R"(["nothing",{}])");
    EXPECT_EQ(events[4].args.dump(), R"(["plain",{}])");
    EXPECT_EQ(emu->journal().Of("firebase_analytics", "ResetAnalyticsData").size(), 1u);
    // The log shows the parameters as the script gave them, so big is listed here although the
    // event went out without it.
    EXPECT_TRUE(Logged(engine::LogType::Log,
                       R"(Firebase Analytcis:win logEventParamValues: {"big":true,)"));
    // An empty table takes the path of the simple event, which is why 'empty' appears under that
    // log line.
    EXPECT_TRUE(Logged(engine::LogType::Log, "Firebase Analytcis TrackSimpleLogEvent:empty"));
    EXPECT_TRUE(
        Logged(engine::LogType::Log, "Firebase Analytcis:level logEventParamStringValues:"));
    // The SDK drops what it cannot take, with its log line.
    Eval(
        "FCMHelper.TrackSimpleLogEvent('bad-name')\n"
        "FCMHelper.TrackSimpleLogEvent('firebase_x')\n"
        "FCMHelper.TrackSimpleLogEvent('session_start')\n"
        "FCMHelper.TrackLogEvent('ok_event', {['bad key'] = 1, long = string.rep('v', 101)})");
    EXPECT_TRUE(
        Logged(engine::LogType::Warning, "invalid event name, the event is dropped: \"bad-name\""));
    EXPECT_TRUE(
        Logged(engine::LogType::Warning, "\"firebase_x\" (the prefix firebase_ is reserved)"));
    EXPECT_TRUE(Logged(engine::LogType::Warning, "\"session_start\" (the name is reserved)"));
    EXPECT_TRUE(
        Logged(engine::LogType::Warning, "the parameter \"bad key\" of \"ok_event\" is dropped"));
    EXPECT_TRUE(
        Logged(engine::LogType::Warning, "the parameter \"long\" of \"ok_event\" is dropped"));
    // Bad parameters cost only themselves. A dropped event is logged as its name followed by "(the
    // ...", as for the two reserved names above, and ok_event must have no such line.
    EXPECT_EQ(CountLogged("\"ok_event\" (the"), 0);
}

TEST_F(Push, AnalyticsBeforeTheDependencyCheckDoesNothing) {
    // Boot is used instead of Start, whose two frames would already have let the worker start.
    Boot(true, false, {});
    root->AddComponent<FCMHelper>();  // its worker starts on the next frame
    Eval("FCMHelper.TrackSimpleLogEvent('early'); FCMHelper.TrackLogEvent('early2', {a = 1})");
    Frames(1);
    Eval("FCMHelper.TrackSimpleLogEvent('later')");
    auto events = emu->journal().Of("firebase_analytics", "LogEvent");
    // Events from before the check are dropped, not kept for later: only the one sent after the
    // frame is journaled.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].args[0], "later");
}

TEST_F(Push, AnInviteMessageByNameIsLogged) {
    Start();
    // Addresses the object and its method by name, through the main thread's queue, so both names
    // are part of the contract and the call happens only when a frame runs.
    engine::PostMessage(player->mainThreadQueue(), "FirebasePlugin", "OnInvite", "hello");
    Frames(1);
    EXPECT_TRUE(Logged(engine::LogType::Log, "Receive share message from ios:hello"));
    EXPECT_EQ(
        Eval("local n = Tessera.NotiConst; return n.START_UP .. n.DISPATCH_MESSAGE .. "
             "n.UPDATE_MESSAGE .. n.UPDATE_EXTRACT .. n.UPDATE_DOWNLOAD .. n.UPDATE_PROGRESS"),
        "StartUpDispatchMessageUpdateMessageUpdateExtractUpdateDownloadUpdateProgress");
}

// A whole boot: GameEntry adds FCMHelper, then ThinkingAnalyticsManager; Main.lua sets the
// callback and receives the push message the control file injects.
TEST_F(Push, AWholeBootDeliversThePushMessageOfTheControlFile) {
    // The script prints what its callback receives, as the game's output is all this test can see
    // of the Lua side.
    const std::string zip = PackGameWithMain(
        "function Main()\n"
        "  FCMHelper.SetFCMCallback(function(m) print('push ' .. m) end)\n"
        "  FCMHelper.TrackSimpleLogEvent('boot')\n"
        "  Tessera.ThinkingAnalyticsManager.TrackSimpleEvent('boot')\n"
        "end\n");
    testing_support::WriteFile(dir / "control.json", R"({"events": [
        {"at_ms": 200, "service": "firebase_messaging", "event": "message",
         "data": {"title": "Bonus", "body": "Come back", "data": {"coins": "100"}}}]})");
    // RunDevice runs a device of its own from these options, so the fixture's Boot, emu and helper
    // are not used. The results are read from its output and from the journal file.
    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = (dir / "reldata").string();
    o.frames = 40;
    o.fixedDt = false;  // real time: the SDK's thread answers while the frames run
    o.servicesFile = (dir / "control.json").string();
    o.servicesJournal = (dir / "journal.ndjson").string();
    std::string out = testing_support::RunDevice(o);
    EXPECT_NE(
        out.find(
            R"(push {"type":"message","title":"Bonus","body":"Come back","data":{"coins":"100"}})"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(R"(push {"type":"token")"), std::string::npos) << out;
    std::vector<std::string> calls;
    std::ifstream in(dir / "journal.ndjson");
    // The journal holds one JSON object per line. All ThinkingData calls are kept, but of the
    // others only LogEvent and SetListeners, so further start-up calls do not disturb the order
    // being compared.
    for (std::string line; std::getline(in, line);) {
        json l = json::parse(line);
        if (l["service"] == "thinkingdata" || l["call"] == "LogEvent" ||
            l["call"] == "SetListeners")
            calls.push_back(l["service"].get<std::string>() + "." + l["call"].get<std::string>());
    }
    // ThinkingData starts at wake, Firebase on its first frame, the events from Main.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"thinkingdata.SetNetworkType", "thinkingdata.Start",
                                        "firebase_messaging.SetListeners",
                                        "firebase_analytics.LogEvent", "thinkingdata.track"}));
}

}  // namespace
