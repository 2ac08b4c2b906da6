// ThinkingAnalyticsManager (static operations), AppsFlyerManager and AdjustManager (through
// Instance), and the SDKs' own entry points: ThinkingAnalytics.ThinkingAnalyticsAPI and
// TDPresetProperties, AppsFlyerSDK.AppsFlyer, com.adjust.sdk.Adjust and AdjustEvent.
#include <optional>

#include "Tessera/services/analytics/AnalyticsManagers.h"
#include "Tessera/services/analytics/Dictionaries.h"
#include "scripting/bind/ScriptDictionary.h"
#include "scripting/bind/Groups.h"
#include "scripting/bind/PushBind.h"
#include "scripting/runtime/Lua.h"

namespace Tessera::bind {

namespace {

using nlohmann::json;
using Tbl = std::optional<luart::TableRef>;

// A missing table becomes JSON null, not an empty object, so the receiving call can tell "no
// table" from a table without entries.
json Table(const Tbl& t) {
    return t ? ScriptTableToDictionary(*t) : json(nullptr);
}

// The table's elements 1..n in order.
json ArrayOf(const Tbl& t) {
    // Starting from an array means that each early return yields [] and never null, unlike Table
    // above.
    json out = json::array();
    if (!t) return out;
    json dict = ScriptTableToDictionary(*t);
    // Only an object has the string keys looked up below; any other conversion result counts as an
    // empty list.
    if (!dict.is_object()) return out;
    // The keys are looked up as the text "1", "2" and so on because the dictionary's keys are
    // strings, and walking it in its own sorted order would put "10" before "2". The loop ends at
    // the first missing number: keys 1, 2 and 4 give two elements, and 4 is dropped, as are named
    // keys.
    for (std::size_t i = 1;; ++i) {
        auto v = dict.find(std::to_string(i));
        if (v == dict.end()) break;
        out.push_back(*v);
    }
    return out;
}

// Leaves exactly one value on the stack whatever j holds. The recursion below and ToScript both
// count on that. depth is 0 for the root and grows by one for each nested container.
void PushJson(lua_State* L, const json& j, int depth) {
    // Each level keeps its table on the stack while its children are pushed, so room is claimed
    // per level. luaL_checkstack raises a Lua error with this text when the stack cannot grow.
    luaL_checkstack(L, 3, "dictionary too deep");
    switch (j.type()) {
        case json::value_t::boolean:
            lua_pushboolean(L, j.get<bool>());
            break;
        // All three number kinds go through double, so integers are exact only up to 2^53 in
        // magnitude: 9007199254740993 arrives as 9007199254740992.
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            lua_pushnumber(L, j.get<double>());
            break;
        case json::value_t::string: {
            // A reference avoids copying the string, and passing its length keeps embedded zero
            // bytes.
            const std::string& s = j.get_ref<const std::string&>();
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case json::value_t::array:
        case json::value_t::object:
            lua_newtable(L);
            // Containers at depth 0 to 15 are filled. One at depth 16 stays an empty table, which
            // bounds the recursion and still leaves the one value that the parent has to store.
            if (depth < 16) {
                // Script arrays start at 1. For an array, items() yields the keys "0", "1" and so
                // on, so this counter supplies the index and k is used only for objects.
                int i = 1;
                for (auto& [k, v] : j.items()) {
                    // The child ends up on top with the table below it at -2. Both setters pop the
                    // child, which puts the table back on top for the next round.
                    PushJson(L, v, depth + 1);
                    if (j.is_array())
                        lua_rawseti(L, -2, i++);
                    else
                        lua_setfield(L, -2, k.c_str());
                }
            }
            break;
        // JSON null lands here. Storing nil in a table leaves the key absent, so {"a": null}
        // becomes an empty table and [1, null, 3] has a hole at index 2.
        default:
            lua_pushnil(L);
    }
}

// A dictionary as a script table of the running script host.
luart::Value ToScript(const json& j) {
    // Without a running host or without its state there is nowhere to build a table, and the
    // result is a default Value.
    LuaManager* lm = LuaManager::Instance();
    luart::State* s = lm ? lm->GetLuaState() : nullptr;
    if (!s) return {};
    lua_State* L = s->L();
    // PushJson leaves its value at -1 and the TableRef takes its reference from that slot. The pop
    // has to come after that, and it brings the stack back to its height on entry.
    PushJson(L, j, 0);
    luart::TableRef t(s->SharedCoreRef(), L, -1);
    lua_pop(L, 1);
    return luart::Value(std::move(t));
}

}  // namespace

// Fills four modules. Script tables go in as JSON through Table or ArrayOf, and GetSuperProperties
// is the one result that comes back through ToScript. Entries given as plain member pointers leave
// all conversion to the binding runtime; a lambda stands where a table, an optional argument or a
// null check needs handling.
void BindAnalytics(luart::State& state) {
    using T = ThinkingAnalyticsManager;
    using Str = std::optional<std::string>;
    // The quoted names are what scripts look up, odd spellings included, so changing one breaks
    // the scripts that use it. UserListUnSet is the only entry that goes through ArrayOf: a script
    // passes a list such as {"a", "b"}, which arrives as ["a", "b"]. The other table arguments are
    // dictionaries.
    luart::Module(state, "Tessera")
        .Class<ThinkingAnalyticsManager>("ThinkingAnalyticsManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return T::Instance(); })
        .StaticProperty("appleNtp", [] { return T::appleNtp(); },
                        [](std::string s) { T::set_appleNtp(s); })
        .Function("Init", &T::Init)
        .Function("SetAppID", &T::SetAppID)
        .Function("EnablAutoTrack", &T::EnablAutoTrack)
        .Function("EnableTracking", &T::EnableTracking)
        .Function("Identify", &T::Identify)
        .Function("GetDistinctId", &T::GetDistinctId)
        .Function("SetSuperProperties", [](Tbl t) { T::SetSuperProperties(Table(t)); })
        .Function("GetSuperProperties", [] { return ToScript(T::GetSuperProperties()); })
        .Function("GetPresetProperties", &T::GetPresetProperties)
        .Function("UnsetSuperProperty", &T::UnsetSuperProperty)
        .Function("ClearSuperProperties", &T::ClearSuperProperties)
        .Function("Login", &T::Login)
        .Function("Logout", &T::Logout)
        .Function("UserSet", [](Tbl t) { T::UserSet(Table(t)); })
        .Function("UserUnSet", &T::UserUnSet)
        .Function("UserListUnSet", [](Tbl t) { T::UserListUnSet(ArrayOf(t)); })
        .Function("UserSetOnce", [](Tbl t) { T::UserSetOnce(Table(t)); })
        .Function("UserAdd", [](Tbl t) { T::UserAdd(Table(t)); })
        .Function("UserAppend", [](Tbl t) { T::UserAppend(Table(t)); })
        .Function("UserDelete", &T::UserDelete)
        .Function("SetNetworkType", &T::SetNetworkType)
        .Function("TimeEvent", &T::TimeEvent)
        .Function("TrackSimpleEvent", &T::TrackSimpleEvent)
        .Function("TrackRichEvent",
                  [](std::string name, Tbl t) { T::TrackRichEvent(name, Table(t)); })
        .Function("OptOutTracking", &T::OptOutTracking)
        .Function("OptOutTrackingAndDeleteUser", &T::OptOutTrackingAndDeleteUser)
        .Function("OptInTracking", &T::OptInTracking)
        .Function("CreateLightInstance", &T::CreateLightInstance)
        .Function("CalibrateTime", &T::CalibrateTime)
        .Function("CalibrateTimeWithNtp", &T::CalibrateTimeWithNtp)
        .Function("TrackFirstEvent",
                  [](std::string name, Tbl t) { T::TrackFirstEvent(name, Table(t)); })
        .Function("TrackFirstEventById",
                  [](std::string name, Tbl t, std::string checkId) {
                      T::TrackFirstEventById(name, Table(t), checkId);
                  })
        .Function("TrackUpDatableEvent",
                  [](std::string name, Tbl t, std::string eventId) {
                      T::TrackUpDatableEvent(name, Table(t), eventId);
                  })
        .Function("TrackUpDatableEventWithTime",
                  [](std::string name, Tbl t, std::string eventId, std::int64_t ticks) {
                      T::TrackUpDatableEventWithTime(name, Table(t), eventId, ticks);
                  })
        .Function("TrackOverWritableEvent",
                  [](std::string name, Tbl t, std::string eventId) {
                      T::TrackOverWritableEvent(name, Table(t), eventId);
                  })
        .Function("TrackOverWritableEventWithTime",
                  [](std::string name, Tbl t, std::string eventId, std::int64_t ticks) {
                      T::TrackOverWritableEventWithTime(name, Table(t), eventId, ticks);
                  })
        .Function("GetDateTime", &T::GetDateTime)
        .End()
        .Class<AppsFlyerManager>("AppsFlyerManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return AppsFlyerManager::Instance(); })
        .Function("trackEvent", &AppsFlyerManager::trackEvent)
        .Method("trackRichEvent", [](AppsFlyerManager& m, std::string name,
                                     Tbl t) { m.trackRichEvent(name, Table(t)); })
        .Method("SetAdditionalDataByLua",
                [](AppsFlyerManager& m, Tbl t) { m.SetAdditionalDataByLua(Table(t)); })
        .Function("SetAdditionalData", &AppsFlyerManager::SetAdditionalData)
        .Function("onConversionDataSuccess", &AppsFlyerManager::onConversionDataSuccess)
        .Function("onConversionDataFail", &AppsFlyerManager::onConversionDataFail)
        .Function("onAppOpenAttribution", &AppsFlyerManager::onAppOpenAttribution)
        .Function("onAppOpenAttributionFailure", &AppsFlyerManager::onAppOpenAttributionFailure)
        .End()
        .Class<AdjustManager>("AdjustManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return AdjustManager::Instance(); })
        .Function("GetAdjust", &AdjustManager::GetAdjust)
        .Function("NewEvent", &AdjustManager::NewEvent)
        .End();
    // The SDK class takes an application id where the manager's operations above have none. It is
    // optional, and a missing one is passed on as an empty string. TDPresetProperties has getters
    // only, so scripts can read its values but not assign them.
    luart::Module(state, "ThinkingAnalytics")
        .Class<ThinkingAnalyticsAPI>("ThinkingAnalyticsAPI")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Function("Track",
                  [](std::string name, Tbl t, Str appId) {
                      ThinkingAnalyticsAPI::Track(name, Table(t), appId.value_or(""));
                  })
        .Function("GetDistinctId",
                  [](Str appId) { return ThinkingAnalyticsAPI::GetDistinctId(appId.value_or("")); })
        .Function("Login", [](std::string id,
                              Str appId) { ThinkingAnalyticsAPI::Login(id, appId.value_or("")); })
        .Function("Logout", [](Str appId) { ThinkingAnalyticsAPI::Logout(appId.value_or("")); })
        .Function("UserSet",
                  [](Tbl t, Str appId) { ThinkingAnalyticsAPI::UserSet(Table(t), appId.value_or("")); })
        .Function("SetSuperProperties",
                  [](Tbl t, Str appId) {
                      ThinkingAnalyticsAPI::SetSuperProperties(Table(t), appId.value_or(""));
                  })
        .End()
        .Class<TDPresetProperties>("TDPresetProperties")
        .Property("OS", &TDPresetProperties::OS)
        .Property("DeviceModel", &TDPresetProperties::DeviceModel)
        .Property("AppVersion", &TDPresetProperties::AppVersion)
        .Property("SystemLanguage", &TDPresetProperties::SystemLanguage)
        .Property("NetworkType", &TDPresetProperties::NetworkType)
        .Property("ScreenWidth", &TDPresetProperties::ScreenWidth)
        .Property("ScreenHeight", &TDPresetProperties::ScreenHeight)
        .Function("ToEventPresetProperties", &TDPresetProperties::ToEventPresetProperties)
        .End();
    // AppsFlyer is registered without engine bases, so a script gets just these three functions
    // through it. As with the manager classes, a missing table reaches the SDK as JSON null.
    luart::Module(state, "AppsFlyerSDK")
        .Class<AppsFlyer>("AppsFlyer")
        .Function("sendEvent",
                  [](std::string name, Tbl t) { AppsFlyer::sendEvent(name, Table(t)); })
        .Function("setAdditionalData", [](Tbl t) { AppsFlyer::setAdditionalData(Table(t)); })
        .Function("setIsDebug", &AppsFlyer::setIsDebug)
        .End();
    // A script builds an AdjustEvent from one string, fills it in through its methods and then
    // hands it to Adjust.trackEvent, so everything the event should carry has to be set before
    // that call.
    luart::Module(state, "com.adjust.sdk")
        .Class<Adjust>("Adjust")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Function("trackEvent",
                  [](AdjustEvent* e) {
                      // The event is taken as a pointer so that a missing one can be noticed here.
                      // trackEvent needs a reference, and dereferencing null would be undefined
                      // behaviour.
                      if (!e) throw std::invalid_argument("trackEvent: no event");
                      Adjust::trackEvent(*e);
                  })
        .End()
        .Class<AdjustEvent>("AdjustEvent")
        .Constructor<std::string>()
        .Function("addCallbackParameter", &AdjustEvent::addCallbackParameter)
        .Function("addPartnerParameter", &AdjustEvent::addPartnerParameter)
        .Function("setRevenue", &AdjustEvent::setRevenue)
        .Function("setTransactionId", &AdjustEvent::setTransactionId)
        .Function("setCallbackId", &AdjustEvent::setCallbackId)
        .End();
}

}  // namespace Tessera::bind
