#include "scripting/host/LuaLooper.h"

#include "scripting/host/LuaManager.h"

namespace Tessera {

void LuaLooper::SetManager(LuaManager* manager) {
    m_manager = engine::Ref<LuaManager>(manager);
}

LuaManager* LuaLooper::manager() const {
    return m_manager.get();
}

// A frame event may destroy this component, the manager or the whole root object: nothing of
// this component is used after the tick.
void LuaLooper::Update() {
    if (LuaManager* lm = m_manager.get()) lm->Tick(LuaManager::Beat::Update);
}
void LuaLooper::LateUpdate() {
    if (LuaManager* lm = m_manager.get()) lm->Tick(LuaManager::Beat::LateUpdate);
}
void LuaLooper::FixedUpdate() {
    if (LuaManager* lm = m_manager.get()) lm->Tick(LuaManager::Beat::FixedUpdate);
}

void LuaLooper::OnDestroy() {
    if (LuaManager* lm = m_manager.get()) lm->LooperDestroyed(this);
}

}  // namespace Tessera
