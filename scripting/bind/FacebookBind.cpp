// FacebookManager. Script callbacks take the reply JSON; script tables become the SDK's
// string-keyed dictionaries through ScriptTableToDictionary.
#include <optional>

#include "Tessera/services/facebook/FacebookManager.h"
#include "scripting/bind/FacebookBind.h"
#include "scripting/bind/Groups.h"
#include "scripting/runtime/Lua.h"

namespace Tessera::bind {

namespace {

// Turns an optional script function into the callback type the manager takes. A missing argument
// or a None reference gives an empty LuaFunc, so the manager receives a callback that tests false
// instead of one that does nothing when called.
FacebookManager::LuaFunc Callback(std::optional<luart::FunctionRef> f) {
    if (!f || f->IsNone()) return {};
    // The reference is moved into the closure, which keeps the script function held for as long as
    // the manager keeps the callback.
    return [f = std::move(*f)](const std::string& json) {
        // The check above ran when the script made the request; this one runs when the reply
        // arrives, and the reference can have become None in between.
        if (f.IsNone()) return;  // its VM closed since
        try {
            // Passes the reply text as the only argument and ignores whatever the script function
            // returns.
            f.Invoke<void>(json);
        } catch (const luart::ScriptError& e) {
            // A script error is logged and ends here, so it does not unwind into the code that
            // delivered the reply. Other exception types are not caught.
            LuaManager::LogScriptError(e);
        }
    };
}

}  // namespace

// Members that report back are wrapped in lambdas so that the script function passes through
// Callback first, which lets a script leave it out. Logout and GetAccessTokenJson have no callback
// and are bound directly as class functions, called without an instance.
void BindFacebook(luart::State& state) {
    using M = FacebookManager;
    using Fn = std::optional<luart::FunctionRef>;
    luart::Module(state, "Tessera")
        .Class<FacebookManager>("FacebookManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return FacebookManager::Instance(); })
        .Method("LoginLua", [](M& m, Fn f) { m.LoginLua(Callback(std::move(f))); })
        .Method("LoginLuaPublish", [](M& m, Fn f) { m.LoginLuaPublish(Callback(std::move(f))); })
        .Method("LoginLuaPermission",
                [](M& m, Fn f) { m.LoginLuaPermission(Callback(std::move(f))); })
        .Function("Logout", &FacebookManager::Logout)
        .Function("GetAccessTokenJson", &FacebookManager::GetAccessTokenJson)
        .Method("ShareLink",
                [](M& m, std::string title, std::string content, std::string contentUrl,
                   std::string imgUrl, Fn f) {
                    m.ShareLink(title, content, contentUrl, imgUrl, Callback(std::move(f)));
                })
        .Method("ShareFeed",
                [](M& m, std::string title, std::string content, std::string contentUrl,
                   std::string imgUrl, std::string caption, std::string toId,
                   std::string mediaSource, Fn f) {
                    m.ShareFeed(title, content, contentUrl, imgUrl, caption, toId, mediaSource,
                                Callback(std::move(f)));
                })
        .Method("SharePhotoByGraphAPI",
                [](M& m, std::vector<std::uint8_t> bytes, Fn f) {
                    // The byte vector is the lambda's own copy of the argument, so it can be moved
                    // on instead of copied again.
                    m.SharePhotoByGraphAPI(std::move(bytes), Callback(std::move(f)));
                })
        .Method("GraphAPI",
                [](M& m, std::string query, std::string httpMethod, std::string jsonParms, Fn f) {
                    m.GraphAPI(query, httpMethod, jsonParms, Callback(std::move(f)));
                })
        .Method("AppRequest", [](M& m, std::string message, std::string jsonIds,
                                 Fn f) { m.AppRequest(message, jsonIds, Callback(std::move(f))); })
        .Method("AppRequestEx",
                [](M& m, std::string message, std::string jsonIds, std::string filter,
                   std::string data, std::string title, Fn f) {
                    m.AppRequestEx(message, jsonIds, filter, data, title, Callback(std::move(f)));
                })
        .Method("GetAppLink", [](M& m, Fn f) { m.GetAppLink(Callback(std::move(f))); })
        .Method("LogAppEvent",
                [](M& m, std::string logEvent, std::optional<float> valueToSum,
                   std::optional<luart::TableRef> parameterTable) {
                    // A missing valueToSum is handed on as an empty optional and not turned into
                    // 0. A missing table becomes JSON null, which differs from the empty table a
                    // script may pass: that one still goes through ScriptTableToDictionary.
                    m.LogAppEvent(logEvent, valueToSum,
                                  parameterTable ? ScriptTableToDictionary(*parameterTable)
                                                 : nlohmann::json(nullptr));
                })
        .Method("LogPurchase",
                [](M& m, float logPurchase, std::optional<std::string> currency,
                   std::optional<luart::TableRef> parameterTable) {
                    // The amount is required here, while currency and the table may be left out.
                    // An absent currency stays an empty optional for LogPurchase to deal with, and
                    // the table follows the same null rule as in LogAppEvent.
                    m.LogPurchase(logPurchase, currency,
                                  parameterTable ? ScriptTableToDictionary(*parameterTable)
                                                 : nlohmann::json(nullptr));
                })
        .Property("ShareDialogMode", &FacebookManager::ShareDialogMode,
                  &FacebookManager::SetShareDialogMode)
        .End();
}

}  // namespace Tessera::bind
