#pragma once
// The component on the root object through which the engine's frame loop reaches the script
// frame events. The looper itself belongs to LuaManager (it runs on the manager's virtual
// machine); this component only asks the manager to tick it, so it never outlives that machine.
#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace Tessera {

class LuaManager;

class LuaLooper : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LuaLooper"; }
    // The manager whose looper this drives.
    void SetManager(LuaManager* manager);
    LuaManager* manager() const;

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    engine::Ref<LuaManager> m_manager;
};

}  // namespace Tessera
