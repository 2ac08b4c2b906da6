// Util's scene and UI members (Tessera/shell/UtilScene.h), each on a fresh player.
#include "Tessera/shell/UtilScene.h"

#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/ui/UI.h"

using Tessera::UtilScene;

namespace {

// Builds small object trees in a live player, calls UtilScene's static helpers on them and reads
// the result back from the objects. Lookups and sort orders show at once, while cleared children
// and a removed canvas are checked only after the player has run frames. The player must be
// constructed before the first GameObject, since the objects live in it.
TEST(UtilScene, SceneLookupsAndSortOrder) {
    engine::Player player;
    auto* rootGo = engine::GameObject::Create("root");
    auto* a = engine::GameObject::Create("a");
    auto* b = engine::GameObject::Create("b");
    auto* c = engine::GameObject::Create("c");
    a->transform()->SetParent(rootGo->transform());
    b->transform()->SetParent(a->transform());
    c->transform()->SetParent(rootGo->transform());

    EXPECT_EQ(UtilScene::Child(rootGo, "a/b"), b);
    EXPECT_EQ(UtilScene::Child(rootGo->transform(), "c"), c);
    EXPECT_EQ(UtilScene::Child(rootGo, "a/x"), nullptr);
    EXPECT_EQ(UtilScene::Peer(a, "c"), c);
    EXPECT_EQ(UtilScene::Peer(b->transform(), "b"), b);
    EXPECT_EQ(UtilScene::Peer(rootGo, "a"), nullptr) << "a root has no parent";
    // Child accepts a GameObject or a Transform, so the cast picks the overload; a null start
    // gives null.
    EXPECT_EQ(UtilScene::Child(static_cast<engine::GameObject*>(nullptr), "a"), nullptr);

    // With no Canvas present, SetSortOrder adds one and turns its override on.
    UtilScene::SetSortOrder(a, 7);
    auto* canvas = a->GetComponent<engine::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->overrideSorting);
    EXPECT_EQ(canvas->sortingOrder, 7);
    auto* own = c->AddComponent<engine::Canvas>();
    UtilScene::SetSortOrder(c, 3);
    EXPECT_FALSE(own->overrideSorting) << "an existing canvas keeps its override";
    EXPECT_EQ(own->sortingOrder, 3);

    UtilScene::ClearChild(rootGo->transform());
    // The count is read after a frame, which leaves room for destruction that is deferred to the
    // frame's end.
    player.Frame();
    EXPECT_EQ(rootGo->transform()->childCount(), 0);
}

TEST(UtilScene, MoveSortOrderRemovesTheCanvasAfterATenthOfASecond) {
    engine::PlayerConfig cfg;
    cfg.virtualClock = true;
    cfg.fixedFrameStep = 0.05f;
    engine::Player player(cfg);
    auto* go = engine::GameObject::Create("panel");
    UtilScene::SetSortOrder(go, 2);
    UtilScene::MoveSortOrder(go);
    player.Frame();
    EXPECT_NE(go->GetComponent<engine::Canvas>(), nullptr);
    // One frame is 0.05 s, short of the delay; three more bring the clock to 0.2 s, well past it.
    for (int i = 0; i < 3; ++i) player.Frame();
    EXPECT_EQ(go->GetComponent<engine::Canvas>(), nullptr);
}

TEST(UtilScene, DropDownOptionsAndDragThreshold) {
    engine::Player player;
    auto* go = engine::GameObject::Create("ui");
    auto* dd = go->AddComponent<engine::Dropdown>();
    UtilScene::AddDropDownOption(dd, "one");
    UtilScene::AddDropDownOption(dd, "two");
    ASSERT_EQ(dd->options.size(), 2u);
    EXPECT_EQ(dd->options[1].text, "two");
    UtilScene::CleanDropDownOptions(dd);
    EXPECT_TRUE(dd->options.empty());
    UtilScene::AddDropDownOption(nullptr, "ignored");  // no list, nothing to do

    UtilScene::SetDragThreshold(25);  // no event system yet: nothing happens
    auto* es = go->AddComponent<engine::EventSystem>();
    // The same call now finds the event system by itself, as none is passed in.
    UtilScene::SetDragThreshold(25);
    EXPECT_EQ(es->pixelDragThreshold, 25);
}

}  // namespace
