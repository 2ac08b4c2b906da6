/*
 * Makes the asset managers and panel types known to the component registry by name, then tells the
 * engine how to load templates and fonts: a loader function for "ObjectTemplate", and file
 * extensions for both kinds.
 */
#include "Tessera/assets/Assets.h"

#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/Font.h"
#include "Tessera/assets/PrefabManager.h"
#include "engine/assets/AssetLoaders.h"
#include "engine/assets/Resources.h"
#include "engine/core/Debug.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "Tessera/assets/PanelManager.h"

namespace Tessera {

void RegisterAssets() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<AssetBundleManager>("AssetBundleManager");
    r.Register<PrefabManager>("PrefabManager");
    RegisterPanels();
    // Object templates are template documents; a document that is not one does not load.
    engine::AssetLoaders::Register(
        "ObjectTemplate",
        [](const std::string& name, std::vector<std::uint8_t> bytes) -> engine::Object* {
            // An exception from parsing stops here: it becomes a log line and a null result, so
            // one malformed document does not unwind into the engine's loading code.
            try {
                return engine::Object::Own(engine::ObjectTemplate::FromText(
                    name, std::string(bytes.begin(), bytes.end()), name));
            } catch (const std::exception& e) {
                engine::Debug::LogError("template '" + name + "': " + e.what());
                return nullptr;
            }
        });
    // The type name has to match the one PrefabManager passes to Resources::Load, or its templates
    // would not be found under these extensions.
    engine::Resources::RegisterExtensions("ObjectTemplate", {".json", ".prefab"});
    // Fonts load through the engine's own loader (FreeType faces).
    engine::Resources::RegisterExtensions(Font::kTypeName, {".ttf", ".otf"});
}

}  // namespace Tessera
