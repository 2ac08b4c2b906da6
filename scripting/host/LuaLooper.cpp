#include "scripting/host/LuaLooper.h"

#include "engine/core/Time.h"

namespace Tessera {

void LuaLooper::SetState(luart::State& state) {
    m_looper = std::make_unique<luart::Looper>(state);
    m_looper->SetTimeSource([] {
        luart::FrameTime t;
        t.deltaTime = engine::Time::deltaTime();
        t.unscaledDeltaTime = engine::Time::unscaledDeltaTime();
        t.fixedDeltaTime = engine::Time::fixedDeltaTime();
        return t;
    });
}

void LuaLooper::Update() {
    if (m_looper) m_looper->Update();
}
void LuaLooper::LateUpdate() {
    if (m_looper) m_looper->LateUpdate();
}
void LuaLooper::FixedUpdate() {
    if (m_looper) m_looper->FixedUpdate();
}

}  // namespace Tessera
