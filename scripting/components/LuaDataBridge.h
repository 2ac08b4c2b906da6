#pragma once
// Fills the module table of the LuaComponent beside it with references to other scene objects
// and components chosen in the scene data, then removes itself.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace Tessera {

class LuaComponent;

struct LuaData {
    std::string name;  // key in the table; empty: the target object's name
    std::string type;  // a component type name; empty: the scene object itself
    engine::Ref<engine::GameObject> gameObject;
};

struct luaModuleData {
    std::string name;  // key in the table; empty: the target's object name
    engine::Ref<LuaComponent> luaModule;
};

class LuaDataBridge : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LuaDataBridge"; }

    std::vector<LuaData> bindObjects;
    std::vector<luaModuleData> bindModules;

    // Run by the LuaComponent of this object while it wakes, after binding, before "Awake".
    void InitData();
    void Start() override;
};

}  // namespace Tessera
