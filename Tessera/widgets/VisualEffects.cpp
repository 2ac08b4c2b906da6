/*
 * Recolours UI vertices by their place in the mesh, and writes a list of named values into a
 * material. ColorGradient takes the vertices as a stream, measures their bounds, colours them and
 * puts them back; it also remembers the settings it last saw, so that a change can be noticed.
 * MaterialModify looks up its material once in Start and writes to it in each Update.
 */
#include "Tessera/widgets/VisualEffects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/ui/UI.h"

namespace Tessera {

using engine::Color32;

Color32 ColorGradient::Lerp(Color32 a, Color32 b, float t) {
    // clamp would let NaN through, so a factor that is not finite becomes 0. From 0 to 255 at 0.5
    // gives 127.5, stored as 127.
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    auto ch = [t](std::uint8_t p, std::uint8_t q) {
        return static_cast<std::uint8_t>(p + (static_cast<float>(q) - p) * t);
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

void ColorGradient::ModifyMesh(engine::VertexHelper& vh) {
    // Recorded before the active check, so a disabled effect also counts as up to date until a
    // setting changes.
    m_last = Current();
    m_built = true;
    if (!isActiveAndEnabled()) return;
    std::vector<engine::UIVertex> stream;
    vh.GetUIVertexStream(stream);
    engine::Debug::Log("ColorGradient: " + std::to_string(stream.size()) + " vertices");
    if (stream.empty()) return;
    // The mesh's own bounds.
    float minX = stream[0].position.x, maxX = minX, minY = stream[0].position.y, maxY = minY;
    for (const auto& v : stream) {
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    const float w = maxX - minX, h = maxY - minY;
    for (auto& v : stream) {
        if (isHorizon) v.color = Lerp(leftColor, rightColor, w > 0 ? (v.position.x - minX) / w : 0);
        if (isVertical)
            v.color = Lerp(bottomColor, topColor, h > 0 ? (v.position.y - minY) / h : 0);
    }
    // The old vertices must go first, since the recoloured stream holds the whole mesh.
    vh.Clear();
    vh.AddUIVertexTriangleStream(stream);
}

bool ColorGradient::SettingsChanged() const {
    return !m_built || !(m_last == Current());
}

void MaterialModify::Start() {
    if (auto* g = gameObject()->GetComponent<engine::Graphic>())
        m_material = engine::Ref<engine::Material>(g->material());
}

void MaterialModify::Update() {
    engine::Material* mat = m_material.get();
    if (!mat) return;
    for (const property& p : properties) {
        // Entries without a name, or unknown to this material, are skipped; the rest still apply.
        if (p.k.empty() || !mat->HasProperty(p.k)) continue;
        if (p.isColor)
            mat->SetColor(p.k, p.c);
        else
            mat->SetFloat(p.k, p.x);
    }
}

}  // namespace Tessera
