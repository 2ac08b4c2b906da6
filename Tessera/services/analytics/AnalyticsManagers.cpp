/*
 * Carries analytics and attribution calls from scripts to three SDK services: ThinkingData,
 * AppsFlyer and Adjust. The static entry points and the managers reduce their arguments to JSON or
 * text and hand them to the interface held by Services, dropping the call or returning an empty
 * result when that interface is null. ThinkingAnalyticsManager addresses the instance id kept in
 * AnalyticsState, while ThinkingAnalyticsAPI takes the id as an argument. The managers start their
 * SDKs from Awake or Start with keys read from the game settings, and guards keep a second manager
 * from starting ThinkingData or Adjust again.
 */
#include "Tessera/services/analytics/AnalyticsManagers.h"

#include <cstdio>
#include <stdexcept>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/Services.h"
#include "Tessera/services/analytics/Dictionaries.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/core/GameObject.h"
#include "engine/platform/GameSettings.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

using engine::Debug;
using nlohmann::json;
namespace ts = services;

namespace {

// Looked up afresh on every use and may be null, so each caller tests the pointer before using it.
// Flyer and AdjustSdk follow the same rule.
ts::IThinkingData* Thinking() {
    return ts::Services::Of().thinkingData.get();
}
ts::IAppsFlyer* Flyer() {
    return ts::Services::Of().appsFlyer.get();
}
ts::IAdjust* AdjustSdk() {
    return ts::Services::Of().adjust.get();
}

// A missing key and a value that is not a string both give the fallback, so a number written
// without quotes in the settings is not picked up.
std::string Setting(const char* section, const char* key, const std::string& fallback = "") {
    json s = engine::GameSettings::Section(section);
    auto v = s.find(key);
    return v != s.end() && v->is_string() ? v->get<std::string>() : fallback;
}

// What the SDK side keeps for the whole run of one player: the instance addressed, the time
// server name and the SDK components.
struct AnalyticsState final : engine::EngineContext::Service {
    // Empty until SetAppID is called, and an empty id addresses the default instance.
    std::string app_Id;
    // Read from the settings once, when the state is built; set_appleNtp replaces it afterwards.
    // CalibrateTimeWithNtp uses its own argument and does not read this field.
    std::string appleNtp = Setting("thinkingdata", "ntp_server", "time.apple.com");
    // Held here and not in AdjustManager, so that a later manager finds the component and leaves
    // the SDK start out.
    engine::Ref<Adjust> adjust;
};

// The state belongs to the current EngineContext, so static methods and all manager objects in
// that context see the same values.
AnalyticsState& State() {
    return engine::EngineContext::Current().Get<AnalyticsState>();
}

// Values convert implicitly to JSON: a string or number goes out as a bare value, and nullptr as
// JSON null for operations that carry no data.
void Call(const std::string& op, const json& values, const std::string& instance) {
    if (ts::IThinkingData* t = Thinking()) t->Call(op, values, instance);
}
// The id is read at the moment of the call, so SetAppID affects only the calls made after it.
void Call(const std::string& op, const json& values) {
    Call(op, values, State().app_Id);
}

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 of 1970 becomes 719468.
    z += 719468;
    // An era is 400 years or 146097 days. The correction for negative z makes the division round
    // down, which keeps doe within 0..146096. For 719468 the era is 4 and doe is 135080.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, giving a year of the era in 0..399. For doe
    // 135080 that is (135080 - 92 + 3 - 0) / 365 = 369, so yy is 1969.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 days is the length of each five-month run from there.
    // For doy 306 mp is 10, which gives day 1 and month 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one more: 1969
    // becomes 1970.
    y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

// ---- SDK entry points ------------------------------------------------------------------------

void ThinkingAnalyticsAPI::Awake() {
    // Filling the slot is what lets ThinkingAnalyticsManager::Init see that the component exists
    // and skip its setup.
    InstanceSlot<ThinkingAnalyticsAPI>::Set(this);
}
void ThinkingAnalyticsAPI::OnDestroy() {
    InstanceSlot<ThinkingAnalyticsAPI>::Release(this);
}
ThinkingAnalyticsAPI* ThinkingAnalyticsAPI::Instance() {
    return InstanceSlot<ThinkingAnalyticsAPI>::Get();
}
// Properties that are empty or not an object are left out altogether, so the SDK gets just
// {"event": name}. TrackRichEvent differs: it sends "properties" even when empty.
void ThinkingAnalyticsAPI::Track(const std::string& eventName, const json& properties,
                                 const std::string& appId) {
    json v = {{"event", eventName}};
    if (properties.is_object() && !properties.empty()) v["properties"] = properties;
    Call("track", v, appId);
}
std::string ThinkingAnalyticsAPI::GetDistinctId(const std::string& appId) {
    ts::IThinkingData* t = Thinking();
    return t ? t->GetDistinctId(appId) : "";
}
void ThinkingAnalyticsAPI::Login(const std::string& accountId, const std::string& appId) {
    Call("login", accountId, appId);
}
void ThinkingAnalyticsAPI::Logout(const std::string& appId) {
    Call("logout", nullptr, appId);
}
// Anything but a JSON object is replaced by an empty object, and the call is still made.
void ThinkingAnalyticsAPI::UserSet(const json& properties, const std::string& appId) {
    Call("user_set", ts::Dictionary(properties), appId);
}
void ThinkingAnalyticsAPI::SetSuperProperties(const json& properties, const std::string& appId) {
    Call("super_set", ts::Dictionary(properties), appId);
}

// Input that is not an object becomes {}, so the member is an object from the start and
// ToEventPresetProperties returns at least "{}".
TDPresetProperties::TDPresetProperties(json properties)
    : m_properties(properties.is_object() ? std::move(properties) : json::object()) {}
// Values that are not strings are turned into text, so a stored 14 reads as "14"; an absent key
// gives "".
std::string TDPresetProperties::Text(const char* key) const {
    auto v = m_properties.find(key);
    return v != m_properties.end() ? ts::ValueText(*v) : "";
}
// Only JSON numbers count: a string "1080" gives 0, the same as an absent key. A fraction is cut
// off by the conversion to int.
int TDPresetProperties::Number(const char* key) const {
    auto v = m_properties.find(key);
    return v != m_properties.end() && v->is_number() ? v->get<int>() : 0;
}

// Each value becomes text first, so {"level": 3, "win": true} goes out as {"level": "3", "win":
// "true"}. A nested value goes out as its JSON text.
void AppsFlyer::sendEvent(const std::string& eventName, const json& eventValues) {
    if (ts::IAppsFlyer* a = Flyer()) a->SendEvent(eventName, ts::StringDictionary(eventValues));
}
void AppsFlyer::setAdditionalData(const json& customData) {
    if (ts::IAppsFlyer* a = Flyer()) a->SetAdditionalData(ts::StringDictionary(customData));
}
void AppsFlyer::setIsDebug(bool debug) {
    if (ts::IAppsFlyer* a = Flyer()) a->SetIsDebug(debug);
}

// Pairs are only collected here, repeated keys included; Fields settles which one counts.
void AdjustEvent::addCallbackParameter(const std::string& key, const std::string& value) {
    m_callback.emplace_back(key, value);
}
void AdjustEvent::addPartnerParameter(const std::string& key, const std::string& value) {
    m_partner.emplace_back(key, value);
}
// The currency is sent only together with an amount, so the two are set in one call. A second call
// replaces both.
void AdjustEvent::setRevenue(double amount, const std::string& currency) {
    m_revenue = amount;
    m_currency = currency;
}
void AdjustEvent::setTransactionId(const std::string& transactionId) {
    m_transactionId = transactionId;
}
void AdjustEvent::setCallbackId(const std::string& callbackId) {
    m_callbackId = callbackId;
}
// Builds a new object on each call and leaves the event unchanged, so the same event can be
// tracked more than once. Parts that were not set are left out, not sent as empty values.
json AdjustEvent::Fields() const {
    json f = json::object();
    auto pairs = [](const std::vector<std::pair<std::string, std::string>>& v) {
        json o = json::object();
        // A later pair overwrites an earlier one with the same key: adding "src" as "a" and then
        // as "b" sends {"src": "b"}.
        for (auto& [k, x] : v) o[k] = x;
        return o;
    };
    if (!m_callback.empty()) f["callbackParameters"] = pairs(m_callback);
    if (!m_partner.empty()) f["partnerParameters"] = pairs(m_partner);
    // Tests whether an amount was set, not its value, so a revenue of 0 is still sent with its
    // currency.
    if (m_revenue) {
        f["revenue"] = *m_revenue;
        f["currency"] = m_currency;
    }
    if (!m_transactionId.empty()) f["transactionId"] = m_transactionId;
    if (!m_callbackId.empty()) f["callbackId"] = m_callbackId;
    return f;
}

void Adjust::trackEvent(const AdjustEvent& adjustEvent) {
    if (ts::IAdjust* a = AdjustSdk()) a->TrackEvent(adjustEvent.eventToken, adjustEvent.Fields());
}

// ---- ThinkingAnalyticsManager ----------------------------------------------------------------

ThinkingAnalyticsManager* ThinkingAnalyticsManager::Instance() {
    return InstanceSlot<ThinkingAnalyticsManager>::Get();
}

void ThinkingAnalyticsManager::Awake() {
    // The slot is filled before Init runs, so Instance() already answers with this object during
    // the SDK start.
    InstanceSlot<ThinkingAnalyticsManager>::Set(this);
    Init();
}

void ThinkingAnalyticsManager::OnDestroy() {
    InstanceSlot<ThinkingAnalyticsManager>::Release(this);
}

// Two guards work here: _isInit stops a repeated call on this manager, and the registered
// ThinkingAnalyticsAPI stops a second manager from starting the SDK again.
void ThinkingAnalyticsManager::Init() {
    if (_isInit) return;
    if (!ThinkingAnalyticsAPI::Instance()) {
        // The object may already exist, for instance with this manager on it, so it is searched
        // for before one is created. The component test likewise avoids adding a second
        // ThinkingAnalyticsAPI.
        engine::GameObject* go = engine::GameObject::Find(GameObjectName);
        if (!go) go = engine::GameObject::Create(GameObjectName);
        if (!go->GetComponent<ThinkingAnalyticsAPI>()) go->AddComponent<ThinkingAnalyticsAPI>();
        if (ts::IThinkingData* t = Thinking()) {
            // The network type is set before Start, so it is in place when the SDK begins its
            // work.
            t->SetNetworkType(kNetworkDefault);
            t->Start(Setting("thinkingdata", "app_id"), Setting("thinkingdata", "server_url"),
                     kModeNormal, kTimeZoneUtc);
        }
    }
    _isInit = true;
}

void ThinkingAnalyticsManager::SetAppID(const std::string& appId) {
    State().app_Id = appId;
}
// Returns a reference into the shared state, so a caller that keeps it sees later SetAppID
// changes. Copy the string to hold on to the old id.
const std::string& ThinkingAnalyticsManager::app_Id() {
    return State().app_Id;
}
std::string ThinkingAnalyticsManager::appleNtp() {
    return State().appleNtp;
}
void ThinkingAnalyticsManager::set_appleNtp(const std::string& server) {
    State().appleNtp = server;
}

void ThinkingAnalyticsManager::EnablAutoTrack(int value) {
    Call("enable_auto_track", value);
}
void ThinkingAnalyticsManager::EnableTracking(bool enabled) {
    Call("enable_tracking", enabled);
}
// Uses the interface's own Identify method instead of a named operation, so the test for a null
// service is repeated here.
void ThinkingAnalyticsManager::Identify(const std::string& uid) {
    if (ts::IThinkingData* t = Thinking()) t->Identify(uid, State().app_Id);
}
std::string ThinkingAnalyticsManager::GetDistinctId() {
    ts::IThinkingData* t = Thinking();
    return t ? t->GetDistinctId(State().app_Id) : "";
}
void ThinkingAnalyticsManager::SetSuperProperties(json table) {
    Call("super_set", ts::Dictionary(std::move(table)));
}
// The SDK's answer also passes through Dictionary, so callers get a JSON object in every case,
// empty if there is no service.
json ThinkingAnalyticsManager::GetSuperProperties() {
    ts::IThinkingData* t = Thinking();
    return t ? ts::Dictionary(t->GetSuperProperties(State().app_Id)) : json::object();
}
// The pointer is never null: without a service it wraps an empty object, whose texts read as ""
// and numbers as 0.
std::shared_ptr<TDPresetProperties> ThinkingAnalyticsManager::GetPresetProperties() {
    ts::IThinkingData* t = Thinking();
    return std::make_shared<TDPresetProperties>(t ? t->GetPresetProperties(State().app_Id)
                                                  : json::object());
}
void ThinkingAnalyticsManager::UnsetSuperProperty(const std::string& property) {
    Call("super_unset", property);
}
void ThinkingAnalyticsManager::ClearSuperProperties() {
    Call("super_clear", nullptr);
}
void ThinkingAnalyticsManager::Login(const std::string& uid) {
    Call("login", uid);
}
void ThinkingAnalyticsManager::Logout() {
    Call("logout", nullptr);
}
void ThinkingAnalyticsManager::UserSet(json table) {
    Call("user_set", ts::Dictionary(std::move(table)));
}
void ThinkingAnalyticsManager::UserSetOnce(json table) {
    Call("user_set_once", ts::Dictionary(std::move(table)));
}
void ThinkingAnalyticsManager::UserAdd(json table) {
    Call("user_add", ts::Dictionary(std::move(table)));
}
void ThinkingAnalyticsManager::UserAppend(json table) {
    Call("user_append", ts::Dictionary(std::move(table)));
}
// Sends a one-element array, so "user_unset" has the same shape here as from UserListUnSet.
void ThinkingAnalyticsManager::UserUnSet(const std::string& property) {
    Call("user_unset", json::array({property}));
}
// Elements become text, so ["a", 3] is sent as ["a", "3"]. Input that is not an array sends an
// empty list.
void ThinkingAnalyticsManager::UserListUnSet(const json& array) {
    json names = json::array();
    if (array.is_array())
        for (const json& v : array) names.push_back(ts::ValueText(v));
    Call("user_unset", names);
}
void ThinkingAnalyticsManager::UserDelete() {
    Call("user_delete", nullptr);
}
// The interface takes no instance for this setting, so the id from SetAppID plays no part.
void ThinkingAnalyticsManager::SetNetworkType(int typeValue) {
    if (ts::IThinkingData* t = Thinking()) t->SetNetworkType(typeValue);
}
void ThinkingAnalyticsManager::TimeEvent(const std::string& eventName) {
    Call("time_event", eventName, "");  // always the default instance
}
void ThinkingAnalyticsManager::TrackSimpleEvent(const std::string& eventName) {
    Call("track", json{{"event", eventName}});
}
void ThinkingAnalyticsManager::TrackRichEvent(const std::string& eventName, json table) {
    Call("track", json{{"event", eventName}, {"properties", ts::Dictionary(std::move(table))}});
}
void ThinkingAnalyticsManager::OptOutTracking() {
    Call("opt_out", nullptr);
}
void ThinkingAnalyticsManager::OptOutTrackingAndDeleteUser() {
    Call("opt_out_and_delete", nullptr);
}
void ThinkingAnalyticsManager::OptInTracking() {
    Call("opt_in", nullptr);
}
// The returned id is not stored. Calls go on addressing the earlier instance until it is passed to
// SetAppID.
std::string ThinkingAnalyticsManager::CreateLightInstance() {
    ts::IThinkingData* t = Thinking();
    return t ? t->CreateLightInstance() : "";
}
void ThinkingAnalyticsManager::CalibrateTime(std::int64_t timestamp) {
    // The empty id bypasses SetAppID, so time calibration goes to the default instance, here and
    // in CalibrateTimeWithNtp.
    Call("calibrate_time", timestamp, "");
}
void ThinkingAnalyticsManager::CalibrateTimeWithNtp(const std::string& ntpServer) {
    Call("calibrate_time_ntp", ntpServer, "");
}

// Shared body of the first, updatable and overwritable events. A null idKey leaves the id out, and
// null ticks leave the time out. With ticks 621355968000000000 the message carries "time":
// "1970-01-01 00:00:00.000".
void ThinkingAnalyticsManager::Special(const std::string& type, const std::string& eventName,
                                       json table, const char* idKey,
                                       const std::string& id, const std::int64_t* ticks) {
    json v = {{"type", type}, {"event", eventName}, {"properties", ts::Dictionary(std::move(table))}};
    // The key decides, not the id: an empty id is still sent when idKey is given.
    if (idKey) v[idKey] = id;
    // Ticks out of range throw here, before the call below, so no part of the event is sent.
    if (ticks) v["time"] = GetDateTime(*ticks);
    Call("track_special", v);
}
void ThinkingAnalyticsManager::TrackFirstEvent(const std::string& eventName, json table) {
    Special("first", eventName, std::move(table), nullptr, "", nullptr);
}
void ThinkingAnalyticsManager::TrackFirstEventById(const std::string& eventName,
                                                   json table,
                                                   const std::string& checkId) {
    Special("first", eventName, std::move(table), "firstCheckId", checkId, nullptr);
}
void ThinkingAnalyticsManager::TrackUpDatableEvent(const std::string& eventName,
                                                   json table,
                                                   const std::string& eventId) {
    Special("updatable", eventName, std::move(table), "eventId", eventId, nullptr);
}
void ThinkingAnalyticsManager::TrackUpDatableEventWithTime(const std::string& eventName,
                                                           json table,
                                                           const std::string& eventId,
                                                           std::int64_t ticks) {
    Special("updatable", eventName, std::move(table), "eventId", eventId, &ticks);
}
void ThinkingAnalyticsManager::TrackOverWritableEvent(const std::string& eventName,
                                                      json table,
                                                      const std::string& eventId) {
    Special("overwritable", eventName, std::move(table), "eventId", eventId, nullptr);
}
void ThinkingAnalyticsManager::TrackOverWritableEventWithTime(const std::string& eventName,
                                                              json table,
                                                              const std::string& eventId,
                                                              std::int64_t ticks) {
    Special("overwritable", eventName, std::move(table), "eventId", eventId, &ticks);
}

std::string ThinkingAnalyticsManager::GetDateTime(std::int64_t ticks) {
    constexpr std::int64_t kMaxTicks = 3155378975999999999LL;  // 9999-12-31 23:59:59.9999999
    // The range check keeps the year within 1..9999, which the four-digit format and the day
    // arithmetic below rely on.
    if (ticks < 0 || ticks > kMaxTicks)
        throw std::out_of_range("Ticks must be between DateTime.MinValue.Ticks and "
                                "DateTime.MaxValue.Ticks.");
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kDaysTo1970 = 719162;  // 0001-01-01 .. 1970-01-01
    const std::int64_t seconds = ticks / kTicksPerSecond;
    // Ticks below a full millisecond are cut off, not rounded: 9999999 ticks give 999, so the time
    // never spills into the next second.
    const std::int64_t millis = (ticks % kTicksPerSecond) / 10000;
    const std::int64_t days = seconds / 86400;
    const std::int64_t rest = seconds % 86400;
    int y = 0;
    unsigned m = 0, d = 0;
    // Ticks count from year 1 and CivilFromDays from 1970. Ticks 0 gives day -719162, which comes
    // out as 0001-01-01.
    CivilFromDays(days - kDaysTo1970, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%03d", y, m, d,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60), static_cast<int>(millis));
    return buf;
}

// ---- AppsFlyerManager ------------------------------------------------------------------------

AppsFlyerManager* AppsFlyerManager::Instance() {
    return InstanceSlot<AppsFlyerManager>::Get();
}

void AppsFlyerManager::Awake() {
    InstanceSlot<AppsFlyerManager>::Set(this);
}

void AppsFlyerManager::OnDestroy() {
    InstanceSlot<AppsFlyerManager>::Release(this);
}

// The distinct id is handed over before Init and Start, so the SDK has it when it begins. Without
// a service the method ends before any listener is made.
void AppsFlyerManager::Start() {
    SetAdditionalData();
    ts::IAppsFlyer* a = Flyer();
    if (!a) return;
    // The listener is kept by the SDK beyond this call, so it captures a Ref and not a bare this.
    // Each answer asks the Ref for the manager again and is dropped if that gives null.
    engine::Ref<AppsFlyerManager> self(this);
    auto to = [self](void (AppsFlyerManager::*fn)(const std::string&)) {
        return [self, fn](const std::string& text) {
            if (AppsFlyerManager* m = self.get()) (m->*fn)(text);
        };
    };
    ts::IAppsFlyer::Listener l;
    l.onConversionDataSuccess = to(&AppsFlyerManager::onConversionDataSuccess);
    l.onConversionDataFail = to(&AppsFlyerManager::onConversionDataFail);
    l.onAppOpenAttribution = to(&AppsFlyerManager::onAppOpenAttribution);
    l.onAppOpenAttributionFailure = to(&AppsFlyerManager::onAppOpenAttributionFailure);
    // The listener goes in with Init, ahead of Start, so that answers caused by the start find
    // their handlers.
    a->Init(Setting("appsflyer", "dev_key"), AppIdentifier, std::move(l));
    a->Start();
    a->SetIsDebug(true);
}

// The event name doubles as the key of its only value: trackEvent("level", "5") sends {"level":
// "5"} under the name "level". The log line is written even without a service.
void AppsFlyerManager::trackEvent(const std::string& eventName, const std::string& eventValue) {
    Debug::Log(eventName + ":" + eventValue);
    if (ts::IAppsFlyer* a = Flyer()) a->SendEvent(eventName, json{{eventName, eventValue}});
}

void AppsFlyerManager::trackRichEvent(const std::string& eventName, const json& parameterTable) {
    // Converted once, so the log shows exactly the text values that are sent.
    const json values = ts::StringDictionary(parameterTable);
    Debug::Log(eventName + ":" + values.dump());
    if (ts::IAppsFlyer* a = Flyer()) a->SendEvent(eventName, values);
}

// Passes on just the given table; ta_distinct_id is not merged in here.
void AppsFlyerManager::SetAdditionalDataByLua(const json& parameterTable) {
    if (ts::IAppsFlyer* a = Flyer()) a->SetAdditionalData(ts::StringDictionary(parameterTable));
}

// The id is the one of the instance addressed at this moment. A later SetAppID or Identify does
// not update it unless this method is called again.
void AppsFlyerManager::SetAdditionalData() {
    if (ts::IAppsFlyer* a = Flyer())
        a->SetAdditionalData(json{{"ta_distinct_id", ThinkingAnalyticsManager::GetDistinctId()}});
}

namespace {
// The parse flag is set for the two data callbacks and clear for the two failure callbacks, whose
// error text need not be JSON.
void AttributionLog(const char* name, const std::string& text, bool parse) {
    Debug::Log(std::string("AppsFlyer ") + name + ": " + text);
    if (!parse) return;
    // The data is only looked at, not kept; text that is no JSON object is logged.
    json d = json::parse(text, nullptr, false);
    // Parsing was told not to throw: malformed text yields a discarded value, which is not an
    // object either. One test thus covers broken text as well as valid JSON of another kind, such
    // as an array.
    if (!d.is_object())
        Debug::LogWarning(std::string("AppsFlyer ") + name + ": the data is not a JSON object");
}
}  // namespace

void AppsFlyerManager::onConversionDataSuccess(const std::string& conversionData) {
    AttributionLog("onConversionDataSuccess", conversionData, true);
}
void AppsFlyerManager::onConversionDataFail(const std::string& error) {
    AttributionLog("onConversionDataFail", error, false);
}
void AppsFlyerManager::onAppOpenAttribution(const std::string& attributionData) {
    AttributionLog("onAppOpenAttribution", attributionData, true);
}
void AppsFlyerManager::onAppOpenAttributionFailure(const std::string& error) {
    AttributionLog("onAppOpenAttributionFailure", error, false);
}

// ---- AdjustManager ---------------------------------------------------------------------------

AdjustManager* AdjustManager::Instance() {
    return InstanceSlot<AdjustManager>::Get();
}

void AdjustManager::Awake() {
    // Init runs before the slot is filled, so whoever gets this manager through Instance() finds
    // the Adjust component already created.
    Init();
    InstanceSlot<AdjustManager>::Set(this);
}

void AdjustManager::OnDestroy() {
    InstanceSlot<AdjustManager>::Release(this);
}

void AdjustManager::Init() {
    if (_isInit) return;
    AnalyticsState& s = State();
    // _isInit covers repeated calls on this manager, and the shared reference covers a new manager
    // after an old one. Only the first to get here starts the SDK and creates the component.
    if (!s.adjust) {
        if (ts::IAdjust* a = AdjustSdk())
            a->Start(Setting("adjust", "app_token"), kEnvironmentProduction, kLogLevelError);
        Debug::Log("adjust SDK Inited. logLevel = Error, environment = Production");
        engine::GameObject* go = engine::GameObject::Create(GameObjectName);
        // The component is created even without an Adjust service, so GetAdjust still has
        // something to return, and trackEvent then drops the events.
        s.adjust = engine::Ref<Adjust>(go->AddComponent<Adjust>());
    }
    _isInit = true;
}

// Null as long as no AdjustManager has run Init in this context.
Adjust* AdjustManager::GetAdjust() const {
    return State().adjust.get();
}

// Creates the event without sending it; it goes out only when passed to Adjust::trackEvent.
std::shared_ptr<AdjustEvent> AdjustManager::NewEvent(const std::string& eventToken) const {
    return std::make_shared<AdjustEvent>(eventToken);
}

// Each name equals the class's TypeName(), and the two must be changed together. AppsFlyer,
// AdjustEvent and TDPresetProperties are plain classes, not components, so they have no entry.
void RegisterAnalytics() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<ThinkingAnalyticsManager>("ThinkingAnalyticsManager");
    r.Register<ThinkingAnalyticsAPI>("ThinkingAnalyticsAPI");
    r.Register<AppsFlyerManager>("AppsFlyerManager");
    r.Register<AdjustManager>("AdjustManager");
    r.Register<Adjust>("Adjust");
}

}  // namespace Tessera
