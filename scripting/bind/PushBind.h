#pragma once
// FCMHelper and NotiData (push messages, links, Firebase events); the analytics managers and the
// analytics SDKs' entry points. Script tables become dictionaries through the one conversion
// (ScriptTableToDictionary, ScriptDictionary.h).
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindPush(luart::State& state);
void BindAnalytics(luart::State& state);

}  // namespace Tessera::bind
