// ThinkingAnalyticsManager, AppsFlyerManager and AdjustManager from scripts against the
// emulated SDKs: the start settings and order, every operation's SDK call and the instance it
// addresses, the conversions of script tables, event times, state kept across launches, the
// attribution listener, and the SDKs' own entry points.
#include "Tessera/services/analytics/AnalyticsManagers.h"
#include "engine/platform/GameSettings.h"
#include "tests/services/Fixture.h"

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::AdjustManager;
using Tessera::AppsFlyerManager;
using Tessera::ThinkingAnalyticsManager;

// Fixture that boots a player with start settings for three SDKs and turns the emulator's journal
// into plain strings. A test takes Count as a mark, runs scripts through Eval, then compares
// Journal from that mark with the exact calls it expects, so a missing, extra or reordered SDK
// call fails it.
class Analytics : public ServicesTest {
protected:
    void TearDown() override {
        // GameSettings is set through a static call and would outlast this test, so it is emptied
        // before the base class tears down the rest.
        engine::GameSettings::Set(json::object());
        ServicesTest::TearDown();
    }
    // The settings go in before Boot and the manager is added after it, because adding the manager
    // is what starts the ThinkingData SDK with the app_id and server_url given here. Passing
    // android = false boots the same settings without the SDK. A test that needs a second launch
    // calls StopPlayer and then Start again.
    void Start(Control control = {}, bool android = true) {
        engine::GameSettings::Set({{"thinkingdata",
                                    {{"app_id", "0123456789abcdef0123456789abcdef"},
                                     {"server_url", "https://receiver.example"}}},
                                   {"appsflyer", {{"dev_key", "AbCdEfGhIjKlMnOpQrStUv"}}},
                                   {"adjust", {{"app_token", "abc123def456"}}}});
        Boot(android, false, std::move(control));
        ta = root->AddComponent<ThinkingAnalyticsManager>();
    }
    // "call args" of the service's journal entries after `from`.
    std::vector<std::string> Journal(const std::string& service, std::size_t from = 0) {
        std::vector<std::string> out;
        auto entries = emu->journal().Of(service);
        for (std::size_t i = from; i < entries.size(); ++i)
            out.push_back(entries[i].call + " " + entries[i].args.dump());
        return out;
    }
    // The number of entries so far is also the index of the next one, which is why it serves as
    // the `from` of a later Journal call.
    std::size_t Count(const std::string& service) { return emu->journal().Of(service).size(); }
    ThinkingAnalyticsManager* ta = nullptr;
};

TEST_F(Analytics, ThinkingDataStartsOnceWithItsSettingsOnItsOwnObject) {
    Start();
    // Start() has already added the manager, so both entries exist without a frame having been run
    // here. The network type has to be set before the SDK starts, and the vector comparison pins
    // that order.
    EXPECT_EQ(Journal("thinkingdata"),
              (std::vector<std::string>{
                  "SetNetworkType [1]",
                  R"(Start ["0123456789abcdef0123456789abcdef","https://receiver.example",0,1])"}));
    engine::GameObject* go = engine::GameObject::Find("ThinkingAnalyticsObject");
    ASSERT_NE(go, nullptr);
    EXPECT_NE(go->GetComponent<Tessera::ThinkingAnalyticsAPI>(), nullptr);
    // Neither a second Init from a script nor a second manager component may start the SDK again:
    // the count must stay at the two entries checked above.
    Eval("Tessera.ThinkingAnalyticsManager.Init()");
    root->AddComponent<ThinkingAnalyticsManager>();  // the SDK component is there already
    EXPECT_EQ(Count("thinkingdata"), 2u);
    EXPECT_EQ(Eval("return Tessera.ThinkingAnalyticsManager.Instance ~= nil"), "true");
}

// Runs each operation as a script and expects exactly one journal entry from it. The last argument
// is the instance, and the empty string stands for the default one used until SetAppID names
// another; SetNetworkType carries no instance at all.
TEST_F(Analytics, EveryThinkingDataOperationAddressesItsInstance) {
    Start();
    // The rows run in order in one session, so state carries over: tracking is switched off and on
    // again before later rows depend on it. The rows also fix the conversions. UserUnSet wraps its
    // single name in a list, UserListUnSet turns the number 3 into "3", while property values such
    // as 2.5 or true keep their JSON type. An operation without data passes null in its place.
    struct Case {
        const char* script;
        const char* call;  // the journal entry it makes
    } cases[] = {
        {"T.EnablAutoTrack(51)", R"(enable_auto_track [51,""])"},
        {"T.EnableTracking(false)", R"(enable_tracking [false,""])"},
        {"T.EnableTracking(true)", R"(enable_tracking [true,""])"},
        {"T.Identify('anon-1')", R"(Identify ["anon-1",""])"},
        {"T.SetSuperProperties({vip = 3, ch = 'gp', on = true})",
         R"(super_set [{"ch":"gp","on":true,"vip":3},""])"},
        {"T.UnsetSuperProperty('ch')", R"(super_unset ["ch",""])"},
        {"T.ClearSuperProperties()", R"(super_clear [null,""])"},
        {"T.Login('u7')", R"(login ["u7",""])"},
        {"T.Logout()", R"(logout [null,""])"},
        {"T.UserSet({coins = 10})", R"(user_set [{"coins":10},""])"},
        {"T.UserSetOnce({first = 'x'})", R"(user_set_once [{"first":"x"},""])"},
        {"T.UserAdd({spins = 2.5})", R"(user_add [{"spins":2.5},""])"},
        {"T.UserAppend({tags = {'a', 'b'}})", R"(user_append [{"tags":["a","b"]},""])"},
        {"T.UserUnSet('coins')", R"(user_unset [["coins"],""])"},
        {"T.UserListUnSet({'a', 3})", R"(user_unset [["a","3"],""])"},
        {"T.UserDelete()", R"(user_delete [null,""])"},
        {"T.SetNetworkType(2)", "SetNetworkType [2]"},
        {"T.TrackSimpleEvent('spin')", R"(track [{"event":"spin"},""])"},
        {"T.TrackRichEvent('win', {coins = 500})",
         R"(track [{"event":"win","properties":{"coins":500}},""])"},
        {"T.OptOutTracking()", R"(opt_out [null,""])"},
        {"T.OptInTracking()", R"(opt_in [null,""])"},
        {"T.OptOutTrackingAndDeleteUser()", R"(opt_out_and_delete [null,""])"},
        {"T.CalibrateTime(1700000000123)", R"(calibrate_time [1700000000123,""])"},
        {"T.CalibrateTimeWithNtp('time.example')", R"(calibrate_time_ntp ["time.example",""])"},
        {"T.TrackFirstEvent('install', {src = 'ad'})",
         R"(track_special [{"event":"install","properties":{"src":"ad"},"type":"first"},""])"},
        {"T.TrackFirstEventById('install', {}, 'dev-1')",
         R"(track_special [{"event":"install","firstCheckId":"dev-1","properties":{},"type":"first"},""])"},
        {"T.TrackUpDatableEvent('order', {n = 1}, 'o-1')",
         R"(track_special [{"event":"order","eventId":"o-1","properties":{"n":1},"type":"updatable"},""])"},
        {"T.TrackUpDatableEventWithTime('order', {}, 'o-1', 621355968000000000)",
         R"(track_special [{"event":"order","eventId":"o-1","properties":{},"time":"1970-01-01 00:00:00.000","type":"updatable"},""])"},
        {"T.TrackOverWritableEvent('profile', {}, 'p-1')",
         R"(track_special [{"event":"profile","eventId":"p-1","properties":{},"type":"overwritable"},""])"},
        {"T.TrackOverWritableEventWithTime('profile', {}, 'p-1', 0)",
         R"(track_special [{"event":"profile","eventId":"p-1","properties":{},"time":"0001-01-01 00:00:00.000","type":"overwritable"},""])"},
    };
    // T is deliberately a Lua global, since each Eval below is a separate chunk and a local would
    // be gone after this one.
    Eval("T = Tessera.ThinkingAnalyticsManager");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Marking the count before each row limits the comparison to that row's own entries.
        const std::size_t before = Count("thinkingdata");
        // The appended return gives every row the same result on success. A script error comes
        // back from Eval as other text, which stops the test at the row named by the trace.
        ASSERT_EQ(Eval(std::string(c.script) + "; return 'ok'"), "ok");
        // The whole tail is compared with a one-element list, so a row that made two SDK calls
        // would fail as well.
        EXPECT_EQ(Journal("thinkingdata", before), std::vector<std::string>{c.call});
    }
    // Another instance: every call but the time event and the clock follows SetAppID.
    Eval("T.SetAppID('inst-2'); T.TimeEvent('level'); T.TrackSimpleEvent('spin');"
         "T.CalibrateTime(5); T.UserSet({a = 1})");
    auto entries = emu->journal().Of("thinkingdata");
    const std::size_t n = entries.size();
    // The index n - 4 is unsigned and would wrap to a huge value if fewer than four entries
    // existed, so this has to stop the test first.
    ASSERT_GE(n, 4u);
    EXPECT_EQ(entries[n - 4].call + entries[n - 4].args.dump(), R"(time_event["level",""])");
    // Argument 1 is the instance. The track and user_set entries carry "inst-2", while time_event
    // and calibrate_time keep the empty default.
    EXPECT_EQ(entries[n - 3].args[1], "inst-2");
    EXPECT_EQ(entries[n - 2].args[1], "");
    EXPECT_EQ(entries[n - 1].args[1], "inst-2");
}

// A tick is 100 nanoseconds, so a day is 864000000000 ticks and a millisecond 10000. For example,
// 638435520005670000 is 45 days after the 2024-01-01 row, which gives February 15, with 5670000
// ticks left over, which gives .567.
TEST_F(Analytics, EventTimesCountTicksFromTheYearOne) {
    // The rows sit on the edges of the calendar arithmetic. From the 2000-01-01 row, 31 days reach
    // February 1 and 59 days reach February 29 of a leap year, and 3661 seconds give 01:01:01. The
    // last row is one tick short of the year 10000, so its fraction must be cut to .999 and not
    // rounded up.
    struct Case {
        std::int64_t ticks;
        const char* text;
    } cases[] = {
        {0, "0001-01-01 00:00:00.000"},
        {621355968000000000LL, "1970-01-01 00:00:00.000"},
        {638396640000000000LL, "2024-01-01 00:00:00.000"},
        {638435520005670000LL, "2024-02-15 00:00:00.567"},
        {630822816000000000LL, "2000-01-01 00:00:00.000"},
        {630823680000000000LL, "2000-01-02 00:00:00.000"},
        {630849600000000000LL, "2000-02-01 00:00:00.000"},
        {630873792000000000LL, "2000-02-29 00:00:00.000"},
        {630822852610000000LL, "2000-01-01 01:01:01.000"},
        {3155378975999999999LL, "9999-12-31 23:59:59.999"},
    };
    // GetDateTime is static and is called here before Start, so the conversion must work with no
    // player booted and no SDK running.
    for (const Case& c : cases)
        EXPECT_EQ(ThinkingAnalyticsManager::GetDateTime(c.ticks), c.text) << c.ticks;
    Start();
    EXPECT_EQ(Eval("return Tessera.ThinkingAnalyticsManager.GetDateTime(0)"),
              "0001-01-01 00:00:00.000");
    // A negative tick count lies before the year one and must raise a script error. Calling rfind
    // with position 0 can match only at the start of the string, so this is a prefix test.
    EXPECT_EQ(Eval("return Tessera.ThinkingAnalyticsManager.GetDateTime(-1)").rfind("error: ", 0),
              0u);
}

// Covers two launches. The distinct id belongs to the SDK's stored state and must survive the
// restart, while appleNtp is a plain setting of the running manager and must fall back to its
// default.
TEST_F(Analytics, ReadsComeFromTheSdkAndIdsOutliveTheLaunch) {
    Start();
    Eval("T = Tessera.ThinkingAnalyticsManager");
    const std::string id = Eval("return T.GetDistinctId()");
    // The id is generated on first use, so only its length is known. The second read has to return
    // the same value and not a fresh one.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(Eval("return T.GetDistinctId()"), id);
    Eval("T.SetSuperProperties({vip = 3, ch = 'gp'}); T.UnsetSuperProperty('ch')");
    // The unset key reads back as nil while the other one stays, hence "3" followed by "nil".
    EXPECT_EQ(Eval("local p = T.GetSuperProperties(); return tostring(p.vip) .. tostring(p.ch)"),
              "3nil");
    EXPECT_EQ(Eval("local p = T.GetPresetProperties(); return p.OS .. '|' .. p.DeviceModel .. "
                   "'|' .. p.ScreenWidth"),
              "Android|Tessera emulated device|1920");
    // ToEventPresetProperties returns JSON text whose keys carry a leading "#", unlike the fields
    // of the Lua object, so it is parsed before the lookup.
    EXPECT_EQ(json::parse(Eval("return T.GetPresetProperties():ToEventPresetProperties()"))["#os"],
              "Android");
    EXPECT_EQ(Eval("return T.CreateLightInstance()"), "light-1");
    EXPECT_EQ(Eval("return T.appleNtp"), "time.apple.com");
    Eval("T.appleNtp = 'ntp.example'");
    EXPECT_EQ(Eval("return T.appleNtp"), "ntp.example");
    Eval("T.SetAppID('inst-2')");
    // Each instance has its own distinct id, so after SetAppID the read must differ from the
    // default instance's id.
    EXPECT_NE(Eval("return T.GetDistinctId()"), id);
    // The default instance is selected again before Identify. Otherwise "anon-9" would be stored
    // for inst-2, and the next launch, which begins on the default instance, would not show it.
    Eval("T.SetAppID(''); T.Identify('anon-9')");
    StopPlayer();
    Start();  // the next launch
    EXPECT_EQ(Eval("return Tessera.ThinkingAnalyticsManager.GetDistinctId()"), "anon-9");
    EXPECT_EQ(Eval("return Tessera.ThinkingAnalyticsManager.appleNtp"), "time.apple.com");
}

// Two reasons for dropping an event, told apart by log level: a name that starts with a digit is a
// warning, while an event sent during an opt-out is an ordinary log line.
TEST_F(Analytics, TheSdkDropsWhatItCannotTrackWithItsLogLine) {
    Start();
    Eval("T = Tessera.ThinkingAnalyticsManager\n"
         "T.TrackSimpleEvent('9lives')\n"
         "T.OptOutTracking(); T.TrackSimpleEvent('hidden'); T.OptInTracking()\n"
         "T.TrackSimpleEvent('shown')");
    EXPECT_TRUE(Logged(engine::LogType::Warning, "invalid event name, the event is dropped: \"9lives\""));
    EXPECT_TRUE(Logged(engine::LogType::Log, "tracking is off; \"hidden\" is dropped"));
    // No line mentions the last event, which shows that OptInTracking lifted the opt-out and that
    // an accepted event is not logged as dropped.
    EXPECT_EQ(CountLogged("\"shown\""), 0);
}

TEST_F(Analytics, WithoutTheSdkEveryCallIsQuietAndReadsAreEmpty) {
    // The second argument boots without Android, so the manager is present but has no SDK behind
    // it.
    Start({}, false);
    // Four reads are joined with bars: an empty distinct id, an empty light instance name, nil
    // from next() because the property table has no entries, and an empty OS. The reads must
    // return empty values and not nil, since joining nil with .. would raise a Lua error.
    EXPECT_EQ(Eval("T = Tessera.ThinkingAnalyticsManager; T.TrackSimpleEvent('x');"
                   "T.UserSet({a = 1}); local p = T.GetSuperProperties();"
                   "return T.GetDistinctId() .. '|' .. T.CreateLightInstance() .. '|' .. "
                   "tostring(next(p)) .. '|' .. T.GetPresetProperties().OS"),
              "||nil|");
    // The SDK's object is created even here, so code that looks it up by name works off Android
    // too.
    EXPECT_NE(engine::GameObject::Find("ThinkingAnalyticsObject"), nullptr);
}

TEST_F(Analytics, AppsFlyerStartsInOrderAndSendsTextValues) {
    // The planned outcome of the SDK's Start supplies the conversion data. Its media_source shows
    // up next to af_status in the log line checked below.
    Start(Control::Parse(json::parse(R"({"services": {"appsflyer": {"outcomes": {
        "Start": [{"success": {"media_source": "ads"}}]}}}})")));
    root->AddComponent<AppsFlyerManager>();
    // The id is read now because it becomes part of the first expected entry: the manager hands
    // ThinkingData's distinct id to AppsFlyer. ThinkingData must therefore be running before the
    // AppsFlyer manager starts.
    const std::string id = ThinkingAnalyticsManager::GetDistinctId();
    Frames(3);  // starts on its first frame; the conversion data follows
    // The additional data has to be set before Init and Start, so that it is in place when the SDK
    // begins to send.
    EXPECT_EQ(Journal("appsflyer"),
              (std::vector<std::string>{
                  R"(SetAdditionalData [{"ta_distinct_id":")" + id + "\"}]",
                  R"(Init ["AbCdEfGhIjKlMnOpQrStUv","com.brindle.tilecrown.tr"])", "Start []",
                  "SetIsDebug [true]"}));
    EXPECT_TRUE(Logged(engine::LogType::Log,
                       R"(AppsFlyer onConversionDataSuccess: {"af_status":"Organic","media_source":"ads"})"));
    const std::size_t before = Count("appsflyer");
    // AppsFlyer takes text values only, so 5, 2 and false must arrive as "5", "2" and "false". The
    // short form trackEvent uses the event name as the single key as well. The last two lines call
    // the listener methods directly, as the SDK would.
    Eval("af = Tessera.AppsFlyerManager.Instance\n"
         "af:trackEvent('level', 5)\n"
         "af:trackRichEvent('buy', {sku = 'gems', qty = 2, gift = false})\n"
         "af:SetAdditionalDataByLua({vip = 1})\n"
         "af:onAppOpenAttribution('not json')\n"
         "af:onConversionDataFail('no network')");
    // Only three entries are expected from five calls, because the two listener methods write to
    // the log and make no SDK call.
    EXPECT_EQ(Journal("appsflyer", before),
              (std::vector<std::string>{R"(SendEvent ["level",{"level":"5"}])",
                                        R"(SendEvent ["buy",{"gift":"false","qty":"2","sku":"gems"}])",
                                        R"(SetAdditionalData [{"vip":"1"}])"}));
    EXPECT_TRUE(Logged(engine::LogType::Log, "level:5"));
    EXPECT_TRUE(Logged(engine::LogType::Log, R"(buy:{"gift":"false","qty":"2","sku":"gems"})"));
    EXPECT_TRUE(Logged(engine::LogType::Warning, "onAppOpenAttribution: the data is not a JSON object"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "AppsFlyer onConversionDataFail: no network"));
}

TEST_F(Analytics, AppsFlyersAttributionEventsReachTheListenerOnlyWhileItLives) {
    // Start is planned to fail, which reaches the listener as onConversionDataFail, and an
    // app-open event is scheduled for 500 ms, later than the three frames run below.
    Start(Control::Parse(json::parse(R"({
        "services": {"appsflyer": {"outcomes": {"Start": [{"error": "offline"}]}}},
        "events": [{"at_ms": 500, "service": "appsflyer", "event": "app_open",
                    "data": {"text": "{\"link\": \"x\"}"}}]})")));
    auto* af = root->AddComponent<AppsFlyerManager>();
    Frames(3);
    EXPECT_TRUE(Logged(engine::LogType::Log, "AppsFlyer onConversionDataFail: offline"));
    // DestroyImmediate removes the listener on the spot, so it is certainly gone before the
    // scheduled event comes due.
    engine::Object::DestroyImmediate(af);
    Frames(30);  // the app-open event is due now: nobody receives it, nothing breaks
    EXPECT_FALSE(Logged(engine::LogType::Log, "onAppOpenAttribution"));
}

TEST_F(Analytics, AdjustStartsOnceAndScriptsFillAndSendItsEvents) {
    Start();
    auto* adj = root->AddComponent<AdjustManager>();
    // Adding the component is enough to start Adjust; no frame has to pass, unlike with AppsFlyer.
    EXPECT_EQ(Journal("adjust"), std::vector<std::string>{R"(Start ["abc123def456",1,5])"});
    EXPECT_TRUE(Logged(engine::LogType::Log,
                       "adjust SDK Inited. logLevel = Error, environment = Production"));
    ASSERT_NE(engine::GameObject::Find("Adjust"), nullptr);
    EXPECT_EQ(adj->GetAdjust(), engine::GameObject::Find("Adjust")->GetComponent<Tessera::Adjust>());
    // The second manager finds the SDK running and must not start it again, so the count stays at
    // one.
    root->AddComponent<AdjustManager>();  // the SDK runs already
    EXPECT_EQ(Count("adjust"), 1u);
    // The event is filled in on the script side and reaches the SDK as a single TrackEvent. The
    // journal from index 1 on holds only the two sends, so NewEvent and the setters make no SDK
    // call of their own.
    EXPECT_EQ(Eval("local m = Tessera.AdjustManager.Instance\n"
                   "local e = m:NewEvent('tok123')\n"
                   "e:addCallbackParameter('uid', '7')\n"
                   "e:addPartnerParameter('ch', 'gp')\n"
                   "e:setRevenue(4.99, 'EUR')\n"
                   "e:setTransactionId('t-1')\n"
                   "com.adjust.sdk.Adjust.trackEvent(e)\n"
                   "com.adjust.sdk.Adjust.trackEvent(com.adjust.sdk.AdjustEvent.New('plain'))\n"
                   "return m:GetAdjust() ~= nil"),
              "true");
    // Only fields that were set appear in the arguments. The event with nothing but a token
    // therefore sends an empty object, not nulls or zeros.
    EXPECT_EQ(Journal("adjust", 1),
              (std::vector<std::string>{
                  R"(TrackEvent ["tok123",{"callbackParameters":{"uid":"7"},"currency":"EUR","partnerParameters":{"ch":"gp"},"revenue":4.99,"transactionId":"t-1"}])",
                  R"(TrackEvent ["plain",{}])"}));
    // A nil event must end as a script error and must not reach the SDK.
    EXPECT_EQ(Eval("com.adjust.sdk.Adjust.trackEvent(nil)").rfind("error: ", 0), 0u);
}

// Scripts may also bypass the managers and call the SDK classes directly. There the instance is an
// optional last argument, and leaving it out addresses the default instance, shown as the empty
// string.
TEST_F(Analytics, TheSdksEntryPointsAreReachableFromScripts) {
    Start();
    const std::size_t before = Count("thinkingdata");
    Eval("local api = ThinkingAnalytics.ThinkingAnalyticsAPI\n"
         "api.Track('spin', {bet = 5}, 'inst-3')\n"
         "api.Track('plain')\n"
         "api.Login('u1')\n"
         "api.UserSet({a = 'b'}, 'inst-3')\n"
         "api.SetSuperProperties({s = 1})\n"
         "api.Logout('inst-3')\n"
         "AppsFlyerSDK.AppsFlyer.sendEvent('af_purchase', {price = 1.5})\n"
         "AppsFlyerSDK.AppsFlyer.setAdditionalData({k = 'v'})\n"
         "AppsFlyerSDK.AppsFlyer.setIsDebug(false)");
    // Logout takes no data, so its only script argument is the instance and the data slot stays
    // null. Property values keep their JSON types here, as they do through the manager.
    EXPECT_EQ(Journal("thinkingdata", before),
              (std::vector<std::string>{R"(track [{"event":"spin","properties":{"bet":5}},"inst-3"])",
                                        R"(track [{"event":"plain"},""])", R"(login ["u1",""])",
                                        R"(user_set [{"a":"b"},"inst-3"])",
                                        R"(super_set [{"s":1},""])", R"(logout [null,"inst-3"])"}));
    // The script's entry point and the C++ manager must read the same stored id, not one each.
    EXPECT_EQ(Eval("return ThinkingAnalytics.ThinkingAnalyticsAPI.GetDistinctId()"),
              ThinkingAnalyticsManager::GetDistinctId());
    // The journal is read from the start because no AppsFlyerManager was added, so these three
    // direct calls are all it holds. The values become text on this path too: 1.5 is sent as
    // "1.5".
    EXPECT_EQ(Journal("appsflyer"),
              (std::vector<std::string>{R"(SendEvent ["af_purchase",{"price":"1.5"}])",
                                        R"(SetAdditionalData [{"k":"v"}])", "SetIsDebug [false]"}));
}

}  // namespace
