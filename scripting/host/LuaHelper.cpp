/*
 * Gives access to the running script host and its loader, looks up registered classes, and passes
 * data to script callbacks. Nothing is cached: the host is fetched on each call, so the getters
 * return null while it is not running.
 */
#include "scripting/host/LuaHelper.h"

#include "engine/core/Debug.h"
#include "engine/platform/Handheld.h"
#include "scripting/host/LuaLoader.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

// The name must match a registered class exactly. An empty value comes back when there is no open
// state, no such class, or the global under that name is not a table.
luart::Value LuaHelper::GetType(const std::string& classname) {
    LuaManager* lm = LuaManager::Instance();
    luart::State* state = lm ? lm->GetLuaState() : nullptr;
    if (!state) return {};
    // Only registered classes count: a script table at the same path is not a type.
    for (const auto& cls : state->GetCore().classes)
        if (cls->name == classname) {
            luart::Value v = state->GetGlobal(classname);
            return v.GetType() == luart::Value::Type::Table ? v : luart::Value();
        }
    return {};
}

LuaLoader* LuaHelper::GetFileUtils() {
    LuaManager* lm = LuaManager::Instance();
    return lm ? lm->loader() : nullptr;
}

LuaManager* LuaHelper::GetLuaManager() {
    return LuaManager::Instance();
}

void LuaHelper::OnCallLuaFunc(const std::vector<std::uint8_t>& data,
                              const luart::FunctionRef& func) {
    // The callback runs before the log line, so an error thrown from it skips the log;
    // OnJsonCallFunc logs first.
    if (!func.IsNone()) func(data);
    engine::Debug::LogWarning("OnCallLuaFunc length:>>" + std::to_string(data.size()));
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const luart::FunctionRef& func) {
    engine::Debug::LogWarning("OnJsonCallback data:>>" + data + " lenght:>>" +
                              std::to_string(data.size()));
    if (!func.IsNone()) func(data);
}

void LuaHelper::PhoneShock() {
    engine::Handheld::Vibrate();
}

}  // namespace Tessera
