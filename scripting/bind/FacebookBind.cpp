// FacebookManager. Script callbacks take the reply JSON; script tables become the SDK's
// string-keyed dictionaries through ScriptTableToDictionary.
#include <cmath>
#include <optional>

#include "Tessera/services/facebook/FacebookManager.h"
#include "scripting/bind/FacebookBind.h"
#include "scripting/bind/Groups.h"
#include "scripting/runtime/Lua.h"

namespace Tessera::bind {

namespace {

constexpr int kMaxTableDepth = 16;

FacebookManager::LuaFunc Callback(std::optional<luart::FunctionRef> f) {
    if (!f || f->IsNone()) return {};
    return [f = std::move(*f)](const std::string& json) {
        if (f.IsNone()) return;  // its VM closed since
        try {
            f.Invoke<void>(json);
        } catch (const luart::ScriptError& e) {
            LuaManager::LogScriptError(e);
        }
    };
}

std::string KeyText(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        double d = lua_tonumber(L, idx);
        if (std::floor(d) == d && std::fabs(d) < 9e15)
            return std::to_string(static_cast<long long>(d));
    }
    lua_pushvalue(L, idx);  // lua_tolstring would turn a numeric key into a string in place
    std::size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out = s ? std::string(s, n) : std::string();
    lua_pop(L, 1);
    return out;
}

nlohmann::json TableAt(lua_State* L, int idx, int depth, bool topLevel);

// One value; functions, userdata and threads have no dictionary form and are left out.
std::optional<nlohmann::json> ValueAt(lua_State* L, int idx, int depth) {
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN:
            return nlohmann::json(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: {
            double d = lua_tonumber(L, idx);
            if (std::floor(d) == d && std::fabs(d) < 9e15)
                return nlohmann::json(static_cast<std::int64_t>(d));
            if (!std::isfinite(d)) return std::nullopt;
            return nlohmann::json(d);
        }
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return nlohmann::json(std::string(s, n));
        }
        case LUA_TTABLE:
            if (depth >= kMaxTableDepth) return std::nullopt;  // also ends a table holding itself
            return TableAt(L, idx, depth + 1, false);
        default:
            return std::nullopt;
    }
}

// A table as a string-keyed object; a nested table whose keys are exactly 1..n as an array.
nlohmann::json TableAt(lua_State* L, int idx, int depth, bool topLevel) {
    if (idx < 0) idx = lua_gettop(L) + idx + 1;
    luaL_checkstack(L, 4, "table too deep");
    if (!topLevel) {
        const std::size_t n = lua_objlen(L, idx);
        std::size_t count = 0;
        lua_pushnil(L);
        while (lua_next(L, idx) != 0) {
            ++count;
            lua_pop(L, 1);
        }
        if (n > 0 && count == n) {
            nlohmann::json arr = nlohmann::json::array();
            for (std::size_t i = 1; i <= n; ++i) {
                lua_rawgeti(L, idx, static_cast<int>(i));
                auto v = ValueAt(L, -1, depth);
                arr.push_back(v ? *v : nlohmann::json(nullptr));
                lua_pop(L, 1);
            }
            return arr;
        }
    }
    nlohmann::json obj = nlohmann::json::object();
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        const int type = lua_type(L, -2);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            if (auto v = ValueAt(L, -1, depth)) obj[KeyText(L, -2)] = std::move(*v);
        }
        lua_pop(L, 1);
    }
    return obj;
}

}  // namespace

nlohmann::json ScriptTableToDictionary(const luart::TableRef& table) {
    lua_State* L = table.L();
    if (!L) return nullptr;
    const int top = lua_gettop(L);
    table.Push(L);
    nlohmann::json out = lua_istable(L, -1) ? TableAt(L, -1, 0, true) : nlohmann::json(nullptr);
    lua_settop(L, top);
    return out;
}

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
                    m.LogAppEvent(logEvent, valueToSum,
                                  parameterTable ? ScriptTableToDictionary(*parameterTable)
                                                 : nlohmann::json(nullptr));
                })
        .Method("LogPurchase",
                [](M& m, float logPurchase, std::optional<std::string> currency,
                   std::optional<luart::TableRef> parameterTable) {
                    m.LogPurchase(logPurchase, currency,
                                  parameterTable ? ScriptTableToDictionary(*parameterTable)
                                                 : nlohmann::json(nullptr));
                })
        .Property("ShareDialogMode", &FacebookManager::ShareDialogMode,
                  &FacebookManager::SetShareDialogMode)
        .End();
}

}  // namespace Tessera::bind
