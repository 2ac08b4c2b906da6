// FCMHelper (top level, all static), NotiConst and the delegate taking a NotiData. Script
// callbacks take one string.
#include "scripting/bind/PushBind.h"

#include <optional>

#include "Tessera/services/firebase/FCMHelper.h"
#include "scripting/bind/ScriptDictionary.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {

// Exposes push messages, links and analytics events to scripts, together with the message name
// constants and a delegate type. Calls from a script pass through small adapters where the types
// differ: Callback turns a script function into a std::function taking one string, and Table turns
// a script table into JSON. Results travel the other way through that std::function, which checks
// that its handle is still live before invoking it. A script error stops there and is logged, so
// it does not unwind into the service code that delivered the text.
std::function<void(const std::string&)> Callback(std::optional<luart::FunctionRef> f) {
    // No function gives an empty std::function, which the receiver can test, rather than a wrapper
    // with nothing to call.
    if (!f || f->IsNone()) return {};
    return [f = std::move(*f)](const std::string& text) {
        if (f.IsNone()) return;  // its VM closed since
        try {
            // The text is the sole argument, whichever of the registered calls the callback was
            // given to.
            f.Invoke<void>(text);
        } catch (const luart::ScriptError& e) {
            // Only ScriptError is caught; an exception of another type still passes to the caller.
            LuaManager::LogScriptError(e);
        }
    };
}

// An absent table becomes JSON null, while an empty one becomes an empty object, so the two stay
// distinct. The top level is always an object, even for a sequence: {"a", "b"} arrives as {"1":
// "a", "2": "b"}.
nlohmann::json Table(const std::optional<luart::TableRef>& t) {
    return t ? ScriptTableToDictionary(*t) : nlohmann::json(nullptr);
}

}  // namespace

// Fn and Tbl are optional, so a script may leave out the callback or the table of a call; Callback
// and Table then supply the empty function or the null.
void BindPush(luart::State& state) {
    using Fn = std::optional<luart::FunctionRef>;
    using Tbl = std::optional<luart::TableRef>;
    // The empty module name puts the class at the top level, so scripts reach it without the
    // Tessera prefix used for NotiConst below.
    luart::Module(state, "")
        .Class<FCMHelper>("FCMHelper")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return FCMHelper::Instance(); })
        .Function("Init", &FCMHelper::Init)
        .Function("GetToken", &FCMHelper::GetToken)
        .Function("GetDeepLink", &FCMHelper::GetDeepLink)
        .Function("RegisterTopic", &FCMHelper::RegisterTopic)
        .Function("UnregisterTopic", &FCMHelper::UnregisterTopic)
        .Function("SetFCMCallback", [](Fn f) { FCMHelper::SetFCMCallback(Callback(std::move(f))); })
        .Function("ClearFCMCallback", &FCMHelper::ClearFCMCallback)
        .Function("OnInvite", &FCMHelper::OnInvite)
        .Function("SendNotification", [](Tbl t) { FCMHelper::SendNotification(Table(t)); })
        .Function("CreateDefaultShortDynamicLink",
                  [](std::string uri, std::string uriPrefix, Fn f) {
                      // The link is delivered through the callback, not as a return value, and the
                      // callback is the last argument so that it can be left out.
                      FCMHelper::CreateDefaultShortDynamicLink(uri, uriPrefix,
                                                               Callback(std::move(f)));
                  })
        .Function("CreateLongDynamicLink", &FCMHelper::CreateLongDynamicLink)
        .Function("CreateCustomShortDynamicLink",
                  [](std::string uri, std::string uriPrefix, Fn f) {
                      // Takes its arguments in the same order as the default variant, so the two
                      // can be swapped in a script.
                      FCMHelper::CreateCustomShortDynamicLink(uri, uriPrefix,
                                                              Callback(std::move(f)));
                  })
        .Function("SetAndroidParameters", &FCMHelper::SetAndroidParameters)
        .Function("SetIOSParameters", &FCMHelper::SetIOSParameters)
        .Function("SetSocialMeatTagParameters", &FCMHelper::SetSocialMeatTagParameters)
        .Function("TrackSimpleLogEvent", &FCMHelper::TrackSimpleLogEvent)
        .Function("TrackLogEvent",
                  [](std::string name, Tbl t) { FCMHelper::TrackLogEvent(name, Table(t)); })
        .Function("TrackLogStringEvent",
                  [](std::string name, Tbl t) { FCMHelper::TrackLogStringEvent(name, Table(t)); })
        .Function("ResetAnalyticsData", &FCMHelper::ResetAnalyticsData)
        .End();
    // Each constant is copied into a std::string so that it reaches the script as a string value.
    // With no setter given, scripts cannot replace them.
    luart::Module(state, "Tessera")
        .Class<NotiConst>("NotiConst")
        .StaticProperty("START_UP", [] { return std::string(NotiConst::START_UP); })
        .StaticProperty("DISPATCH_MESSAGE", [] { return std::string(NotiConst::DISPATCH_MESSAGE); })
        .StaticProperty("UPDATE_MESSAGE", [] { return std::string(NotiConst::UPDATE_MESSAGE); })
        .StaticProperty("UPDATE_EXTRACT", [] { return std::string(NotiConst::UPDATE_EXTRACT); })
        .StaticProperty("UPDATE_DOWNLOAD", [] { return std::string(NotiConst::UPDATE_DOWNLOAD); })
        .StaticProperty("UPDATE_PROGRESS", [] { return std::string(NotiConst::UPDATE_PROGRESS); })
        .End();
    // The type name in the list has to match the delegate's C++ parameter, as the two are written
    // separately and nothing here compares them.
    luart::Module(state, "System")
        .Delegate<void(std::shared_ptr<NotiData>)>(luart::DelegateName("Action", {"Tessera.NotiData"}));
}

}  // namespace Tessera::bind
