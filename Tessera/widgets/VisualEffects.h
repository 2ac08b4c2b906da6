#pragma once
// Effects on how UI is drawn: ColorGradient tints a graphic's vertices with a horizontal and/or
// vertical gradient; MaterialModify pushes authored float and colour values into its image's
// material every frame.
//
// The gradient runs from the mesh's own left (bottom) edge to its right (top) edge; along an
// axis of zero extent every vertex takes the start colour (factor 0).
//
// Threads: main thread only.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/render/Material.h"
#include "engine/ui/MeshEffect.h"

namespace Tessera {

class ColorGradient : public engine::BaseMeshEffect {
public:
    const char* TypeName() const override { return "ColorGradient"; }
    engine::Color32 leftColor{255, 255, 255, 255};
    engine::Color32 rightColor{255, 255, 255, 255};
    engine::Color32 topColor{255, 255, 255, 255};
    engine::Color32 bottomColor{255, 255, 255, 255};
    bool isHorizon = true;
    bool isVertical = true;

    void ModifyMesh(engine::VertexHelper& vh) override;
    bool SettingsChanged() const override;

    // Per 8-bit channel, the factor clamped to 0..1, the result truncated.
    static engine::Color32 Lerp(engine::Color32 a, engine::Color32 b, float t);

private:
    struct Settings {
        engine::Color32 l, r, t, b;
        bool h = true, v = true;
        bool operator==(const Settings&) const = default;
    };
    Settings Current() const { return {leftColor, rightColor, topColor, bottomColor, isHorizon, isVertical}; }
    Settings m_last;
    bool m_built = false;
};

class MaterialModify : public engine::Behaviour {
public:
    struct property {
        std::string k;
        bool isColor = false;
        float x = 0;
        engine::Color c{0, 0, 0, 0};
    };
    const char* TypeName() const override { return "MaterialModify"; }
    std::vector<property> properties;
    engine::Material* m() const { return m_material.get(); }

    void Start() override;
    void Update() override;

private:
    engine::Ref<engine::Material> m_material;
};

}  // namespace Tessera
