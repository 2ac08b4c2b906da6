#pragma once
// The one conversion of a script table into the string-keyed dictionary the service SDKs take
// (Facebook, Firebase, ThinkingData, AppsFlyer, Adjust all go through it).
#include <nlohmann/json.hpp>

#include "scripting/runtime/Lua.h"
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

// Keys as text (numbers without a fraction as integers); values: booleans, numbers (whole ones
// as integers), strings, nested tables (a sequence 1..n as an array, anything else an object);
// functions and objects are left out, and so are tables nested deeper than 16 levels (which also
// ends a table that holds itself). Null when the handle is none.
nlohmann::json ScriptTableToDictionary(const luart::TableRef& table);

// The same for the table at stack index `idx` (not a pseudo-index) of L: an object, or null
// when it is not a table. The stack is left as it was.
nlohmann::json ScriptTableToDictionary(lua_State* L, int idx);

}  // namespace Tessera::bind
