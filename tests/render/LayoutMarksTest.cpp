// Change marks: each kind of change lays out its own root again (and no other), the rectangles
// follow, and a frame after it lays out and resolves nothing. The scenes run with the mark
// checker on: a change that left no mark aborts the test.
#include <gtest/gtest.h>

#include <functional>

#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/anim/Tween.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIRenderer.h"

using namespace render_test;

namespace {

// A column of rows (20 high), a picture and a label under a vertical group at the canvas's
// top-left corner, and a second group elsewhere that no case touches.
struct Column {
    // The display is set before the Player is made, and the mark checker is switched on before the
    // first object exists, so even the building of the scene runs under it.
    Column() {
        Screen::ConfigureDisplay(1920, 1080);
        player = std::make_unique<Player>();
        LayoutSystem::Current().SetVerifyMarks(true);
        canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        list = TopLeft("List", {300, 1000}, canvas);
        group = list->AddComponent<VerticalLayoutGroup>();
        // Without this the surplus of the 1000 high column would be shared out and the rows would
        // not stay 20 high.
        group->childForceExpandHeight = false;
        for (int i = 0; i < 4; ++i) {
            GameObject* row = Node("Row" + std::to_string(i), list, {}, {1, 1});
            row->AddComponent<LayoutElement>()->SetPreferredHeight(20);
            rows.push_back(row);
        }
        pic = Node("Pic", list, {}, {1, 1});
        image = pic->AddComponent<Image>();
        image->set_sprite(Sprite::Create(Checker(40, 30), Rect(0, 0, 40, 30), {0.5f, 0.5f}, 100));
        label = Node("Label", list, {}, {1, 1});
        text = label->AddComponent<Text>();
        text->text = "one";
        // The label has to be laid out before its one-line height can be kept as the measure for
        // the text case.
        UIRenderer::Current().DrawNow();
        labelHeight = BoxOf(label).height;
        other = TopLeft("Other", {200, 200}, canvas);
        RT(other)->SetAnchoredPosition({1000, 0});
        other->AddComponent<HorizontalLayoutGroup>();
        Node("Cell", other, {}, {1, 1})->AddComponent<LayoutElement>()->SetPreferredWidth(50);
        // A second draw uses up the marks left by building Other, so the frame after a case's
        // change counts that change alone.
        UIRenderer::Current().DrawNow();
    }
    GameObject* TopLeft(const std::string& name, Vector2 size, GameObject* parent) {
        return TopLeftNode(name, parent, size);
    }
    Rect BoxOf(GameObject* go) { return ScreenBoxOf(go); }
    // The one owning member. The raw pointers below go stale when a case destroys their object, so
    // the case that destroys rows[0] checks only rows[1].
    std::unique_ptr<Player> player;
    GameObject *canvas, *list, *pic, *label, *other;
    VerticalLayoutGroup* group;
    Image* image;
    Text* text;
    std::vector<GameObject*> rows;
    float labelHeight = 0;
};

void ExpectRect(const Rect& got, const Rect& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.width, want.width, 1e-3) << what;
    EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

}  // namespace

TEST(LayoutMarks, EachChangeLaysOutItsRootAndAStillFrameDoesNothing) {
    struct Case {
        const char* name;
        std::function<void(Column&)> change;
        std::function<void(Column&)> check;
        int rootsLaidOut;  // by the frame after the change
    };
    // At rest the rows start at 0, 20, 40 and 60 and the picture at 80. With row 1 at 50 high, row
    // 2 starts at 20 + 50 = 70; with spacing 10 it starts at 2 * (20 + 10) = 60. With the pivot at
    // the bottom edge, the 1000 high column reaches up from the canvas's top, to -1000.
    // Reparenting expects two roots, as both the group that loses the row and the group that gains
    // it are laid out.
    const Case cases[] = {
        {"layout element value", [](Column& c) { c.rows[1]->GetComponent<LayoutElement>()->SetPreferredHeight(50); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[2]), {0, 70, 300, 20}, "row 2 below the taller row"); }, 1},
        {"group value", [](Column& c) { c.group->spacing = 10; },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[2]), {0, 60, 300, 20}, "rows spaced"); }, 1},
        {"anchored position", [](Column& c) { RT(c.list)->SetAnchoredPosition({5, -7}); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[1]), {5, 27, 300, 20}, "the column moved"); }, 1},
        {"size delta (one axis)", [](Column& c) { RT(c.list)->SetSizeDelta(0, 200); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[0]), {0, 0, 200, 20}, "rows as wide as the column"); }, 1},
        {"pivot", [](Column& c) { RT(c.list)->SetPivot({0, 0}); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[0]), {0, -1000, 300, 20}, "the column above the top"); }, 1},
        {"local scale", [](Column& c) { c.rows[0]->transform()->SetLocalScale({1, 2, 1}); },
         [](Column& c) {
             // The row scales about its middle: centred on 10, its drawn height of 40 runs from
             // -10 to 30. Layout still counts it as 20 high.
             ExpectRect(c.BoxOf(c.rows[0]), {0, -10, 300, 40}, "row 0 drawn twice as tall");
             ExpectRect(c.BoxOf(c.rows[1]), {0, 20, 300, 20}, "its group does not scale children");
         }, 1},
        {"reparent out", [](Column& c) { c.rows[0]->transform()->SetParent(c.other->transform()); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[1]), {0, 0, 300, 20}, "row 1 on top"); }, 2},
        {"sibling order", [](Column& c) { c.rows[3]->transform()->SetAsFirstSibling(); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[3]), {0, 0, 300, 20}, "row 3 first"); }, 1},
        {"inactive", [](Column& c) { c.rows[0]->SetActive(false); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[1]), {0, 0, 300, 20}, "row 1 on top"); }, 1},
        {"disabled element", [](Column& c) { c.rows[0]->GetComponent<LayoutElement>()->set_enabled(false); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[1]), {0, 0, 300, 20}, "row 0 asks for nothing"); }, 1},
        {"component added", [](Column& c) { c.rows[0]->AddComponent<LayoutElement>()->SetIgnoreLayout(true); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[1]), {0, 0, 300, 20}, "row 0 left out"); }, 1},
        {"component removed", [](Column& c) { Object::DestroyImmediate(c.rows[0]->GetComponent<LayoutElement>()); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[1]), {0, 0, 300, 20}, "row 0 asks for nothing"); }, 1},
        {"object destroyed", [](Column& c) { Object::DestroyImmediate(c.rows[0]); },
         [](Column& c) { ExpectRect(c.BoxOf(c.rows[1]), {0, 0, 300, 20}, "row 1 on top"); }, 1},
        {"sprite", [](Column& c) { c.image->set_sprite(Sprite::Create(Checker(40, 60), Rect(0, 0, 40, 60), {0.5f, 0.5f}, 100)); },
         [](Column& c) { ExpectRect(c.BoxOf(c.pic), {0, 80, 300, 60}, "the picture's height"); }, 1},
        {"text", [](Column& c) { c.text->text = "one\ntwo\nthree"; },
         [](Column& c) { EXPECT_GT(c.BoxOf(c.label).height, 2 * c.labelHeight) << "three lines"; }, 1},
        {"screen size", [](Column& c) {
             // With the right anchor stretched, the size delta of 300 is added to the canvas
             // width, which is where the expected 1280 + 300 comes from.
             RT(c.list)->SetAnchorMax({1, 1});
             // Settles the anchor change first, so the counted frame sees only the new resolution;
             // both groups are under the resized canvas, hence two roots.
             UIRenderer::Current().DrawNow();
             Screen::SetResolution(1280, 720, true);
         },
         [](Column& c) {
             Vector2 k[4];
             ASSERT_TRUE(UIRenderer::Current().ScreenCorners(RT(c.rows[0]), k));
             EXPECT_NEAR(k[2].x - k[1].x, 1280 + 300, 1e-3) << "stretched with the screen";
         }, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh scene for each case, because the changes destroy, move and rescale objects that
        // the next case needs at rest.
        Column c;
        auto& layout = LayoutSystem::Current();
        auto& r = UIRenderer::Current();
        k.change(c);
        // A copy taken after the change, so any work the change did at once is not counted as the
        // frame's.
        const LayoutSystem::Stats before = layout.stats();
        r.DrawNow();
        EXPECT_EQ(layout.stats().rootsLaidOut - before.rootsLaidOut, k.rootsLaidOut);
        EXPECT_GT(layout.stats().resolved, before.resolved);
        k.check(c);
        // Still frames: nothing laid out, nothing resolved.
        const LayoutSystem::Stats settled = layout.stats();
        // Two frames, since a mark left behind by the first would only show as work in the second.
        r.DrawNow();
        r.DrawNow();
        EXPECT_EQ(layout.stats().rootsLaidOut, settled.rootsLaidOut);
        EXPECT_EQ(layout.stats().layoutPasses, settled.layoutPasses);
        EXPECT_EQ(layout.stats().resolved, settled.resolved);
        // The last case leaves 1280x720 behind and no further Column resets it; tests run later in
        // this process start from 1920x1080 again.
        Screen::ConfigureDisplay(1920, 1080);
    }
}

// Only what a change touches is resolved again: a scaled row, not its siblings.
TEST(LayoutMarks, OnlyTheChangedBoxesAreResolved) {
    Column c;
    auto& layout = LayoutSystem::Current();
    auto before = layout.stats().resolved;
    c.rows[2]->transform()->SetLocalScale({1, 1.5f, 1});
    UIRenderer::Current().DrawNow();
    EXPECT_EQ(layout.stats().resolved - before, 1) << "the scaled row alone";
    // A moved column: it and everything below it.
    before = layout.stats().resolved;
    RT(c.list)->SetAnchoredPosition({3, 0});
    UIRenderer::Current().DrawNow();
    // The six are the four rows, the picture and the label, so 7 in all; Canvas, Other and Cell
    // stay out of the count.
    EXPECT_EQ(layout.stats().resolved - before, 1 + 6) << "the column and its six children";
}

// An object marked while elsewhere and moved back: its later changes still reach its root.
TEST(LayoutMarks, AMarkedObjectMovedBackStillReportsChanges) {
    Column c;
    GameObject* row = c.rows[0];
    row->transform()->SetParent(c.canvas->transform());
    RT(row)->SetSizeDelta({10, 10});  // marked while outside any group
    // Parenting again puts the row last among its siblings, so it lands below three rows, the
    // picture and the label: y is 60 + 30 plus the label's height.
    row->transform()->SetParent(c.list->transform());
    UIRenderer::Current().DrawNow();
    ExpectRect(c.BoxOf(row), {0, 20 * 3 + 30 + c.labelHeight, 300, 20}, "laid out last");
    auto& layout = LayoutSystem::Current();
    const auto laidOut = layout.stats().rootsLaidOut;
    // If the mark made outside the list were still taken as already reported, this change would
    // stop there and the count would not move.
    row->transform()->SetLocalScale({1, 2, 1});
    UIRenderer::Current().DrawNow();
    EXPECT_EQ(layout.stats().rootsLaidOut, laidOut + 1) << "its root saw the change";
}

// Writers that keep pointers into transform fields (a tween's fast path, an animator's bound
// curves) mark what they write: the drawn box follows every frame.
TEST(LayoutMarks, TweensAndAnimatorsMoveTheBoxesTheyWrite) {
    // With a virtual clock each Frame advances 0.1 s, whatever the real time. Five frames reach
    // 0.5 s of the one second tween and clip, so both still move in each frame and the strict
    // comparisons hold.
    PlayerConfig pc;
    pc.virtualClock = true;
    pc.fixedFrameStep = 0.1f;
    Screen::ConfigureDisplay(1920, 1080);
    Player player(pc);
    InstallFrameServices(player);
    LayoutSystem::Current().SetVerifyMarks(true);
    GameObject* canvas = GameObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();
    GameObject* tweened = Node("Tweened", canvas, {0, 0}, {10, 10});
    GameObject* animated = Node("Animated", canvas, {0, 0}, {10, 10});
    auto* anim = animated->AddComponent<Animator>();
    std::string error;
    auto controller = AnimatorController::Parse(R"({
      "clips": [ {"name": "move", "length": 1, "curves": [
        {"property": "localPosition.x", "keys": [[0, 0, 100, 100], [1, 100, 100, 100]]} ]} ],
      "layers": [ {"name": "Base Layer", "defaultState": "Move",
                   "states": [ {"name": "Move", "clip": "move"} ]} ]})",
                                                &error);
    ASSERT_TRUE(controller) << error;
    anim->set_controller(controller);
    Tweens::DOAnchorPosX(RT(tweened), 200, 1);
    auto centreX = [](GameObject* go) {
        Vector2 c[4];
        EXPECT_TRUE(UIRenderer::Current().ScreenCorners(RT(go), c));
        return (c[1].x + c[2].x) / 2;
    };
    float lastTween = centreX(tweened), lastAnim = centreX(animated);
    for (int frame = 0; frame < 5; ++frame) {
        player.Frame();
        UIRenderer::Current().DrawNow();
        const float t = centreX(tweened), a = centreX(animated);
        EXPECT_GT(t, lastTween) << "frame " << frame;
        EXPECT_GT(a, lastAnim) << "frame " << frame;
        // The canvas middle is at 1920 / 2 = 960 and both boxes are anchored there: an anchored x
        // of 50 must be drawn with its centre at 1010. This compares the drawn box with the field
        // the tween wrote, so no easing curve has to be known.
        EXPECT_NEAR(t - 960, RT(tweened)->anchoredPosition().x, 1e-3) << "frame " << frame;
        EXPECT_NEAR(a - 960, animated->transform()->localPosition().x, 1e-3) << "frame " << frame;
        lastTween = t;
        lastAnim = a;
    }
}

// A context whose layout never runs keeps no list of every object it ever marked.
TEST(LayoutMarks, MarksWithoutALayoutPassStayBounded) {
    Player player;
    auto& tops = EngineContext::Current().Get<LayoutMarks>().tops;
    // Well above the 8192 allowed at the end, so one kept entry per object would fail the test.
    for (int i = 0; i < 20000; ++i) {
        GameObject* go = GameObject::Create("Short-lived", true);
        go->AddComponent<LayoutElement>();  // marks it: a top is noted
        // Shows that marking does note a top; otherwise an empty list would pass the bound at the
        // end for the wrong reason.
        if (i == 0) {
            EXPECT_EQ(tops.size(), 1u);
        }
        Object::DestroyImmediate(go);
    }
    EXPECT_LT(tops.size(), 8192u);
}
