/*
 * Fetches a font in two asynchronous steps, first the bundle and then the asset inside it, with
 * one name serving for both.
 */
#include "Tessera/assets/FontManager.h"

#include "Tessera/assets/AssetBundleManager.h"

namespace Tessera {

void FontManager::LoadFont(const std::string& fontName, std::function<void(Font*)> callbackAction) {
    AssetBundleManager* abm = AssetBundleManager::Instance();
    if (!abm) return;
    abm->GetAssetBundleComponentAsync(
        fontName, [fontName, callbackAction](AssetBundleManager::ComponentPtr c) {
            if (!c) return;
            c->LoadAssets({fontName}, [callbackAction](std::vector<engine::Object*> objs) {
                // An empty result and an asset of another type both end as null here.
                Font* f = objs.empty() ? nullptr : dynamic_cast<Font*>(objs.front());
                if (callbackAction) callbackAction(f);
            });
        });
}

}  // namespace Tessera
