// 64-bit integers on both VMs. PUC Lua has only doubles and the C API cannot read LuaJIT's int64
// cdata, so one representation serves both: a number while |v| <= 2^53 (exact in a double), a
// luart.int64 userdata beyond. Results of int64 arithmetic are normalised the same way, so a
// given value always has one representation and == works across both forms.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "scripting/runtime/Core.h"

namespace luart {

namespace {

constexpr const char* kInt64Meta = "luart.int64";
constexpr std::int64_t kExactLimit = std::int64_t(1) << 53;

struct Int64Box {
    std::int64_t v;
};

Int64Box* ToBox(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    luaL_getmetatable(L, kInt64Meta);
    bool ok = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return ok ? static_cast<Int64Box*>(lua_touserdata(L, idx)) : nullptr;
}

// Operand of an int64 metamethod: an int64 or an integral number. Raises a Lua error (no C++
// objects are alive in these functions).
std::int64_t Operand(lua_State* L, int idx) {
    if (Int64Box* b = ToBox(L, idx)) return b->v;
    if (lua_type(L, idx) == LUA_TNUMBER) {
        double d = lua_tonumber(L, idx);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    luaL_error(L, "int64 operand expected, got %s", luaL_typename(L, idx));
    return 0;
}

using U = std::uint64_t;

int Add(lua_State* L) {
    PushInt64(L, static_cast<std::int64_t>(U(Operand(L, 1)) + U(Operand(L, 2))));
    return 1;
}
int Sub(lua_State* L) {
    PushInt64(L, static_cast<std::int64_t>(U(Operand(L, 1)) - U(Operand(L, 2))));
    return 1;
}
int Mul(lua_State* L) {
    PushInt64(L, static_cast<std::int64_t>(U(Operand(L, 1)) * U(Operand(L, 2))));
    return 1;
}
int Div(lua_State* L) {
    std::int64_t a = Operand(L, 1), b = Operand(L, 2);
    if (b == 0) return luaL_error(L, "int64 division by zero");
    if (b == -1) {
        PushInt64(L, static_cast<std::int64_t>(U(0) - U(a)));
        return 1;
    }
    PushInt64(L, a / b);
    return 1;
}
int Mod(lua_State* L) {
    std::int64_t a = Operand(L, 1), b = Operand(L, 2);
    if (b == 0) return luaL_error(L, "int64 modulo by zero");
    if (b == -1) {
        PushInt64(L, 0);
        return 1;
    }
    std::int64_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;  // Lua's floored modulo
    PushInt64(L, r);
    return 1;
}
int Unm(lua_State* L) {
    PushInt64(L, static_cast<std::int64_t>(U(0) - U(Operand(L, 1))));
    return 1;
}
int Eq(lua_State* L) {
    lua_pushboolean(L, Operand(L, 1) == Operand(L, 2));
    return 1;
}
int Lt(lua_State* L) {
    lua_pushboolean(L, Operand(L, 1) < Operand(L, 2));
    return 1;
}
int Le(lua_State* L) {
    lua_pushboolean(L, Operand(L, 1) <= Operand(L, 2));
    return 1;
}
int ToString(lua_State* L) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(Operand(L, 1)));
    lua_pushstring(L, buf);
    return 1;
}
int Concat(lua_State* L) {
    for (int i = 1; i <= 2; ++i) {
        if (ToBox(L, i)) {
            lua_pushcfunction(L, ToString);
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            lua_replace(L, i);
        }
    }
    lua_concat(L, 2);
    return 1;
}

// luart.int64(v): from a number, a decimal string or an int64.
int New(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) {
        const char* s = lua_tostring(L, 1);
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(s, &end, 10);
        if (errno != 0 || end == s || *end != '\0')
            return luaL_error(L, "luart.int64: '%s' is not a 64-bit integer", s);
        PushInt64(L, v);
        return 1;
    }
    PushInt64(L, Operand(L, 1));
    return 1;
}

// luart.int64tostring(v): exact decimal digits (tostring of a number above 1e14 rounds).
int ExactString(lua_State* L) {
    return ToString(L);
}

// luart.isint64(v): true for the boxed form.
int IsBoxed(lua_State* L) {
    lua_pushboolean(L, ToBox(L, 1) != nullptr);
    return 1;
}

}  // namespace

void PushInt64(lua_State* L, std::int64_t v) {
    if (v >= -kExactLimit && v <= kExactLimit) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return;
    }
    auto* b = static_cast<Int64Box*>(lua_newuserdata(L, sizeof(Int64Box)));
    b->v = v;
    luaL_getmetatable(L, kInt64Meta);
    lua_setmetatable(L, -2);
}

bool IsInt64At(lua_State* L, int idx) {
    return ToBox(L, idx) != nullptr;
}

std::int64_t ToInt64At(lua_State* L, int idx, int argno) {
    if (Int64Box* b = ToBox(L, idx)) return b->v;
    if (lua_type(L, idx) != LUA_TNUMBER) ThrowArgError(L, idx, argno, "number");
    double d = std::trunc(lua_tonumber(L, idx));
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        ThrowArgError(L, idx, argno, "64-bit integer in range");
    return static_cast<std::int64_t>(d);
}

void OpenInt64(lua_State* L) {
    static const luaL_Reg meta[] = {
        {"__add", Add}, {"__sub", Sub},           {"__mul", Mul},       {"__div", Div},
        {"__mod", Mod}, {"__unm", Unm},           {"__eq", Eq},         {"__lt", Lt},
        {"__le", Le},   {"__tostring", ToString}, {"__concat", Concat}, {nullptr, nullptr}};
    luaL_newmetatable(L, kInt64Meta);
    luaL_register(L, nullptr, meta);
    lua_pop(L, 1);
    // Functions in the luart table (on the stack top).
    lua_pushcfunction(L, New);
    lua_setfield(L, -2, "int64");
    lua_pushcfunction(L, ExactString);
    lua_setfield(L, -2, "int64tostring");
    lua_pushcfunction(L, IsBoxed);
    lua_setfield(L, -2, "isint64");
}

}  // namespace luart
