#pragma once
// The three roots of the panel hierarchy (pages, titles, pop-ups), authored on one object; the
// panels themselves are made and released through PanelHelper.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"

namespace Tessera {

class PanelManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "PanelManager"; }
    void Awake() override {}
    void OpenPanel() {}
    engine::GameObject* pageRoot() const { return PageRoot.get(); }
    engine::GameObject* titleRoot() const { return TitleRoot.get(); }
    engine::GameObject* popupRoot() const { return PopupRoot.get(); }

    engine::Ref<engine::GameObject> PageRoot;
    engine::Ref<engine::GameObject> TitleRoot;
    engine::Ref<engine::GameObject> PopupRoot;
};

// Registers PanelManager and SortLayer for scenes and templates.
void RegisterPanels();

}  // namespace Tessera
