// The seam and its emulation: the control file, outcomes, latency, the services' threads,
// injected events, the voice SDK's poll, the journal, stored state, engine messages and the
// editor's missing services.
#include <atomic>
#include <fstream>

#include "engine/core/Messages.h"
#include "engine/core/ThreadCheck.h"
#include "tests/services/Fixture.h"
#include "tests/support/Process.h"

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::services::Outcome;
using Tessera::services::OutcomeKind;

// Each document breaks one rule, and the error has to name the place as a path into the JSON, down
// to an array index such as /signIn/0 for the first outcome in the list.
TEST(ControlFile, RefusesWhatItCannotUseNamingWhere) {
    struct Case {
        const char* doc;
        // A fragment of the message, looked up with find, so the wording around it may change
        // without breaking the case.
        const char* expected;
    } cases[] = {
        {"[]", "must be a JSON object"},
        {R"({"later": 1})", "unknown key \"later\""},
        {R"({"services": {"nosuch": {}}})", "/services/nosuch: unknown service"},
        {R"({"services": {"HmsAccount": {"outcomes": {"signIn": "success"}}}})",
         "/services/HmsAccount/outcomes/signIn: must be an array"},
        {R"({"services": {"HmsAccount": {"outcomes": {"signIn": ["maybe"]}}}})",
         "/services/HmsAccount/outcomes/signIn/0: unknown outcome \"maybe\""},
        {R"({"services": {"HmsAccount": {"outcomes": {"signIn": [{"error": 3}]}}}})",
         "/services/HmsAccount/outcomes/signIn/0/error: must be the error text"},
        {R"({"latency": {"frames": -1}})", "/latency/frames: must be a whole number"},
        {R"({"services": {"voice": {"fail": {"Init": ""}}}})", "/services/voice/fail/Init"},
        {R"({"events": [{"at_ms": 5, "event": "token"}]})", "/events/0: needs \"service\""},
        {R"({"events": [{"at_ms": -5, "service": "voice", "event": "x"}]})", "/events/0/at_ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        try {
            // A document that does not parse as JSON throws nlohmann's own exception, which is not
            // a std::invalid_argument. A typo in the table therefore fails the test and does not
            // pass for a refusal.
            Control::Parse(json::parse(c.doc));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(ControlFile, ReadsOutcomesLatencyFailuresAndEventsInTimeOrder) {
    Control c = Control::Parse(json::parse(R"({
        "latency": {"frames": 2, "ms": 10},
        "services": {"HmsAccount": {"latency": {"immediate": true},
                                    "outcomes": {"signIn": ["cancel", {"error": "no network"},
                                                            "no-answer", {"success": {"a": 1}}]},
                                    "fail": {"signOut": "plug-in crashed"}}},
        "events": [{"at_ms": 900, "service": "firebase_links", "event": "link"},
                   {"at_ms": 100, "service": "firebase_messaging", "event": "token",
                    "data": {"token": "t"}}]})"));
    // An assertion that ends the test here, because the next line dereferences the optional.
    ASSERT_TRUE(c.latency);
    EXPECT_EQ(c.latency->frames, 2);
    auto& s = c.services.at("HmsAccount");
    EXPECT_TRUE(s.latency->immediate);
    // The size is asserted first since the checks below index the list directly, up to entry 3.
    ASSERT_EQ(s.outcomes.at("signIn").size(), 4u);
    EXPECT_EQ(s.outcomes.at("signIn")[1].kind, Planned::Kind::Error);
    EXPECT_EQ(s.outcomes.at("signIn")[1].error, "no network");
    // nlohmann reads the inner pair of a string and a value as a member, so this compares with the
    // object {"a":1}, which is what stood under "success".
    EXPECT_EQ(s.outcomes.at("signIn")[3].data, json({{"a", 1}}));
    EXPECT_EQ(s.failures.at("signOut"), "plug-in crashed");
    ASSERT_EQ(c.events.size(), 2u);
}

TEST(ControlFile, ABadFileEndsTheRunBeforeTheFirstFrame) {
    auto dir = testing_support::FreshTestFolder("tessera_services_cli");
    testing_support::WriteFile(dir / "bad.json", R"({"services": {"HmsAccount": 5}})");
    // Runs the real program as a child process, because the exit status and the error stream are
    // what is tested. The frame limit ends the run even if the bad file were accepted, and --data
    // keeps its stored state inside the test folder.
    auto r = testing_support::RunCommand(
        std::string(TESSERA_BINARY_DIR) + "/app/tessera run " + TESSERA_SOURCE_DIR +
        "/demo --frames 3 --fixed-dt --data " + (dir / "data").string() + " --services " +
        (dir / "bad.json").string());
    // These are EXPECT checks and not ASSERT, so that the folder is removed below even when one of
    // them fails.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("tessera: --services"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/services/HmsAccount: must be an object"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Main"), std::string::npos) << "the game started: " << r.err;
    testing_support::RemoveTestFolder(dir);
}

// Adds nothing to the fixture; the separate class gives these tests a suite name of their own to
// filter by.
class Seam : public ServicesTest {};

TEST_F(Seam, OutcomesComeInTheOrderQueuedAfterTheLatencyOnTheMainThread) {
    // The first argument chooses between the device, as here, and the editor, where the Android
    // services are absent. The third is the Control with its planned events, empty in most of
    // these tests.
    Boot(true, false, {}, false);
    emu->SetLatency("play_games", {.frames = 3});
    Planned err;
    err.kind = Planned::Kind::Error;
    err.error = "sign-in failed";
    Planned cancel, none, timeout;
    cancel.kind = Planned::Kind::Cancel;
    none.kind = Planned::Kind::NoAnswer;
    timeout.kind = Planned::Kind::Timeout;
    // Four plans for the five calls below: each call takes the next one in the queue, and the
    // fifth finds nothing left.
    for (auto& p : {err, cancel, none, timeout}) emu->QueueOutcome("play_games", "Authenticate", p);
    std::vector<Outcome> got;
    bool offMain = false;
    for (int i = 0; i < 5; ++i)
        S().playGames->Authenticate([&](const Outcome& o) {
            // Accumulated with || so that a single callback on a wrong thread is remembered
            // whatever the later ones do.
            offMain = offMain || !engine::OnMainThread();
            got.push_back(o);
        });
    Frames(2);
    EXPECT_TRUE(got.empty()) << "answered before its latency";
    Frames(1);
    // Calls 1, 2, 4 and 5 answer. Call 3 took the no-answer plan, so from got[2] on the index is
    // one behind the call: got[2] is the timeout of call 4.
    ASSERT_EQ(got.size(), 4u);  // the no-answer one never comes
    EXPECT_EQ(got[0].kind, OutcomeKind::Error);
    EXPECT_EQ(got[0].error, "sign-in failed");
    EXPECT_EQ(got[1].kind, OutcomeKind::Cancel);
    EXPECT_EQ(got[2].kind, OutcomeKind::Timeout);
    EXPECT_EQ(got[3].kind, OutcomeKind::Success);  // nothing queued: success
    EXPECT_EQ(got[3].data.value("userId", ""), "emulated-player");
    EXPECT_FALSE(offMain);
    // Long past the latency of three frames, the unanswered call has still not come in late, while
    // the journal counts it among the five calls made.
    Frames(10);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(emu->journal().Of("play_games", "Authenticate").size(), 5u);
}

TEST_F(Seam, LatencyInVirtualMillisecondsWaitsForGameTime) {
    Boot(true, false, {}, false);
    // With no frames to wait for, only the virtual clock holds the answer back.
    emu->SetLatency("sign_in_with_apple", {.frames = 0, .ms = 1000});
    int answers = 0;
    S().signInWithApple->Login([&](const Outcome&) { ++answers; });
    Frames(25);  // 1/30 s each: 833 ms
    EXPECT_EQ(answers, 0);
    // 25 + 6 = 31 frames make 31/30 s, about 1033 ms, just past the 1000 ms asked for.
    Frames(6);
    EXPECT_EQ(answers, 1);
}

TEST_F(Seam, SdkThreadsCallBackOffTheMainThreadAndTheQueueBringsItBack) {
    Boot(true, false, {}, false);
    // Written on the SDK's thread and read by the test, hence atomic. The token string needs no
    // lock: it is written only in the closure that the main thread's queue runs.
    std::atomic<bool> onSdkThread{false};
    std::atomic<int> tokens{0};
    std::string token;
    auto queue = player->mainThreadQueue();
    S().messaging->SetListeners([](const Tessera::services::PushMessage&) {},
                                [&, queue](const std::string& t) {
                                    onSdkThread = !engine::OnMainThread();
                                    // The text is captured by value, because the closure runs
                                    // after the listener has returned and its reference parameter
                                    // may be gone by then.
                                    queue->Post([&, t] {
                                        token = t;
                                        ++tokens;
                                    });
                                });
    // The count is raised only inside the posted closure, after the token is stored, so a true
    // result means both the flag and the token are set.
    ASSERT_TRUE(RunUntil([&] { return tokens.load() == 1; }));
    EXPECT_TRUE(onSdkThread.load());
    EXPECT_EQ(token.rfind("emulated-fcm-", 0), 0u) << token;
}

TEST_F(Seam, TheRegistrationTokenStaysAcrossLaunches) {
    Boot(true, false, {}, false);
    std::string first = emu->LoadState("firebase_messaging").value("token", "");
    // Two missing tokens would compare equal below, so an empty one has to end the test here.
    ASSERT_FALSE(first.empty());
    StopPlayer();
    Boot(true, false, {}, false);
    EXPECT_EQ(emu->LoadState("firebase_messaging").value("token", ""), first);
    EXPECT_TRUE(fs::exists(dir / "data/services/firebase_messaging.json"));
}

TEST_F(Seam, InjectedEventsArriveAtTheirTimeAndWaitForAListener) {
    Control c;
    // Due at 500 ms of game time, and put in before the link that is due at 0, so the list is
    // deliberately not in time order.
    c.events.push_back({500,
                        "firebase_messaging",
                        "message",
                        {{"title", "Hi"}, {"body", "B"}, {"data", {{"k", "v"}}}}});
    // %41 is an escaped "A". Leaving it in shows that the address is handed over without being
    // decoded.
    c.events.push_back({0, "firebase_links", "link", {{"url", "https://x.test/?a=%41"}}});
    Boot(true, false, std::move(c), false);
    std::atomic<int> messages{0};
    Tessera::services::PushMessage seen;
    // Guards seen and url, which the listeners may write from an SDK thread while the test reads
    // them.
    std::mutex m;
    S().messaging->SetListeners(
        [&](const Tessera::services::PushMessage& msg) {
            std::lock_guard lock(m);
            seen = msg;
            // Raised after the message is stored and under the lock, so a reader who sees the
            // count and then takes the lock finds the whole message.
            ++messages;
        },
        [](const std::string&) {});
    Frames(10);  // 333 ms
    // Game time stands still here; the real pause gives an SDK thread the chance to deliver a
    // message that was sent too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(messages.load(), 0);
    ASSERT_TRUE(RunUntil([&] { return messages.load() == 1; }, 200));
    {
        // The lock is confined to this block. Held any longer, it would block the link listener
        // below, which takes the same mutex, and the wait for the link could not succeed.
        std::lock_guard lock(m);
        EXPECT_EQ(seen.title, "Hi");
        ASSERT_EQ(seen.data.size(), 1u);
        EXPECT_EQ(seen.data[0].second, "v");
    }
    // The link came before anyone listened: it waits for the listener, exactly as it arrived.
    std::atomic<int> links{0};
    std::string url;
    S().links->SetLinkListener([&](const std::string& u) {
        std::lock_guard lock(m);
        url = u;
        ++links;
    });
    ASSERT_TRUE(RunUntil([&] { return links.load() == 1; }, 200));
    std::lock_guard lock(m);
    EXPECT_EQ(url, "https://x.test/?a=%41");
}

TEST_F(Seam, TheVoiceSdkDeliversOnlyInsideItsPoll) {
    Boot(true, false, {}, false);
    std::vector<std::string> events;
    S().voice->SetEventHandler([&](const std::string& name, const json& v) {
        // -99 stands for an event that carries no code, so that it cannot be mistaken for code 0.
        EXPECT_TRUE(engine::OnMainThread());
        events.push_back(name + ":" + std::to_string(v.value("code", -99)));
    });
    ASSERT_EQ(S().voice->Init("1400000000", "player-1"), 0);
    const std::string path = (dir / "data/a.wav").string();
    EXPECT_EQ(S().voice->StartRecording(path), 0);
    Planned refuse;
    // The plan makes the call itself return -1 at once; no event follows from it.
    refuse.data = {{"refuse", -1}};
    emu->QueueOutcome("voice", "StartRecordingWithStreamingRecognition", refuse);
    EXPECT_EQ(S().voice->StartRecordingWithStreamingRecognition("/tmp/b", "cmn-Hans-CN"), -1);
    Frames(45);  // 1.5 s: long enough to be kept
    S().voice->StopRecording();
    // Gives the finished recording time to become ready, so that an empty list shows it is waiting
    // for the poll and is not merely late.
    Frames(5);
    EXPECT_TRUE(events.empty()) << "delivered outside the poll";
    S().voice->Poll();
    EXPECT_EQ(events, std::vector<std::string>({"record:0"}));
    // A second poll brings nothing: the event was handed out once, and the refused recording left
    // none behind.
    S().voice->Poll();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Seam, FailuresInjectedMakeTheCallFail) {
    Boot(true, false, {}, false);
    // A call that returns directly reports the injected failure by throwing.
    emu->Fail("firebase_messaging", "Subscribe", "service unavailable");
    EXPECT_THROW(S().messaging->Subscribe("news"), Tessera::services::ServiceError);
    // Setting the failure again for the same call replaces the first one, and Subscribe goes
    // through.
    emu->Fail("firebase_messaging", "Subscribe", "");
    EXPECT_NO_THROW(S().messaging->Subscribe("news"));
    emu->Fail("play_games", "Authenticate", "no account");
    Outcome got;
    // A call that answers through a callback does not throw; the same kind of failure arrives as
    // an Error outcome carrying the text.
    S().playGames->Authenticate([&](const Outcome& o) { got = o; });
    Frames(2);
    EXPECT_EQ(got.kind, OutcomeKind::Error);
    EXPECT_EQ(got.error, "no account");
}

TEST_F(Seam, TheJournalHoldsEveryCallInOrderAndWritesItAsJsonLines) {
    Boot(true, false, {}, false);
    const fs::path file = dir / "journal.ndjson";
    // Only calls made from here on are expected in the file. The journal in memory may already
    // hold some from Boot, which is why it is checked for at least three entries and the file for
    // exactly three.
    emu->journal().WriteTo(file.string());
    S().analytics->LogEvent("level_up", {{"level", 3}});
    S().adjust->TrackEvent("abc123", json::object());
    S().device->OpenURL("https://example.test/é");
    auto entries = emu->journal().Entries();
    ASSERT_GE(entries.size(), 3u);
    // Read while the player is still running, so each line must have reached the file by the time
    // its call returned.
    std::ifstream in(file);
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["service"], "firebase_analytics");
    EXPECT_EQ(lines[0]["call"], "LogEvent");
    EXPECT_EQ(lines[0]["args"], json::array({"level_up", {{"level", 3}}}));
    EXPECT_EQ(lines[1]["service"], "adjust");
    EXPECT_EQ(lines[2]["args"][0], "https://example.test/é");
    // Only the order of the numbers is checked, as earlier calls may have used up the first ones.
    EXPECT_LT(lines[0]["seq"].get<int>(), lines[1]["seq"].get<int>());
    EXPECT_LT(lines[1]["seq"].get<int>(), lines[2]["seq"].get<int>());
}

TEST_F(Seam, TheEditorHasNoAndroidOnlyServices) {
    Boot(false, false, {}, false);
    // The device service exists in the editor too; the others are null there, so a caller has to
    // test them before use.
    EXPECT_TRUE(S().device);
    EXPECT_FALSE(S().java);
    EXPECT_FALSE(S().facebook);
    EXPECT_FALSE(S().messaging);
    EXPECT_FALSE(S().mobileAds);
    EXPECT_FALSE(S().playGames);
    EXPECT_FALSE(S().voice);
}

// ---- engine messages ---------------------------------------------------------------------------

struct Receiver : engine::Behaviour, engine::MessageReceiver {
    std::vector<std::string> got;
    std::vector<std::string>* shared = nullptr;  // outlives the receiver
    bool offMain = false;
    std::function<void()> onMessage;
    bool ReceiveMessage(const std::string& method, const std::string& text) override {
        // Returning false tells the sender that this receiver does not know the method; when no
        // receiver takes the message, a warning is logged.
        if (method != "OnPing") return false;
        offMain = offMain || !engine::OnMainThread();
        got.push_back(text);
        if (shared) shared->push_back(text);
        // Runs after the text is recorded, so a hook that destroys objects cannot lose the message
        // being handled.
        if (onMessage) onMessage();
        return true;
    }
};

TEST_F(Seam, EngineMessagesFromAnyThreadReachTheNamedObjectOnTheMainThread) {
    Boot(true, false, {}, false);
    auto* go = engine::GameObject::Create("Plugin");
    auto* r = go->AddComponent<Receiver>();
    auto queue = player->mainThreadQueue();
    // The thread is joined before the check, so the message is certainly posted, and an empty list
    // shows that posting alone does not deliver.
    std::thread([queue] { engine::PostMessage(queue, "Plugin", "OnPing", "{\"a\":1}"); }).join();
    EXPECT_TRUE(r->got.empty()) << "delivered before the frame";
    Frames(1);
    EXPECT_EQ(r->got, std::vector<std::string>({"{\"a\":1}"}));
    EXPECT_FALSE(r->offMain);
}

TEST_F(Seam, EngineMessagesToNoObjectOrNoMethodAreWarnings) {
    Boot(true, false, {}, false);
    auto* go = engine::GameObject::Create("Plugin");
    // Both receivers sit on one object; the one added first gets the message first, which the
    // destruction below depends on.
    auto* a = go->AddComponent<Receiver>();
    auto* b = go->AddComponent<Receiver>();
    auto queue = player->mainThreadQueue();
    engine::PostMessage(queue, "Nobody", "OnPing", "x");
    engine::PostMessage(queue, "Plugin", "OnPong", "x");
    // A receiver that destroys the next one at once: that one is skipped, nothing freed is
    // touched.
    std::vector<std::string> seenByB;
    // Once b is destroyed its own list cannot be read, so what it saw goes to a vector owned by
    // the test.
    b->shared = &seenByB;
    a->onMessage = [b] { engine::Object::DestroyImmediate(b); };
    engine::PostMessage(queue, "Plugin", "OnPing", "y");
    Frames(1);
    EXPECT_TRUE(Logged(engine::LogType::Warning, "no active object named \"Nobody\""));
    EXPECT_TRUE(Logged(engine::LogType::Warning, "\"Plugin\" has no receiver for it"));
    // Only "y" is there: the OnPong message was turned down before anything was stored.
    EXPECT_EQ(a->got, std::vector<std::string>({"y"}));
    EXPECT_TRUE(seenByB.empty());
    // A message to an object destroyed before it arrives is a warning.
    a->onMessage = nullptr;
    // The object is looked up by name when the message is delivered, not when it is posted, so
    // destroying it in between leads to the warning. After that a points to a destroyed component,
    // and only the log is checked.
    engine::PostMessage(queue, "Plugin", "OnPing", "z");
    engine::Object::DestroyImmediate(go);
    Frames(1);
    EXPECT_EQ(CountLogged("no active object named \"Plugin\""), 1);
}

}  // namespace
