/*
 * Joins the child skinned meshes into one and shows its pose through a canvas renderer. Start
 * builds the combine list and the bone list in the same source order, creates one mesh to skin and
 * another to receive the poses, then hides the sources. Update bakes and hands over the pose, and
 * OnDestroy releases both meshes. The sources must be collected before Start adds its own
 * renderer, or that renderer would be among them.
 */
#include "Tessera/widgets/SkinnedMeshCombinerRT.h"

#include <vector>

#include "engine/core/Debug.h"
#include "engine/core/Transform.h"

namespace Tessera {

using engine::Ref;
using engine::SkinnedMeshRenderer;
using engine::Transform;

void SkinnedMeshCombinerRT::Start() {
    std::vector<SkinnedMeshRenderer*> renderers;
    gameObject()->GetComponentsInChildren<SkinnedMeshRenderer>(renderers);
    std::vector<Transform*> transforms;
    gameObject()->GetComponentsInChildren<Transform>(transforms, true);
    // The first source's material serves the whole merged mesh; those of the other sources are not
    // used.
    if (!renderers.empty()) mat = renderers.front()->sharedMaterial;

    std::vector<engine::CombineInstance> combine;
    std::vector<Ref<Transform>> bones;
    for (SkinnedMeshRenderer* r : renderers) {
        engine::Mesh* source = r->sharedMesh.get();
        const int subMeshes = source ? source->subMeshCount() : 0;
        for (int s = 0; s < subMeshes; ++s) combine.push_back({source, s});
        const std::size_t start = bones.size();
        for (const Ref<Transform>& bone : r->bones) {
            Transform* found = nullptr;
            // Bones are matched by name alone, and the first transform with that name wins.
            if (const Transform* b = bone.get())
                for (Transform* t : transforms)
                    if (t->name() == b->name()) {
                        found = t;
                        break;
                    }
            if (!found)
                engine::Debug::LogWarning("SkinnedMeshCombinerRT: bone '" +
                                          (bone ? bone->name() : std::string("(none)")) + "' of '" +
                                          r->gameObject()->name() +
                                          "' has no namesake; its slot stays empty");
            bones.push_back(Ref<Transform>(found));
        }
        // Each sub-mesh's vertices count their bones from their own entry's start.
        const std::vector<Ref<Transform>> run(bones.begin() + static_cast<std::ptrdiff_t>(start),
                                              bones.end());
        // The run is a copy because a vector must not insert a range of itself. A source with 3
        // sub-meshes and 20 bones ends up with 60 slots, 20 for each of its combine entries.
        for (int s = 1; s < subMeshes; ++s) bones.insert(bones.end(), run.begin(), run.end());
    }

    auto* renderer = gameObject()->AddComponent<SkinnedMeshRenderer>();
    skinnedMeshRenderer = Ref<SkinnedMeshRenderer>(renderer);
    canvasRenderer = Ref<engine::CanvasRenderer>(gameObject()->AddComponent<engine::CanvasRenderer>());
    engine::Mesh* merged = engine::Mesh::Create(gameObject()->name() + " combined");
    merged->CombineMeshes(combine, true, false);
    // The renderer keeps the merged mesh; each frame's pose is baked into `mesh` (baking into
    // the merged mesh itself would lose its bind pose after the first frame).
    renderer->sharedMesh = Ref<engine::Mesh>(merged);
    m_merged = renderer->sharedMesh;
    engine::Mesh* posed = engine::Mesh::Create(gameObject()->name() + " posed");
    posed->CombineMeshes(combine, true, false);
    mesh = Ref<engine::Mesh>(posed);
    renderer->bones = std::move(bones);
    renderer->sharedMaterial = mat;
    if (engine::GameObject* o = orgMash.get()) o->SetActive(false);
    // The renderer is kept as the source for BakeMesh in Update; disabled, it does not draw the
    // model a second time.
    renderer->set_enabled(false);
    if (engine::GameObject* b = bip.get()) b->SetActive(false);
}

void SkinnedMeshCombinerRT::Update() {
    SkinnedMeshRenderer* renderer = skinnedMeshRenderer.get();
    engine::CanvasRenderer* cr = canvasRenderer.get();
    engine::Mesh* m = mesh.get();
    if (!renderer || !cr || !m) return;
    renderer->BakeMesh(*m);
    cr->Clear();
    cr->SetMaterial(mat.get(), nullptr);
    cr->SetMesh(m);
}

void SkinnedMeshCombinerRT::OnDestroy() {
    // Both meshes were created by Start for this component alone. The material is left alone
    // because the first source shares it.
    if (engine::Mesh* m = mesh.get()) engine::Object::Destroy(m);
    if (engine::Mesh* m = m_merged.get()) engine::Object::Destroy(m);
}

}  // namespace Tessera
