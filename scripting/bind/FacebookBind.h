#pragma once
// FacebookManager's registration (script tables become dictionaries through the one conversion,
// ScriptDictionary.h).
#include <nlohmann/json.hpp>

#include "scripting/bind/ScriptDictionary.h"
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindFacebook(luart::State& state);

}  // namespace Tessera::bind
