// The layout pass checked by the rectangles it produces: groups, layout elements, fitters, the
// kept rectangles and the dirty checks, the children-changed notification, bad input.
#include <gtest/gtest.h>

#include <cmath>

#include "Golden.h"
#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIRenderer.h"
#include "tests/support/LogCapture.h"

using namespace render_test;

namespace {

// A box in canvas units from the canvas's top-left corner (x right, y down).
struct Box {
    float x, y, w, h;
};

// Has to stay in the same namespace as Box, so that gtest's message streaming finds it by
// argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x << ", " << b.y << ", " << b.w << ", " << b.h << ")";
}

// A plain canvas (scale 1) on a 1920x1080 screen.
struct LayoutScene {
    LayoutScene() {
        Screen::ConfigureDisplay(1920, 1080);
        player = std::make_unique<Player>();
        LayoutSystem::Current().SetVerifyMarks(true);
        canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
    }
    // A node at the canvas's top-left corner, pivot top-left.
    GameObject* TopLeft(const std::string& name, Vector2 size, GameObject* parent = nullptr) {
        return TopLeftNode(name, parent ? parent : canvas, size);
    }
    // Tests read a box straight after building the scene, without an Update of their own, and rely
    // on the layout having been applied by the time it is returned.
    Box BoxOf(GameObject* go) {
        const Rect r = ScreenBoxOf(go);
        return {r.x, r.y, r.width, r.height};
    }
    std::unique_ptr<Player> player;
    GameObject* canvas;
};

void ExpectBox(const Box& got, const Box& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what << " got " << got << " want " << want;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what << " got " << got << " want " << want;
    EXPECT_NEAR(got.w, want.w, 1e-3) << what << " got " << got << " want " << want;
    EXPECT_NEAR(got.h, want.h, 1e-3) << what << " got " << got << " want " << want;
}

// -1 leaves a value unset, so the element has no say in it. Every call adds a new component and
// does not look for an existing one: call it once per object, and make later changes through the
// returned pointer.
LayoutElement* Element(GameObject* go, float prefW, float prefH, float minW = -1, float minH = -1,
                       float flexW = -1, float flexH = -1) {
    auto* e = go->AddComponent<LayoutElement>();
    e->SetPreferredWidth(prefW);
    e->SetPreferredHeight(prefH);
    e->SetMinWidth(minW);
    e->SetMinHeight(minH);
    e->SetFlexibleWidth(flexW);
    e->SetFlexibleHeight(flexH);
    return e;
}

}  // namespace

TEST(LayoutGroups, HorizontalAndVerticalPlaceTheirChildren) {
    struct Child {
        Vector2 size;  // sizeDelta before layout
        float prefW, prefH, minW, minH, flexW, flexH;
        Box want;
    };
    struct Case {
        const char* what;
        bool vertical;
        Vector2 groupSize;
        RectOffset padding;
        float spacing;
        TextAnchor align;
        bool controlW, controlH, expandW, expandH, reverse;
        std::vector<Child> children;
    };
    // Shared width: 400 - 20 padding - 20 spacing leaves 360, so 120 for each of three children.
    // Centred: 50 + 60 + 70 + 20 spacing is 200, so the row starts at 10 + (380 - 200) / 2 = 100.
    // Flexible: 40 + 60 and two gaps of 5 use 110 of 300, and the last child gets the other 190.
    // Between minimum and preferred: the minimums take 40 and the preferred sizes want 160, so 100
    // is halfway and each child gets 20 + 60 / 2 = 50.
    const Case cases[] = {
        {"expanding children share the width",
         false, {400, 100}, {10, 10, 5, 5}, 10, TextAnchor::UpperLeft, true, true, true, true, false,
         {{{1, 1}, -1, -1, -1, -1, -1, -1, {10, 5, 120, 90}},
          {{1, 1}, -1, -1, -1, -1, -1, -1, {140, 5, 120, 90}},
          {{1, 1}, -1, -1, -1, -1, -1, -1, {270, 5, 120, 90}}}},
        {"preferred sizes centred",
         false, {400, 100}, {10, 10, 5, 5}, 10, TextAnchor::MiddleCenter, true, true, false, false,
         false,
         {{{1, 1}, 50, 30, -1, -1, -1, -1, {100, 35, 50, 30}},
          {{1, 1}, 60, 30, -1, -1, -1, -1, {160, 35, 60, 30}},
          {{1, 1}, 70, 30, -1, -1, -1, -1, {230, 35, 70, 30}}}},
        {"uncontrolled sizes kept, lower right",
         false, {400, 100}, {}, 0, TextAnchor::LowerRight, false, false, false, false, false,
         {{{50, 20}, -1, -1, -1, -1, -1, -1, {290, 80, 50, 20}},
          {{60, 40}, -1, -1, -1, -1, -1, -1, {340, 60, 60, 40}}}},
        {"flexible child takes the surplus",
         true, {200, 300}, {}, 5, TextAnchor::UpperLeft, true, true, true, false, false,
         {{{1, 1}, -1, 40, -1, -1, -1, -1, {0, 0, 200, 40}},
          {{1, 1}, -1, 60, -1, -1, -1, -1, {0, 45, 200, 60}},
          {{1, 1}, -1, -1, -1, 10, -1, 1, {0, 110, 200, 190}}}},
        {"reversed",
         true, {200, 300}, {}, 0, TextAnchor::UpperLeft, true, true, false, false, true,
         {{{1, 1}, -1, 40, -1, -1, -1, -1, {0, 60, 0, 40}},
          {{1, 1}, -1, 60, -1, -1, -1, -1, {0, 0, 0, 60}}}},
        {"between minimum and preferred",
         true, {200, 100}, {}, 0, TextAnchor::UpperLeft, true, true, false, false, false,
         {{{1, 1}, -1, 80, -1, 20, -1, -1, {0, 0, 0, 50}},
          {{1, 1}, -1, 80, -1, 20, -1, -1, {0, 50, 0, 50}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LayoutScene s;
        GameObject* g = s.TopLeft("Group", k.groupSize);
        // One branch is cast to the shared base because the conditional operator finds no common
        // type for pointers to two sibling classes; the settings below then apply to either group.
        HorizontalOrVerticalLayoutGroup* grp =
            k.vertical ? static_cast<HorizontalOrVerticalLayoutGroup*>(
                             g->AddComponent<VerticalLayoutGroup>())
                       : g->AddComponent<HorizontalLayoutGroup>();
        grp->padding = k.padding;
        grp->spacing = k.spacing;
        grp->childAlignment = k.align;
        grp->childControlWidth = k.controlW;
        grp->childControlHeight = k.controlH;
        grp->childForceExpandWidth = k.expandW;
        grp->childForceExpandHeight = k.expandH;
        grp->reverseArrangement = k.reverse;
        std::vector<GameObject*> kids;
        for (const Child& c : k.children) {
            GameObject* go = Node("C" + std::to_string(kids.size()), g, {0, 0}, c.size);
            // A child with no preferred width, in a group that controls widths but does not expand
            // them, gets 0, as the reversed case expects.
            Element(go, c.prefW, c.prefH, c.minW, c.minH, c.flexW, c.flexH);
            kids.push_back(go);
        }
        for (std::size_t i = 0; i < kids.size(); ++i)
            ExpectBox(s.BoxOf(kids[i]), k.children[i].want, kids[i]->name());
    }
}

TEST(LayoutGroups, GridCornersAxesAndConstraints) {
    using G = GridLayoutGroup;
    struct Case {
        const char* what;
        G::Corner corner;
        G::Axis axis;
        G::Constraint constraint;
        int count;
        TextAnchor align;
        std::vector<Vector2> want;  // top-left corners
    };
    // Three cells of 100 and two gaps of 10 need 320 of the 330, so a flexible grid has three
    // columns and ignores the count of 2. From the lower right, filling columns, two columns of
    // three make a 210x320 block: the first cell sits at (110, 220) and the fill goes up, then
    // left. Centred with two fixed columns, a block of the same size moves by (330 - 210) / 2 = 60
    // and (330 - 320) / 2 = 5. Two fixed rows for five cells need three columns.
    const Case cases[] = {
        {"flexible, rows from the upper left", G::Corner::UpperLeft, G::Axis::Horizontal,
         G::Constraint::Flexible, 2, TextAnchor::UpperLeft,
         {{0, 0}, {110, 0}, {220, 0}, {0, 110}, {110, 110}}},
        {"columns from the lower right", G::Corner::LowerRight, G::Axis::Vertical,
         G::Constraint::Flexible, 2, TextAnchor::UpperLeft,
         {{110, 220}, {110, 110}, {110, 0}, {0, 220}, {0, 110}}},
        {"two fixed columns, centred", G::Corner::UpperLeft, G::Axis::Horizontal,
         G::Constraint::FixedColumnCount, 2, TextAnchor::MiddleCenter,
         {{60, 5}, {170, 5}, {60, 115}, {170, 115}, {60, 225}}},
        {"two fixed rows", G::Corner::UpperLeft, G::Axis::Horizontal, G::Constraint::FixedRowCount,
         2, TextAnchor::UpperLeft, {{0, 0}, {110, 0}, {220, 0}, {0, 110}, {110, 110}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LayoutScene s;
        GameObject* g = s.TopLeft("Grid", {330, 330});
        auto* grid = g->AddComponent<GridLayoutGroup>();
        grid->cellSize = {100, 100};
        grid->spacing = {10, 10};
        grid->startCorner = k.corner;
        grid->startAxis = k.axis;
        grid->constraint = k.constraint;
        grid->constraintCount = k.count;
        grid->childAlignment = k.align;
        std::vector<GameObject*> kids;
        // The cells start at 7x9, so a 100x100 result can only come from the grid.
        for (int i = 0; i < 5; ++i) kids.push_back(Node("Cell" + std::to_string(i), g, {}, {7, 9}));
        for (std::size_t i = 0; i < kids.size(); ++i)
            ExpectBox(s.BoxOf(kids[i]), {k.want[i].x, k.want[i].y, 100, 100}, kids[i]->name());
    }
}

TEST(LayoutGroups, IgnoredInactiveAndNestedChildren) {
    LayoutScene s;
    GameObject* g = s.TopLeft("Column", {200, 300});
    auto* v = g->AddComponent<VerticalLayoutGroup>();
    v->childForceExpandHeight = false;
    GameObject* a = Node("A", g, {}, {1, 1});
    Element(a, -1, 40);
    // Anchored to the middle of the 200x300 column: its 100x100 box starts at (50, 100), and it
    // must keep that place.
    GameObject* free = Node("Free", g, {0, 0}, {100, 100});
    free->AddComponent<LayoutElement>()->SetIgnoreLayout(true);
    GameObject* hidden = Node("Hidden", g, {}, {1, 1});
    // Tall enough that counting the inactive child would push Row from y 40 to 540.
    Element(hidden, -1, 500);
    hidden->SetActive(false);
    // A row inside the column: its height is what its children ask for.
    GameObject* row = Node("Row", g, {}, {1, 1});
    auto* h = row->AddComponent<HorizontalLayoutGroup>();
    h->childForceExpandWidth = h->childForceExpandHeight = false;
    // 3 above and 7 below: the row asks for the taller child's 25 plus 10, which is 35, and its
    // children start at 40 + 3 = 43.
    h->padding = {0, 0, 3, 7};
    GameObject* r1 = Node("R1", row, {}, {1, 1});
    Element(r1, 30, 20);
    GameObject* r2 = Node("R2", row, {}, {1, 1});
    Element(r2, 40, 25);
    ExpectBox(s.BoxOf(a), {0, 0, 200, 40}, "A");
    ExpectBox(s.BoxOf(free), {50, 100, 100, 100}, "ignored: stays where it was");
    ExpectBox(s.BoxOf(row), {0, 40, 200, 35}, "row: its children's height plus padding");
    ExpectBox(s.BoxOf(r1), {0, 43, 30, 20}, "R1: its preferred height, at the top");
    ExpectBox(s.BoxOf(r2), {30, 43, 40, 25}, "R2");
}

TEST(LayoutGroups, PreferredSizesFromTextAndImage) {
    LayoutScene s;
    GameObject* row = s.TopLeft("Row", {800, 200});
    auto* h = row->AddComponent<HorizontalLayoutGroup>();
    h->childForceExpandWidth = h->childForceExpandHeight = false;
    GameObject* label = Node("Label", row, {}, {1, 1});
    auto* text = label->AddComponent<Text>();
    text->text = "Coins 1,234";
    text->fontSize = 32;
    // Without wrapping, the text's preferred width is that of the whole line, and the group can
    // give it that much of its 800.
    text->horizontalOverflow = HorizontalWrapMode::Overflow;
    GameObject* icon = Node("Icon", row, {}, {1, 1});
    auto* img = icon->AddComponent<Image>();
    img->set_sprite(Sprite::Create(Checker(64, 32)));
    const float tw = text->preferredWidth();
    // Must be well above 10, or the override at the end would prove nothing.
    ASSERT_GT(tw, 100);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(RT(label)), tw);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(RT(icon)), 64);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(RT(icon)), 32);
    const Box lb = s.BoxOf(label);
    EXPECT_NEAR(lb.w, tw, 1e-3);
    EXPECT_GT(lb.h, 30);
    ExpectBox(s.BoxOf(icon), {tw, 0, 64, 32}, "icon after the label");
    // The group reports its own sizes to layout utility.
    EXPECT_NEAR(LayoutUtility::GetPreferredWidth(RT(row)), tw + 64, 1e-3);
    // A layout element of higher priority overrides the text.
    Element(label, 10, -1);
    LayoutSystem::Current().Update();
    EXPECT_NEAR(s.BoxOf(label).w, 10, 1e-3);
}

TEST(LayoutFitters, ContentSizeAndAspectRatio) {
    {
        LayoutScene s;
        GameObject* list = s.TopLeft("List", {300, 10});
        auto* v = list->AddComponent<VerticalLayoutGroup>();
        v->padding = {0, 0, 10, 10};
        v->spacing = 5;
        v->childForceExpandHeight = false;
        // Only the height is fitted; the width keeps its 300. The height comes to 10 + 40 + 5 + 60
        // + 10 = 125.
        list->AddComponent<ContentSizeFitter>()->verticalFit =
            ContentSizeFitter::FitMode::PreferredSize;
        Element(Node("A", list, {}, {1, 1}), -1, 40);
        GameObject* b = Node("B", list, {}, {1, 1});
        // B alone has a minimum height. With MinSize, A counts as 0, so the list shrinks to 10 + 0
        // + 5 + 15 + 10 = 40.
        Element(b, -1, 60, -1, 15);
        ExpectBox(s.BoxOf(list), {0, 0, 300, 125}, "fits its children");
        ExpectBox(s.BoxOf(b), {0, 55, 300, 60}, "B");
        list->GetComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::MinSize;
        LayoutSystem::Current().Update();
        ExpectBox(s.BoxOf(list), {0, 0, 300, 40}, "min: padding, spacing and B's minimum");
    }
    using M = AspectRatioFitter::AspectMode;
    struct Case {
        M mode;
        float ratio;
        Vector2 size;
        Box want;  // inside a 400x200 parent at the top-left corner
    };
    // The ratio is width over height: 300 / 2 gives 150 high, 100 * 0.5 gives 50 wide. With ratio
    // 1 in the 400x200 parent, fitting takes the smaller side, 200x200, and enveloping the larger,
    // 400x400. None leaves the size alone, whatever the ratio.
    const Case cases[] = {
        {M::WidthControlsHeight, 2, {300, 10}, {0, 0, 300, 150}},
        {M::HeightControlsWidth, 0.5f, {10, 100}, {0, 0, 50, 100}},
        {M::FitInParent, 1, {10, 10}, {0, 0, 200, 200}},
        {M::EnvelopeParent, 1, {10, 10}, {0, 0, 400, 400}},
        {M::None, 1, {30, 40}, {0, 0, 30, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.mode));
        LayoutScene s;
        GameObject* parent = s.TopLeft("Parent", {400, 200});
        GameObject* go = s.TopLeft("Fitted", k.size, parent);
        auto* f = go->AddComponent<AspectRatioFitter>();
        f->aspectMode = k.mode;
        f->aspectRatio = k.ratio;
        ExpectBox(s.BoxOf(go), k.want, "fitted");
    }
}

TEST(LayoutPass, NothingChangedDoesNoWorkAndChangesAreSeen) {
    LayoutScene s;
    GameObject* list = s.TopLeft("List", {300, 1000});
    auto* v = list->AddComponent<VerticalLayoutGroup>();
    v->childForceExpandHeight = false;
    std::vector<LayoutElement*> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(Element(Node("Row" + std::to_string(i), list, {}, {1, 1}), -1, 20));
    GameObject* label = Node("Label", list, {}, {1, 1});
    auto* text = label->AddComponent<Text>();
    text->text = "one";
    auto& layout = LayoutSystem::Current();
    auto& r = UIRenderer::Current();
    r.DrawNow();
    const LayoutSystem::Stats first = layout.stats();
    // Guards the checks below: equal counters would mean little if the first draw had laid out
    // nothing.
    EXPECT_GT(first.rootsLaidOut, 0);
    r.DrawNow();
    r.DrawNow();
    EXPECT_EQ(layout.stats().rootsLaidOut, first.rootsLaidOut) << "nothing changed: no layout";
    EXPECT_EQ(layout.stats().resolved, first.resolved) << "nothing changed: rectangles kept";
    // The still frames did ask for rectangles and got the kept ones, so the unchanged counters
    // above do not come from frames that looked at nothing.
    EXPECT_GT(layout.stats().reused, first.reused);
    // A changed layout element moves the rows below it.
    rows[3]->SetPreferredHeight(50);
    r.DrawNow();
    EXPECT_EQ(layout.stats().rootsLaidOut, first.rootsLaidOut + 1);
    // Three rows of 20 and one of 50 end at 110.
    ExpectBox(s.BoxOf(rows[4]->gameObject()), {0, 110, 300, 20}, "row 4 moved down");
    // A text's content changes its preferred height.
    const float h1 = s.BoxOf(label).h;
    text->text = "one\ntwo\nthree";
    r.DrawNow();
    EXPECT_GT(s.BoxOf(label).h, h1 * 2);
    // A field written directly outside any layout: seen by the compare.
    const auto resolved = layout.stats().resolved;
    RT(list)->SetAnchoredPosition({5, 0});
    r.DrawNow();
    EXPECT_GT(layout.stats().resolved, resolved);
    EXPECT_NEAR(s.BoxOf(rows[0]->gameObject()).x, 5, 1e-3);
    // Children added and removed are laid out.
    GameObject* extra = Node("Extra", list, {}, {1, 1});
    Element(extra, -1, 20);
    layout.Update();
    EXPECT_NEAR(s.BoxOf(extra).y, s.BoxOf(label).y + s.BoxOf(label).h, 1e-3);
    // rows[0] must not be used from here on; what follows reads rows[1], now the top row.
    Object::DestroyImmediate(rows[0]->gameObject());
    layout.Update();
    EXPECT_NEAR(s.BoxOf(rows[1]->gameObject()).y, 0, 1e-3);
    // A different screen: a stretched group follows.
    RT(list)->SetAnchorMin({0, 0});
    RT(list)->SetAnchorMax({1, 1});
    // With the anchors spread and no size delta, the width is the canvas's. The x offset of 5 set
    // above still shifts the list but does not change its width.
    RT(list)->SetSizeDelta({0, 0});
    layout.Update();
    EXPECT_NEAR(s.BoxOf(rows[1]->gameObject()).w, 1920, 1e-3);
    Screen::SetResolution(1280, 720, true);
    layout.Update();
    Vector2 c[4];
    ASSERT_TRUE(r.ScreenCorners(RT(rows[1]->gameObject()), c));
    EXPECT_NEAR(c[2].x - c[1].x, 1280, 1e-3);
}

TEST(LayoutPass, RebuildNowAndMarked) {
    LayoutScene s;
    GameObject* row = s.TopLeft("Row", {400, 50});
    // Otherwise A and B would share the surplus and B would not start at A's preferred width.
    row->AddComponent<HorizontalLayoutGroup>()->childForceExpandWidth = false;
    auto* e = Element(Node("A", row, {}, {1, 1}), 100, -1);
    GameObject* b = Node("B", row, {}, {1, 1});
    Element(b, 10, -1);
    auto& layout = LayoutSystem::Current();
    layout.Update();
    // B's pivot is its middle: it starts where the 100 wide A ends, and half of its own 10 is
    // added.
    EXPECT_NEAR(RT(b)->anchoredPosition().x, 100 + 5, 1e-3);
    e->SetPreferredWidth(200);
    LayoutRebuilder::ForceRebuildLayoutImmediate(RT(row));
    EXPECT_NEAR(RT(b)->anchoredPosition().x, 200 + 5, 1e-3) << "laid out at once";
    const auto before = layout.stats().rootsLaidOut;
    // The forced rebuild must also have used up the mark that SetPreferredWidth left, or this pass
    // would lay the row out a second time.
    layout.Update();
    layout.Update();
    EXPECT_EQ(layout.stats().rootsLaidOut, before) << "nothing left to do";
    // B has no group of its own; the mark has to find its way up to Row, the root that is laid
    // out.
    LayoutRebuilder::MarkLayoutForRebuild(RT(b));
    layout.Update();
    EXPECT_EQ(layout.stats().rootsLaidOut, before + 1) << "the marked element's root";
}

TEST(LayoutPass, AuthoredInTemplates) {
    // The template names its components by text, so the types are registered before anything is
    // built from it.
    RegisterBuiltinComponents();
    LayoutScene s;
    const char* doc = R"({"name": "t", "objects": [
      {"name": "Grid", "rect": true,
       "transform": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [250, 250]},
       "components": [{"type": "GridLayoutGroup", "cellSize": [50, 40], "spacing": [10, 0],
                        "padding": [5, 0, 7, 0], "constraint": 1, "constraintCount": 3}],
       "children": [
         {"name": "A", "rect": true}, {"name": "B", "rect": true}, {"name": "C", "rect": true},
         {"name": "D", "rect": true,
          "components": [{"type": "LayoutElement", "ignoreLayout": true}]},
         {"name": "E", "rect": true}]}]})";
    std::vector<GameObject*> top =
        SceneLoader::Build(SceneLoader::Parse(doc, "t.json"), s.canvas->transform(), "t.json");
    ASSERT_EQ(top.size(), 1u);
    Transform* grid = top[0]->transform();
    // The padding is 5 on the left and 7 on top. C is the third of three columns: 5 + 2 * (50 +
    // 10) = 125.
    ExpectBox(s.BoxOf(grid->Find("C")->gameObject()), {125, 7, 50, 40}, "C");
    // D takes no cell, so E is the fourth and starts the second row, at 7 + 40 + 0 = 47.
    ExpectBox(s.BoxOf(grid->Find("E")->gameObject()), {5, 47, 50, 40}, "E (D ignored)");
    const Json saved = SceneLoader::Save(top[0]);
    EXPECT_EQ(saved.dump().find("\"padding\":[5,0,7,0]") != std::string::npos, true)
        << saved.dump();
}

TEST(LayoutPass, BadInputIsBoundedWithOneMessage) {
    {
        // 200 nested groups: laid out to the limit, one warning, every frame stays cheap.
        testing_support::LogCapture log;
        // Made after the log capture, so it is covered from the first message, and destroyed
        // before it.
        LayoutScene s;
        GameObject* parent = s.TopLeft("Level0", {500, 500});
        std::vector<GameObject*> levels{parent};
        // The groups sit on levels 0 to 199, so the chain runs far past the limit of 100; each
        // adds 1 of padding per side.
        for (int i = 1; i <= 200; ++i) {
            parent->AddComponent<VerticalLayoutGroup>()->padding = {1, 1, 1, 1};
            parent = Node("Level" + std::to_string(i), parent, {}, {1, 1});
            levels.push_back(parent);
        }
        auto& layout = LayoutSystem::Current();
        layout.Update();
        layout.Update();
        UIRenderer::Current().DrawNow();
        // One warning for two updates and a draw: it is not repeated each pass.
        EXPECT_EQ(log.Count(LogType::Warning), 1);
        EXPECT_TRUE(log.Contains("nested deeper than 100"));
        // Level 100 is the last laid out group's child: 100 units of padding in.
        EXPECT_NEAR(s.BoxOf(levels[100]).x, 100, 1e-3);
    }
    {
        // A fitter fighting a group: the width follows the height, the height the wrapped text
        // at that width, which flips between one line and two.
        testing_support::LogCapture log;
        LayoutScene s;
        GameObject* box = s.TopLeft("Box", {100, 100});
        auto* v = box->AddComponent<VerticalLayoutGroup>();
        v->childForceExpandHeight = false;
        auto* csf = box->AddComponent<ContentSizeFitter>();
        csf->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
        auto* arf = box->AddComponent<AspectRatioFitter>();
        arf->aspectMode = AspectRatioFitter::AspectMode::HeightControlsWidth;
        GameObject* label = Node("Label", box, {}, {1, 1});
        auto* text = label->AddComponent<Text>();
        text->text = "wwww wwww";
        text->fontSize = 20;
        const float oneLine = text->preferredWidth();
        auto& te = UIRenderer::Current().textEngine();
        // Room for the whole text with 10 to spare gives the height of one line; half the width
        // plus 5 holds one word, so the text below wraps to two.
        const float lineH =
            static_cast<float>(te.PreferredHeight(text->Settings(oneLine + 10, 0, 1), text->text));
        const float twoH = static_cast<float>(te.PreferredHeight(text->Settings(oneLine / 2 + 5, 0, 1), text->text));
        ASSERT_GT(twoH, lineH * 1.5f);
        // Puts the switch between the two heights. Say they are 20 and 40: the mean is 30, so a
        // one-line box gets 2/3 of the text's width and wraps, and a two-line box gets 4/3 of it
        // and unwraps. Neither state satisfies both fitters.
        arf->aspectRatio = oneLine / ((lineH + twoH) / 2);
        auto& layout = LayoutSystem::Current();
        layout.Update();
        const auto passes = layout.stats().layoutPasses;
        layout.Update();
        EXPECT_EQ(log.Count(LogType::Warning), 1);
        EXPECT_TRUE(log.Contains("does not settle"));
        EXPECT_EQ(layout.stats().layoutPasses, passes) << "kept: not fought again every frame";
    }
    {
        // Numbers that are not finite: one error, nothing drawn from it, the frame goes on.
        testing_support::LogCapture log;
        LayoutScene s;
        GameObject* row = s.TopLeft("Row", {400, 50});
        row->AddComponent<HorizontalLayoutGroup>()->spacing = std::nanf("");
        GameObject* a = Node("A", row, {}, {1, 1});
        a->AddComponent<Image>();
        Node("B", row, {}, {1, 1})->AddComponent<Image>();
        auto* grid = s.TopLeft("Grid", {100, 100})->AddComponent<GridLayoutGroup>();
        // A negative and an infinite cell size, with a negative constraint count below: the grid
        // has to get through both frames without adding an error to the one that is counted.
        grid->cellSize = {-5, std::numeric_limits<float>::infinity()};
        grid->constraintCount = -3;
        Node("Cell", grid->gameObject(), {}, {1, 1});
        // Drawn twice, so an error repeated each frame would be counted as two.
        UIRenderer::Current().DrawNow();
        UIRenderer::Current().DrawNow();
        EXPECT_EQ(log.Count(LogType::Error), 1);
        EXPECT_TRUE(log.Contains("not finite"));
    }
}

namespace {
// Being a component on the object is all it takes to be told: nothing in the test registers the
// listener anywhere.
struct ChildWatcher : Behaviour, ChildrenChangedListener {
    const char* TypeName() const override { return "ChildWatcher"; }
    int calls = 0;
    void OnTransformChildrenChanged() override { ++calls; }
};
}  // namespace

TEST(Transform, ChildrenChangedNotification) {
    LayoutScene s;
    GameObject* parent = s.TopLeft("Parent", {10, 10});
    auto* w = parent->AddComponent<ChildWatcher>();
    GameObject* other = s.TopLeft("Other", {10, 10});
    auto* w2 = other->AddComponent<ChildWatcher>();
    GameObject* child = Node("Child", parent, {}, {1, 1});
    EXPECT_EQ(w->calls, 1) << "attached";
    child->transform()->SetSiblingIndex(0);
    EXPECT_EQ(w->calls, 1) << "order alone is not a change of children";
    // One move notifies both ends: the old parent for the loss and the new one for the gain.
    child->transform()->SetParent(other->transform());
    EXPECT_EQ(w->calls, 2) << "detached";
    EXPECT_EQ(w2->calls, 1) << "attached elsewhere";
    Object::DestroyImmediate(child);
    EXPECT_EQ(w2->calls, 2) << "destroyed";
}

namespace {

// Shares its name with the struct above, which C++ allows; from here on plain Box means this
// function, and the type would have to be written struct Box. The 1x1 size is only a start that
// the surrounding group replaces.
GameObject* Box(const std::string& name, GameObject* parent, Color c) {
    GameObject* go = Node(name, parent, {}, {1, 1});
    go->AddComponent<Image>()->color = c;
    return go;
}

// A lobby-like screen laid out by groups: a top bar of flexible buttons, a column of items of
// their preferred heights, a grid whose column count follows the screen, a label box fitted to
// its text and a picture kept at 16:9 inside its frame.
void BuildLayoutScene() {
    GameObject* canvas = ScaledCanvas("Canvas");
    GameObject* bg = Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1});
    bg->AddComponent<Image>()->color = {0.1f, 0.11f, 0.16f, 1};
    // Top bar: stretched across the top, children share the width by their flexible sizes.
    GameObject* bar = Node("Bar", canvas, {0, 0}, {0, 120}, {0, 1}, {1, 1});
    RT(bar)->SetPivot({0.5f, 1});
    bar->AddComponent<Image>()->color = {0.2f, 0.22f, 0.3f, 1};
    auto* h = bar->AddComponent<HorizontalLayoutGroup>();
    h->padding = {20, 20, 15, 15};
    h->spacing = 16;
    const Color tabs[] = {{0.9f, 0.3f, 0.3f, 1}, {0.3f, 0.8f, 0.4f, 1}, {0.3f, 0.5f, 0.9f, 1},
                          {0.9f, 0.8f, 0.3f, 1}};
    for (int i = 0; i < 4; ++i) {
        GameObject* tab = Box("Tab" + std::to_string(i), bar, tabs[i]);
        auto* e = tab->AddComponent<LayoutElement>();
        // Shares of 1, 2, 3 and 4 out of 10. On a canvas 1920 units wide, 40 of padding and 48 of
        // spacing leave 1832, so the tabs are 183.2, 366.4, 549.6 and 732.8 wide.
        e->SetFlexibleWidth(static_cast<float>(i + 1));
    }
    // Left column: items at their preferred heights, centred horizontally.
    GameObject* col = Node("Column", canvas, {20, -140}, {300, 0}, {0, 0}, {0, 1});
    RT(col)->SetPivot({0, 1});
    // Stretched vertically to 160 less than the canvas: 140 above, to clear the bar, and 20 below.
    RT(col)->SetSizeDelta({300, -160});
    col->AddComponent<Image>()->color = {0.16f, 0.17f, 0.24f, 1};
    auto* v = col->AddComponent<VerticalLayoutGroup>();
    v->padding = {10, 10, 10, 10};
    v->spacing = 10;
    v->childForceExpandHeight = false;
    v->childForceExpandWidth = false;
    v->childAlignment = TextAnchor::UpperCenter;
    for (int i = 0; i < 5; ++i) {
        GameObject* item = Box("Item" + std::to_string(i), col,
                               {0.4f + 0.1f * static_cast<float>(i), 0.4f, 0.7f, 1});
        auto* e = item->AddComponent<LayoutElement>();
        // Widths fall from 280, which just fills the column inside its padding, to 160, so the
        // centring shows.
        e->SetPreferredWidth(280 - 30 * static_cast<float>(i));
        e->SetPreferredHeight(40 + 20 * static_cast<float>(i));
    }
    // Grid: fills the space between the column and the frame; flexible constraint, so wider
    // screens get more columns.
    GameObject* grid = Node("Grid", canvas, {-35, -60}, {-750, -160}, {0, 0}, {1, 1});
    auto* g = grid->AddComponent<GridLayoutGroup>();
    // On a canvas 1920 units wide the grid is 1170 wide and 1150 inside its padding. Seven columns
    // need 7 * 150 + 6 * 14 = 1134 and an eighth does not fit, so the 14 cells make two rows.
    g->cellSize = {150, 110};
    g->spacing = {14, 14};
    g->padding = {10, 10, 10, 10};
    g->childAlignment = TextAnchor::UpperCenter;
    for (int i = 0; i < 14; ++i)
        Box("Cell" + std::to_string(i), grid,
            {0.25f + 0.05f * static_cast<float>(i % 5), 0.55f, 0.35f + 0.04f * static_cast<float>(i), 1});
    // A label box that fits its text, and a 16:9 picture inside a frame.
    GameObject* tag = Node("Tag", canvas, {-30, 30}, {10, 10}, {1, 0}, {1, 0});
    // The anchored corner is the bottom right one, so the box grows left and up when it is fitted
    // to the text.
    RT(tag)->SetPivot({1, 0});
    tag->AddComponent<Image>()->color = {0.05f, 0.05f, 0.05f, 0.8f};
    auto* th = tag->AddComponent<HorizontalLayoutGroup>();
    th->padding = {12, 12, 8, 8};
    auto* fit = tag->AddComponent<ContentSizeFitter>();
    // Both axes are fitted, so the 10x10 given above is replaced by the text's size plus 24 across
    // and 16 down.
    fit->horizontalFit = fit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    GameObject* label = Node("Label", tag, {}, {1, 1});
    auto* t = label->AddComponent<Text>();
    t->text = "Coins 1,234,567";
    t->fontSize = 36;
    t->color = {1, 0.9f, 0.4f, 1};
    t->horizontalOverflow = HorizontalWrapMode::Overflow;
    GameObject* frame = Node("Frame", canvas, {-30, -140}, {360, 300}, {1, 1}, {1, 1});
    RT(frame)->SetPivot({1, 1});
    frame->AddComponent<Image>()->color = {0.3f, 0.3f, 0.3f, 1};
    GameObject* pic = Node("Picture", frame, {}, {1, 1});
    pic->AddComponent<Image>()->set_sprite(Sprite::Create(Checker(64, 36)));
    auto* ar = pic->AddComponent<AspectRatioFitter>();
    ar->aspectMode = AspectRatioFitter::AspectMode::FitInParent;
    // In the 360x300 frame the width is the limit: the picture becomes 360 wide and 202.5 high.
    ar->aspectRatio = 16.0f / 9;
}

}  // namespace

TEST(LayoutGolden, LobbyLikeSceneAtThreeShapes) {
    // The builder is handed over uncalled, so it has to create everything it needs itself each
    // time it runs.
    CheckGolden("layout", BuildLayoutScene);
}
