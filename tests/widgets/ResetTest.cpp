#include "Tessera/widgets/ResetGameObject.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using Tessera::ResetGameObject;

// A panel with a canvas group, a child with an image, and the reset component added last, so
// that its authored lists are filled before it wakes (as a template would).
class Reset : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        panel = engine::GameObject::Create("Panel", true);
        group = panel->AddComponent<engine::CanvasGroup>();
        child = engine::GameObject::Create("Child", true);
        child->transform()->SetParent(panel->transform());
        image = child->AddComponent<engine::Image>();
        holder = engine::GameObject::Create("Holder");
    }
    ResetGameObject* Wake(const std::function<void(ResetGameObject&)>& author) {
        // Authored lists are set on an inactive holder, then it wakes on activation.
        holder->SetActive(false);
        auto* r = holder->AddComponent<ResetGameObject>();
        author(*r);
        holder->SetActive(true);
        return r;
    }
    engine::GameObject* panel = nullptr;
    engine::GameObject* child = nullptr;
    engine::GameObject* holder = nullptr;
    engine::CanvasGroup* group = nullptr;
    engine::Image* image = nullptr;
};

TEST_F(Reset, RestoresEveryRecordedPart) {
    group->alpha = 0.8f;
    image->color = {1, 0.5f, 0.25f, 1};
    child->transform()->SetLocalPosition({1, 2, 3});
    child->transform()->SetLocalScale({2, 2, 2});
    auto* r = Wake([&](ResetGameObject& g) {
        g.canvasGroups = {group};
        g.transforms = {child->transform()};
        g.graphics = {image};
        g.behaviours = {image};
        g.gameObjects = {child};
    });
    // Shown, animated, hidden.
    group->alpha = 0;
    image->color = {0, 0, 0, 0};
    image->set_enabled(false);
    child->transform()->SetLocalPosition({9, 9, 9});
    child->transform()->SetLocalRotation({0, 0.7071068f, 0, 0.7071068f});
    child->transform()->SetLocalScale({0, 0, 0});
    child->SetActive(false);
    r->Reset();
    EXPECT_FLOAT_EQ(group->alpha, 0.8f);
    EXPECT_FLOAT_EQ(image->color.g, 0.5f);
    EXPECT_FLOAT_EQ(image->color.a, 1);
    EXPECT_TRUE(image->enabled());
    EXPECT_TRUE(child->activeSelf());
    EXPECT_TRUE(image->isActiveAndEnabled());
    EXPECT_EQ(child->transform()->localPosition().z, 3);
    EXPECT_EQ(child->transform()->localRotation(), engine::Quaternion::identity());
    EXPECT_EQ(child->transform()->localScale().x, 2);
    // Replacing a list afterwards changes nothing that is restored.
    r->canvasGroups.clear();
    group->alpha = 0.1f;
    r->Reset();
    EXPECT_FLOAT_EQ(group->alpha, 0.8f);
}

TEST_F(Reset, NoListsDoesNothing) {
    auto* r = Wake([](ResetGameObject&) {});
    group->alpha = 0.3f;
    r->Reset();
    EXPECT_FLOAT_EQ(group->alpha, 0.3f);
    EXPECT_EQ(r->CanvasGroupAlphas(), nullptr);
}

TEST_F(Reset, SkipsMissingRepeatedAndDestroyedEntries) {
    engine::GameObject* gone = engine::GameObject::Create("Gone");
    auto* goneGroup = gone->AddComponent<engine::CanvasGroup>();
    auto* r = Wake([&](ResetGameObject& g) {
        g.canvasGroups = {nullptr, group, goneGroup};
        g.gameObjects = {child, child, nullptr};
    });
    group->alpha = 0.5f;  // a repeat recorded now would win over the first: it must not
    ASSERT_NE(r->GameObjectActiveFlagCaches(), nullptr);
    EXPECT_EQ(r->GameObjectActiveFlagCaches()->size(), 1u);
    EXPECT_EQ(r->CanvasGroupAlphas()->size(), 2u);
    engine::Object::DestroyImmediate(gone);
    Frames(1);
    group->alpha = 0;
    child->SetActive(false);
    r->Reset();
    EXPECT_FLOAT_EQ(group->alpha, 1);
    EXPECT_TRUE(child->activeSelf());
    // An object destroyed later in this frame is left alone too.
    engine::Object::Destroy(child);
    r->Reset();
    Frames(1);
    r->Reset();
}

}  // namespace
}  // namespace widgets_test
