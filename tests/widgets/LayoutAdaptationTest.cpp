// Layout adaptation (UIScaler, UITextShrinker, AdaptControl, AutoCenter) and sort layers, on
// the framework's player at the three screen shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Tessera/Framework.h"
#include "Tessera/assets/PanelManager.h"
#include "Tessera/assets/SortLayer.h"
#include "Tessera/widgets/LayoutAdaptation.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/render/Renderer.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"
#include "scripting/bind/Bindings.h"
#include "scripting/runtime/State.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using Tessera::AdaptControl;
using Tessera::AutoCenter;
using Tessera::UIScaler;
using Tessera::UITextShrinker;

namespace {

// A power of two, so frame times add up without rounding error.
constexpr float kFrame = 1.0f / 16;

// A framework player on a screen of the given shape, with a plain canvas (scale 1).
class Device {
public:
    // The order matters: the log is opened first to catch messages from the set-up, and the
    // display gets its shape before any component exists that might read it on waking. The virtual
    // clock with a fixed step makes each Frame advance by kFrame, however long the test really
    // takes.
    Device(int w, int h, Rect safeArea = {}) {
        log = std::make_unique<testing_support::LogCapture>();
        Screen::ConfigureDisplay(w, h, safeArea);
        RegisterBuiltinComponents();
        PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = kFrame;
        player = std::make_unique<Player>(pc);
        InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
        canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
    }
    // Written out because the services have to be shut down between the player and the log; the
    // members' own destruction would leave no place for that. The log goes last and so still
    // records what the shutdown prints.
    ~Device() {
        player.reset();
        ShutdownServices();
        log.reset();
    }
    // Creates a rectangle under the given parent, or directly under the canvas when there is none.
    // The true passed to Create provides the RectTransform that RT relies on.
    GameObject* Rect(const std::string& name, Vector2 size, GameObject* parent = nullptr) {
        GameObject* go = GameObject::Create(name, true);
        go->transform()->SetParent((parent ? parent : canvas)->transform());
        RT(go)->SetSizeDelta(size);
        return go;
    }
    // An unchecked cast: only for objects created with true, as the canvas and those from Rect
    // are.
    static RectTransform* RT(GameObject* go) { return static_cast<RectTransform*>(go->transform()); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<Player> player;
    // A plain pointer that Device does not delete.
    GameObject* canvas;
};

// Returns the ratio itself for ratios from 0 to 10, so a scale taken from this curve equals the
// ratio.
AnimationCurve Identity() {
    return AnimationCurve::Linear(0, 0, 10, 10);
}

}  // namespace

// Every curve is a straight line through zero, so each expected value is a plain multiple of the
// ratio r. On the portrait screen 1080 / 1920 = 0.5625 is logged, but the curves see the inverse,
// 1.7778, and both 16:9 cases expect the same layout.
TEST(UIScaler, CurvesOverTheAspectRatio) {
    struct Case {
        int w, h;
        const char* logged;  // the ratio as logged (before inverting)
        float r;             // the ratio the curves see
    };
    const Case cases[] = {
        {1920, 1080, "1.777778", 1920.0f / 1080},
        {1080, 1920, "0.5625", 1920.0f / 1080},
        {2400, 1080, "2.222222", 2400.0f / 1080},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        // A new player for each case, so nothing cached for one screen shape reaches the next.
        Device d(k.w, k.h);
        GameObject* go = d.Rect("Panel", {300, 200});
        RectTransform* rt = Device::RT(go);
        auto* row = go->AddComponent<HorizontalLayoutGroup>();
        GameObject* prompt = d.Rect("Prompt", {10, 10});
        auto* s = go->AddComponent<UIScaler>();  // wakes: caches its rectangle and the group
        s->CurveRectTransformScale = AnimationCurve::Linear(0, 0, 10, 5);  // r / 2
        s->AdaptRectTransfromScaleEnabled = true;
        s->CurveRectTransformLeft = AnimationCurve::Linear(0, 0, 10, 100);  // 10 r
        s->AdaptRectTransformLeftEnabled = true;
        s->CurveRectTransformTop = AnimationCurve::Linear(0, 0, 10, 200);  // 20 r
        s->AdaptRectTransformTopEnabled = true;
        // Its switch stays off for the first run, which is why the right edge can be expected to
        // stay at 150 there.
        s->CurveRectTransformWidth = AnimationCurve::Linear(0, 0, 10, 1000);  // 100 r
        s->CurveHorizontalLayoutLeft = AnimationCurve::Linear(0, 0, 10, 30);  // 3 r
        s->AdaptHorizontalLayoutLeftEnabled = true;
        s->curveTransformAnchorsY = AnimationCurve::Linear(0, 0, 10, 70);  // 7 r
        s->Excute();
        EXPECT_NEAR(s->GetCurrentScale().x, k.r / 2, 1e-4);
        EXPECT_NEAR(rt->localScale().z, k.r / 2, 1e-4);
        // The insets move one edge each; the other edges stay.
        EXPECT_NEAR(OffsetMin(*rt).x, 10 * k.r, 1e-3);
        // Half of the 300 width, as the rectangle is anchored and pivoted at its centre.
        EXPECT_NEAR(OffsetMax(*rt).x, 150, 1e-3);
        EXPECT_NEAR(OffsetMax(*rt).y, -20 * k.r, 1e-3);
        // Padding is a whole number, cut and not rounded: 3 * 2.2222 = 6.67 gives 6.
        EXPECT_EQ(row->padding.left, static_cast<int>(3 * k.r));
        // The width, anchors kept, about the pivot; with a prompt, the anchored y from its curve.
        s->AdaptRectTransformWidthEnabled = true;
        s->promptTrans = Ref<RectTransform>(Device::RT(prompt));
        // Read after the first run, because the left inset has already shifted the pivot. The
        // second run sets the same left edge again, so any further change in x would come from the
        // width step.
        const float pivotX = rt->anchoredPosition().x;
        s->Excute();
        EXPECT_NEAR(rt->sizeDelta().x, 100 * k.r, 1e-2);
        EXPECT_NEAR(rt->anchoredPosition().x, pivotX, 1e-3);
        // This y replaces the one that followed from the top inset: at r = 1.7778 it is 12.4,
        // where the first run left a negative value.
        EXPECT_NEAR(rt->anchoredPosition().y, 7 * k.r, 1e-3);
        EXPECT_TRUE(d.log->Contains(k.logged)) << "the ratio is logged";
    }
}

// The screen is 2400 wide. A safe width of 2280 leaves 120, which is logged as adaptX and brings
// both ends in by 40; a safe width of 2400 leaves 0 and nothing moves.
TEST(UIScaler, LongScreenInsets) {
    struct Case {
        float safeWidth;
        bool inset;
    };
    for (const Case k : {Case{2280, true}, Case{2400, false}}) {
        SCOPED_TRACE(k.safeWidth);
        Device d(2400, 1080, Rect(60, 0, k.safeWidth, 1080));
        GameObject* go = d.Rect("Bar", {0, 100});
        RectTransform* rt = Device::RT(go);
        // Anchors stretched over the full width make the two offsets distances from the parent's
        // left and right edges, so an inset is positive on the left and negative on the right.
        rt->SetAnchorMin({0, 0.5f});
        rt->SetAnchorMax({1, 0.5f});
        auto* s = go->AddComponent<UIScaler>();
        s->openLongScreenAdapt = true;
        s->Excute();
        const std::string line = "Screen: width:2400  height:1080  adaptX :" +
                                 std::string(k.inset ? "120" : "0");
        EXPECT_TRUE(d.log->Contains(line)) << line;
        EXPECT_NEAR(OffsetMin(*rt).x, k.inset ? 40 : 0, 1e-4);
        EXPECT_NEAR(OffsetMax(*rt).x, k.inset ? -40 : 0, 1e-4);
    }
}

TEST(UIScaler, ChildrenKeptAtNativeSize) {
    // The expected scale has two factors. The first undoes the panel's own scale, the ratio; the
    // second is the canvas size divided by the sprite's size. At 1920x1080 that is 0.5625 * (1080
    // / 50) = 12.15. With match 0 the heights are compared, with match 1 the widths: at 2400x1080,
    // 0.45 * (2400 / 100) = 10.8. In portrait the canvas scale is 1080 / 1920, so the height
    // counts as 3413.3 units.
    struct Case {
        int w, h;
        float match;
        float want;  // the child's final scale
    };
    // Scale curve = ratio (not inverted here); a 100x50 sprite.
    const Case cases[] = {
        {1920, 1080, 0, (1080.0f / 1920) * (1080.0f / 50)},
        {1080, 1920, 0, (1920.0f / 1080) * ((1920.0f / (1080.0f / 1920)) / 50)},
        {2400, 1080, 1, (1080.0f / 2400) * ((2400.0f / (1080.0f / 1080)) / 100)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        Device d(k.w, k.h);
        auto* cs = d.canvas->AddComponent<CanvasScaler>();
        cs->matchWidthOrHeight = k.match;
        GameObject* go = d.Rect("Panel", {300, 200});
        // Starts at 7x7, a size unlike the sprite's, so a width of 100 can only come from the
        // resize.
        GameObject* child = d.Rect("Icon", {7, 7}, go);
        auto* tex = Object::Own(std::make_unique<Texture2D>(100, 50));
        child->AddComponent<Image>()->set_sprite(Sprite::Create(tex));
        auto* s = go->AddComponent<UIScaler>();
        s->CurveRectTransformScale = Identity();
        s->AdaptRectTransfromScaleEnabled = true;
        s->KeepNoramlSizeTrans = {Ref<RectTransform>(Device::RT(child))};
        s->Excute();
        EXPECT_NEAR(Device::RT(child)->sizeDelta().x, 100, 1e-3) << "native size";
        // The tolerance grows with the value, as the expected scales run from 10.8 to about 121.
        EXPECT_NEAR(Device::RT(child)->localScale().x, k.want, k.want * 1e-4);
    }
}

// The scale is the limit divided by the text's preferred width, and at most 1. A rectangle half as
// wide as its text gives 0.5, on all three axes or on x alone.
TEST(UITextShrinker, NeverWiderThanItsLimit) {
    struct Case {
        const char* what;
        float widthOfText;  // the rectangle's width as a share of the text's
        bool onlyWidth;
        Vector3 want;
    };
    const Case cases[] = {
        {"exactly as wide", 1, false, {1, 1, 1}},
        {"twice as wide", 0.5f, false, {0.5f, 0.5f, 0.5f}},
        {"twice as wide, only the width", 0.5f, true, {0.5f, 1, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Device d(1920, 1080);
        GameObject* go = GameObject::Create("Label", true);
        go->transform()->SetParent(d.canvas->transform());
        auto* text = go->AddComponent<Text>();
        text->text = "1,234,567,890 coins";
        text->fontSize = 30;
        // Measured and not written down, so the cases hold for whatever font is in use.
        const float w = text->preferredWidth();
        // Has to come before the component is added, since the width found on waking becomes the
        // limit.
        Device::RT(go)->SetSizeDelta({w * k.widthOfText, 40});
        auto* sh = go->AddComponent<UITextShrinker>();  // wakes: its width is the limit
        EXPECT_NEAR(sh->defaultWidth(), w * k.widthOfText, 1e-3);
        sh->isOnlyScaleWidth = k.onlyWidth;
        sh->Refresh();
        // Without overflow the text would wrap at its rectangle instead of staying on one line to
        // be scaled.
        EXPECT_EQ(text->horizontalOverflow, HorizontalWrapMode::Overflow);
        const Vector3 s = go->transform()->localScale();
        EXPECT_NEAR(s.x, k.want.x, 1e-4);
        EXPECT_NEAR(s.y, k.want.y, 1e-4);
        EXPECT_NEAR(s.z, k.want.z, 1e-4);
        // Shorter text: back to full size.
        text->text = "1";
        sh->Refresh();
        EXPECT_FLOAT_EQ(go->transform()->localScale().x, 1);
    }
}

// The scale is reference width * ratio / own width, and at most 1: 1920 / 3840 = 0.5, while 1920 /
// 1000 is cut to 1. The last case gives 500 * 0.8 / 800 = 0.5.
TEST(AdaptControl, ScalesDownToFitItsReference) {
    struct Case {
        float own, ratio;
        float refWidth;  // 0: the canvas (1920)
        float want;
    };
    for (const Case k : {Case{3840, 1, 0, 0.5f}, Case{1000, 1, 0, 1}, Case{800, 0.8f, 500, 0.5f}}) {
        SCOPED_TRACE(k.own);
        Device d(1920, 1080);
        GameObject* go = d.Rect("Wide", {k.own, 10});
        GameObject* ref = k.refWidth > 0 ? d.Rect("Ref", {k.refWidth, 10}) : nullptr;
        // Kept inactive while the fields are filled in, because the scaling happens on activation;
        // on an active object it would run with the default ratio and reference.
        go->SetActive(false);
        auto* a = go->AddComponent<AdaptControl>();
        a->orginalRatio = k.ratio;
        if (ref) a->relativeTransform = Ref<RectTransform>(Device::RT(ref));
        go->SetActive(true);
        EXPECT_NEAR(go->transform()->localScale().x, k.want, 1e-5);
        EXPECT_NEAR(go->transform()->localScale().y, k.want, 1e-5);
        // Only x and y are scaled.
        EXPECT_FLOAT_EQ(go->transform()->localScale().z, 1);
    }
}

TEST(AutoCenter, SnapsToTheNearestQuarter) {
    struct Case {
        float value, target;
        const char* logged;
    };
    const Case cases[] = {{0.125f, 0, "0"},      {0.1251f, 0.25f, "0.25"}, {0.5f, 0.5f, "0.5"},
                          {0.8f, 0.75f, "0.75"}, {0.9f, 1, "1"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        Device d(1920, 1080);
        GameObject* go = d.Rect("Scroll", {100, 100});
        auto* bar = d.Rect("Bar", {100, 10})->AddComponent<Scrollbar>();
        auto* ac = go->AddComponent<AutoCenter>();
        ac->m_Scrollbar = Ref<Scrollbar>(bar);
        bar->set_value(k.value);
        PointerEventData ev;
        ac->OnEndDrag(ev);  // the end of a drag chooses the target
        EXPECT_FLOAT_EQ(ac->targetValue(), k.target);
        bool logged = false;
        // The whole message is compared, since a text as short as 0 or 1 could also occur inside
        // other messages.
        for (auto& e : d.log->entries()) logged = logged || e.text == k.logged;
        EXPECT_TRUE(logged) << k.logged;
        // Only a bar that already stands on its target may be at rest right away.
        EXPECT_TRUE(ac->moving() || k.value == k.target);
        float last = bar->value();
        int frames = 0;
        // The limit of 200 frames, 12.5 s of game time, turns a movement that never settles into a
        // failure instead of an endless loop.
        while (ac->moving() && frames < 200) {
            d.Frames(1);
            ++frames;
            // The distance may stay equal but must not grow, which also rules out overshooting to
            // a point further away.
            EXPECT_LE(std::fabs(bar->value() - k.target), std::fabs(last - k.target) + 1e-6)
                << "moves towards the target";
            last = bar->value();
        }
        EXPECT_FALSE(ac->moving());
        // The bar ends on the target itself, not merely close to it.
        EXPECT_FLOAT_EQ(bar->value(), k.target);
    }
}

TEST(SortLayer, UIObjectsGetAnOverridingCanvas) {
    Device d(1920, 1080);
    GameObject* go = d.Rect("Popup", {10, 10});
    auto* sl = go->AddComponent<SortLayer>();
    sl->SetIsUI(true);
    EXPECT_EQ(go->GetComponent<Canvas>(), nullptr) << "the flag alone applies nothing";
    // Setting the order is what applies the layer, and it adds the missing Canvas.
    sl->SetOrder(5);
    auto* cv = go->GetComponent<Canvas>();
    ASSERT_NE(cv, nullptr);
    EXPECT_TRUE(cv->overrideSorting);
    EXPECT_EQ(cv->sortingOrder, 5);
    EXPECT_EQ(sl->Order(), 5);
}

// A layer passes its order down to renderers at every depth, but stops at a child with a SortLayer
// of its own. Here Effects covers A and Deep, while Inner covers InnerFx.
TEST(SortLayer, RenderersBelowTakeTheOrderExceptNestedLayers) {
    Device d(1920, 1080);
    auto make = [&](const std::string& name, GameObject* parent, bool renderer) {
        GameObject* go = GameObject::Create(name, true);
        // The renderer is added before the parent is set, so an object attached later already has
        // one when the layer above reacts to the new child.
        if (renderer) go->AddComponent<Renderer>();
        if (parent) go->transform()->SetParent(parent->transform());
        return go;
    };
    GameObject* root = make("Effects", nullptr, true);
    GameObject* a = make("A", root, true);
    GameObject* deep = make("Deep", a, true);
    GameObject* inner = make("Inner", root, false);
    GameObject* innerFx = make("InnerFx", inner, true);
    inner->AddComponent<SortLayer>()->order = 9;
    auto* sl = root->AddComponent<SortLayer>();
    // Writing the field applies nothing yet; the order reaches the renderers when the layer
    // starts, in the next frame.
    sl->order = 3;
    d.Frames(1);  // both start
    EXPECT_EQ(root->GetComponent<Renderer>()->sortingOrder, 3);
    EXPECT_EQ(a->GetComponent<Renderer>()->sortingOrder, 3);
    EXPECT_EQ(deep->GetComponent<Renderer>()->sortingOrder, 3);
    EXPECT_EQ(innerFx->GetComponent<Renderer>()->sortingOrder, 9) << "keeps its own layer";
    sl->SetOrder(4);
    EXPECT_EQ(innerFx->GetComponent<Renderer>()->sortingOrder, 9);
    EXPECT_EQ(deep->GetComponent<Renderer>()->sortingOrder, 4);
    // Direct children only, A and Inner; Deep and InnerFx are not counted.
    EXPECT_EQ(sl->childCount(), 2);

    // A particle object attached later takes the order.
    GameObject* fx = make("Particles", root, true);
    EXPECT_EQ(fx->GetComponent<Renderer>()->sortingOrder, 4);
    // Removing children re-applies nothing.
    a->GetComponent<Renderer>()->sortingOrder = 0;
    fx->transform()->SetParent(nullptr);
    // The order was set to 0 by hand, so a layer that applied itself again on the removal would
    // have put 4 back.
    EXPECT_EQ(a->GetComponent<Renderer>()->sortingOrder, 0);
    // The same effect attached again gets the order again (the stored count follows removals).
    fx->GetComponent<Renderer>()->sortingOrder = 0;
    fx->transform()->SetParent(root->transform());
    EXPECT_EQ(fx->GetComponent<Renderer>()->sortingOrder, 4);
    // A, Inner and Particles. The removal took the count down to 2, so attaching again counts as
    // growth.
    EXPECT_EQ(sl->childCount(), 3);
}

TEST(PanelManager, AuthoredRootsAndNothingElse) {
    Device d(1920, 1080);
    // The component refers to its roots by id before those objects appear in the text, so
    // references can only be resolved once the children are known.
    const char* doc = R"({"name": "p", "objects": [
      {"name": "Panels", "components": [
        {"type": "PanelManager", "PageRoot": {"ref": 1}, "TitleRoot": {"ref": 2},
         "PopupRoot": {"ref": 3}},
        {"type": "SortLayer", "order": 7, "isUI": true}],
       "children": [{"name": "Page", "id": 1}, {"name": "Title", "id": 2},
                    {"name": "Popup", "id": 3}]}]})";
    auto top = SceneLoader::Build(SceneLoader::Parse(doc, "p.json"), nullptr, "p.json");
    ASSERT_EQ(top.size(), 1u);
    auto* pm = top[0]->GetComponent<Tessera::PanelManager>();
    ASSERT_NE(pm, nullptr);
    pm->OpenPanel();
    EXPECT_EQ(pm->pageRoot()->name(), "Page");
    EXPECT_EQ(pm->titleRoot()->name(), "Title");
    EXPECT_EQ(pm->popupRoot()->name(), "Popup");
    // The layer read from the document is applied when it starts, so the Canvas is looked for
    // after one frame.
    d.Frames(1);
    auto* cv = top[0]->GetComponent<Canvas>();
    ASSERT_NE(cv, nullptr) << "the authored UI layer applied at start";
    EXPECT_EQ(cv->sortingOrder, 7);
}


// Lua changes the same objects that C++ built, and the results are then read from both sides, so a
// binding that worked on a copy would show up.
TEST(LayoutScripts, GroupsElementsUtilityAndSortLayersFromScripts) {
    Device d(1920, 1080);
    GameObject* row = d.Rect("Row", {400, 50});
    auto* h = row->AddComponent<HorizontalLayoutGroup>();
    // Keeps the free space of the 400 wide row from being shared out, which would move B away from
    // the position worked out below.
    h->childForceExpandWidth = false;
    // The script raises this 10 to 50; a total of 40 instead of 80 would mean that its write was
    // lost.
    d.Rect("A", {1, 1}, row)->AddComponent<LayoutElement>()->SetPreferredWidth(10);
    GameObject* b = d.Rect("B", {1, 1}, row);
    b->AddComponent<LayoutElement>()->SetPreferredWidth(20);
    d.Rect("Label", {300, 40})->AddComponent<Text>()->text = "a rather long label for its box";
    // Declared after the device and therefore destroyed before it, while the player still exists.
    luart::State lua;
    Tessera::RegisterBindings(lua);
    lua.DoString(R"(
        local row = Engine.GameObject.Find("Row")
        local g = row:GetComponent("HorizontalLayoutGroup")
        g.spacing = 7
        local p = g.padding
        p.left = 3
        g.padding = p
        Engine.GameObject.Find("A"):GetComponent("LayoutElement").preferredWidth = 50
        Engine.UI.LayoutRebuilder.ForceRebuildLayoutImmediate(row.transform)
        width = Engine.UI.LayoutUtility.GetPreferredWidth(row.transform)
        groupWidth = g.preferredWidth
        local fx = Engine.GameObject.New("Fx")
        layer = fx:AddComponent("SortLayer")
        layer.IsUI = true
        layer.Order = 4
        local label = Engine.GameObject.Find("Label")
        label.transform.sizeDelta = Engine.Vector2.New(30, 40)
        shrinker = label:AddComponent("UITextShrinker")
        shrinker:Refresh()
        -- The enumerations by name.
        local fitter = row:AddComponent("ContentSizeFitter")
        fitter.horizontalFit = Engine.UI.FitMode.PreferredSize
        fitMode = fitter.horizontalFit
        enums = table.concat({ Engine.UI.Corner.LowerRight, Engine.UI.Axis.Vertical,
            Engine.UI.Constraint.FixedRowCount, Engine.UI.AspectMode.EnvelopeParent }, ",")
    )");
    EXPECT_EQ(lua.DoString("return fitMode")[0].AsInteger(), 2);
    EXPECT_EQ(row->GetComponent<ContentSizeFitter>()->horizontalFit,
              ContentSizeFitter::FitMode::PreferredSize);
    EXPECT_EQ(lua.DoString("return enums")[0].AsString(), "3,1,2,4");
    // Left padding, A, spacing and B, in that order.
    EXPECT_NEAR(lua.DoString("return width")[0].AsNumber(), 3 + 50 + 7 + 20, 1e-4);
    EXPECT_NEAR(lua.DoString("return groupWidth")[0].AsNumber(), 80, 1e-4);
    // B begins at 3 + 50 + 7 = 60, and its centred pivot lies half its width further on, at 70.
    EXPECT_NEAR(Device::RT(b)->anchoredPosition().x, 3 + 50 + 7 + 10, 1e-4);
    EXPECT_EQ(lua.DoString("return layer.Order")[0].AsInteger(), 4);
    EXPECT_TRUE(lua.DoString("return layer.IsUI")[0].AsBool());
    GameObject* fx = GameObject::Find("Fx");
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(fx->GetComponent<Canvas>(), nullptr);
    EXPECT_EQ(fx->GetComponent<Canvas>()->sortingOrder, 4);
    // The script narrows the label to 30 before adding the shrinker, so 30 is the limit it picks
    // up on waking.
    EXPECT_LT(GameObject::Find("Label")->transform()->localScale().x, 1) << "shrunk to its box";
}
