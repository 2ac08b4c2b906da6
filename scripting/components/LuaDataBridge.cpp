/*
 * Fills the script table of the LuaComponent on the same object in two passes. InitData writes
 * bindObjects while that component wakes, so the table's "Awake" function can already read them;
 * Start writes bindModules later and then destroys the bridge.
 */
#include "scripting/components/LuaDataBridge.h"

#include "engine/core/Debug.h"
#include "scripting/components/LuaComponent.h"

namespace Tessera {

void LuaDataBridge::InitData() {
    LuaComponent* owner = gameObject()->GetComponent<LuaComponent>();
    if (!owner || !owner->IsBound()) return;
    const luart::TableRef& table = owner->LuaModule();
    for (const LuaData& entry : bindObjects) {
        engine::GameObject* target = entry.gameObject.get();
        if (!target) continue;
        // Two unnamed entries whose targets are both called "Icon" share one key, so the later one
        // replaces the earlier.
        const std::string& key = entry.name.empty() ? target->name() : entry.name;
        if (entry.type.empty()) {
            table.Set(key, luart::Value::Object(target));
            continue;
        }
        engine::Component* c = target->GetComponentByTypeName(entry.type);
        if (!c) {
            engine::Debug::LogError(entry.type + " is not found!");
            continue;
        }
        table.Set(key, luart::Value::Object(c));
    }
    // Entries in bindModules are written by Start, which does nothing once destruction is pending,
    // so the bridge has to outlive this pass.
    if (bindModules.empty()) engine::Object::Destroy(this);
}

void LuaDataBridge::Start() {
    if (IsDestroyPending()) return;  // already done during the owner's wake-up
    LuaComponent* owner = gameObject()->GetComponent<LuaComponent>();
    if (owner && owner->IsBound()) {
        const luart::TableRef& table = owner->LuaModule();
        for (const luaModuleData& entry : bindModules) {
            LuaComponent* module = entry.luaModule.get();
            engine::GameObject* target = module ? module->gameObject() : nullptr;
            if (!target) continue;
            // The value stored is the module's scene object, not its script table.
            table.Set(entry.name.empty() ? target->name() : entry.name,
                      luart::Value::Object(target));
        }
    }
    engine::Object::Destroy(this);
}

}  // namespace Tessera
