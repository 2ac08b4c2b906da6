// Sign-in providers against the emulated SDKs and plug-ins: GoogleLoginManager (Play Games)
// and SIWALoginManager (Sign in with Apple) from scripts, HmsLoginManager over the HmsAccount
// plug-in class, and the older Facebook authorisation (AuthorizationManager).
#include "Tessera/services/signin/AuthorizationManager.h"
#include "Tessera/services/signin/GoogleLoginManager.h"
#include "Tessera/services/signin/HmsLogin.h"
#include "Tessera/services/signin/SIWALoginManager.h"
#include "engine/core/Time.h"
#include "tests/services/Fixture.h"

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::AuthorizationManager;
using Tessera::GoogleLoginManager;
using Tessera::HmsLoginManager;
using Tessera::SIWALoginManager;

// Turns JSON text into an outcome with the same parser the control file goes through. The text
// must be complete JSON, so a bare outcome word keeps its own quotes inside the raw string, as in
// R"("cancel")"; without them json::parse throws.
Planned Plan(const std::string& doc) {
    return Control::ParseOutcome(json::parse(doc), "/");
}

// Scripts collect the answers of their callbacks as text lines.
const char* kCollect =
    "answers = {}\n"
    "function google(ok, code, user) answers[#answers + 1] = tostring(ok) .. '|' .. code .. "
    "'|' .. user end\n"
    "function apple(j) answers[#answers + 1] = j end\n"
    "function state(n) answers[#answers + 1] = 'state ' .. n end\n";

// Fixture for the managers that scripts reach. The google and apple pointers refer to components
// on the root object, so they are good only until that player stops or the component is destroyed;
// each Start sets them anew.
class SignIn : public ServicesTest {
protected:
    // The order matters: Boot creates the root object, the components are added to it, and only
    // then can the Lua globals g and a take each manager's Instance. Running kCollect here also
    // empties the answers table, so a test that starts several times begins each round with no
    // answers.
    void Start(bool android = true, Control control = {}) {
        Boot(android, false, std::move(control));
        google = root->AddComponent<GoogleLoginManager>();
        apple = root->AddComponent<SIWALoginManager>();
        Eval(std::string(kCollect) +
             "g = Tessera.GoogleLoginManager.Instance\n"
             "a = Tessera.SIWALoginManager.Instance");
    }
    // Runs the frames first, because the emulated SDKs answer in a later frame, and then joins
    // what the callbacks stored. The table is not emptied here; a test that wants only new answers
    // sets answers = {} itself. An empty result means that no callback has stored anything.
    std::string Answers(int frames = 4) {
        Frames(frames);
        return Eval("return table.concat(answers, '\\n')");
    }
    // Queues the result of a coming call, so it has to run before the script makes that call.
    // Several outcomes queued for one call are used up in order, and a call with nothing queued
    // gets the default success.
    void PlanFor(const std::string& service, const std::string& call, const std::string& doc) {
        emu->QueueOutcome(service, call, Plan(doc));
    }
    // Counts the calls that reached the emulated SDK according to its journal. A count of 0 shows
    // that the manager answered by itself. The cast lets the tests compare with plain int
    // literals.
    int Calls(const std::string& service, const std::string& call) {
        return static_cast<int>(emu->journal().Of(service, call).size());
    }
    GoogleLoginManager* google = nullptr;
    SIWALoginManager* apple = nullptr;
};

// ---- Google Play Games -------------------------------------------------------------------------

TEST_F(SignIn, GoogleSignInConfiguresTheSdkAndAnswersWithTheAuthCodeAndUser) {
    Start();
    EXPECT_EQ(Eval("return tostring(g.Authenticated) .. tostring(g.Authenticating)"), "falsefalse");
    Eval("g:Authenticate(google)");
    // Read before any frame has run: the request is under way and the callback has not been called
    // inside Authenticate.
    EXPECT_EQ(Eval("return tostring(g.Authenticating)"), "true");
    EXPECT_EQ(Answers(), "true|emulated-auth-code|emulated-player");
    EXPECT_EQ(Eval("return tostring(g.Authenticated) .. tostring(g.Authenticating)"), "truefalse");
    EXPECT_EQ(Eval("return g:GetServerAuthCode() .. ' ' .. g:GetUserID() .. ' [' .. "
                   "g.FailReason .. ']'"),
              "emulated-auth-code emulated-player []");
    auto config = emu->journal().Of("play_games", "Configure");
    ASSERT_EQ(config.size(), 1u);
    // The comparison is between parsed JSON values, so the order of the keys in the expected text
    // does not matter, but an added or missing option fails it.
    EXPECT_EQ(config[0].args[0], json::parse(R"({"scopes": ["profile"], "serverAuthCode": true,
                              "forceRefresh": false, "email": true, "idToken": true})"));
    EXPECT_EQ(Calls("play_games", "Activate"), 1);
    EXPECT_TRUE(Logged(engine::LogType::Log, "emulated-player"));
    // Signed in already: answered at once, without asking the SDK again.
    Eval("answers = {}; g:Authenticate(google)");
    // No frame runs between the call and this check, so the callback must have been called inside
    // Authenticate itself.
    EXPECT_EQ(Eval("return answers[1]"), "true|emulated-auth-code|emulated-player");
    EXPECT_TRUE(Logged(engine::LogType::Log, "Authenticated"));
    EXPECT_EQ(Calls("play_games", "Authenticate"), 1);
}

// Each outcome is checked for what the callback gets, the reason kept in FailReason and the state
// left behind. An answer that lacks the user id or the auth code counts as a failure even though
// the SDK reported success; the callback still gets the half that did arrive, and the manager
// signs the SDK out again.
TEST_F(SignIn, GoogleSignInOutcomesSetTheFailReason) {
    struct Case {
        const char* plan;
        const char* answer;  // "" for none
        const char* failReason;
        bool signedOut;  // the manager signed the SDK out
    };
    const Case cases[] = {
        {R"("cancel")", "false||", "Canceled", false},
        {R"({"error": "no network"})", "false||", "no network", false},
        {R"("timeout")", "false||", "timed out", false},
        {R"({"timeout": "sign-in took too long"})", "false||", "sign-in took too long", false},
        {R"({"success": {"userId": ""}})", "false|emulated-auth-code|", "authCodeOrUserIDisNull",
         true},
        {R"({"success": {"authCode": ""}})", "false||emulated-player", "authCodeOrUserIDisNull",
         true},
        {R"("no-answer")", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        // Every case runs in a newly booted player. The two cases with an empty id or code each
        // expect exactly one SignOut, which holds only because the journal starts afresh with the
        // boot.
        Start();
        PlanFor("play_games", "Authenticate", c.plan);
        Eval("g:Authenticate(google)");
        EXPECT_EQ(Answers(), c.answer);
        EXPECT_EQ(Eval("return g.FailReason"), c.failReason);
        EXPECT_EQ(Calls("play_games", "SignOut"), c.signedOut ? 1 : 0);
        EXPECT_EQ(Eval("return tostring(g.Authenticated)"), "false");
        // *c.answer is the first character of the expected text, zero for the case without an
        // answer. That request stays open, so Authenticating must still be true there and false in
        // the other cases.
        EXPECT_EQ(Eval("return tostring(g.Authenticating)"), *c.answer ? "false" : "true");
        StopPlayer();
    }
}

TEST_F(SignIn, ARepeatedAuthenticateIsAnsweredAtOnceAndTheFirstOnceLater) {
    Start();
    // The delay keeps the first request open. Both calls are made in one script chunk with no
    // frame between them, so the second one meets a sign-in that is still running.
    emu->SetLatency("play_games", Latency{3, 0, false});
    Eval(
        "g:Authenticate(function(ok, c, u) answers[#answers + 1] = 'first ' .. tostring(ok) end)\n"
        "g:Authenticate(function(ok, c, u) answers[#answers + 1] = 'second ' .. tostring(ok) end)");
    EXPECT_TRUE(Logged(engine::LogType::Warning, "Ignoring repeated call to Authenticate()."));
    EXPECT_EQ(Eval("return table.concat(answers, ',')"), "second false");
    // The order of the lines is part of the check: the refused second call is answered before the
    // first, whose own answer is not disturbed by the refusal.
    EXPECT_EQ(Answers(6), "second false\nfirst true");
    EXPECT_EQ(Calls("play_games", "Authenticate"), 1);
}

TEST_F(SignIn, GoogleSignOutAndALapsedSessionLeaveNoUser) {
    Start();
    // With frames of 1/30 s, the 4 frames in Answers take about 133 ms, so the session of 500 ms
    // is still alive for the first check. The 20 frames after it add about 667 ms and carry the
    // clock past its end.
    PlanFor("play_games", "Authenticate", R"({"success": {"expires_in_ms": 500}})");
    Eval("g:Authenticate(google)");
    ASSERT_EQ(Answers(), "true|emulated-auth-code|emulated-player");
    Frames(20);  // past half a second of game time
    EXPECT_EQ(Eval("return tostring(g.Authenticated) .. '[' .. g:GetUserID() .. ']'"), "false[]");
    // Signing in again asks the SDK; signing out clears the reason and the user.
    PlanFor("play_games", "Authenticate", R"({"error": "offline"})");
    // The lapsed session must not count as signed in: the queued error can only show up if this
    // call goes to the SDK again. The table is emptied because Answers returns everything stored
    // so far.
    Eval("answers = {}; g:Authenticate(google)");
    ASSERT_EQ(Answers(), "false||");
    EXPECT_EQ(Eval("return g.FailReason"), "offline");
    Eval("g:SignOut()");
    EXPECT_TRUE(Logged(engine::LogType::Log, "Sign Out"));
    // The reason "offline" from the failed attempt is gone after the sign-out, and the auth code
    // is empty too, so only the brackets are left.
    EXPECT_EQ(Eval("return '[' .. g.FailReason .. ']' .. g:GetServerAuthCode()"), "[]");
}

TEST_F(SignIn, WithoutPlayGamesASignInAnswersAFailure) {
    // Booted without Android there is no Play Games SDK. The callback is still answered, and
    // inside the call, as answers[1] is read without running a frame; a script waiting for a reply
    // is not left hanging.
    Start(false);
    Eval("g:Initialize(); g:Authenticate(google)");
    EXPECT_EQ(Eval("return answers[1]"), "false||");
    EXPECT_EQ(Eval("return g.FailReason"), GoogleLoginManager::kNoSdk);
}

TEST_F(SignIn, AnAnswerAfterTheManagerIsGoneIsDropped) {
    Start();
    emu->SetLatency("play_games", Latency{3, 0, false});
    Eval("g:Authenticate(google)");
    // The component goes away while its request is still open. The pointer is cleared at once
    // because it would dangle, and the 6 frames that follow outlast the delay of 3, so the late
    // answer has had its chance to arrive.
    engine::Object::DestroyImmediate(google);
    google = nullptr;
    EXPECT_EQ(Answers(6), "");
    EXPECT_EQ(Eval("return Tessera.GoogleLoginManager.Instance == nil"), "true");
}

// ---- Sign in with Apple ------------------------------------------------------------------------

TEST_F(SignIn, OnAndroidAppleSignInAnswersAtOnceWithNotHandled) {
    Start();
    Eval("a:Login(apple); a:GetCredentialState('user-1', state)");
    // Both replies are read without running a frame. Login answers with an error object and
    // GetCredentialState with the number 3, and the two zero counts below show that neither call
    // went to the native side.
    EXPECT_EQ(Eval("return table.concat(answers, ',')"), R"({"error":6},state 3)");
    EXPECT_EQ(Calls("sign_in_with_apple", "Login"), 0);
    EXPECT_EQ(Calls("sign_in_with_apple", "GetCredentialState"), 0);
}

TEST_F(SignIn, WhereAppleSignInExistsItAnswersItsPendingCallbackOnce) {
    struct Case {
        const char* plan;
        const char* answer;
    };
    // The expected answers are compared as text, so the order of the keys and the absence of
    // spaces matter. An error text that is a number becomes the code itself, "4" giving 4, while
    // other text such as "keychain unavailable" gives 3, the same as a timeout.
    const Case cases[] = {
        {R"("success")",
         R"({"idToken":"emulated-id-token","displayName":"Emulated Player","email":"",)"
         R"("userId":"emulated-apple-user","userDetectionStatus":"LikelyReal"})"},
        {R"({"success": {"email": "p@example.com", "userDetectionStatus": 2}})",
         R"({"idToken":"emulated-id-token","displayName":"Emulated Player",)"
         R"("email":"p@example.com","userId":"emulated-apple-user",)"
         R"("userDetectionStatus":"Unsupported"})"},
        {R"("cancel")", R"({"error":2})"},
        {R"({"error": "4"})", R"({"error":4})"},
        {R"({"error": "keychain unavailable"})", R"({"error":3})"},
        {R"("timeout")", R"({"error":3})"},
        {R"("no-answer")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Start(false);
        PlanFor("sign_in_with_apple", "Login", c.plan);
        Eval("a:Login(apple)");
        EXPECT_EQ(Answers(), c.answer);
        // The log line belongs to the delivery of a callback, so the case without an answer leaves
        // it out.
        if (*c.answer) {
            EXPECT_TRUE(Logged(engine::LogType::Error, "luaFunc callback,correct"));
        }
        StopPlayer();
    }
}

TEST_F(SignIn, AppleCompletionsWithoutAPendingCallbackAreLoggedAndDropped) {
    Start(false);
    Eval("a:Login(apple)");
    EXPECT_EQ(Answers(), R"({"idToken":"emulated-id-token","displayName":"Emulated Player",)"
                         R"("email":"","userId":"emulated-apple-user",)"
                         R"("userDetectionStatus":"LikelyReal"})");
    // The first completion used up the stored callback. This second one is called directly from
    // C++ and finds none, so it may only write the log line; the answer count stays at 1.
    apple->OnLoginCompleted(0, Tessera::UserInfo{});
    EXPECT_TRUE(Logged(engine::LogType::Log, "there is no luaFunc,something wrong"));
    EXPECT_EQ(Eval("return #answers"), "1");
}

TEST_F(SignIn, TheCredentialStateComesFromTheNativeSide) {
    Control control;
    // The setting is the state the native side reports while no outcome is queued. It has to be
    // filled in before Start, which moves the control into Boot.
    control.services["sign_in_with_apple"].settings = {{"credential_state", 1}};
    Start(false, std::move(control));
    Eval("a:GetCredentialState('user-1', state)");
    EXPECT_EQ(Answers(), "state 1");
    EXPECT_TRUE(Logged(engine::LogType::Error, "s_getStateluaFunc callback,correct::::Revoked"));
    auto calls = emu->journal().Of("sign_in_with_apple", "GetCredentialState");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], "user-1");
    // The two outcomes serve the next two calls in this order. The first overrides the configured
    // state 1 with 2; the second is an error, which reaches the script as state 3, the same number
    // Android gives.
    PlanFor("sign_in_with_apple", "GetCredentialState", R"({"success": {"state": 2}})");
    PlanFor("sign_in_with_apple", "GetCredentialState", R"({"error": "no network"})");
    Eval("answers = {}; a:GetCredentialState('user-1', state)");
    EXPECT_EQ(Answers(), "state 2");
    Eval("answers = {}; a:GetCredentialState('user-1', state)");
    EXPECT_EQ(Answers(), "state 3");
}

// ---- Huawei account ----------------------------------------------------------------------------

TEST_F(SignIn, HuaweiRequestsAreAnsweredThroughTheirCallbackIds) {
    Start();
    auto* hms = root->AddComponent<HmsLoginManager>();
    // On Android adding the manager also brings up the game object of the plug-in class. The
    // editor half of the next test checks that the object is absent there.
    ASSERT_NE(engine::GameObject::Find(Tessera::HmsAccount::GameObjectName), nullptr);
    std::vector<std::string> got;
    auto keep = [&](const std::string& j) { got.push_back(j); };
    // The plan is for signIn alone. SignInCode goes out under another call name, which is why the
    // journal below holds just one signIn and the second reply carries the default auth code.
    PlanFor("HmsAccount", "signIn", R"({"success": {"openId": "player-7"}})");
    hms->SignIn(keep);
    hms->SignInCode(keep);
    // Stops as soon as both replies are in and gives up after the limit of 200, so a lost reply
    // ends in the size check below instead of an endless wait.
    RunUntil([&] { return got.size() == 2; }, 200);
    ASSERT_EQ(got.size(), 2u);
    json in = json::parse(got[0]), code = json::parse(got[1]);
    EXPECT_EQ(in["openId"], "player-7");
    EXPECT_EQ(in["response"], 0);
    // The callback id is only for matching the reply with its request: it goes out as an integer
    // argument, checked below, and is taken out of the JSON before the callback sees it.
    EXPECT_FALSE(in.contains("callbackId"));
    EXPECT_EQ(code["authorizationCode"], "emulated-auth-code");
    auto calls = emu->journal().Of("HmsAccount", "signIn");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].args[0].is_number_integer());
    // A cancel reaches the callback with its error; a sign-out is answered too.
    PlanFor("HmsAccount", "signIn", R"("cancel")");
    got.clear();
    hms->SignIn(keep);
    hms->SignOut(keep);
    RunUntil([&] { return got.size() == 2; }, 200);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(json::parse(got[0])["response"], 2012);
    EXPECT_TRUE(json::parse(got[0]).contains("error"));
    EXPECT_EQ(json::parse(got[1])["response"], 0);
    EXPECT_TRUE(Tessera::HmsAccount::Instance().GetSdkInitialization());
}

TEST_F(SignIn, HuaweiPluginFailuresRaiseAndTheEditorDoesNothing) {
    Start();
    auto* hms = root->AddComponent<HmsLoginManager>();
    // Makes the plug-in call itself throw. The exception must pass through SignIn to the caller,
    // and the callback registered for this request must be removed on the way out, or it would
    // wait for a reply that cannot come.
    emu->Fail("HmsAccount", "signIn", "java.lang.IllegalStateException: HMS core missing");
    EXPECT_THROW(hms->SignIn([](const std::string&) {}), Tessera::services::JavaException);
    EXPECT_TRUE(Tessera::HmsAccount::Instance().CBDelegates().empty());  // withdrawn
    StopPlayer();

    Start(false);
    // The earlier component went away with the stopped player, so the pointer is set again. In the
    // editor SignIn returns without calling back at all, unlike GoogleLoginManager, which answers
    // a failure when its SDK is missing.
    hms = root->AddComponent<HmsLoginManager>();
    EXPECT_EQ(engine::GameObject::Find(Tessera::HmsAccount::GameObjectName), nullptr);
    bool called = false;
    hms->SignIn([&](const std::string&) { called = true; });
    Frames(5);
    EXPECT_FALSE(called);
    EXPECT_EQ(HmsLoginManager::Instance(), hms);
}

// ---- the Facebook authorisation ----------------------------------------------------------------

class Authorization : public ServicesTest {
protected:
    // The tests in this fixture call the manager directly from C++, so no Lua helpers are loaded
    // and the replies go into a C++ vector.
    void Start() {
        Boot(true, false, {}, false);
        auth = root->AddComponent<AuthorizationManager>();
    }
    // The callback holds a pointer to the fixture and appends to replies, so replies of several
    // calls add up until a test clears them.
    AuthorizationManager::LuaFunc Keep() {
        return [this](const std::string& j) { replies.push_back(j); };
    }
    void PlanLogin(const std::string& doc) {
        emu->QueueOutcome("facebook", "LogInWithReadPermissions", Plan(doc));
    }
    AuthorizationManager* auth = nullptr;
    std::vector<std::string> replies;
};

TEST_F(Authorization, BeforeTheSdkIsReadyItAnswersOneAndThenSignsIn) {
    EXPECT_EQ(AuthorizationManager::Instance(), nullptr);
    EXPECT_TRUE(Logged(engine::LogType::Warning,
                       "can't get AuthorizationManager before instance init in Awake"));
    Start();
    EXPECT_EQ(AuthorizationManager::Instance(), auth);
    // The first call finds the SDK not initialised: it answers code 1 at once and starts the
    // initialisation. That request is not taken up again later, so the caller has to ask a second
    // time once the SDK is ready.
    auth->CallFacebookAuthorize(Keep());
    ASSERT_EQ(replies, (std::vector<std::string>{R"({"resultCode":1})"}));
    EXPECT_TRUE(Logged(engine::LogType::Log, "facebook uninitial,need to initial"));
    Frames(3);
    EXPECT_TRUE(Logged(engine::LogType::Log, "facebook sdk initial success"));
    auth->CallFacebookAuthorize(Keep());
    Frames(3);
    ASSERT_EQ(replies.size(), 2u);
    json r = json::parse(replies[1]);
    EXPECT_EQ(r["resultCode"], 0);
    EXPECT_EQ(r["access_token"], "emulated-token");
    EXPECT_EQ(r["permissions"], json::parse(R"(["public_profile","email","user_friends"])"));
    // The last 15 characters are exactly "resultCode":0 with its quotes and the closing brace. The
    // raw text is checked because the parsed object would not show the position of the key.
    EXPECT_EQ(replies[1].substr(replies[1].size() - 15), R"("resultCode":0})");  // added last
    auto logins = emu->journal().Of("facebook", "LogInWithReadPermissions");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(emu->journal().Of("facebook", "LogOut").size(), 1u);  // any old session ended first
    // Signed in: answered at once.
    auth->CallFacebookAuthorize(Keep());
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(json::parse(replies[2])["resultCode"], 0);
}

TEST_F(Authorization, SignInFailuresAnswerTheirCodes) {
    struct Case {
        const char* plan;
        const char* reply;
        const char* logLine;
    };
    // The log text joins the prefix and the SDK's message without a separator, hence "errornetwork
    // down". A login that succeeds but leaves no session gives the same code 3 as an error, and
    // only a cancel gives 2.
    const Case cases[] = {
        {R"("cancel")", R"({"resultCode":2})", "facebook login cancelled"},
        {R"({"error": "network down"})", R"({"resultCode":3})", "facebook login errornetwork down"},
        {R"({"success": {"noSession": true}})", R"({"resultCode":3})",
         "facebook login with unknow error"},
        {R"("no-answer")", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Start();
        // Without these frames the call would meet an SDK that is still initialising and answer
        // code 1 instead of the planned outcome.
        Frames(3);  // initialised
        PlanLogin(c.plan);
        auth->CallFacebookAuthorize(Keep());
        Frames(4);
        EXPECT_EQ(replies.empty() ? "" : replies.back(), c.reply);
        if (*c.logLine) {
            EXPECT_TRUE(Logged(engine::LogType::Log, c.logLine));
        }
        // The vector belongs to the fixture and outlives the player. If it were not cleared, the
        // last case, which expects no reply, would see the reply of the case before it.
        replies.clear();
        StopPlayer();
    }
}

TEST_F(Authorization, TheTokenIsReturnedUntilItExpiresInUtc) {
    Start();
    Frames(3);
    EXPECT_EQ(auth->GetFacebookAccessToken(), "{}");  // no token
    PlanLogin(R"({"success": {"expiration_timestamp": 2000000000}})");
    auth->CallFacebookAuthorize(Keep());
    Frames(4);
    // The clock is replaced to test the edge exactly. One second before the expiry the token is
    // returned, with its timestamp as a string; at the very second of the expiry it counts as
    // expired and the answer is "{}".
    auth->utcNow = [] { return std::int64_t{1999999999}; };
    json token = json::parse(auth->GetFacebookAccessToken());
    EXPECT_EQ(token["expiration_timestamp"], "2000000000");
    auth->utcNow = [] { return std::int64_t{2000000000}; };
    EXPECT_EQ(auth->GetFacebookAccessToken(), "{}");
    EXPECT_TRUE(Logged(engine::LogType::Log, "facebook accesstoken is expire"));
    EXPECT_TRUE(Logged(engine::LogType::Log,
                       "expire time :2033-05-18 03:33:20 UTCnow:2033-05-18 03:33:20 UTC"));
    // The real clock: a token that expired at once.
    auth->utcNow = nullptr;
    PlanLogin(R"({"success": {"expires_in_s": 0}})");
    // By the real clock the token from above may still be valid, and a signed-in user is answered
    // at once. Dropping the token makes the next call really log in and take the outcome queued
    // above.
    auth->ResetFacebookAccessToken();
    auth->CallFacebookAuthorize(Keep());
    Frames(4);
    EXPECT_EQ(auth->GetFacebookAccessToken(), "{}");
}

TEST_F(Authorization, TheSdksScreensStopTheGameWhileTheyCoverIt) {
    Start();
    Frames(3);
    emu->SetLatency("facebook", Latency{3, 0, false});
    auth->CallFacebookAuthorize(Keep());
    // Checked right after the call: the game stops as soon as the request is made, not when a
    // later frame runs. The answer still arrives within the next 5 frames, so the SDK's delay must
    // not depend on the stopped game time.
    EXPECT_EQ(engine::Time::timeScale(), 0.0f);
    Frames(5);
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    EXPECT_EQ(replies.size(), 1u);
}

}  // namespace
