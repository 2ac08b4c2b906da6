#pragma once
#include <functional>
#include <string>

#include "Tessera/assets/PrefabManager.h"

namespace Tessera {

// The scripts' entry to templates. Callbacks get the instance (or null on failure).
class PanelHelper {
public:
    PanelHelper() = delete;
    // Logs "prefab ->{0} load failed" when no instance came.
    static void CreatePanel(const std::string& name, PrefabManager::PrefabCallback func);
    static void UnloadPanelAssetBundle(const std::string& name);
    static void Preload(const std::string& name, std::function<void(bool)> func);
};

}  // namespace Tessera
