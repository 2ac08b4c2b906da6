#pragma once
// Meshes at data level: vertices, sub-meshes of triangles and a one-bone skin per vertex; the
// skinned renderer that poses a mesh by its bones; and the canvas renderer that holds what a UI
// element hands it to draw. Nothing here is drawn by the UI renderer: these carry the data that
// components combine, bake and hand over.
//
// Threads: main thread only.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/math/Math.h"
#include "engine/render/Material.h"
#include "engine/render/Texture2D.h"

namespace engine {

class Mesh;

// One part of a mesh to combine: the mesh and which of its sub-meshes.
struct CombineInstance {
    Mesh* mesh = nullptr;
    int subMeshIndex = 0;
};

class Mesh : public Object {
public:
    static constexpr const char* kTypeName = "Mesh";
    explicit Mesh(std::string name = "Mesh") : Object(std::move(name)) {}
    const char* TypeName() const override { return kTypeName; }
    static Mesh* Create(const std::string& name = "Mesh");

    std::vector<Vector3> vertices;
    // The bone each vertex follows (an index into the renderer's bones); -1: none.
    std::vector<int> boneIndices;
    // Per bone: its world position when the mesh was made (the bind pose).
    std::vector<Vector3> bindPositions;

    int subMeshCount() const { return static_cast<int>(m_subMeshes.size()); }
    // Empty for a sub-mesh that does not exist.
    std::vector<int> GetTriangles(int subMesh) const;
    // Indices outside the vertices, or a count not a multiple of 3, are refused (false).
    bool SetTriangles(std::vector<int> triangles, int subMesh);
    void Clear();

    // The entries' vertices one after the other, each entry's triangles moved past the
    // vertices before it and its bone indices past the bones (bind positions) before it; all
    // into one sub-mesh with `mergeSubMeshes`, else one per entry. Without `useMatrices` the
    // vertices stay as they are (no transforms are applied either way here). An entry without
    // a mesh or with a sub-mesh it lacks adds nothing.
    void CombineMeshes(const std::vector<CombineInstance>& combine, bool mergeSubMeshes = true,
                       bool useMatrices = true);

private:
    std::vector<std::vector<int>> m_subMeshes;
};

class SkinnedMeshRenderer : public Behaviour {
public:
    const char* TypeName() const override { return "SkinnedMeshRenderer"; }
    Ref<Mesh> sharedMesh;
    std::vector<Ref<Transform>> bones;
    Ref<Material> sharedMaterial;
    // The mesh in its current pose into `out`: each vertex moved as far as its bone moved from
    // its bind position; vertices without a bone (or with a missing one) stay.
    void BakeMesh(Mesh& out) const;
};

class CanvasRenderer : public Component {
public:
    const char* TypeName() const override { return "CanvasRenderer"; }
    void Clear();
    void SetMaterial(Material* material, Texture2D* texture);
    void SetMesh(Mesh* mesh);
    Material* GetMaterial() const { return m_material.get(); }
    Texture2D* texture() const { return m_texture.get(); }
    Mesh* mesh() const { return m_mesh.get(); }
    int materialCount() const { return m_material ? 1 : 0; }

private:
    Ref<Material> m_material;
    Ref<Texture2D> m_texture;
    Ref<Mesh> m_mesh;
};

}  // namespace engine
