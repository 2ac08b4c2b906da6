/*
 * Passes script calls on to the PrefabManager instance and settles the answer when there is none:
 * creating gives null, preloading gives false, unloading does nothing.
 */
#include "Tessera/assets/PanelHelper.h"

#include "engine/core/Debug.h"

namespace Tessera {

using engine::Debug;

void PanelHelper::CreatePanel(const std::string& name, PrefabManager::PrefabCallback func) {
    PrefabManager* pm = PrefabManager::Instance();
    // Logs before handing on the null, and serves the path without a manager too, so both failures
    // look the same to the caller.
    auto cb = [name, func](engine::GameObject* go) {
        if (!go) Debug::LogError("prefab ->" + name + " load failed");
        if (func) func(go);
    };
    if (!pm) {
        cb(nullptr);
        return;
    }
    pm->LoadPrefab(name, cb);
}

void PanelHelper::UnloadPanelAssetBundle(const std::string& name) {
    if (PrefabManager* pm = PrefabManager::Instance()) pm->UnloadPrefabAssetBundle(name);
}

void PanelHelper::Preload(const std::string& name, std::function<void(bool)> func) {
    PrefabManager* pm = PrefabManager::Instance();
    if (!pm) {
        if (func) func(false);
        return;
    }
    pm->PreloadPrefab(name, std::move(func));
}

}  // namespace Tessera
