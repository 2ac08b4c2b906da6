/*
 * Runs a graphic's mesh effects over a four-vertex quad and reduces the result to one colour per
 * corner, which the graphic's draw commands then share. ApplyMeshEffects builds the quad, passes
 * one VertexHelper through the enabled effects in turn, and keeps the input and output in the
 * first of them, so an unchanged quad with unchanged settings skips the effects. ColourAt then
 * samples the finished mesh at the rectangle's corners. Commands before `first` belong to earlier
 * drawing and are left alone.
 */
#include "engine/ui/MeshEffect.h"

#include <cmath>
#include <limits>
#include <memory>

#include "engine/core/GameObject.h"
#include "engine/ui/UI.h"

namespace engine {

void VertexHelper::PopulateUIVertex(UIVertex& v, int i) const {
    // An index out of range leaves `v` as the caller had it.
    if (i >= 0 && i < currentVertCount()) v = m_verts[static_cast<std::size_t>(i)];
}

void VertexHelper::SetUIVertex(const UIVertex& v, int i) {
    if (i >= 0 && i < currentVertCount()) m_verts[static_cast<std::size_t>(i)] = v;
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
    stream.clear();
    // Shared vertices are repeated: the quad's triangles 0, 1, 2 and 2, 3, 0 turn four vertices
    // into six entries.
    for (int i : m_indices)
        if (i >= 0 && i < currentVertCount()) stream.push_back(m_verts[static_cast<std::size_t>(i)]);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
    Clear();
    // Integer division drops an incomplete last triangle: 8 vertices give n = 6. Each kept vertex
    // gets its own index, so vertices shared before a round trip through the stream are not shared
    // after it.
    const std::size_t n = stream.size() / 3 * 3;
    for (std::size_t i = 0; i < n; ++i) {
        m_verts.push_back(stream[i]);
        m_indices.push_back(static_cast<int>(i));
    }
}

namespace {

Color32 ToColor32(const Color& c) {
    auto b = [](float v) {
        // NaN would pass through clamp, so non-finite channels become 0 first. A channel of 0.5
        // gives 127.5 and rounds to 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
    };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

// Takes channels on the 0 to 255 scale as doubles, so interpolated colours keep their fractions.
gfx::Tint ToTint(double r, double g, double b, double a) {
    return {static_cast<float>(r / 255), static_cast<float>(g / 255), static_cast<float>(b / 255),
            static_cast<float>(a / 255)};
}

// The mesh's colour at a point: inside a triangle, its colours interpolated; outside every
// triangle, the nearest vertex's.
gfx::Tint ColourAt(const VertexHelper& mesh, double x, double y) {
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const UIVertex& a = v[static_cast<std::size_t>(idx[t])];
        const UIVertex& b = v[static_cast<std::size_t>(idx[t + 1])];
        const UIVertex& c = v[static_cast<std::size_t>(idx[t + 2])];
        // Twice the triangle's signed area. The weights below divide by it, so its sign cancels
        // and either winding works.
        const double d = (b.position.y - c.position.y) * (a.position.x - c.position.x) +
                         (c.position.x - b.position.x) * (a.position.y - c.position.y);
        // Skips triangles with almost no area; the negated test also skips a NaN area.
        if (!(std::fabs(d) > 1e-12)) continue;
        const double l0 = ((b.position.y - c.position.y) * (x - c.position.x) +
                           (c.position.x - b.position.x) * (y - c.position.y)) /
                          d;
        const double l1 = ((c.position.y - a.position.y) * (x - c.position.x) +
                           (a.position.x - c.position.x) * (y - c.position.y)) /
                          d;
        const double l2 = 1 - l0 - l1;
        // The rectangle's corners lie on triangle edges, where rounding can push a weight just
        // below zero; the tolerance keeps them inside. The first triangle that holds the point
        // decides the colour.
        const double eps = -1e-6;
        if (l0 < eps || l1 < eps || l2 < eps) continue;
        auto mix = [&](std::uint8_t Color32::*ch) {
            return l0 * a.color.*ch + l1 * b.color.*ch + l2 * c.color.*ch;
        };
        return ToTint(mix(&Color32::r), mix(&Color32::g), mix(&Color32::b), mix(&Color32::a));
    }
    double best = std::numeric_limits<double>::infinity();
    // White stands when no vertex lies at a finite distance.
    Color32 col{255, 255, 255, 255};
    for (const UIVertex& p : v) {
        const double dd = std::hypot(p.position.x - x, p.position.y - y);
        if (dd < best) best = dd, col = p.color;
    }
    return ToTint(col.r, col.g, col.b, col.a);
}

}  // namespace

void ApplyMeshEffects(GameObject& go, const Graphic& graphic, const Rect& rect,
                      const gfx::Affine& world, float groupAlpha,
                      std::vector<gfx::DrawCommand>& out, std::size_t first) {
    if (out.size() <= first) return;
    std::vector<BaseMeshEffect*> effects;
    for (BaseMeshEffect* e : go.GetComponents<BaseMeshEffect>())
        if (e->isActiveAndEnabled()) effects.push_back(e);
    if (effects.empty()) return;

    // The graphic's quad: bottom-left, top-left, top-right, bottom-right.
    const Color32 col = ToColor32(graphic.color);
    const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
    std::vector<UIVertex> in = {{{x0, y0, 0}, col, {0, 0}},
                                {{x0, y1, 0}, col, {0, 1}},
                                {{x1, y1, 0}, col, {1, 1}},
                                {{x1, y0, 0}, col, {1, 0}}};
    BaseMeshEffect::MeshCache& cache = effects.front()->meshCache;
    // Size, position and colour are all in the quad's vertices, so this one comparison covers
    // them. SettingsChanged is not called once a rebuild is already due.
    bool rebuild = !cache.valid || cache.in != in;
    for (BaseMeshEffect* e : effects) rebuild = rebuild || e->SettingsChanged();
    if (rebuild) {
        VertexHelper vh;
        for (const UIVertex& v : in) vh.AddVert(v);
        vh.AddTriangle(0, 1, 2);
        vh.AddTriangle(2, 3, 0);
        // Each effect works on what the one before it left, so their order affects the result.
        for (BaseMeshEffect* e : effects) e->ModifyMesh(vh);
        cache.in = std::move(in);
        cache.out = std::move(vh);
        cache.valid = true;
    }
    const VertexHelper& mesh = cache.out;
    if (mesh.currentIndexCount() < 3) {
        out.resize(first);  // no triangles left: nothing to draw
        return;
    }
    auto field = std::make_shared<gfx::ColorField>();
    const double px[4] = {x0, x0, x1, x1}, py[4] = {y0, y1, y1, y0};
    bool unchanged = true;
    const gfx::Tint own = ToTint(col.r, col.g, col.b, col.a);
    // Only the corners are sampled, so colours an effect gives to points inside the rectangle show
    // only as far as they reach a corner.
    for (int k = 0; k < 4; ++k) {
        field->corners[k] = ColourAt(mesh, px[k], py[k]);
        unchanged = unchanged && field->corners[k] == own;
    }
    if (unchanged) return;  // the graphic's own colour: drawn as it is
    // Unit square -> local rectangle -> screen.
    field->unitToScreen = world * gfx::Affine{rect.width, 0, 0, rect.height, rect.x, rect.y};
    for (std::size_t i = first; i < out.size(); ++i) {
        // The vertex colours stand in for the graphic's colour; the groups' alpha stays.
        out[i].tint = {1, 1, 1, groupAlpha};
        out[i].colors = field;
    }
}

}  // namespace engine
