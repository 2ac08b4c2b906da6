#pragma once
// Merges the skinned meshes under its object into one mesh at start (one sub-mesh, the bones
// of every source in order; the merged renderer keeps it) and hands its pose, baked into
// `mesh`, to its canvas renderer every frame so that it
// shows inside the UI. The sources (orgMash) and the skeleton root (bip) are hidden.
//
// A source bone with no namesake among the object's transforms is logged and keeps its slot
// (empty), so that the bones after it stay where the merged mesh's vertices expect them.
//
// Threads: main thread only.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/render/Mesh.h"

namespace Tessera {

class SkinnedMeshCombinerRT : public engine::Behaviour {
public:
    const char* TypeName() const override { return "SkinnedMeshCombinerRT"; }
    // Authored.
    engine::Ref<engine::GameObject> orgMash;
    engine::Ref<engine::GameObject> bip;
    // Made at start.
    engine::Ref<engine::SkinnedMeshRenderer> skinnedMeshRenderer;
    engine::Ref<engine::CanvasRenderer> canvasRenderer;
    engine::Ref<engine::Material> mat;
    engine::Ref<engine::Mesh> mesh;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    engine::Ref<engine::Mesh> m_merged;
};

}  // namespace Tessera
