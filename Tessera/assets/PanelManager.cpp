/*
 * Registers the two panel component types and binds the field names used in scene and template
 * data to the members that receive the values.
 */
#include "Tessera/assets/PanelManager.h"

#include "Tessera/assets/SortLayer.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

void RegisterPanels() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<PanelManager>("PanelManager")
        .Field("PageRoot", &PanelManager::PageRoot)
        .Field("TitleRoot", &PanelManager::TitleRoot)
        .Field("PopupRoot", &PanelManager::PopupRoot);
    r.Register<SortLayer>("SortLayer").Field("order", &SortLayer::order).Field("isUI", &SortLayer::isUI);
}

}  // namespace Tessera
