// SkinnedMeshCombinerRT at data level: the merged mesh and its bone list (a run per sub-mesh, a
// bone without a namesake logged and kept as an empty slot), what is hidden, and the posed mesh
// handed to the canvas renderer each frame.
#include <gtest/gtest.h>

#include "Tessera/widgets/SkinnedMeshCombinerRT.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using namespace engine;

// A mesh of `subMeshes` triangles over 3 vertices each; vertex i follows bone i % bones.
Mesh* MakeMesh(int subMeshes, int bones) {
    Mesh* m = Mesh::Create();
    for (int s = 0; s < subMeshes; ++s)
        for (int k = 0; k < 3; ++k) {
            const int i = static_cast<int>(m->vertices.size());
            m->vertices.push_back({static_cast<float>(i), static_cast<float>(s), 0});
            m->boneIndices.push_back(i % bones);
        }
    for (int b = 0; b < bones; ++b) m->bindPositions.push_back({0, 0, 0});
    for (int s = 0; s < subMeshes; ++s) m->SetTriangles({3 * s, 3 * s + 1, 3 * s + 2}, s);
    return m;
}

GameObject* Child(const std::string& name, GameObject* parent) {
    GameObject* go = GameObject::Create(name, true);
    go->transform()->SetParent(parent->transform());
    return go;
}

TEST_F(Widgets, CombinerMergesSkinnedMeshesKeepingEveryBoneSlot) {
    GameObject* root = GameObject::Create("Hero", true);
    GameObject* body = Child("Body", root);
    GameObject* bip = Child("Bip", root);
    Transform* b1 = Child("b1", bip)->transform();
    Transform* b2 = Child("b2", b1->gameObject())->transform();
    Transform* ghost = GameObject::Create("ghost", true)->transform();  // not under Hero
    Material* skin = Material::Create("UI/Default");

    auto* a = Child("Coat", body)->AddComponent<SkinnedMeshRenderer>();
    a->sharedMesh = Ref<Mesh>(MakeMesh(3, 2));
    a->bones = {Ref<Transform>(b1), Ref<Transform>(b2)};
    a->sharedMaterial = Ref<Material>(skin);
    auto* b = Child("Hat", body)->AddComponent<SkinnedMeshRenderer>();
    b->sharedMesh = Ref<Mesh>(MakeMesh(1, 2));
    b->bones = {Ref<Transform>(b2), Ref<Transform>(ghost)};

    auto* c = root->AddComponent<Tessera::SkinnedMeshCombinerRT>();
    c->orgMash = Ref<GameObject>(body);
    c->bip = Ref<GameObject>(bip);
    Frames(1);

    // A three-sub-mesh renderer contributes its bone run three times; the ghost keeps its slot.
    SkinnedMeshRenderer* merged = c->skinnedMeshRenderer.get();
    ASSERT_NE(merged, nullptr);
    std::vector<Transform*> bones;
    for (auto& r : merged->bones) bones.push_back(r.get());
    EXPECT_EQ(bones, (std::vector<Transform*>{b1, b2, b1, b2, b1, b2, b2, nullptr}));
    EXPECT_EQ(Logged("bone 'ghost' of 'Hat' has no namesake"), 1);
    Mesh* mesh = c->mesh.get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->subMeshCount(), 1);
    EXPECT_EQ(mesh->vertices.size(), 3u * 9 + 3);  // the whole vertex list per entry
    EXPECT_EQ(mesh->GetTriangles(0).size(), 12u);
    EXPECT_EQ(c->mat.get(), skin);
    EXPECT_FALSE(body->activeSelf());
    EXPECT_FALSE(bip->activeSelf());
    EXPECT_FALSE(merged->enabled());

    // Each frame: posed by the bones, handed to the canvas renderer without a texture.
    b2->SetLocalPosition({5, 0, 0});
    Frames(1);
    CanvasRenderer* cr = c->canvasRenderer.get();
    ASSERT_NE(cr, nullptr);
    EXPECT_EQ(cr->mesh(), mesh);
    EXPECT_EQ(cr->GetMaterial(), skin);
    EXPECT_EQ(cr->texture(), nullptr);
    // Vertex 1 of the coat follows b2 (moved 5); vertex 0 follows b1 (not moved).
    EXPECT_FLOAT_EQ(mesh->vertices[1].x, 1 + 5);
    EXPECT_FLOAT_EQ(mesh->vertices[0].x, 0);
    // The hat's vertices: 0 follows b2, 1 the empty slot (stays).
    EXPECT_FLOAT_EQ(mesh->vertices[27].x, 0 + 5);
    EXPECT_FLOAT_EQ(mesh->vertices[28].x, 1);
}

TEST_F(Widgets, CombinerWithNothingToMergeHandsOverAnEmptyMesh) {
    GameObject* root = GameObject::Create("Empty", true);
    auto* c = root->AddComponent<Tessera::SkinnedMeshCombinerRT>();
    Frames(2);
    ASSERT_NE(c->mesh.get(), nullptr);
    EXPECT_TRUE(c->mesh->vertices.empty());
    EXPECT_EQ(c->canvasRenderer->mesh(), c->mesh.get());
    EXPECT_EQ(c->mat.get(), nullptr);
}

}  // namespace
}  // namespace widgets_test
