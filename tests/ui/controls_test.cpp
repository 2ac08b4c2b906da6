// The controls driven by fed input on the virtual clock: state transitions, toggles in groups,
// slider steps, scroll views (inertia, elastic return, clamping, wheel, nesting, scrollbars),
// text entry and the drop-down.
#include <cmath>

#include "Fixture.h"
#include "engine/anim/Animator.h"
#include "engine/core/Time.h"

using namespace ui_test;

namespace {

// Gives the suite its name and adds nothing to the fixture. Each test still starts with its own
// player, canvas and event system from SetUp.
class Controls : public UIFixture {};

// Reads the colour the transitions write to the renderer, which is separate from the graphic's own
// color that Box sets.
Color Tint(const Graphic* g) { return g->canvasRendererColor; }

// Walks one button through normal, highlighted, pressed, selected and disabled. Each state has a
// different colour, so the tint alone tells which state is active.
TEST_F(Controls, ASelectableTintsItsGraphicForEachStateAndFades) {
    auto* button = Node("button", canvas, {0, 0}, {200, 100})->AddComponent<Button>();
    Image* img = Box(button->gameObject());
    button->set_targetGraphic(img);
    button->colors.normalColor = {1, 1, 1, 1};
    button->colors.highlightedColor = {1, 0, 0, 1};
    button->colors.pressedColor = {0, 1, 0, 1};
    button->colors.selectedColor = {0, 0, 1, 1};
    button->colors.disabledColor = {0.5f, 0.5f, 0.5f, 0.5f};
    // With no fade, a state's full colour is there after the one frame that handles the input. The
    // last part of the test sets a real duration.
    button->colors.fadeDuration = 0;
    Frame();
    EXPECT_EQ(Tint(img), (Color{1, 1, 1, 1}));
    Mouse(InputEvent::Kind::Move, At(0, 0));
    Frame();
    EXPECT_EQ(Tint(img), (Color{1, 0, 0, 1})) << "highlighted";
    Mouse(InputEvent::Kind::Down, At(0, 0));
    Frame();
    EXPECT_EQ(Tint(img), (Color{0, 1, 0, 1})) << "pressed";
    Mouse(InputEvent::Kind::Up, At(0, 0));
    Frame();
    // The pointer is still over the button here, so this also fixes the priority: selected wins
    // over highlighted once the press is over.
    EXPECT_EQ(Tint(img), (Color{0, 0, 1, 1})) << "selected after the press";
    // A group above that is not interactable disables it, without a call on the button.
    auto* group = canvas->AddComponent<CanvasGroup>();
    // The flag is a plain field, so nothing tells the button about it; the next frame has to
    // notice the change.
    group->interactable = false;
    Frame();
    EXPECT_EQ(Tint(img), (Color{0.5f, 0.5f, 0.5f, 0.5f})) << "disabled";
    group->interactable = true;
    // No frame runs between giving the group back and this call, so the button goes from disabled
    // by its group to disabled by itself. The setter acts at once, which is why the tint and the
    // selection are checked without a frame.
    button->set_interactable(false);
    EXPECT_EQ(Tint(img), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(events->currentSelectedGameObject(), nullptr) << "a disabled control gives up the selection";

    // With a fade the colour moves over the fade duration on the clock.
    button->set_interactable(true);
    // Set after the button is enabled again, so that change still happens without a fade. The
    // mouse has not moved from the button and the selection is gone, hence the highlighted colour
    // and not the selected one.
    button->colors.fadeDuration = 0.1f;
    EXPECT_EQ(Tint(img), (Color{1, 0, 0, 1}));
    Mouse(InputEvent::Kind::Move, At(300, 200));
    Frame();  // the fade back to normal starts
    Frame();  // a third of the way
    // A frame is 1/30 s, so the 0.1 s fade takes three. Green goes from 0 in the highlighted
    // colour to 1 in the normal one, while red is 1 in both and would show nothing.
    const Color mid = Tint(img);
    EXPECT_GT(mid.g, 0.0f);
    EXPECT_LT(mid.g, 1.0f);
    // Makes five frames since the fade began, more than the three it needs, so the end colour can
    // be compared exactly.
    Frame(4);
    EXPECT_EQ(Tint(img), (Color{1, 1, 1, 1}));
}

TEST_F(Controls, SpriteSwapShowsTheStateSpriteAndGivesTheOwnBack) {
    // Own takes over the unique_ptr and hands back a plain pointer, so the test does not free the
    // texture. Both sprites may share it, because the checks compare sprite pointers and not
    // pixels.
    Texture2D* tex = Object::Own(std::make_unique<Texture2D>(4, 4));
    Sprite* normal = Sprite::Create(tex);
    Sprite* pressed = Sprite::Create(tex);
    auto* button = Node("button", canvas, {0, 0}, {200, 100})->AddComponent<Button>();
    Image* img = Box(button->gameObject());
    img->set_sprite(normal);
    button->set_targetGraphic(img);
    button->transition = Selectable::Transition::SpriteSwap;
    button->spriteState.pressedSprite = pressed;
    Feed(InputEvent::Kind::Down, At(0, 0));
    Frame();
    // activeSprite is what is shown at the moment; the image's own sprite, set above, has to
    // survive the swap so that it can come back on release.
    EXPECT_EQ(img->activeSprite(), pressed);
    Feed(InputEvent::Kind::Up, At(0, 0));
    Frame();
    // Released and selected: no selected sprite, so its own.
    EXPECT_EQ(img->activeSprite(), normal);
}

// The Animation transition: the state's trigger goes to the animator on the control's object.
TEST_F(Controls, AnimationTransitionDrivesTheAnimatorsStates) {
    // Receives the parser's message, which the assertion below prints if the controller can't be
    // read.
    std::string error;
    // Each state is reached from any other by the trigger of the same name. Highlighted is
    // declared as a parameter but has no state, and the test feeds touches only and never expects
    // it.
    auto controller = AnimatorController::Parse(R"({
      "parameters": [ {"name": "Normal", "type": "trigger"}, {"name": "Highlighted", "type": "trigger"},
                      {"name": "Pressed", "type": "trigger"}, {"name": "Selected", "type": "trigger"},
                      {"name": "Disabled", "type": "trigger"} ],
      "layers": [ {"defaultState": "Normal",
        "states": [ {"name": "Normal"}, {"name": "Pressed"}, {"name": "Selected"}, {"name": "Disabled"} ],
        "anyState": [ {"to": "Pressed", "conditions": [ {"parameter": "Pressed", "mode": "if"} ]},
                      {"to": "Selected", "conditions": [ {"parameter": "Selected", "mode": "if"} ]},
                      {"to": "Disabled", "conditions": [ {"parameter": "Disabled", "mode": "if"} ]},
                      {"to": "Normal", "conditions": [ {"parameter": "Normal", "mode": "if"} ]} ]} ]
    })", &error);
    ASSERT_TRUE(controller) << error;
    GameObject* go = Node("button", canvas, {0, 0}, {200, 100});
    auto* animator = go->AddComponent<Animator>();
    animator->set_controller(controller);
    auto* button = go->AddComponent<Button>();
    button->set_targetGraphic(Box(go));
    button->transition = Selectable::Transition::Animation;
    Frame();
    // Gives the name of the layer's current state, or "?" when it is none of the four, so a failed
    // check prints a readable name.
    auto state = [&] {
        for (const char* s : {"Normal", "Pressed", "Selected", "Disabled"})
            if (animator->GetCurrentAnimatorStateInfo(0).IsName(s)) return std::string(s);
        return std::string("?");
    };
    EXPECT_EQ(state(), "Normal");
    Feed(InputEvent::Kind::Down, At(0, 0));
    // The touch takes effect in the first frame and sets the trigger; the second gives the
    // animator a frame to act on it. The later steps wait two frames for the same reason.
    Frame();
    Frame();
    EXPECT_EQ(state(), "Pressed");
    Feed(InputEvent::Kind::Up, At(0, 0));
    Frame();
    Frame();
    EXPECT_EQ(state(), "Selected");  // released over it: selected
    button->set_interactable(false);
    Frame();
    Frame();
    EXPECT_EQ(state(), "Disabled");
}

// Three toggles stand at x = -200, 0 and 200, so a tap at one of these points picks one of them.
// The shared log shows which listeners ran and in what order.
TEST_F(Controls, TogglesInAGroupSwitchEachOtherOff) {
    auto* group = Node("group", canvas, {0, 0}, {600, 100})->AddComponent<ToggleGroup>();
    std::vector<Toggle*> t;
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i) {
        auto* tg = Node("t" + std::to_string(i), group->gameObject(), {-200.0f + 200 * i, 0}, {100, 100})->AddComponent<Toggle>();
        Box(tg->gameObject());
        tg->graphic = Box(Node("check", tg->gameObject(), {0, 0}, {50, 50}), {0, 0, 0, 1});
        // Done before the toggle joins the group and before its listener is added, so the group
        // starts with just the first one on and the log starts empty.
        tg->SetIsOnWithoutNotify(i == 0);
        tg->set_group(group);
        // The index is captured by value because the loop variable is gone when the listener runs;
        // the log is shared by reference.
        tg->onValueChanged.Add([&log, i](bool on) { log.push_back(std::to_string(i) + (on ? "on" : "off")); });
        t.push_back(tg);
    }
    Frame();
    Tap(At(0, 0));
    // The order matters: the toggle that loses its place reports first, then the one that was
    // tapped.
    EXPECT_EQ(log, (std::vector<std::string>{"0off", "1on"}));
    EXPECT_FALSE(t[0]->isOn());
    EXPECT_TRUE(t[1]->isOn());
    // The mark is hidden through the alpha of its renderer colour, so its object and its own black
    // colour are left alone.
    EXPECT_EQ(Tint(t[0]->graphic.get()).a, 0.0f) << "the check mark goes with the state";
    EXPECT_EQ(Tint(t[1]->graphic.get()).a, 1.0f);
    // The one that is on stays on: the group does not allow switching off.
    log.clear();
    Tap(At(0, 0));
    EXPECT_TRUE(t[1]->isOn());
    EXPECT_TRUE(log.empty());
    group->allowSwitchOff = true;
    // The same tap as before now turns the toggle off, as the group may be left with none on.
    Tap(At(0, 0));
    EXPECT_FALSE(group->AnyTogglesOn());
    EXPECT_EQ(log, (std::vector<std::string>{"1off"}));
    // Without a group a toggle just flips.
    t[2]->set_group(nullptr);
    // The log is not cleared after the previous step, so its "1off" is still in front of the two
    // new entries.
    Tap(At(200, 0));
    Tap(At(200, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"1off", "2on", "2off"}));
}

// The slider with the two rectangles it moves, whose anchors the tests read to see where the value
// is drawn.
struct SliderParts {
    Slider* slider;
    RectTransform* fill;
    RectTransform* handle;
};

// Builds a slider centred on the canvas. Both areas are as large as the slider itself, so anchors
// from 0 to 1 span the whole track and a press maps to a value without any margin.
SliderParts MakeSlider(GameObject* canvas, Vector2 size, Slider::Direction dir) {
    auto* s = Node("slider", canvas, {0, 0}, size)->AddComponent<Slider>();
    Box(s->gameObject(), {0.2f, 0.2f, 0.2f, 1});
    GameObject* fillArea = Node("fillArea", s->gameObject(), {0, 0}, size);
    // Its size is zero, so the fill's extent comes from its anchors alone.
    GameObject* fill = Node("fill", fillArea, {0, 0}, {0, 0});
    // Presses on the fill have to reach the slider's background. The handle stays a target, since
    // one test grabs it.
    Box(fill, {0, 1, 0, 1})->raycastTarget = false;
    GameObject* handleArea = Node("handleArea", s->gameObject(), {0, 0}, size);
    GameObject* handle = Node("handle", handleArea, {0, 0}, {20, 20});
    Box(handle, {1, 1, 1, 1});
    s->fillRect = RT(fill);
    s->handleRect = RT(handle);
    s->direction = dir;
    return {s, RT(fill), RT(handle)};
}

TEST_F(Controls, ASliderTakesItsValueFromClicksDragsAndKeys) {
    struct Case {
        const char* what;
        Slider::Direction dir;
        bool whole;
        float min, max;
        Vector2 click;  // canvas position
        float want;
    };
    // The track is 400 units long, from -200 to 200. A click at 100 is (100 + 200) / 400 = 0.75 of
    // the way, or 0.25 in a reversed direction. Over 0 to 10 that is 7.5, rounded to 8; a click at
    // -100 over -10 to 10 gives -10 + 0.25 * 20 = -5.
    const Case cases[] = {
        {"left to right", Slider::Direction::LeftToRight, false, 0, 1, {100, 0}, 0.75f},
        {"right to left", Slider::Direction::RightToLeft, false, 0, 1, {100, 0}, 0.25f},
        {"whole numbers round", Slider::Direction::LeftToRight, true, 0, 10, {100, 0}, 8},
        {"a range", Slider::Direction::LeftToRight, false, -10, 10, {-100, 0}, -5},
        {"bottom to top", Slider::Direction::BottomToTop, false, 0, 1, {0, 100}, 0.75f},
        {"top to bottom", Slider::Direction::TopToBottom, false, 0, 1, {0, 100}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework sets up once per test, so the loop rebuilds the player for each case;
        // otherwise the slider of the case before would still be on the canvas.
        TearDown();
        SetUp();
        const bool vertical = c.dir == Slider::Direction::BottomToTop || c.dir == Slider::Direction::TopToBottom;
        SliderParts p = MakeSlider(canvas, vertical ? Vector2{20, 400} : Vector2{400, 20}, c.dir);
        p.slider->set_minValue(c.min);
        p.slider->set_maxValue(c.max);
        p.slider->set_wholeNumbers(c.whole);
        // Starts at the minimum, which none of the cases expects, so the click must change the
        // value and the listener must run. It is added afterwards and sees only what the tap
        // causes.
        p.slider->SetValueWithoutNotify(c.min);
        std::vector<float> seen;
        p.slider->onValueChanged.Add([&](float v) { seen.push_back(v); });
        Tap(At(c.click.x, c.click.y));
        EXPECT_NEAR(p.slider->value(), c.want, 1e-4f);
        // Stops here if nothing was reported, since back() on an empty vector is undefined.
        ASSERT_FALSE(seen.empty());
        EXPECT_NEAR(seen.back(), c.want, 1e-4f);
        // The handle sits at the value along the axis; the fill reaches it.
        const int axis = vertical ? 1 : 0;
        // Taken from the value after rounding: 8 of 10 gives 0.8, not the 0.75 that was clicked,
        // so the handle is expected on the whole step.
        const float n = p.slider->normalizedValue();
        const bool reversed = c.dir == Slider::Direction::RightToLeft || c.dir == Slider::Direction::TopToBottom;
        // Anchors count from the left or the bottom. In a reversed direction a normalized value of
        // 0.25 therefore lies at 0.75.
        const float at = reversed ? 1 - n : n;
        // Both anchors of the handle are at the same place on the axis, so it keeps its own size
        // and only moves.
        EXPECT_NEAR(axis ? p.handle->anchorMin().y : p.handle->anchorMin().x, at, 1e-5f);
        EXPECT_NEAR(axis ? p.handle->anchorMax().y : p.handle->anchorMax().x, at, 1e-5f);
        // The fill grows from the end where the value is lowest. Reversed, that is the far end, so
        // its lower anchor moves; otherwise it is the upper one.
        EXPECT_NEAR(reversed ? (axis ? p.fill->anchorMin().y : p.fill->anchorMin().x)
                             : (axis ? p.fill->anchorMax().y : p.fill->anchorMax().x),
                    at, 1e-5f);
    }
}

TEST_F(Controls, DraggingTheSliderHandleAndArrowKeysStepTheValue) {
    SliderParts p = MakeSlider(canvas, {400, 20}, Slider::Direction::LeftToRight);
    p.slider->set_maxValue(10);
    p.slider->set_wholeNumbers(true);
    // Five of ten puts the 20 px wide handle in the middle, from -10 to 10, so the press at 5
    // lands on it and not on the track.
    p.slider->SetValueWithoutNotify(5);
    Frame();
    // Grab the handle 5 px right of its centre and drag to past the end: the value follows
    // without a jump at the grab and stops at the maximum.
    Feed(InputEvent::Kind::Down, At(5, 0));
    Frame();
    EXPECT_EQ(p.slider->value(), 5);
    Feed(InputEvent::Kind::Move, At(45, 0));  // +40 px of 400: one step
    Frame();
    EXPECT_EQ(p.slider->value(), 6);
    // Less the 5 px of the grab, this is 385 from the centre, far past the track's end at 200, so
    // the value is held at the maximum.
    Feed(InputEvent::Kind::Move, At(390, 0));
    Frame();
    EXPECT_EQ(p.slider->value(), 10);
    Feed(InputEvent::Kind::Up, At(390, 0));
    Frame();
    // The press selected it: the arrow keys step it by one (whole numbers).
    Key(KeyCode::LeftArrow);
    Key(KeyCode::LeftArrow);
    EXPECT_EQ(p.slider->value(), 8);
    p.slider->set_wholeNumbers(false);
    // Without whole numbers the step is a tenth of the range, which is still 1 for 0 to 10: 8
    // becomes 9.
    Key(KeyCode::RightArrow);
    EXPECT_NEAR(p.slider->value(), 9, 1e-5f);
}

struct ScrollParts {
    ScrollRect* scroll;
    RectTransform* content;
};

// A 200x200 view with 200x1000 content hanging from its top edge.
ScrollParts MakeScroll(GameObject* parent, const std::string& name, Vector2 pos, Vector2 view, Vector2 content) {
    GameObject* v = Node(name, parent, pos, view);
    // The content has no graphic, so this box is what the pointer hits when a drag or the wheel is
    // aimed at the view.
    Box(v, {0.1f, 0.1f, 0.1f, 1});
    v->AddComponent<RectMask2D>();
    auto* sr = v->AddComponent<ScrollRect>();
    GameObject* c = Node(name + "Content", v, {0, 0}, content);
    // Anchors and pivot in the top left corner make (0, 0) the start of the content. A larger y
    // moves it up and shows what is further down, so the tests read y as the distance scrolled.
    RT(c)->SetAnchorMin({0, 1});
    RT(c)->SetAnchorMax({0, 1});
    RT(c)->SetPivot({0, 1});
    sr->content = RT(c);
    return {sr, RT(c)};
}

TEST_F(Controls, AScrollViewMovesWithTheFingerAndKeepsGoingAfterIt) {
    ScrollParts p = MakeScroll(canvas, "view", {0, 0}, {200, 200}, {200, 1000});
    p.scroll->horizontal = false;
    Frame();
    // A quick upward swipe: 100 px in 3 frames. The drag starts past the threshold, at the
    // first move (a third of the way), and the content follows the finger from there.
    Drag(At(0, -50), At(0, 50), 3, false);
    // Read while the finger is still down, before the release lets inertia move the content
    // further.
    const float held = p.content->anchoredPosition().y;
    EXPECT_NEAR(held, 200.0f / 3, 1e-3f);
    Feed(InputEvent::Kind::Up, At(0, 50));
    Frame();
    const float released = p.content->anchoredPosition().y;
    Frame(10);
    const float later = p.content->anchoredPosition().y;
    EXPECT_GT(later, released + 10) << "inertia carries it on";
    EXPECT_GT(p.scroll->velocity.y, 0);
    // Five seconds on the virtual clock. The speed is compared with exactly 0, so the slowing down
    // has to end in a real stop and not just become very small.
    Frame(150);
    EXPECT_EQ(p.scroll->velocity.y, 0) << "and decelerates to a stop";
    const float stopped = p.content->anchoredPosition().y;
    Frame(5);
    EXPECT_EQ(p.content->anchoredPosition().y, stopped);
    EXPECT_EQ(p.content->anchoredPosition().x, 0) << "a vertical view never moves sideways";

    // Without inertia it stays where the finger left it.
    p.content->SetAnchoredPosition({0, 0});
    // The content was put back to the top first, so the second swipe has the same room as the
    // first.
    p.scroll->inertia = false;
    Frame();
    Drag(At(0, -50), At(0, 50), 3);
    // Taken after the release frame; ten more frames must not change it at all.
    const float at = p.content->anchoredPosition().y;
    Frame(10);
    EXPECT_EQ(p.content->anchoredPosition().y, at);
}

TEST_F(Controls, PastTheEdgeElasticStretchesAndReturnsClampedStopsUnrestrictedGoes) {
    struct Case {
        ScrollRect::MovementType type;
        const char* what;
    };
    for (Case c : {Case{ScrollRect::MovementType::Elastic, "elastic"}, Case{ScrollRect::MovementType::Clamped, "clamped"},
                   Case{ScrollRect::MovementType::Unrestricted, "unrestricted"}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ScrollParts p = MakeScroll(canvas, "view", {0, 0}, {200, 200}, {200, 1000});
        p.scroll->horizontal = false;
        p.scroll->movementType = c.type;
        // Keeps the release from throwing the content, so whatever moves afterwards is the elastic
        // return alone.
        p.scroll->inertia = false;
        Frame();
        // Pull the top edge down: 100 px, of which the drag follows the last 75.
        Drag(At(0, 50), At(0, -50), 4, false);
        // Read before the release. The content starts at its top edge, so pulling down makes y
        // negative and opens a gap above it.
        const float pulled = p.content->anchoredPosition().y;
        Feed(InputEvent::Kind::Up, At(0, -50));
        Frame();
        Frame(30);  // one second
        const float after = p.content->anchoredPosition().y;
        // The same pull has three results. Elastic gives way by less than the 75 px and returns to
        // 0, clamped never leaves 0, and unrestricted takes the full -75 and stays there.
        switch (c.type) {
            case ScrollRect::MovementType::Elastic:
                EXPECT_LT(pulled, -10);
                EXPECT_GT(pulled, -75) << "it follows less than the finger";
                EXPECT_NEAR(after, 0, 0.5f) << "and springs back";
                break;
            case ScrollRect::MovementType::Clamped:
                EXPECT_EQ(pulled, 0);
                EXPECT_EQ(after, 0);
                break;
            case ScrollRect::MovementType::Unrestricted:
                EXPECT_NEAR(pulled, -75, 1e-3f);
                EXPECT_NEAR(after, -75, 1e-3f);
                break;
        }
    }
}

TEST_F(Controls, TheWheelNormalizedPositionAndScrollbarsMoveTheContent) {
    ScrollParts p = MakeScroll(canvas, "view", {0, 0}, {200, 200}, {200, 1000});
    p.scroll->horizontal = false;
    // One turn of the wheel moves the content by 20 px.
    p.scroll->scrollSensitivity = 20;
    auto* bar = Node("bar", canvas, {150, 0}, {20, 200})->AddComponent<Scrollbar>();
    Box(bar->gameObject());
    GameObject* area = Node("area", bar->gameObject(), {0, 0}, {20, 200});
    GameObject* handle = Node("handle", area, {0, 0}, {0, 0});
    Box(handle);
    bar->handleRect = RT(handle);
    // Puts the bar's 0 at the bottom and its 1 at the top, the same sense as the view's vertical
    // normalized position, so the two values can be compared directly.
    bar->direction = Scrollbar::Direction::BottomToTop;
    p.scroll->verticalScrollbar = bar;
    std::vector<Vector2> changes;
    p.scroll->onValueChanged.Add([&](Vector2 v) { changes.push_back(v); });
    Frame();
    EXPECT_NEAR(p.scroll->verticalNormalizedPosition(), 1, 1e-5f) << "at the top";
    // The handle covers the visible share of the content: 200 of 1000.
    EXPECT_NEAR(bar->size(), 0.2f, 1e-5f);
    EXPECT_NEAR(bar->value(), 1, 1e-5f);
    // Two turns of the wheel down over the view.
    Mouse(InputEvent::Kind::Move, At(0, 0));
    // A wheel event is fed with a distance and no position, so the mouse must already be over the
    // view.
    Frame();
    input().Feed(InputEvent::Scroll({0, -1}));
    Frame();
    input().Feed(InputEvent::Scroll({0, -1}));
    Frame();
    EXPECT_NEAR(p.content->anchoredPosition().y, 40, 1e-3f);
    ASSERT_FALSE(changes.empty());
    // Only 1000 - 200 = 800 px can be scrolled, and 1 is the top: 40 px down leaves 0.95.
    EXPECT_NEAR(changes.back().y, 1 - 40.0f / 800, 1e-4f);
    // Set from code, the bar follows; set on the bar, the view follows.
    p.scroll->set_verticalNormalizedPosition(0.5f);
    // Half of the 800 px is 400. The bar is given a frame to follow, and so is the view below,
    // where a bar value of 0 means the full 800.
    Frame();
    EXPECT_NEAR(p.content->anchoredPosition().y, 400, 1e-3f);
    EXPECT_NEAR(bar->value(), 0.5f, 1e-4f);
    bar->set_value(0);
    Frame();
    EXPECT_NEAR(p.content->anchoredPosition().y, 800, 1e-3f);
    EXPECT_NEAR(p.scroll->verticalNormalizedPosition(), 0, 1e-4f);
    // Dragging the bar's handle (now at the bottom) up to the top scrolls back to the top.
    Drag(At(150, -80), At(150, 200), 4);
    // The handle is a fifth of the 200 px bar, so at the bottom its centre is at -80, where the
    // drag took hold. The drag ends well above the bar and so asks for more than the top; the
    // second of waiting lets the view settle.
    Frame(30);
    EXPECT_NEAR(p.scroll->verticalNormalizedPosition(), 1, 1e-3f);
}

TEST_F(Controls, ANestedScrollViewPassesTheDragsItDoesNotUseToItsParent) {
    ScrollParts outer = MakeScroll(canvas, "outer", {0, 0}, {400, 400}, {400, 2000});
    outer.scroll->horizontal = false;
    outer.scroll->inertia = false;
    // Centred 200 right of and 100 below the top left corner of the outer content, once the
    // anchors below are set. It then fills the upper half of the outer view, canvas y from 0 to
    // 200.
    ScrollParts inner = MakeScroll(outer.content->gameObject(), "inner", {200, -100}, {400, 200}, {2000, 200});
    RT(inner.scroll->gameObject())->SetAnchorMin({0, 1});
    RT(inner.scroll->gameObject())->SetAnchorMax({0, 1});
    // Each view scrolls along one axis, so the direction of a drag decides which of them uses it.
    inner.scroll->vertical = false;
    inner.scroll->inertia = false;
    Frame();
    // Up over the inner view: the outer one scrolls (75 px: the drag starts at the first move).
    Drag(At(0, 50), At(0, 150), 4);
    EXPECT_NEAR(outer.content->anchoredPosition().y, 75, 1e-3f);
    EXPECT_EQ(inner.content->anchoredPosition().x, 0);
    // Sideways over it: the inner one scrolls and the outer one stays.
    Drag(At(100, 150), At(-100, 150), 4);
    // The outer view has moved by 75, so the inner one now lies at y from 75 to 275 and the drag
    // at 150 still hits it. Of its 200 px in four moves, the first 50 go into starting the drag.
    EXPECT_NEAR(inner.content->anchoredPosition().x, -150, 1e-3f);
    EXPECT_NEAR(outer.content->anchoredPosition().y, 75, 1e-3f);
}

struct FieldParts {
    InputField* field;
    Text* label;
    Text* placeholder;
};

// Builds a field whose label and placeholder cover it completely.
FieldParts MakeField(GameObject* canvas) {
    auto* f = Node("field", canvas, {0, 0}, {300, 40})->AddComponent<InputField>();
    Box(f->gameObject());
    auto* label = Node("label", f->gameObject(), {0, 0}, {300, 40})->AddComponent<Text>();
    auto* ph = Node("placeholder", f->gameObject(), {0, 0}, {300, 40})->AddComponent<Text>();
    ph->text = "Enter text...";
    // Both texts let the press through to the field's own box.
    label->raycastTarget = ph->raycastTarget = false;
    f->textComponent = label;
    f->placeholder = ph;
    return {f, label, ph};
}

TEST_F(Controls, AnInputFieldTakesTypedTextKeysAndEndsItsEdit) {
    FieldParts p = MakeField(canvas);
    // The limit counts characters, not bytes: "héllo" is five characters but six bytes in UTF-8,
    // and there is still room for the space.
    p.field->characterLimit = 6;
    std::vector<std::string> changed, ended;
    p.field->onValueChanged.Add([&](const std::string& s) { changed.push_back(s); });
    p.field->onEndEdit.Add([&](const std::string& s) { ended.push_back(s); });
    Frame();
    EXPECT_TRUE(p.placeholder->enabled());
    Tap(At(0, 0));
    // Typed text goes to the focused field, so nothing after this would mean anything without the
    // focus.
    ASSERT_TRUE(p.field->isFocused());
    Type("héllo");
    Type(" world");  // cut at six characters
    EXPECT_EQ(p.field->text(), "héllo ");
    EXPECT_EQ(p.label->text, "héllo ");
    EXPECT_FALSE(p.placeholder->enabled());
    Key(KeyCode::LeftArrow);
    Key(KeyCode::LeftArrow);
    Type("\b");  // removes the 'l' before the caret
    EXPECT_EQ(p.field->text(), "hélo ");
    EXPECT_EQ(p.field->caretPosition(), 3);
    // The caret bar stands where the caret is: after "hél", then at the start.
    ASSERT_NE(p.field->caret(), nullptr);
    EXPECT_TRUE(p.field->caret()->enabled());
    // Kept to compare with the position after Home, as the exact place depends on the width of the
    // glyphs.
    const float afterThree = RT(p.field->caret()->gameObject())->anchoredPosition().x;
    Key(KeyCode::Home);
    EXPECT_LT(RT(p.field->caret()->gameObject())->anchoredPosition().x, afterThree);
    // The label is 300 wide and positions count from its centre, so the left edge is at -150.
    EXPECT_EQ(RT(p.field->caret()->gameObject())->anchoredPosition().x, -150) << "the left edge of the label";
    Type("X");
    EXPECT_EQ(p.field->text(), "Xhélo ");
    // One entry for each call of Type that changed the text, however many characters it had.
    // Moving the caret adds none.
    EXPECT_EQ(changed, (std::vector<std::string>{"héllo", "héllo ", "hélo ", "Xhélo "}));
    EXPECT_TRUE(ended.empty());
    Key(KeyCode::Return);
    EXPECT_EQ(ended, (std::vector<std::string>{"Xhélo "}));
    EXPECT_FALSE(p.field->isFocused());
    EXPECT_FALSE(p.field->caret()->enabled()) << "no caret once the edit ended";
    // Return gives up the selection along with the focus, so the field has to be tapped again for
    // the next edit.
    EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
    // Escape gives back the text the edit started with.
    Tap(At(0, 0));
    Type("\b\b");
    Key(KeyCode::Escape);
    EXPECT_EQ(p.field->text(), "Xhélo ");
    // Leaving with Escape also counts as an end of the edit and is reported.
    EXPECT_EQ(ended.size(), 2u);
}

TEST_F(Controls, ContentTypesAndTheValidationDelegateFilterTypedText) {
    struct Case {
        InputField::ContentType type;
        const char* typed;
        const char* want;
        const char* shown;  // the label ("" = the text)
    };
    // A minus is accepted only in front, and a decimal point or an @ only once. A name gets
    // capitals and single spaces, and an address loses its repeated dot. Password and Pin keep the
    // real text and show a star for each character.
    const Case cases[] = {
        {InputField::ContentType::IntegerNumber, "-12-3a", "-123", ""},
        {InputField::ContentType::DecimalNumber, "1.2.3", "1.23", ""},
        {InputField::ContentType::Alphanumeric, "a b_c9", "abc9", ""},
        {InputField::ContentType::Name, "john  smith", "John Smith", ""},
        {InputField::ContentType::EmailAddress, "a..b@@c", "a.b@c", ""},
        {InputField::ContentType::Password, "secret", "secret", "******"},
        {InputField::ContentType::Pin, "12ab34", "1234", "****"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TearDown();
        SetUp();
        FieldParts p = MakeField(canvas);
        p.field->set_contentType(c.type);
        Tap(At(0, 0));
        Type(c.typed);
        EXPECT_EQ(p.field->text(), c.want);
        // An empty string in the table means that the label shows the text itself.
        EXPECT_EQ(p.label->text, *c.shown ? c.shown : c.want);
    }
    // The delegate sees the text, the position and the character, and may change or refuse it.
    TearDown();
    SetUp();
    FieldParts p = MakeField(canvas);
    std::vector<int> positions;
    // Returning 0 drops the character, and 'a' to 'z' become capitals by subtracting 32. A dropped
    // character doesn't move the insertion point: in "axbxc" the first x and the b are both
    // offered at 1, the second x and the c both at 2.
    p.field->onValidateInput = [&](const std::string&, int at, char32_t ch) -> char32_t {
        positions.push_back(at);
        if (ch == 'x') return 0;
        return ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
    };
    Tap(At(0, 0));
    Type("axbxc");
    EXPECT_EQ(p.field->text(), "ABC");
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 1, 2, 2}));
    // Text set from code goes through the content type too.
    p.field->set_contentType(InputField::ContentType::IntegerNumber);
    // The letter is dropped just as if it had been typed.
    p.field->set_text("4a2");
    EXPECT_EQ(p.field->text(), "42");
}

TEST_F(Controls, ADropdownShowsItsOptionsAndAClickChoosesOne) {
    // Centred at y = 200, so a tap there opens the list. The template hangs 100 below it, around
    // canvas y = 100.
    auto* dd = Node("dd", canvas, {0, 200}, {200, 40})->AddComponent<Dropdown>();
    Box(dd->gameObject());
    auto* caption = Node("caption", dd->gameObject(), {0, 0}, {200, 40})->AddComponent<Text>();
    caption->raycastTarget = false;
    GameObject* tpl = Node("Template", dd->gameObject(), {0, -100}, {200, 120});
    tpl->AddComponent<Image>();
    GameObject* item = Node("Item", tpl, {0, 40}, {200, 40});
    // A type set on purpose, to see below that the copied items keep it.
    item->AddComponent<Image>()->type = Image::Type::Sliced;
    item->AddComponent<Toggle>();
    auto* itemLabel = Node("Item Label", item, {0, 0}, {200, 40})->AddComponent<Text>();
    itemLabel->raycastTarget = false;
    auto* itemImage = Node("Item Image", item, {-80, 0}, {30, 30})->AddComponent<Image>();
    itemImage->raycastTarget = false;
    // The template is only a pattern: it is switched off, and the open list is made of copies of
    // it.
    tpl->SetActive(false);
    dd->m_template = RT(tpl);
    dd->m_captionText = caption;
    dd->m_itemText = itemLabel;
    dd->m_itemImage = itemImage;
    dd->AddOptions({"A", "B", "C"});
    Texture2D* tex = Object::Own(std::make_unique<Texture2D>(4, 4));
    Sprite* icon = Sprite::Create(tex);
    // Only B gets an icon, so the list has items both with and without an image to check.
    dd->options[1].image = icon;
    std::vector<int> chosen;
    dd->onValueChanged.Add([&](int v) { chosen.push_back(v); });
    Frame();
    // The first option is shown without any choice having been made.
    EXPECT_EQ(caption->text, "A");
    Tap(At(0, 200));
    ASSERT_TRUE(dd->IsExpanded());
    GameObject* list = GameObject::Find("Dropdown List");
    ASSERT_NE(list, nullptr);
    // Each item shows its option's image (none: the image is off); copies keep the image type.
    auto imageOf = [&](const std::string& name) {
        // Items are named after their index and text, as in "Item 1: B", and the path goes on to
        // the image below. A name that isn't found gives null instead of a crash.
        Transform* t = list->transform()->Find(name + "/Item Image");
        return t ? t->gameObject()->GetComponent<Image>() : nullptr;
    };
    ASSERT_NE(imageOf("Item 1: B"), nullptr);
    EXPECT_EQ(imageOf("Item 1: B")->sprite(), icon);
    EXPECT_TRUE(imageOf("Item 1: B")->enabled());
    EXPECT_FALSE(imageOf("Item 0: A")->enabled());
    EXPECT_EQ(list->transform()->Find("Item 2: C")->gameObject()->GetComponent<Image>()->type,
              Image::Type::Sliced);
    // A press beside the list lands on the blocker: the list closes, nothing is chosen.
    Tap(At(350, -250));
    // Gives the closed list and its blocker a frame to disappear before they are looked up by
    // name.
    Frame();
    EXPECT_FALSE(dd->IsExpanded());
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(GameObject::Find("Blocker"), nullptr);
    Tap(At(0, 200));
    ASSERT_TRUE(dd->IsExpanded());
    // The list sits where the template is: items at 40, 0, -40 from its centre.
    Tap(At(0, 100 - 40));
    // The tap is at y = 60, on the third item, which has index 2. The listener runs once, although
    // the list was opened twice.
    EXPECT_EQ(chosen, (std::vector<int>{2}));
    EXPECT_EQ(dd->value(), 2);
    EXPECT_EQ(caption->text, "C");
    Frame();
    EXPECT_FALSE(dd->IsExpanded());
    EXPECT_EQ(GameObject::Find("Dropdown List"), nullptr);
    // Cleared, it shows nothing and its value is 0.
    dd->ClearOptions();
    // The value was 2, so clearing has to reset both the caption and the index.
    EXPECT_EQ(caption->text, "");
    EXPECT_EQ(dd->value(), 0);
}

}  // namespace
