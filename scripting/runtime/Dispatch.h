#pragma once
// The metamethods that class registration puts into the metatables of bound objects and class
// tables (Dispatch.cpp). Internal to the runtime.
#include "scripting/runtime/Lua.h"

namespace luart {

int ObjIndex(lua_State* L);
int ObjNewIndex(lua_State* L);
int ClassIndex(lua_State* L);
int ClassNewIndex(lua_State* L);
// LuaJIT: the C entries of the per-property accessor closures.
int PropertyGetEntry(lua_State* L);
int PropertySetEntry(lua_State* L);

}  // namespace luart
