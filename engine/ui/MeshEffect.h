#pragma once
// UI mesh effects: components beside a graphic that change the vertices it is drawn with. The
// renderer hands them the graphic's mesh as one quad over its rectangle (four vertices, two
// triangles, the graphic's colour); what they make of the vertex colours is drawn as colours
// interpolated over the rectangle and multiplied into the graphic. Vertex positions are the
// effects' to read; moving them does not move what is drawn.
//
// An effect runs when its graphic's mesh changes (size, colour, the effect's own settings), as
// meshes are rebuilt on the phone, not on every drawn frame.
//
// Threads: main thread only.
#include <cstddef>
#include <vector>

#include "engine/core/Component.h"
#include "engine/gfx/RenderList.h"
#include "engine/math/Math.h"
#include "engine/render/Texture2D.h"

namespace engine {

class GameObject;
class Graphic;

struct UIVertex {
    Vector3 position;
    Color32 color;
    Vector2 uv0;
    friend bool operator==(const UIVertex& a, const UIVertex& b) {
        return a.position.x == b.position.x && a.position.y == b.position.y &&
               a.position.z == b.position.z && a.color == b.color && a.uv0.x == b.uv0.x &&
               a.uv0.y == b.uv0.y;
    }
};

// A mesh being built: vertices and triangles (three indices each).
class VertexHelper {
public:
    int currentVertCount() const { return static_cast<int>(m_verts.size()); }
    int currentIndexCount() const { return static_cast<int>(m_indices.size()); }
    void Clear() {
        m_verts.clear();
        m_indices.clear();
    }
    void AddVert(const UIVertex& v) { m_verts.push_back(v); }
    void AddTriangle(int a, int b, int c) { m_indices.insert(m_indices.end(), {a, b, c}); }
    void PopulateUIVertex(UIVertex& v, int i) const;
    void SetUIVertex(const UIVertex& v, int i);
    // The triangles as a flat list of vertices, three per triangle.
    void GetUIVertexStream(std::vector<UIVertex>& stream) const;
    // Replaces the mesh with the triangles of a flat list.
    void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
    const std::vector<UIVertex>& vertices() const { return m_verts; }
    const std::vector<int>& indices() const { return m_indices; }

private:
    std::vector<UIVertex> m_verts;
    std::vector<int> m_indices;
};

class BaseMeshEffect : public Behaviour {
public:
    const char* TypeName() const override { return "BaseMeshEffect"; }
    virtual void ModifyMesh(VertexHelper& vh) = 0;
    // True when the effect's settings differ from those of its last ModifyMesh.
    virtual bool SettingsChanged() const { return false; }

    // The renderer's cache of the last mesh in and out (kept on the first effect of a graphic).
    struct MeshCache {
        bool valid = false;
        std::vector<UIVertex> in;
        VertexHelper out;
    };
    MeshCache meshCache;
};

// The renderer's step for one graphic: runs the enabled mesh effects on `go` over the quad of
// `rect` (local units; `world` maps them to the screen) and turns the changed vertex colours
// into the colours of commands [first, end) of `out`. `groupAlpha` is the canvas groups' alpha.
void ApplyMeshEffects(GameObject& go, const Graphic& graphic, const Rect& rect,
                      const gfx::Affine& world, float groupAlpha,
                      std::vector<gfx::DrawCommand>& out, std::size_t first);

}  // namespace engine
