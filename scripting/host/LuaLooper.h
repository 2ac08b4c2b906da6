#pragma once
// The component on the root object that drives the runtime's script frame events from the
// engine's frame loop, with the engine's clock.
#include <memory>

#include "engine/core/Component.h"
#include "scripting/runtime/Looper.h"

namespace Tessera {

class LuaLooper : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LuaLooper"; }
    void SetState(luart::State& state);
    luart::Looper* looper() const { return m_looper.get(); }

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

private:
    std::unique_ptr<luart::Looper> m_looper;
};

}  // namespace Tessera
