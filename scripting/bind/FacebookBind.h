#pragma once
// FacebookManager's registration, and the one conversion of a script table into the
// string-keyed dictionary the service SDKs take.
#include <nlohmann/json.hpp>

#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindFacebook(luart::State& state);

// Keys as text (numbers without a fraction as integers); values: booleans, numbers (whole ones
// as integers), strings, nested tables (a sequence 1..n as an array, anything else an object);
// functions and objects are left out. Null when the handle is none.
nlohmann::json ScriptTableToDictionary(const luart::TableRef& table);

}  // namespace Tessera::bind
