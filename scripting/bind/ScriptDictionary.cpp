#include "scripting/bind/ScriptDictionary.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace Tessera::bind {

namespace {

using nlohmann::json;

constexpr int kMaxTableDepth = 16;
// Doubles below this are exact integers (and print as such).
constexpr double kWholeLimit = 9e15;

bool IsWhole(double d) {
    return std::floor(d) == d && std::fabs(d) < kWholeLimit;
}

// The key at idx (a string or a number) as text.
std::string KeyText(lua_State* L, int idx, int type) {
    std::size_t n = 0;
    if (type == LUA_TNUMBER) {
        const double d = lua_tonumber(L, idx);
        if (IsWhole(d)) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
            return std::string(buf, r.ptr);
        }
        // lua_tolstring would turn the key itself into a string, which breaks lua_next.
        lua_pushvalue(L, idx);
        const char* s = lua_tolstring(L, -1, &n);
        std::string out(s, n);
        lua_pop(L, 1);
        return out;
    }
    const char* s = lua_tolstring(L, idx, &n);  // already a string: nothing is converted
    return std::string(s, n);
}

bool TableInto(lua_State* L, int idx, int depth, bool topLevel, json& out);

// The value at idx into `out`; false when it has no dictionary form (left out).
bool ValueInto(lua_State* L, int idx, int depth, json& out) {
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN:
            out = lua_toboolean(L, idx) != 0;
            return true;
        case LUA_TNUMBER: {
            const double d = lua_tonumber(L, idx);
            if (IsWhole(d)) {
                out = static_cast<std::int64_t>(d);
                return true;
            }
            if (!std::isfinite(d)) return false;
            out = d;
            return true;
        }
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            out = json::string_t(s, n);
            return true;
        }
        case LUA_TTABLE:
            if (depth >= kMaxTableDepth) return false;
            return TableInto(L, idx, depth + 1, false, out);
        default:
            return false;
    }
}

// A table as an object; a nested one whose keys are exactly 1..n as an array.
bool TableInto(lua_State* L, int idx, int depth, bool topLevel, json& out) {
    if (idx < 0) idx = lua_gettop(L) + idx + 1;
    luaL_checkstack(L, 4, "table too deep");
    if (!topLevel) {
        const std::size_t n = lua_objlen(L, idx);
        if (n > 0) {
            std::size_t count = 0;
            lua_pushnil(L);
            while (lua_next(L, idx) != 0) {
                ++count;
                lua_pop(L, 1);
            }
            if (count == n) {
                out = json::array();
                json::array_t& arr = *out.get_ptr<json::array_t*>();
                arr.reserve(n);
                for (std::size_t i = 1; i <= n; ++i) {
                    lua_rawgeti(L, idx, static_cast<int>(i));
                    json& v = arr.emplace_back();
                    if (!ValueInto(L, -1, depth, v)) v = nullptr;
                    lua_pop(L, 1);
                }
                return true;
            }
        }
    }
    out = json::object();
    json::object_t& obj = *out.get_ptr<json::object_t*>();
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        const int type = lua_type(L, -2);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            json v;
            // A later key with the same text ("1" and 1) replaces the earlier one.
            if (ValueInto(L, -1, depth, v))
                obj.insert_or_assign(KeyText(L, -2, type), std::move(v));
        }
        lua_pop(L, 1);
    }
    return true;
}

}  // namespace

json ScriptTableToDictionary(lua_State* L, int idx) {
    if (!L || lua_type(L, idx) != LUA_TTABLE) return nullptr;
    const int top = lua_gettop(L);
    json out;
    TableInto(L, idx, 0, true, out);
    lua_settop(L, top);
    return out;
}

json ScriptTableToDictionary(const luart::TableRef& table) {
    lua_State* L = table.L();
    if (!L) return nullptr;
    table.Push(L);
    json out = ScriptTableToDictionary(L, -1);
    lua_pop(L, 1);
    return out;
}

}  // namespace Tessera::bind
