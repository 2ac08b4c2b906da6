// FacebookManager from scripts against the emulated Facebook SDK: start-up, the cover handler,
// sign-in outcomes, the session gates, the replies of every operation, invalid arguments,
// app events with script tables, answers after the manager is gone, and a whole boot driven by
// the control file.
#include <fstream>

#include "Tessera/services/facebook/FacebookManager.h"
#include "app/Device.h"
#include "engine/core/Time.h"
#include "tests/services/Fixture.h"
#include "tests/support/RunDevice.h"
#include "tools/pack/Pack.h"

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::FacebookManager;

// Exercises the manager from Lua against an emulated SDK. A test queues outcomes for SDK calls,
// runs a script that calls the manager, and pumps frames; the SDK journals the call and answers in
// a later frame, and the manager turns that answer into a JSON reply for the script's callback.
// The callback appends it to the Lua table replies, which the fixture reads back. Replies given
// without any frame in between are those the manager makes on its own, such as for bad arguments.
// The last test runs a packed game as a whole and judges it by its output and journal.
Planned Plan(const std::string& doc) {
    return Control::ParseOutcome(json::parse(doc), "/");
}

class Facebook : public ServicesTest {
protected:
    // Boots Android with the manager on the root object; the SDK's initialisation is answered.
    void Start(Control control = {}) {
        Boot(true, false, std::move(control));
        fb = root->AddComponent<FacebookManager>();
        // These are Lua globals of this boot: later Eval calls find answer, replies and fb by
        // name, and a new Start begins with an empty list.
        Eval(
            "replies = {}\n"
            "function answer(j) replies[#replies + 1] = j end\n"
            "fb = Tessera.FacebookManager.Instance");
        // The SDK answers its initialisation in a later frame; after these two the tests can count
        // on an initialised SDK.
        Frames(2);
    }
    // The replies the scripts received so far, in order.
    std::vector<std::string> Replies() {
        std::vector<std::string> out;
        // The list lives in the Lua state, so it is fetched one entry at a time, counting from 1
        // as Lua does. This needs a living script host.
        int n = std::stoi(Eval("return #replies"));
        for (int i = 1; i <= n; ++i)
            out.push_back(Eval("return replies[" + std::to_string(i) + "]"));
        return out;
    }
    // Gives the newest reply after running the frames, or "" when there is none. It does not clear
    // the list, so a test that counts replies empties it first.
    std::string Reply(int frames = 4) {
        Frames(frames);
        auto r = Replies();
        return r.empty() ? "" : r.back();
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (auto& e : emu->journal().Of("facebook")) out.push_back(e.call);
        return out;
    }
    int CountCalls(const std::string& call) {
        return static_cast<int>(emu->journal().Of("facebook", call).size());
    }
    void Plan(const std::string& call, const std::string& doc) {
        // The leading :: reaches the free function, which this member of the same name hides.
        emu->QueueOutcome("facebook", call, ::Plan(doc));
    }
    // Signs in with the read permissions (and the given plan for that sign-in).
    void SignIn(const std::string& plan = R"("success")") {
        // The default plan is the JSON string "success" with its quotes, since plans are parsed as
        // JSON.
        Plan("LogInWithReadPermissions", plan);
        Eval("fb:LoginLua(answer)");
        Frames(4);
        // Drops the reply to this sign-in, so that tests see only what follows.
        Eval("replies = {}");
    }
    FacebookManager* fb = nullptr;
};

TEST_F(Facebook, StartsTheSdkAsynchronouslyAndActivatesTheAppOnceInitialised) {
    // Boots without Start, because Start runs frames and the state before the SDK's first answer
    // would be gone.
    Boot(true, false, {});
    root->AddComponent<FacebookManager>();
    EXPECT_EQ(CountCalls("Init"), 1);
    EXPECT_FALSE(S().facebook->IsInitialized());  // answers in a later frame
    EXPECT_EQ(CountCalls("ActivateApp"), 0);
    Frames(2);
    EXPECT_TRUE(S().facebook->IsInitialized());
    EXPECT_EQ(CountCalls("ActivateApp"), 1);
    // Reading Instance of an initialised SDK starts nothing again.
    Eval("local x = Tessera.FacebookManager.Instance");
    EXPECT_EQ(CountCalls("Init"), 1);
}

TEST_F(Facebook, AFailedInitialisationIsLoggedAndReadingInstanceStartsItAgainOnce) {
    // Only one outcome is planned for Init, so the first start fails and the second gets the
    // default answer, a success.
    Control c = Control::Parse(
        json::parse(R"({"services": {"facebook": {"outcomes": {"Init": ["error"]}}}})"));
    Boot(true, false, std::move(c));
    root->AddComponent<FacebookManager>();
    Frames(2);
    EXPECT_TRUE(Logged(engine::LogType::Log, "Failed to Initialize the Facebook SDK"));
    EXPECT_FALSE(S().facebook->IsInitialized());
    // Merely reading Instance starts the SDK again when it is not initialised. That is why the
    // count below goes to 2, and why a read during a running start must leave it there.
    EXPECT_EQ(Eval("return Tessera.FacebookManager.Instance ~= nil"), "true");
    EXPECT_EQ(CountCalls("Init"), 2);
    Eval("local x = Tessera.FacebookManager.Instance");  // still initialising: no third start
    EXPECT_EQ(CountCalls("Init"), 2);
    Frames(2);
    EXPECT_TRUE(S().facebook->IsInitialized());
    EXPECT_EQ(CountCalls("ActivateApp"), 1);
}

TEST_F(Facebook, TheGameStandsStillWhileTheSdksScreensCoverIt) {
    Control c = Control::Parse(json::parse(R"({"events": [
        {"at_ms": 100, "service": "facebook", "event": "hide", "data": {"shown": false}},
        {"at_ms": 300, "service": "facebook", "event": "hide", "data": {"shown": true}}]})"));
    Start(std::move(c));
    // The hide event with shown false stops the time scale and the later one with shown true
    // restores it, so the two waits have to come in this order.
    ASSERT_TRUE(RunUntil([] { return engine::Time::timeScale() == 0.0f; }, 60));
    ASSERT_TRUE(RunUntil([] { return engine::Time::timeScale() == 1.0f; }, 60));
    // The sign-in dialog covers the game until it answers.
    emu->SetLatency("facebook", Latency{3, 0, false});
    // The time scale is 0 as soon as the call returns, before any frame has run. Five frames are
    // enough for the delayed answer to arrive and set it back to 1.
    Eval("fb:LoginLua(answer)");
    EXPECT_EQ(engine::Time::timeScale(), 0.0f);
    Frames(5);
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(Facebook, SignInAnswersEveryOutcomeWithItsReply) {
    // The replies come down to four codes: 1 for a session, 2 for an answer without a usable one,
    // 3 for a cancel and 4 for an error or a timeout. A declined permission is missing from the
    // list in the reply, and the numeric expiry comes back as a string.
    struct Case {
        const char* plan;
        const char* reply;  // "" for no answer
    } cases[] = {
        {R"({"success": {"access_token": "tok", "user_id": "42", "expiration_timestamp": 1900000000}})",
         R"({"resultCode":1,"permissions":"public_profile,email,user_friends","expiration_timestamp":"1900000000","access_token":"tok","user_id":"42"})"},
        {R"({"success": {"access_token": "tok", "user_id": "42", "expiration_timestamp": 1900000000, "declined": ["email"]}})",
         R"({"resultCode":1,"permissions":"public_profile,user_friends","expiration_timestamp":"1900000000","access_token":"tok","user_id":"42"})"},
        {R"("cancel")", R"({"resultCode":3})"},
        {R"({"error": "net::ERR_INTERNET_DISCONNECTED"})",
         R"({"resultCode":4,"error":"net::ERR_INTERNET_DISCONNECTED"})"},
        {R"({"success": {"noSession": true}})", R"({"resultCode":2})"},
        {R"({"success": {"noResult": true}})", R"({"resultCode":2})"},
        {R"("timeout")", R"({"resultCode":4,"error":"timed out"})"},
        {R"({"success": {"expires_in_s": 0}})", R"({"resultCode":2})"},  // expired at once
        {R"("no-answer")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        // Each case boots afresh, because a session left by an earlier one would make LoginLua
        // answer at once and never use the plan.
        Start();
        Plan("LogInWithReadPermissions", c.plan);
        Eval("fb:LoginLua(answer)");
        Frames(6);
        auto r = Replies();
        // An empty expected text means that no reply may come at all.
        if (*c.reply) {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0], c.reply);
        } else {
            EXPECT_TRUE(r.empty());
        }
        auto logins = emu->journal().Of("facebook", "LogInWithReadPermissions");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].args.dump(), R"([["public_profile","email","user_friends"]])");
        StopPlayer();
    }
}

TEST_F(Facebook, AnExistingSessionAnswersLoginLuaAtOnceButNotLoginLuaPermission) {
    Start();
    SignIn(R"({"success": {"access_token": "old", "user_id": "7"}})");
    Eval("fb:LoginLua(answer)");
    auto r = Replies();  // at once, inside the call
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(json::parse(r[0])["access_token"], "old");
    EXPECT_EQ(CountCalls("LogInWithReadPermissions"), 1);
    // Asks the SDK even though there is a session, so the sign-in count goes from 1 to 2 and the
    // reply needs frames to arrive.
    Eval("fb:LoginLuaPermission(answer)");
    EXPECT_EQ(CountCalls("LogInWithReadPermissions"), 2);
    EXPECT_EQ(json::parse(Reply())["resultCode"], 1);
    // The publish sign-in always asks, with publish_actions alone.
    Eval("fb:LoginLuaPublish(answer)");
    auto pub = emu->journal().Of("facebook", "LogInWithPublishPermissions");
    ASSERT_EQ(pub.size(), 1u);
    EXPECT_EQ(pub[0].args.dump(), R"([["publish_actions"]])");
    // The publish sign-in asks for one permission, but the reply lists what the session holds by
    // then: the three read permissions and the new one.
    EXPECT_EQ(json::parse(Reply())["permissions"],
              "public_profile,email,user_friends,publish_actions");
}

TEST_F(Facebook, ACancelOrErrorWhileAnOldSessionExistsIsReportedNotASuccess) {
    Start();
    SignIn();
    // The old session would still pass a plain signed-in check, so the reply has to follow the
    // outcome of this request and not the state of the session.
    Plan("LogInWithReadPermissions", R"("cancel")");
    Eval("fb:LoginLuaPermission(answer)");
    EXPECT_EQ(Reply(), R"({"resultCode":3})");
    Plan("LogInWithPublishPermissions", R"({"error": "publish refused"})");
    Eval("fb:LoginLuaPublish(answer)");
    EXPECT_EQ(Reply(), R"({"resultCode":4,"error":"publish refused"})");
    EXPECT_TRUE(S().facebook->IsLoggedIn());  // the old session stays
}

TEST_F(Facebook, TheAccessTokenJsonIsTheSdksOwnAndEmptyWithoutASession) {
    Start();
    // Without a session the script gets an empty string, not nil.
    EXPECT_EQ(Eval("return fb:GetAccessTokenJson()"), "");
    SignIn(R"({"success": {"access_token": "tok", "user_id": "42"}})");
    json t = json::parse(Eval("return fb:GetAccessTokenJson()"));
    EXPECT_EQ(t["access_token"], "tok");
    EXPECT_EQ(t["user_id"], "42");
    // The expiry is text and the permissions are an array here, whereas a sign-in reply joins the
    // permissions with commas.
    EXPECT_TRUE(t["expiration_timestamp"].is_string());
    EXPECT_TRUE(t["permissions"].is_array());
    EXPECT_TRUE(t.contains("last_refresh"));
    EXPECT_EQ(t["graph_domain"], "facebook");
    Eval("fb:Logout()");
    EXPECT_EQ(Eval("return fb:GetAccessTokenJson()"), "");
    EXPECT_EQ(CountCalls("LogOut"), 1);
}

TEST_F(Facebook, GatedCallsSignInFirstAndAnswerWhenTheSignInFails) {
    // A share without a session signs in first and goes on only if that gives one. Cancel and
    // error pass on as the share's own reply. A sign-in that yields no session gives code 4 here,
    // while LoginLua called directly answers 2.
    struct Case {
        const char* loginPlan;
        const char* reply;
        int shares;  // ShareLink calls that reached the SDK
    } cases[] = {
        {R"("cancel")", R"({"resultCode":3})", 0},
        {R"({"error": "no network"})", R"({"resultCode":4,"error":"no network"})", 0},
        {R"({"success": {"noSession": true}})", R"({"resultCode":4,"error":"not signed in"})", 0},
        {R"("success")", R"({"resultCode":1})", 1},  // no post id: the token may not publish
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loginPlan);
        Start();
        Plan("LogInWithReadPermissions", c.loginPlan);
        // The last address is no URI, yet the share goes through, and only the link shows in the
        // journalled arguments.
        Eval("fb:ShareLink('t', 'c', 'https://game.example/invite?x=1', 'not a uri', answer)");
        // Two answers may have to come one after the other, the sign-in's and the share's, so this
        // runs more frames than the default.
        EXPECT_EQ(Reply(8), c.reply);
        // One call gives one reply: the sign-in that the gate adds does not answer the script
        // separately.
        EXPECT_EQ(Replies().size(), 1u);
        EXPECT_EQ(CountCalls("LogInWithReadPermissions"), 1);
        auto shares = emu->journal().Of("facebook", "ShareLink");
        ASSERT_EQ(static_cast<int>(shares.size()), c.shares);
        if (c.shares) {
            EXPECT_EQ(shares[0].args.dump(), R"(["https://game.example/invite?x=1"])");
        }
        StopPlayer();
    }
}

TEST_F(Facebook, SharePhotoAsksForPublishPermissionAndAnswersWhenItIsDeclined) {
    Start();
    SignIn();
    // The sign-in itself succeeds and only the permission is declined, so the manager has to look
    // at what was granted and not just at the outcome.
    Plan("LogInWithPublishPermissions", R"({"success": {"declined": ["publish_actions"]}})");
    // Lua reads \137 as one byte with that decimal value, so the picture is 4 bytes long: that
    // byte and "PNG". The 4 at the end of the journalled Graph call below is this length.
    Eval("fb:SharePhotoByGraphAPI('\\137PNG', answer)");
    EXPECT_EQ(Reply(), R"({"resultCode":4,"error":"publish_actions was not granted"})");
    EXPECT_EQ(CountCalls("GraphApi"), 0);
    Eval("replies = {}");
    // The planned outcome is used up, so this sign-in gets the default answer, which grants the
    // permission and lets the upload follow.
    Eval("fb:SharePhotoByGraphAPI('\\137PNG', answer)");  // granted this time
    json r = json::parse(Reply(8));
    EXPECT_EQ(r["resultCode"], 1);
    EXPECT_TRUE(r["result"].is_object());
    auto graph = emu->journal().Of("facebook", "GraphApi");
    ASSERT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph[0].args.dump(), R"(["me/photos","POST",{},4])");
    EXPECT_EQ(CountCalls("LogInWithPublishPermissions"), 2);
    // With the permission there is no further sign-in.
    Eval("fb:SharePhotoByGraphAPI('x', answer)");
    Frames(4);
    EXPECT_EQ(CountCalls("LogInWithPublishPermissions"), 2);
    EXPECT_EQ(CountCalls("GraphApi"), 2);
}

TEST_F(Facebook, InvalidArgumentsAnswerWithTheirErrorAndReachNoSdk) {
    // An id list that is not a JSON array is an error, be it an object or no JSON at all. An empty
    // text is different: the requests in the next test pass one and go through.
    struct Case {
        const char* call;
        const char* error;  // part of the "error" text
    } cases[] = {
        {"fb:GraphAPI('', 'GET', '', answer)", "query is empty!"},
        {"fb:GraphAPI('me', 'PUT', '', answer)", "PUT"},
        {"fb:AppRequest('m', '{}', answer)", "ids is null!"},
        {"fb:AppRequestEx('m', 'not json', 'app_users', 'd', 't', answer)", "ids is null!"},
        {"fb:ShareLink('t', 'c', 'no scheme', '', answer)", "Invalid URI"},
        {"fb:ShareFeed('t', 'c', 'http://', '', 'cap', '', '', answer)", "Invalid URI"},
    };
    Start();
    SignIn();
    // Taken after the sign-in, so that an equal count at the end means that none of the bad calls
    // reached the SDK.
    const std::size_t before = emu->journal().Of("facebook").size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Eval("replies = {}");
        Eval(c.call);
        // Read without running a frame: the error reply is given inside the call itself.
        auto r = Replies();
        ASSERT_EQ(r.size(), 1u);
        json j = json::parse(r[0]);
        EXPECT_EQ(j["resultCode"], 4);
        EXPECT_NE(j["error"].get<std::string>().find(c.error), std::string::npos) << r[0];
        EXPECT_TRUE(Logged(engine::LogType::Error, c.error));
    }
    EXPECT_EQ(emu->journal().Of("facebook").size(), before);
}

TEST_F(Facebook, GeneralRepliesCarryTheOperationsKeysOrTheRawResponse) {
    // The friends setting supplies the receivers that the emulated dialog answers with when a
    // request names none, hence 501 and 502 in the first AppRequest.
    Start(Control::Parse(
        json::parse(R"({"services": {"facebook": {"settings": {"friends": ["501", "502"]}}}})")));
    SignIn();
    // The order of the rows matters, since the checks after the loop pick the journalled calls by
    // position. An error of the SDK comes back as the raw response, a JSON text inside the JSON
    // reply, which is why its quotes are escaped. In the first row 'get' reaches the SDK as GET
    // and the number 5 as the string "5".
    struct Case {
        const char* plan;  // for the call, or "" for the default answer
        const char* sdkCall;
        const char* script;
        const char* reply;
    } cases[] = {
        {"", "GraphApi", "fb:GraphAPI('me', 'get', '{\"fields\":\"id,name\",\"limit\":5}', answer)",
         R"({"resultCode":1,"result":{"id":"10000","name":"Emulated Player"}})"},
        {R"({"error": "Unsupported get request"})", "GraphApi",
         "fb:GraphAPI('nosuch', 'GET', '', answer)",
         R"({"resultCode":4,"error":"{\"error\":{\"code\":100,\"fbtrace_id\":\"emulated-trace\",\"message\":\"Unsupported get request\",\"type\":\"OAuthException\"}}"})"},
        {R"({"success": {"noResult": true}})", "GraphApi", "fb:GraphAPI('me', 'GET', '', answer)",
         R"({"resultCode":2})"},
        {"", "AppRequest", "fb:AppRequest('join', '', answer)",
         R"({"resultCode":1,"RequestID":"emulated-request","To":["501","502"]})"},
        {"", "AppRequest", "fb:AppRequest('join', '[\"7\", 8]', answer)",
         R"({"resultCode":1,"RequestID":"emulated-request","To":["7","8"]})"},
        {R"("cancel")", "AppRequest",
         "fb:AppRequestEx('join', '', 'app_users', 'gift', 'Title', answer)",
         R"({"resultCode":3})"},
        {R"({"success": {"Url": "https://fb.me/x", "TargetUrl": "https://game/x", "Ref": "ad"}})",
         "GetAppLink", "fb:GetAppLink(answer)",
         R"({"resultCode":1,"Url":"https://fb.me/x","TargetUrl":"https://game/x","Ref":"ad"})"},
        {R"({"success": {"postId": "123_456"}})", "FeedShare",
         "fb:ShareFeed('Name', 'Desc', 'https://game/x', 'bad uri', 'Cap', '99', 'src', answer)",
         R"({"resultCode":1,"postId":"123_456"})"},
        {R"({"error": "dialog failed"})", "ShareLink",
         "fb:ShareLink('', '', 'https://game/x', '', answer)",
         R"({"resultCode":4,"error":"{\"error\":{\"code\":100,\"fbtrace_id\":\"emulated-trace\",\"message\":\"dialog failed\",\"type\":\"OAuthException\"}}"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Eval("replies = {}");
        // A row without a plan must not queue anything, so that the SDK gives its default answer.
        if (*c.plan) Plan(c.sdkCall, c.plan);
        Eval(c.script);
        EXPECT_EQ(Reply(), c.reply);
        EXPECT_EQ(Replies().size(), 1u);
    }
    // What reached the SDK.
    EXPECT_EQ(emu->journal().Of("facebook", "GraphApi")[0].args.dump(),
              R"(["me","GET",{"fields":"id,name","limit":"5"},0])");
    auto requests = emu->journal().Of("facebook", "AppRequest");
    ASSERT_EQ(requests.size(), 3u);
    // Empty ids become null, not an empty list, while the mixed list of "7" and 8 in the second
    // request arrives as two strings.
    EXPECT_TRUE(requests[0].args[0]["to"].is_null());
    EXPECT_EQ(requests[1].args[0]["to"].dump(), R"(["7","8"])");
    EXPECT_EQ(
        requests[2].args[0].dump(),
        R"({"data":"gift","excludeIds":null,"filters":["app_users"],"maxRecipients":null,"message":"join","title":"Title","to":null})");
    // A bad picture address is passed on as null and the feed still goes out; only a bad link
    // makes the call fail.
    auto feed = emu->journal().Of("facebook", "FeedShare");
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(
        feed[0].args[0].dump(),
        R"({"link":"https://game/x","linkCaption":"Cap","linkDescription":"Desc","linkName":"Name","mediaSource":"src","picture":null,"toId":"99"})");
}

TEST_F(Facebook, SharesReportAPostIdOnlyWhenTheTokenMayPublish) {
    Start();
    SignIn();
    Eval("fb:ShareLink('', '', 'https://game/x', '', answer)");
    EXPECT_EQ(Reply(), R"({"resultCode":1})");
    // The empty function takes this sign-in's reply, so the list holds nothing but share replies.
    Eval("fb:LoginLuaPublish(function() end)");
    Frames(4);
    Eval("fb:ShareLink('', '', 'https://game/x', '', answer)");
    // The same share now carries a post id, because the session has gained publish_actions in
    // between.
    EXPECT_EQ(Reply(), R"({"resultCode":1,"postId":"emulated-post"})");
}

TEST_F(Facebook, AnExpiredTokenIsNoSessionAndTheGraphApiRefusesIt) {
    Start();
    // A lifetime of 0 seconds makes the token expired on arrival: the sign-in succeeds, but no
    // session counts as open afterwards.
    SignIn(R"({"success": {"expires_in_s": 0}})");
    EXPECT_FALSE(S().facebook->IsLoggedIn());
    EXPECT_EQ(Eval("return fb:GetAccessTokenJson()"), "");
    // The gate signs in again; a Graph call on the expired token reports the raw error.
    Plan("LogInWithReadPermissions", R"("success")");
    Eval("fb:GraphAPI('me', 'GET', '', answer)");
    // The gate finds no valid session, signs in a second time and then sends the Graph call, so
    // the script sees only the success.
    EXPECT_EQ(json::parse(Reply(8))["resultCode"], 1);
    EXPECT_EQ(CountCalls("LogInWithReadPermissions"), 2);
    S().facebook->LogOut();
    Eval("replies = {}");
    std::optional<Tessera::services::Outcome> refused;
    // Goes to the SDK directly, because the manager would sign in before the call and the refusal
    // would never show.
    S().facebook->GraphApi("me", "GET", {}, {},
                           [&](const Tessera::services::Outcome& o) { refused = o; });
    Frames(3);
    // The optional tells a missing answer from a refusal, and the test has to stop here before
    // reading an empty one.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Tessera::services::OutcomeKind::Error);
    EXPECT_EQ(json::parse(refused->data["raw"].get<std::string>())["error"]["code"], 104);
}

TEST_F(Facebook, AppEventsAndPurchasesPassScriptTablesAsDictionaries) {
    Start();
    // Covers the calls with one, two and three arguments. In the table, the key 3 becomes the
    // string "3", a table with named keys becomes an object, a list becomes an array, and the
    // function is left out because JSON has no form for it.
    Eval(
        "fb:LogAppEvent('level')\n"
        "fb:LogAppEvent('spin', 2.5)\n"
        "fb:LogAppEvent('win', 10, {coins = 500, big = true, name = 'x', rate = 0.25,"
        " [3] = 'three', nested = {a = 1, list = {'p', 'q'}}, fn = print})\n"
        "fb:LogPurchase(1.99)\n"
        "fb:LogPurchase(4.99, 'EUR')\n"
        "fb:LogPurchase(9.99, 'USD', {sku = 'gems_100', qty = 2})\n"
        "fb.ShareDialogMode = 2\n"
        "mode = fb.ShareDialogMode");
    auto events = emu->journal().Of("facebook", "LogAppEvent");
    ASSERT_EQ(events.size(), 3u);
    // Arguments the script leaves out arrive as null, so an event without a value differs from one
    // with the value 0.
    EXPECT_EQ(events[0].args.dump(), R"(["level",null,null])");
    EXPECT_EQ(events[1].args.dump(), R"(["spin",2.5,null])");
    EXPECT_EQ(
        events[2].args.dump(),
        R"(["win",10.0,{"3":"three","big":true,"coins":500,"name":"x","nested":{"a":1,"list":["p","q"]},"rate":0.25}])");
    auto purchases = emu->journal().Of("facebook", "LogPurchase");
    ASSERT_EQ(purchases.size(), 3u);
    // A purchase without a currency passes an empty string, unlike the null of a left-out event
    // value.
    EXPECT_EQ(purchases[0].args[1], "");
    EXPECT_EQ(purchases[1].args[1], "EUR");
    EXPECT_EQ(purchases[2].args[2].dump(), R"({"qty":2,"sku":"gems_100"})");
    EXPECT_EQ(Eval("return mode"), "2");
    // The mode set by the script is held by the SDK object, not just by a field of the manager.
    EXPECT_EQ(S().facebook->shareDialogMode(), 2);
}

TEST_F(Facebook, ATableHoldingItselfEndsAtTheDepthLimit) {
    Start();
    // The table contains itself, so the conversion would never end without a depth limit. The
    // returned 'ok' shows that the script came through the call without an error.
    EXPECT_EQ(Eval("local t = {k = 1}; t.self = t; fb:LogAppEvent('loop', 1, t); return 'ok'"),
              "ok");
    auto events = emu->journal().Of("facebook", "LogAppEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].args[2]["k"], 1);
    // Checks only that the first levels are complete, so the limit can change without breaking the
    // test as long as it stays deeper than this.
    EXPECT_EQ(events[0].args[2]["self"]["self"]["k"], 1);
}

TEST_F(Facebook, AnswersAfterTheManagerIsDestroyedAreDropped) {
    Start();
    SignIn();
    // The longer latency keeps all three answers outstanding until the manager has been destroyed.
    emu->SetLatency("facebook", Latency{3, 0, false});
    Eval(
        "fb:ShareLink('', '', 'https://game/x', '', answer)\n"
        "fb:LoginLuaPermission(answer)\n"
        "fb:GetAppLink(answer)");
    engine::Object::DestroyImmediate(fb);
    // The object is gone after DestroyImmediate, so the fixture's pointer must not be kept.
    fb = nullptr;
    Frames(6);
    // The script host is still alive here, so a reply that got through would be in the list.
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(Eval("return Tessera.FacebookManager.Instance == nil"), "true");
}

TEST_F(Facebook, AnswersAfterTheScriptHostIsGoneReachNoScript) {
    Start();
    SignIn();
    emu->SetLatency("facebook", Latency{3, 0, false});
    Eval(
        "fb:GraphAPI('me', 'GET', '', answer)\n"
        "fb:LoginLuaPermission(answer)");
    // From here on there is no Lua state, so Eval and Replies cannot be used; the journal and the
    // log are the only witnesses left.
    engine::Object::DestroyImmediate(lm);
    lm = nullptr;
    // Marks where the log stands, so that the loop below judges only what the late answers add.
    const std::size_t logged = log->entries().size();
    Frames(6);  // the handles' VM is closed: nothing is called, nothing breaks
    EXPECT_EQ(CountCalls("GraphApi"), 1);
    // One sign-in from SignIn and one from LoginLuaPermission: the SDK did get the calls, only
    // their answers found no script.
    EXPECT_EQ(CountCalls("LogInWithReadPermissions"), 2);
    auto entries = log->entries();
    for (std::size_t i = logged; i < entries.size(); ++i)
        EXPECT_TRUE(entries[i].type != engine::LogType::Error &&
                    entries[i].type != engine::LogType::Exception)
            << entries[i].text;
}

// A whole boot: GameEntry adds the manager; Main.lua signs in (cancelled by the control file),
// signs in again and shares; the journal file has every call.
TEST_F(Facebook, AWholeBootAnswersAsTheControlFileSays) {
    const std::string zip = PackGameWithMain(
        "function Main()\n"
        "  local fb = Tessera.FacebookManager.Instance\n"
        "  fb:LoginLua(function(j)\n"
        "    print('login ' .. j)\n"
        "    fb:ShareLink('', '', 'https://game.example/x', '', function(s) "
        "print('share ' .. s) end)\n"
        "  end)\n"
        "end\n");
    // The outcomes are used in order: the first sign-in is cancelled, the second, which the
    // share's gate starts, succeeds as user 77. Without that success the share would not reach the
    // SDK and its own error would never be seen.
    testing_support::WriteFile(dir / "control.json", R"({"services": {"facebook": {
        "latency": {"frames": 2},
        "outcomes": {"LogInWithReadPermissions": ["cancel", {"success": {"user_id": "77"}}],
                     "ShareLink": [{"error": "share failed"}]}}}})");
    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = (dir / "reldata").string();
    // Has to cover the start-up and three answers one after the other, each with a latency of 2
    // frames.
    o.frames = 40;
    o.fixedDt = true;
    o.servicesFile = (dir / "control.json").string();
    o.servicesJournal = (dir / "journal.ndjson").string();
    std::string out = testing_support::RunDevice(o);
    EXPECT_NE(out.find(R"(login {"resultCode":3})"), std::string::npos) << out;
    EXPECT_NE(out.find(R"(share {"resultCode":4,"error":"{\"error\":{\"code\":100)"),
              std::string::npos)
        << out;
    std::vector<std::string> calls;
    std::ifstream in(dir / "journal.ndjson");
    for (std::string line; std::getline(in, line);) {
        json l = json::parse(line);
        // Start-up calls are left out, so the list holds only what Main.lua set off.
        if (l["service"] == "facebook" && l["call"] != "Init" && l["call"] != "ActivateApp")
            calls.push_back(l["call"]);
    }
    // The cancelled sign-in, the share's gate signing in again, the share.
    EXPECT_EQ(calls, (std::vector<std::string>{"LogInWithReadPermissions",
                                               "LogInWithReadPermissions", "ShareLink"}));
}

}  // namespace
