// The Java bridge and its plug-in classes, the native bridge from scripts (AndroidUtils,
// iOSUtils, on Android and in the editor) and AndroidCB's answer routing through the Huawei
// plug-ins' engine messages.
#include <climits>

#include "Tessera/services/bridge/NativeBridge.h"
#include "engine/core/Messages.h"
#include "engine/core/ThreadCheck.h"
#include "engine/platform/Clipboard.h"
#include "tests/services/Fixture.h"

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::services::JavaException;
namespace plugin = Tessera::services::plugin;

// Leaves booting to each test, because they differ in platform, planned control and the other Boot
// options.
class Bridge : public ServicesTest {};

TEST_F(Bridge, UnknownClassesMethodsAndFieldsAreErrorsTheCallerSees) {
    Boot(true, false, {}, false);
    auto& java = *S().java;
    // Turns a call into the text of the JavaException it throws, or "no error" if it returns. Any
    // other exception type is not caught here and fails the test.
    auto what = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const JavaException& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(what([&] { java.CallStatic("com.nosuch.Thing", "x", {}); }),
              "java.lang.ClassNotFoundException: com.nosuch.Thing");
    EXPECT_NE(what([&] {
                  java.CallStatic(plugin::kAndroidUtils, "noSuch", {});
              }).find("NoSuchMethodError: no static method noSuch"),
              std::string::npos);
    // The method exists but is given two ints, so this checks the argument types against the
    // signature (ss), not just the name.
    EXPECT_NE(what([&] {
                  java.CallStatic(plugin::kAndroidUtils, "shareText", {1, 2});
              }).find("NoSuchMethodError: AndroidUtils.shareText takes (ss)"),
              std::string::npos);
    EXPECT_NE(
        what([&] { java.GetStatic(plugin::kEnginePlayer, "nothing"); }).find("NoSuchFieldError"),
        std::string::npos);
    // Calling through a null Java object must come back as a Java exception, not crash the
    // process.
    EXPECT_NE(what([&] { java.Call(nullptr, "x", {}); }).find("NullPointerException"),
              std::string::npos);
}

TEST_F(Bridge, InstanceCallsAndFieldReadsOfThePlugin) {
    Boot(true, false, {}, false);
    auto& java = *S().java;
    // std::get also checks the type: it throws if the bridge returned some other kind of value
    // than an object.
    auto activity = std::get<Tessera::services::JavaObjectPtr>(
        java.GetStatic(plugin::kEnginePlayer, "currentActivity"));
    auto utils = java.NewObject(plugin::kAndroidUtils, {});
    EXPECT_EQ(std::get<std::string>(java.Call(utils, "copyTextToClipboard", {activity, "hi"})),
              "hi");
    // The handler is a Java object held on the C++ side. The URL set through it must be readable
    // by a later call on the same object.
    auto handler = std::get<Tessera::services::JavaObjectPtr>(
        java.CallStatic(plugin::kCrashHandler, "getInstance", {}));
    java.Call(handler, "setServerUrl", {"http://h:36000/x?content="});
    EXPECT_EQ(std::get<std::string>(java.Call(handler, "getServerUrl", {})),
              "http://h:36000/x?content=");
    auto calls = emu->journal().Of("CrashHandler");
    // getInstance, setServerUrl and getServerUrl make three entries, so index 1 is the setter.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].call, "setServerUrl");
    EXPECT_EQ(calls[1].args, json::array({"http://h:36000/x?content="}));
}

// Every AndroidUtils member from a script on Android: its result and the plug-in call it made.
TEST_F(Bridge, AndroidUtilsCallsThePluginWithItsArgumentsInOrder) {
    Control c;
    // The emulated device's list of installed packages decides CheckPackage, which is why
    // com.other.app gives true and com.missing gives false in the table.
    c.services["AndroidUtils"].settings = {{"installed", {"com.other.app"}}};
    Boot(true, false, std::move(c));
    // Script names and plug-in names differ in places: CheckOpenApplication calls PullApplication,
    // and CheckHmsAppUpdate calls CheckAppUpdate. The rows depend on their order, as LoadKey('k1')
    // reads what the SaveKey row stored. Calls without arguments need json::array(), since an
    // empty brace list would give a null that does not equal [].
    struct Case {
        const char* lua;
        const char* result;
        const char* method;
        json args;
    } cases[] = {
        {"AndroidUtils.OpenFacebookPage('12345')", "", "openFacebookPage", {"12345"}},
        {"AndroidUtils.InstallAPK('/d/x.apk')", "", "installAPK", {"/d/x.apk"}},
        {"AndroidUtils.ShareText('T', 'body')", "", "shareText", {"T", "body"}},
        {"AndroidUtils.ShareImage('T', '/d/shot.png')", "", "shareImage", {"T", "/d/shot.png"}},
        {"return AndroidUtils.CheckPackage('com.other.app')",
         "true",
         "checkPackage",
         {"com.other.app"}},
        {"return AndroidUtils.CheckPackage('com.missing')",
         "false",
         "checkPackage",
         {"com.missing"}},
        {"return AndroidUtils.CopyTextToClipboard('copied')",
         "copied",
         "copyTextToClipboard",
         {"copied"}},
        {"AndroidUtils.SaveKey('k1', 'p', 'secret')", "", "SaveKey", {"k1", "p", "secret"}},
        {"return AndroidUtils.LoadKey('k1')", "secret", "LoadKey", {"k1"}},
        {"return AndroidUtils.LoadKey('never')", "", "LoadKey", {"never"}},
        {"AndroidUtils.CheckHmsAppUpdate()", "", "CheckAppUpdate", json::array()},
        {"return AndroidUtils.CheckNotifyPermission()", "true", "CheckNotifyPermission",
         json::array()},
        {"return AndroidUtils.CheckOpenApplication('com.x')",
         "false",
         "PullApplication",
         {"com.x"}},
        {"return AndroidUtils.OpenApkByParam('com.x', 'p=1')",
         "false",
         "OpenApkByParams",
         {"com.x", "p=1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lua);
        const std::size_t before = emu->journal().Of("AndroidUtils").size();
        // A script that returns nothing evaluates to the empty string, so the rows without a
        // return expect "". LoadKey of an unknown key gives "" on Android as well.
        EXPECT_EQ(Eval(k.lua), k.result);
        auto calls = emu->journal().Of("AndroidUtils");
        // Exactly one more entry than before: a member must not make a second plug-in call behind
        // the script's back. It also makes sure that back() is this row's entry.
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().call, k.method);
        EXPECT_EQ(calls.back().args, k.args);
    }
    EXPECT_TRUE(Logged(engine::LogType::Log, "Util AndroidShare"));
    // The plug-in's clipboard is the device's, the one text fields paste from.
    EXPECT_EQ(engine::Clipboard::Current().GetText(), "copied");
    // Planned results replace the plug-in's own.
    Planned yes;
    // The same script call returned false in the table above, so the true below can only come from
    // the queued outcome.
    yes.data = {{"result", true}};
    emu->QueueOutcome("AndroidUtils", "PullApplication", yes);
    EXPECT_EQ(Eval("return AndroidUtils.CheckOpenApplication('com.x')"), "true");
}

TEST_F(Bridge, APluginFailureReachesTheScriptAsAnError) {
    Boot();
    // The failure applies to both calls below. An uncaught one comes back as Eval's error text,
    // and a caught one makes pcall return false as its first value.
    emu->Fail("AndroidUtils", "shareText", "android.content.ActivityNotFoundException");
    EXPECT_NE(Eval("AndroidUtils.ShareText('a', 'b')").find("ActivityNotFoundException"),
              std::string::npos);
    EXPECT_EQ(Eval("return pcall(AndroidUtils.ShareText, 'a', 'b')"), "false");
}

TEST_F(Bridge, TheEditorTakesItsOwnBranchForEveryMember) {
    // Boots as the editor, where no Java plug-in stands behind these members, so each one must
    // take its own fallback and not throw.
    Boot(false);
    // The fallbacks are not uniform, and scripts can tell them apart: LoadKey gives nil here but
    // "" for an unknown key on Android, and copying returns "" and not the text. The members
    // without a result are chained in one row, which reaches 'done' only if none of them raises an
    // error.
    struct Case {
        const char* lua;
        const char* result;
    } cases[] = {
        {"return AndroidUtils.LoadKey('k')", "nil"},
        {"return AndroidUtils.CheckPackage('com.x')", "false"},
        {"return AndroidUtils.CopyTextToClipboard('t')", ""},
        {"return AndroidUtils.CheckNotifyPermission()", "false"},
        {"return AndroidUtils.CheckOpenApplication('com.x')", "false"},
        {"return AndroidUtils.OpenApkByParam('com.x', 'p')", "false"},
        {"AndroidUtils.InstallAPK('/x.apk') AndroidUtils.ShareText('a', 'b') "
         "AndroidUtils.ShareImage('a', '/p.png') AndroidUtils.SaveKey('a', 'b', 'c') "
         "AndroidUtils.CheckHmsAppUpdate() return 'done'",
         "done"},
        {"iOSUtils.CopyTextToClipboard('x') return iOSUtils.GetTextToClipboard()", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lua);
        EXPECT_EQ(Eval(k.lua), k.result);
    }
    // In the editor the page opens as a web address with the id appended, which is checked through
    // the device's OpenURL entry.
    EXPECT_EQ(Eval("AndroidUtils.OpenFacebookPage('777') return 'ok'"), "ok");
    auto opened = emu->journal().Of("device", "OpenURL");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args, json::array({"https://www.facebook.com/777"}));
    EXPECT_TRUE(Logged(engine::LogType::Log, "Util AndroidShare"));
}

TEST_F(Bridge, TheKeyStoreKeepsKeysAcrossLaunchesAndNamesNeverBecomePaths) {
    Boot();
    // The first key and its second argument look like paths, and the value of the second key
    // contains a NUL byte, to show that neither names nor values need to be plain text.
    EXPECT_EQ(Eval("AndroidUtils.SaveKey('../../outside', '/etc', 'v1') "
                   "AndroidUtils.SaveKey('k', 'p', 'é\\0z') return 'ok'"),
              "ok");
    // A second launch makes LoadKey read what was stored, not what the first player still had in
    // memory.
    StopPlayer();
    Boot();
    EXPECT_EQ(Eval("return AndroidUtils.LoadKey('../../outside')"), "v1");
    // "é" is two bytes in UTF-8, and the NUL and "z" make four. A store that cut the value at the
    // NUL would return two.
    EXPECT_EQ(Eval("return #AndroidUtils.LoadKey('k')"), "4");
    // The key '../../outside' must not have become a file name, neither in the test's directory
    // nor in its parent.
    EXPECT_FALSE(fs::exists(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "outside"));
    std::size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(dir / "data/services"))
        files += e.is_regular_file();
    // At least one file exists in the services folder, so the two checks above did not pass merely
    // because nothing was written.
    EXPECT_GE(files, 1u);
}

// ---- AndroidCB with the Huawei account plug-in ------------------------------------------------

// A caller on the plug-in's answer object: each request is signIn / signOut on the plug-in.
struct AccountCaller : engine::Behaviour, engine::MessageReceiver, AndroidCB {
    using AndroidCB::Request;
    // Stays true once any message has arrived off the main thread, so a test can check it after
    // all the answers are in.
    bool offMain = false;
    // Entry point of the plug-in's engine messages. Names it does not know are refused with false;
    // the three account messages all go to CheckResult, which finds the callback by the id in the
    // text and not by the method name.
    bool ReceiveMessage(const std::string& method, const std::string& text) override {
        if (method != "OnSignInMsg" && method != "OnSignOutMsg" && method != "OnSignInCodeMsg")
            return false;
        offMain = offMain || !engine::OnMainThread();
        CheckResult(text);
        return true;
    }
    // Request hands the id it has just issued to the lambda, and the lambda passes it on to the
    // plug-in, which puts it into its answer. `method` is captured as a pointer, so it has to
    // outlive the call; the callers pass string literals.
    int SignIn(Callback cb, const char* method = "signIn") {
        return Request(std::move(cb), [method](int id) {
            Tessera::services::Services::Of().java->CallStatic(plugin::kHmsAccount, method, {id});
        });
    }
};

class Callbacks : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        Boot(true, false, {}, false);
        // Engine messages are addressed to an object by name, so the caller has to sit on an
        // object with exactly the name the plug-in answers to.
        caller =
            engine::GameObject::Create(plugin::kHmsAccountObject)->AddComponent<AccountCaller>();
    }
    AccountCaller* caller = nullptr;
};

// Answers are matched by callbackId alone, so the order in which they arrive does not matter. Each
// request takes the id after the previous one.
TEST_F(Callbacks, RequestsTakeConsecutiveIdsAndAnswersInAnyOrderReachTheirOwnCallback) {
    std::map<int, std::string> got;
    const int a = caller->SignIn([&](const std::string& s) { got[1] = s; });
    const int b = caller->SignIn([&](const std::string& s) { got[2] = s; }, "signOut");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(caller->CBDelegates().size(), 2u);
    // Answer the second first, straight as the plug-in would.
    caller->CheckResult(
        json{{"callbackId", std::to_string(b)}, {"response", "7"}, {"name", "x"}}.dump());
    caller->CheckResult(json{{"callbackId", a}}.dump());
    ASSERT_EQ(got.size(), 2u);
    // Before the callback sees an answer, callbackId is taken out and response is turned into a
    // number, "7" becoming 7. An answer without a response gets 0, as the second one shows.
    EXPECT_EQ(json::parse(got[2]), json({{"response", 7}, {"name", "x"}}));
    EXPECT_EQ(json::parse(got[1]), json({{"response", 0}}));
    EXPECT_TRUE(caller->CBDelegates().empty());
    // The plug-in's own answers still come later, for ids no longer pending.
    ASSERT_TRUE(RunUntil([&] { return CountLogged("callbackId error:") == 2; }));
}

TEST_F(Callbacks, ThePluginAnswersByEngineMessageOnTheMainThreadAfterItsLatency) {
    emu->SetLatency("HmsAccount", {.frames = 4});
    std::string got;
    caller->SignIn([&](const std::string& s) { got = s; });
    // One frame short of the latency, so the callback must not have run yet.
    Frames(3);
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
    json answer = json::parse(got);
    EXPECT_EQ(answer["response"], 0);
    EXPECT_EQ(answer["openId"], "emulated-open-id");
    EXPECT_FALSE(answer.contains("callbackId"));
    EXPECT_FALSE(caller->offMain);
}

TEST_F(Callbacks, AnErrorAnswerIsLoggedAndReachesTheScriptWithItsText) {
    Planned p;
    p.kind = Planned::Kind::Error;
    p.error = "account locked";
    // Plans an error for the next signIn, which has to be queued before the request is made.
    emu->QueueOutcome("HmsAccount", "signIn", p);
    std::string got;
    caller->SignIn([&](const std::string& s) { got = s; });
    ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
    // A plug-in error is still an answer: the callback runs, with the text under "error" and a
    // response of 1, and the request is closed.
    EXPECT_EQ(json::parse(got), json({{"error", "account locked"}, {"response", 1}}));
    EXPECT_TRUE(Logged(engine::LogType::Error, "account locked"));
    EXPECT_TRUE(caller->CBDelegates().empty());
}

TEST_F(Callbacks, BrokenAnswersAreLoggedAndLeaveTheRequestPending) {
    int calls = 0;
    const int id = caller->SignIn([&](const std::string&) { ++calls; });
    Planned none;
    none.kind = Planned::Kind::NoAnswer;
    // An answer that cannot be tied to a request must be logged and otherwise ignored. "3x" does
    // not count as an id although it starts with a digit, and 99999999999, too large for an int,
    // is reported in full and not cut down to some other request's id.
    struct Case {
        std::string msg, logged;
    } cases[] = {
        {"not json", "the answer is not a JSON object"},
        {"[1,2]", "the answer is not a JSON object"},
        {"{\"response\":1}", "has no callbackId"},
        {"{\"callbackId\":\"3x\"}", "has no callbackId"},
        {"{\"callbackId\":99999999999}", "callbackId error:99999999999"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.msg);
        // CheckResult is called from an engine message handler, so malformed text must end in a
        // log line, not in an exception.
        EXPECT_NO_THROW(caller->CheckResult(c.msg));
        EXPECT_TRUE(Logged(engine::LogType::Error, c.logged));
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(caller->CBDelegates().count(id), 1u);
    // The pending request can still be answered after all the broken messages. The first answer
    // removes it, so the repeat finds no such id and is logged, and the callback has run once.
    caller->CheckResult(json{{"callbackId", id}}.dump());
    caller->CheckResult(json{{"callbackId", id}}.dump());  // answered twice
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Logged(engine::LogType::Error, "callbackId error:" + std::to_string(id)));
}

TEST_F(Callbacks, AnAnswerBeforeTheCallReturnsFindsItsRequest) {
    // The plug-in answers inside the call: the request is registered before the call.
    std::string got;
    // No frame runs in this test, so `got` can only be filled by the nested CheckResult, while
    // Request is still on the stack.
    caller->Request([&](const std::string& s) { got = s; },
                    [&](int id) {
                        caller->CheckResult(json{{"callbackId", id}, {"response", 5}}.dump());
                    });
    EXPECT_EQ(json::parse(got), json({{"response", 5}}));
}

TEST_F(Callbacks, APluginCallThatThrowsWithdrawsTheRequest) {
    emu->Fail("HmsAccount", "signIn", "java.lang.IllegalStateException: HMS core missing");
    // The exception passes through Request to the caller, and the entry made before the call is
    // taken out again. Otherwise it would wait for an answer that never comes.
    EXPECT_THROW(caller->SignIn([](const std::string&) {}), JavaException);
    EXPECT_TRUE(caller->CBDelegates().empty());
}

TEST_F(Callbacks, AnAnswerAfterTheCallerIsGoneIsAWarning) {
    // Three frames of latency leave time to destroy the object between the request and its answer.
    emu->SetLatency("HmsAccount", {.frames = 3});
    bool called = false;
    caller->SignIn([&](const std::string&) { called = true; });
    engine::Object::DestroyImmediate(caller->gameObject());
    // The component went with its game object, so the pointer is cleared to keep it from being
    // used again.
    caller = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        return Logged(engine::LogType::Warning, "no active object named \"HmsAccountPlugin\"");
    }));
    EXPECT_FALSE(called);
}

TEST_F(Callbacks, IdsWrapToOneAfterTheLargestIntSkippingPendingOnes) {
    // CallId holds the last id issued, so starting one below INT_MAX makes the next request take
    // INT_MAX itself. The one after it must wrap to 1 and not overflow into negative ids.
    AndroidCB::JavaCallback::CallId = INT_MAX - 1;
    // The long latency keeps every request unanswered, so that id 1 is still pending for the last
    // check.
    emu->SetLatency("HmsAccount", {.frames = 1000});
    EXPECT_EQ(caller->SignIn([](const std::string&) {}), INT_MAX);
    EXPECT_EQ(caller->SignIn([](const std::string&) {}), 1);
    // Setting the counter back to 0 would make 1 the next id.
    AndroidCB::JavaCallback::CallId = 0;
    EXPECT_EQ(caller->SignIn([](const std::string&) {}), 2);  // 1 is still waiting
}

// ---- the Huawei rewarded video plug-in ---------------------------------------------------------

struct AdsObject : engine::Behaviour, engine::MessageReceiver {
    // Method name and text of each message, in order of arrival, so that the test can check the
    // sequence.
    std::vector<std::string> got;
    bool ReceiveMessage(const std::string& method, const std::string& text) override {
        if (method != "OnRewardInitMsg" && method != "OnRewardShowMsg") return false;
        got.push_back(method + " " + text);
        return true;
    }
};

TEST_F(Bridge, TheRewardVideoPluginAnswersLoadAndShowByEngineMessages) {
    Boot(true, false, {}, false);
    // The receiver has to exist under the plug-in's object name before anything is loaded, because
    // the answers are delivered to that name.
    auto* ads = engine::GameObject::Create(plugin::kHmsAdsObject)->AddComponent<AdsObject>();
    auto& java = *S().java;
    java.CallStatic(plugin::kHmsAdsRewardVideo, "InitAdsID", {"ad-unit"});
    EXPECT_FALSE(std::get<bool>(java.CallStatic(plugin::kHmsAdsRewardVideo, "IsLoaded", {})));
    // IsLoaded stays false until the load's answer, resultID 0, has arrived, so the test waits for
    // that message before it asks again.
    java.CallStatic(plugin::kHmsAdsRewardVideo, "InitReward", {});
    ASSERT_TRUE(RunUntil([&] { return ads->got.size() == 1; }));
    EXPECT_EQ(ads->got[0], "OnRewardInitMsg {\"resultID\":0}");
    EXPECT_TRUE(std::get<bool>(java.CallStatic(plugin::kHmsAdsRewardVideo, "IsLoaded", {})));
    java.CallStatic(plugin::kHmsAdsRewardVideo, "RewardAdShow", {});
    // One show produces three messages, with resultID 1, 2 and 3 in that order, which makes four
    // together with the load's answer.
    ASSERT_TRUE(RunUntil([&] { return ads->got.size() == 4; }));
    EXPECT_EQ(ads->got[1], "OnRewardShowMsg {\"resultID\":1}");
    EXPECT_EQ(ads->got[2], "OnRewardShowMsg {\"resultID\":2}");
    EXPECT_EQ(ads->got[3], "OnRewardShowMsg {\"resultID\":3}");
    // Not loaded any more: showing does nothing.
    java.CallStatic(plugin::kHmsAdsRewardVideo, "RewardAdShow", {});
    // Gives a wrongly sent message time to arrive before the count is checked. One load is good
    // for one show only.
    Frames(5);
    EXPECT_EQ(ads->got.size(), 4u);
}

}  // namespace
