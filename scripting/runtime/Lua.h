#pragma once
// The one place that knows which Lua 5.1 implementation is built in. Both speak the 5.1 C API;
// the headers are named with their folder, so no include path decides which one is meant.
#if TESSERA_LUA_IS_JIT
#include <luajit-2.1/lua.hpp>
#else
#include <lua5.1/lua.hpp>
#endif

// lua-cjson and lua-bitop are C libraries whose headers lack C++ linkage.
extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
#if !TESSERA_LUA_IS_JIT
int luaopen_bit(lua_State* L);
#endif
}
