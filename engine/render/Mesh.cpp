/*
 * Edits, combines and poses mesh data on the CPU, and holds what a canvas element draws. Triangles
 * index into the vertex list, so vertices have to be in place before SetTriangles accepts them.
 * Combining and baking both build their results in local lists and write them to the target at the
 * end, which lets the target also be a source.
 */
#include "engine/render/Mesh.h"

#include <memory>

namespace engine {

Mesh* Mesh::Create(const std::string& name) {
    return Object::Own(std::make_unique<Mesh>(name));
}

std::vector<int> Mesh::GetTriangles(int subMesh) const {
    if (subMesh < 0 || subMesh >= subMeshCount()) return {};
    return m_subMeshes[static_cast<std::size_t>(subMesh)];
}

bool Mesh::SetTriangles(std::vector<int> triangles, int subMesh) {
    // All checks come before the first change, so a refused call leaves the mesh as it was.
    if (subMesh < 0 || triangles.size() % 3 != 0) return false;
    for (int i : triangles)
        if (i < 0 || i >= static_cast<int>(vertices.size())) return false;
    // Skipped numbers become empty sub-meshes: setting sub-mesh 3 on a mesh that has one also
    // creates 1 and 2.
    if (subMesh >= subMeshCount()) m_subMeshes.resize(static_cast<std::size_t>(subMesh) + 1);
    m_subMeshes[static_cast<std::size_t>(subMesh)] = std::move(triangles);
    return true;
}

void Mesh::Clear() {
    vertices.clear();
    boneIndices.clear();
    bindPositions.clear();
    m_subMeshes.clear();
}

void Mesh::CombineMeshes(const std::vector<CombineInstance>& combine, bool mergeSubMeshes,
                         bool /*useMatrices*/) {
    std::vector<Vector3> verts;
    std::vector<int> bonesOf;
    std::vector<Vector3> binds;
    std::vector<std::vector<int>> subs;
    for (const CombineInstance& c : combine) {
        const Mesh* m = c.mesh;
        if (!m || c.subMeshIndex < 0 || c.subMeshIndex >= m->subMeshCount()) continue;
        // Both bases are taken before this entry is appended. After a mesh with 4 vertices and 2
        // bind positions, triangle 0, 1, 2 becomes 4, 5, 6 and bone 1 becomes 3. Two entries
        // naming the same mesh copy its vertices twice.
        const int vertexBase = static_cast<int>(verts.size());
        const int boneBase = static_cast<int>(binds.size());
        verts.insert(verts.end(), m->vertices.begin(), m->vertices.end());
        for (std::size_t i = 0; i < m->vertices.size(); ++i) {
            // A bone list shorter than the vertices is filled up with -1, which keeps the combined
            // list parallel to the vertices.
            const int b = i < m->boneIndices.size() ? m->boneIndices[i] : -1;
            bonesOf.push_back(b < 0 ? -1 : b + boneBase);
        }
        binds.insert(binds.end(), m->bindPositions.begin(), m->bindPositions.end());
        std::vector<int> tris = m->m_subMeshes[static_cast<std::size_t>(c.subMeshIndex)];
        for (int& i : tris) i += vertexBase;
        if (mergeSubMeshes && !subs.empty())
            subs[0].insert(subs[0].end(), tris.begin(), tris.end());
        else
            subs.push_back(std::move(tris));
    }
    vertices = std::move(verts);
    boneIndices = std::move(bonesOf);
    bindPositions = std::move(binds);
    m_subMeshes = std::move(subs);
}

void SkinnedMeshRenderer::BakeMesh(Mesh& out) const {
    const Mesh* m = sharedMesh.get();
    if (!m) {
        out.Clear();
        return;
    }
    // Copies first: `out` may be the shared mesh itself.
    std::vector<Vector3> verts = m->vertices;
    const std::vector<int> boneOf = m->boneIndices;
    const std::vector<Vector3> binds = m->bindPositions;
    std::vector<std::vector<int>> subs;
    for (int s = 0; s < m->subMeshCount(); ++s) subs.push_back(m->GetTriangles(s));
    for (std::size_t i = 0; i < verts.size(); ++i) {
        const int b = i < boneOf.size() ? boneOf[i] : -1;
        if (b < 0 || b >= static_cast<int>(bones.size()) || b >= static_cast<int>(binds.size()))
            continue;
        const Transform* bone = bones[static_cast<std::size_t>(b)].get();
        if (!bone) continue;
        const Vector3 p = bone->position(), bind = binds[static_cast<std::size_t>(b)];
        // Only the bone's position counts, not its rotation or scale: a vertex at x 5 with bind x
        // 2 and the bone now at x 3 ends at x 6.
        verts[i] = {verts[i].x + p.x - bind.x, verts[i].y + p.y - bind.y, verts[i].z + p.z - bind.z};
    }
    // Clear also drops bone indices and bind positions, so the result is a plain posed mesh. The
    // vertices follow before the triangles because SetTriangles checks against them.
    out.Clear();
    out.vertices = std::move(verts);
    for (std::size_t s = 0; s < subs.size(); ++s)
        out.SetTriangles(std::move(subs[s]), static_cast<int>(s));
}

void CanvasRenderer::Clear() {
    m_material = {};
    m_texture = {};
    m_mesh = {};
}

void CanvasRenderer::SetMaterial(Material* material, Texture2D* texture) {
    m_material = Ref<Material>(material);
    m_texture = Ref<Texture2D>(texture);
}

void CanvasRenderer::SetMesh(Mesh* mesh) {
    m_mesh = Ref<Mesh>(mesh);
}

}  // namespace engine
