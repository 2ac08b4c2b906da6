// The event system and the raycaster: what is hit, the order of the pointer events, bubbling,
// the drag threshold, touches, selection and handlers that break things inside an event.
#include <functional>
#include <stdexcept>

#include "Fixture.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"

using namespace ui_test;

namespace {

// Builds small object trees on a test canvas, feeds touches, mouse moves and keys frame by frame,
// and compares what the handlers heard with an exact list. Recorders attached to the objects write
// into one shared log, so the order between objects is checked as well as the order on a single
// one. The raycast test asks the raycaster directly; the others go through fed input and whole
// frames. Two tests rebuild the fixture by hand for each case, which replaces the canvas but
// leaves the log and the pointer list as they were.
class Events : public UIFixture {
protected:
    // The recorder gets plain addresses of the fixture's two lists, so it must not outlive the
    // fixture. An object without a recorder leaves no trace in the log even when it is hit.
    Recorder* Rec(GameObject* go) {
        auto* r = go->AddComponent<Recorder>();
        r->log = &log;
        r->pointers = &pointers;
        return r;
    }
    std::vector<std::string> log;
    // Kept apart from the log, whose strings stay the same whichever finger acts.
    std::vector<int> pointers;
};

using Log = std::vector<std::string>;

// Positions count from the canvas centre, so a 100 wide box at the origin covers -50 to 50. Each
// case builds its own tree and names the object, if any, that a ray at its point must return.
TEST_F(Events, RaycastFindsTheTopmostTargetThroughSortingMasksAndGroups) {
    struct Case {
        const char* what;
        std::function<void(GameObject* canvas)> build;
        Vector2 at;
        const char* want;  // "" for nothing
    };
    const Case cases[] = {
        {"later sibling on top",
         [](GameObject* c) {
             Box(Node("a", c, {0, 0}, {100, 100}));
             Box(Node("b", c, {20, 0}, {100, 100}));
         },
         At(0, 0), "b"},
        {"outside both", [](GameObject* c) { Box(Node("a", c, {0, 0}, {100, 100})); }, At(200, 0), ""},
        {"raycastTarget off passes through",
         [](GameObject* c) {
             Box(Node("a", c, {0, 0}, {100, 100}));
             Box(Node("b", c, {0, 0}, {100, 100}))->raycastTarget = false;
         },
         At(0, 0), "a"},
        {"a canvas group that does not block hides its subtree",
         [](GameObject* c) {
             Box(Node("a", c, {0, 0}, {100, 100}));
             GameObject* g = Node("group", c, {0, 0}, {100, 100});
             g->AddComponent<CanvasGroup>()->blocksRaycasts = false;
             Box(Node("b", g, {0, 0}, {100, 100}));
         },
         At(0, 0), "a"},
        {"a rect mask clips its children's hits",
         [](GameObject* c) {
             Box(Node("a", c, {0, 0}, {400, 100}));
             GameObject* m = Node("mask", c, {0, 0}, {100, 100});
             m->AddComponent<RectMask2D>();
             // The child is 400 wide and reaches x = 200, but the mask ends at x = 50. The ray at
             // x = 120 is therefore inside the child's own box and still has to fall through to
             // "a".
             Box(Node("b", m, {0, 0}, {400, 100}));
         },
         At(120, 0), "a"},
        {"inside the rect mask",
         [](GameObject* c) {
             GameObject* m = Node("mask", c, {0, 0}, {100, 100});
             m->AddComponent<RectMask2D>();
             Box(Node("b", m, {0, 0}, {400, 100}));
         },
         At(40, 0), "b"},
        {"a stencil mask clips too",
         [](GameObject* c) {
             Box(Node("a", c, {0, 0}, {400, 100}));
             GameObject* m = Node("mask", c, {0, 0}, {100, 100});
             // With its target flag off, the mask's own image cannot be the answer. The ray at x =
             // -150 is inside both 400 wide boxes and outside the mask, which starts at -50.
             Box(m)->raycastTarget = false;
             m->AddComponent<Mask>();
             Box(Node("b", m, {0, 0}, {400, 100}));
         },
         At(-150, 0), "a"},
        {"a higher sorting order wins over scene order",
         [](GameObject* c) {
             c->GetComponent<Canvas>()->sortingOrder = 5;
             // The names tell where each box would stand by scene order alone: "low" belongs to
             // the earlier canvas, yet wins because its canvas has order 5 against 1.
             Box(Node("low", c, {0, 0}, {100, 100}));
             GameObject* other = GameObject::Create("Other", true);
             other->AddComponent<Canvas>()->sortingOrder = 1;
             Box(Node("high", other, {0, 0}, {100, 100}));
         },
         At(0, 0), "low"},
        {"an override-sorting sub-canvas sorts as its own canvas",
         [](GameObject* c) {
             GameObject* sub = Node("sub", c, {0, 0}, {100, 100});
             auto* cv = sub->AddComponent<Canvas>();
             // Without the override the later sibling would cover this subtree, as in the first
             // case.
             cv->overrideSorting = true;
             cv->sortingOrder = 3;
             Box(Node("inSub", sub, {0, 0}, {100, 100}));
             Box(Node("later", c, {0, 0}, {100, 100}));
         },
         At(0, 0), "inSub"},
        {"inactive objects are not hit",
         [](GameObject* c) {
             Box(Node("a", c, {0, 0}, {100, 100}));
             Node("b", c, {0, 0}, {100, 100})->SetActive(false);
             // The box is added when the object is already inactive, found again as the canvas's
             // last child, so its graphic has never been on an active object.
             Box(c->transform()->children().back()->gameObject());
         },
         At(0, 0), "a"},
        {"rotated: the corner of the box is outside",
         [](GameObject* c) {
             GameObject* r = Node("r", c, {0, 0}, {100, 100});
             // The half diagonal of the box is 50 * 1.414 = 70.7, and after the turn a point is
             // inside when |x| + |y| is below that. (48, 48) adds up to 96 and misses, though the
             // unturned box would contain it; (68, 0) in the next case hits, though the unturned
             // box would not.
             r->transform()->SetLocalRotation({0, 0, 0.38268343f, 0.92387953f});  // 45 degrees
             Box(r);
         },
         At(48, 48), ""},
        {"rotated: the tip of the diamond is inside",
         [](GameObject* c) {
             GameObject* r = Node("r", c, {0, 0}, {100, 100});
             r->transform()->SetLocalRotation({0, 0, 0.38268343f, 0.92387953f});
             Box(r);
         },
         At(68, 0), "r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh canvas keeps the boxes of earlier cases out of the ray. The first call ends the
        // SetUp that the framework ran, and the framework's own TearDown ends the last SetUp made
        // here, so the pairs stay balanced. The member canvas must be read again after this.
        TearDown();
        SetUp();
        c.build(canvas);
        GraphicRaycaster& rc = GraphicRaycaster::Current();
        // No frame runs between building the tree and asking, so the list of targets has to be
        // brought up to date by hand.
        rc.Update(true);
        GameObject* hit = rc.Raycast(c.at);
        EXPECT_EQ(hit ? hit->name() : std::string(), c.want);
    }
}

TEST_F(Events, ATapAndADragSendTheirEventsInOrder) {
    Rec(Box(Node("target", canvas, {0, 0}, {200, 200}))->gameObject());
    Tap(At(0, 0));
    EXPECT_EQ(log, (Log{"target:enter", "target:down", "target:potential", "target:up", "target:click1",
                        "target:exit"}));

    // Drag far past the threshold in two moves, release over the object.
    log.clear();
    // The first move already covers 50 units, so begin and the first drag come from the same move.
    // Releasing over the pressed object still clicks after a drag, and the click comes before the
    // end of the drag.
    Drag(At(-50, 0), At(50, 0), 2);
    EXPECT_EQ(log, (Log{"target:enter", "target:down", "target:potential", "target:begin", "target:drag",
                        "target:drag", "target:up", "target:click1", "target:end", "target:exit"}));
}

TEST_F(Events, ADragFromOneObjectDropsOnAnother) {
    GameObject* from = Box(Node("from", canvas, {-150, 0}, {100, 100}))->gameObject();
    GameObject* to = Box(Node("to", canvas, {150, 0}, {100, 100}))->gameObject();
    Rec(from);
    Rec(to);
    // Three moves of 100 units stop at x = -50, 50 and 150. The first leaves "from", which ends at
    // -100, before the drag begins; the second is over nothing; the third enters "to", which
    // starts at 100. The release is over another object, so there is a drop and no click.
    Drag(At(-150, 0), At(150, 0), 3);
    EXPECT_EQ(log, (Log{"from:enter", "from:down", "from:potential", "from:exit", "from:begin", "from:drag",
                        "from:drag", "to:enter", "from:drag", "from:up", "to:drop", "from:end", "to:exit"}));
}

// The tap hits the label, and the click climbs from there to the button. The counter shows that
// the button took it, while the log shows what went on to the panel.
TEST_F(Events, EventsBubbleToTheNearestParentThatHandlesThem) {
    GameObject* panel = Box(Node("panel", canvas, {0, 0}, {300, 300}))->gameObject();
    auto* button = Node("button", panel, {0, 0}, {200, 100})->AddComponent<Button>();
    Box(button->gameObject());
    GameObject* label = Node("label", button->gameObject(), {0, 0}, {200, 100});
    Box(label);  // a graphic without handlers on top of the button
    Rec(panel);
    int clicks = 0;
    button->onClick.Add([&] { ++clicks; });
    Tap(At(0, 0));
    EXPECT_EQ(clicks, 1);
    // The panel's recorder sees the enter and exit of its subtree and, as the nearest drag
    // handler, the potential drag; never the button's press or click.
    EXPECT_EQ(log, (Log{"panel:enter", "panel:potential", "panel:exit"}));
}

TEST_F(Events, TheDragThresholdDecidesBetweenAClickAndADrag) {
    Rec(Box(Node("target", canvas, {0, 0}, {300, 300}))->gameObject());
    struct Case {
        int threshold;
        float distance;
        bool drags;
    };
    // The third case matters most: 30 would start a drag under a threshold of 10, so it fails if
    // the setting is ignored.
    for (Case c : {Case{10, 5, false}, Case{10, 12, true}, Case{50, 30, false}, Case{50, 60, true}}) {
        SCOPED_TRACE(std::to_string(c.threshold) + " / " + std::to_string(c.distance));
        log.clear();
        events->pixelDragThreshold = c.threshold;
        // A single move brings the whole distance at once, so the result depends on the distance
        // and not on how it was split.
        Drag(At(0, 0), At(c.distance, 0), 1);
        const bool began = std::find(log.begin(), log.end(), "target:begin") != log.end();
        EXPECT_EQ(began, c.drags);
    }
}

TEST_F(Events, EachFingerIsItsOwnPointer) {
    auto* a = Node("a", canvas, {-200, 0}, {100, 100})->AddComponent<Button>();
    auto* b = Node("b", canvas, {200, 0}, {100, 100})->AddComponent<Button>();
    Box(a->gameObject());
    Box(b->gameObject());
    Rec(a->gameObject());
    Rec(b->gameObject());
    int ca = 0, cb = 0;
    a->onClick.Add([&] { ++ca; });
    b->onClick.Add([&] { ++cb; });
    // Finger ids need not be consecutive. Both presses arrive in the same frame and must not
    // replace each other.
    Feed(InputEvent::Kind::Down, At(-200, 0), 0);
    Feed(InputEvent::Kind::Down, At(200, 0), 3);
    Frame();
    EXPECT_TRUE(a->IsPressed());
    EXPECT_TRUE(b->IsPressed());
    // Lifting one finger may finish only its own press: "b" gets its click while "a" stays pressed
    // and unclicked.
    Feed(InputEvent::Kind::Up, At(200, 0), 3);
    Frame();
    EXPECT_EQ(cb, 1);
    EXPECT_EQ(ca, 0);
    EXPECT_TRUE(a->IsPressed());
    Feed(InputEvent::Kind::Up, At(-200, 0), 0);
    Frame();
    EXPECT_EQ(ca, 1);
    // Downs and ups name their finger (offset by 100 in the recorder).
    EXPECT_EQ(pointers, (std::vector<int>{100, 103, 103, 100}));
}

TEST_F(Events, TheMouseHoversClicksTwiceAndScrolls) {
    Rec(Box(Node("target", canvas, {0, 0}, {200, 200}))->gameObject());
    // Starts outside the box, which ends at x = 100, so that the next move is a real enter.
    Mouse(InputEvent::Kind::Move, At(300, 0));
    Frame();
    Mouse(InputEvent::Kind::Move, At(0, 0));
    Frame();
    EXPECT_EQ(log, (Log{"target:enter"}));
    // Each press and release gets its own frame. No move is fed between the clicks, so the hover
    // lasts and neither enter nor exit appears between them.
    for (int i = 0; i < 2; ++i) {
        Mouse(InputEvent::Kind::Down, At(0, 0));
        Frame();
        Mouse(InputEvent::Kind::Up, At(0, 0));
        Frame();
    }
    input().Feed(InputEvent::Scroll({0, 1}));
    Frame();
    Mouse(InputEvent::Kind::Move, At(300, 0));
    Frame();
    // The mouse keeps hovering after a click; the second click within the double-click time counts 2.
    EXPECT_EQ(log, (Log{"target:enter", "target:down", "target:potential", "target:up", "target:click1",
                        "target:down", "target:potential", "target:up", "target:click2", "target:scroll",
                        "target:exit"}));
    // A still mouse with nothing pressed costs no raycast: the list is not rebuilt.
    const auto before = GraphicRaycaster::Current().targets().size();
    // The new box lies right under the resting mouse at x = 300, so a rebuilt list would have to
    // grow by it.
    Box(Node("late", canvas, {300, 0}, {50, 50}));
    Frame(3);
    EXPECT_EQ(GraphicRaycaster::Current().targets().size(), before);
}

TEST_F(Events, OneObjectIsSelectedAndKeysNavigateAndSubmit) {
    auto* a = Node("a", canvas, {-200, 0}, {100, 100})->AddComponent<Button>();
    auto* b = Node("b", canvas, {0, 0}, {100, 100})->AddComponent<Button>();
    auto* c = Node("c", canvas, {0, -200}, {100, 100})->AddComponent<Button>();
    // The recorder is added after the button on each object, and the order of the log below
    // depends on that.
    for (Button* x : {a, b, c}) {
        Box(x->gameObject());
        Rec(x->gameObject());
    }
    int clicksB = 0;
    b->onClick.Add([&] { ++clicksB; });
    Tap(At(-200, 0));
    EXPECT_EQ(events->currentSelectedGameObject(), a->gameObject());
    // Drops the events of the tap, so the list below holds only what the keys caused. There, move2
    // comes from the right arrow and move3 from the down arrow; Tab changes the selection without
    // a move event.
    log.clear();
    Key(KeyCode::RightArrow);
    EXPECT_EQ(events->currentSelectedGameObject(), b->gameObject());
    Key(KeyCode::Return);
    EXPECT_EQ(clicksB, 1);
    Key(KeyCode::DownArrow);
    EXPECT_EQ(events->currentSelectedGameObject(), c->gameObject());
    Key(KeyCode::Tab);  // reading order wraps: a, b (same row), then c; after c comes a
    EXPECT_EQ(events->currentSelectedGameObject(), a->gameObject());
    // The button navigates before the recorder on the same object hears the move.
    EXPECT_EQ(log, (Log{"a:deselect", "b:select", "a:move2", "b:submit", "b:deselect", "c:select", "b:move3",
                        "c:deselect", "a:select"}));
    // A press on nothing selectable clears the selection.
    Tap(At(350, 250));
    EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
}

TEST_F(Events, HandlersThatBreakThingsInsideAnEventLeaveTheLoopRunning) {
    struct Case {
        const char* what;
        std::function<void(Button* self, GameObject* canvas)> onClick;
        bool gone;  // the control takes no more clicks afterwards
    };
    const Case cases[] = {
        {"destroys its own control at once", [](Button* self, GameObject*) { Object::DestroyImmediate(self->gameObject()); }, true},
        {"destroys it at the end of the frame", [](Button* self, GameObject*) { Object::Destroy(self->gameObject()); }, true},
        {"disables the canvas", [](Button*, GameObject* c) { c->GetComponent<Canvas>()->set_enabled(false); }, true},
        {"deactivates the canvas", [](Button*, GameObject* c) { c->SetActive(false); }, true},
        {"throws", [](Button*, GameObject*) { throw std::runtime_error("handler failed"); }, false},
        {"starts a scene load", [](Button*, GameObject*) { Player::Current()->RequestSceneLoad(0, LoadSceneMode::Additive); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The log belongs to the test and survives the rebuild above, so entries of the previous
        // case must be dropped here.
        log.clear();
        auto* button = Node("button", canvas, {0, 0}, {200, 200})->AddComponent<Button>();
        Box(button->gameObject());
        Rec(button->gameObject());
        Ref<Button> ref(button);
        GameObject* cv = canvas;
        int clicks = 0;
        // The click is counted before the reference is looked up, so a click that reaches a
        // control already destroyed would still show in the counter.
        button->onClick.Add([&c, &clicks, ref, cv] {
            ++clicks;
            if (Button* b = ref.get()) c.onClick(b, cv);
        });
        // A second finger holds the button while the first one clicks it, then drags and lifts.
        Feed(InputEvent::Kind::Down, At(0, 0), 0);
        Feed(InputEvent::Kind::Down, At(10, 10), 1);
        Frame();
        Feed(InputEvent::Kind::Up, At(0, 0), 0);
        Frame();
        // Stops the whole test when the first click did not arrive exactly once, since the later
        // counts would mean nothing.
        ASSERT_EQ(clicks, 1);
        // An index and not an iterator, because the log grows after this and may move its storage.
        const std::size_t mark = log.size();
        Feed(InputEvent::Kind::Move, At(40, 40), 1);
        Frame();
        Feed(InputEvent::Kind::Up, At(40, 40), 1);
        Frame(2);
        Tap(At(0, 0));
        const auto later = std::count(log.begin() + static_cast<std::ptrdiff_t>(mark), log.end(), "button:click1");
        if (c.gone) {
            // The counter watches the button's own callback and the log watches the recorder
            // beside it; both have to stay silent.
            EXPECT_EQ(clicks, 1);
            EXPECT_EQ(later, 0);
        } else {
            // The second finger's release and the new tap both land on the button, which must
            // still answer after its handler threw or asked for a scene.
            EXPECT_GT(clicks, 1);
            EXPECT_GT(later, 0);
        }
        // The frame loop runs on.
        const int before = Time::frameCount();
        Frame(3);
        EXPECT_EQ(Time::frameCount(), before + 3);
    }
}

TEST_F(Events, LaterEventsSkipAnObjectDestroyedWhileHovered) {
    GameObject* a = Box(Node("a", canvas, {0, 0}, {200, 200}))->gameObject();
    Rec(a);
    Mouse(InputEvent::Kind::Move, At(0, 0));
    Frame();
    Mouse(InputEvent::Kind::Down, At(0, 0));
    Frame();
    // Destroyed between frames while the mouse both hovers over it and holds it down, so the event
    // system still has two uses of the object to forget. The move and release that follow must
    // send it no exit, up or click.
    Object::DestroyImmediate(a);
    Mouse(InputEvent::Kind::Move, At(30, 0));
    Frame();
    Mouse(InputEvent::Kind::Up, At(30, 0));
    Frame();
    EXPECT_EQ(log, (Log{"a:enter", "a:down", "a:potential"}));
    // The mouse rests at x = 30, inside what was the box, yet nothing may count as being under it.
    EXPECT_FALSE(events->IsPointerOverGameObject(-1));
}

}  // namespace
