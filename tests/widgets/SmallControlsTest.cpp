// The small controls on real objects: toggles that recolour their label, buttons that grey
// themselves out, the tab group's animator value, and the key and animation-state hooks that
// call the object's script table.
#include "Tessera/widgets/SmallControls.h"
#include "engine/anim/AnimatorController.h"
#include "engine/input/Input.h"
#include "engine/render/Material.h"
#include "scripting/components/LuaComponent.h"
#include "tests/scripting/Fixture.h"

namespace widgets_test {
namespace {

using engine::GameObject;
using namespace Tessera;

// Runs the controls against a small Lua class that writes down which hooks were called. A test
// builds objects with Scripted, drives frames or keys, and reads the record back through Calls.
class SmallControls : public scripting_test::ScriptHost {
protected:
    void SetUp() override {
        ScriptHost::SetUp();
        // The loop makes one method per hook name. Each adds its name to the global list before it
        // looks at destroyOn, so a call is on record even when the hook then destroys its own
        // object. While destroyOn is nil nothing is destroyed.
        Script("Hooks.lua", R"(
            local H = {} H.__index = H
            function H.New(go) return setmetatable({ go = go }, H) end
            for _, n in ipairs({ 'OnKeyUpEscape', 'OnKeyUpMenu', 'OnAnimationEnter', 'OnAnimationExit' }) do
                H[n] = function(self)
                    calls[#calls + 1] = n
                    if destroyOn == n then Engine.Object.DestroyImmediate(self.go) end
                end
            end
            return H)");
        Boot();
        // These globals are set after Boot, in the Lua state the tests use. CreateObject loads the
        // module named by the path and makes an instance for the object.
        L().DoString("calls = {} function CreateObject(path, go) return require(path).New(go) end");
    }
    // Reading also empties the list, so each check sees only the calls made since the previous
    // one.
    std::string Calls() {
        return L().DoString("local s = table.concat(calls, ',') calls = {} return s")[0].AsString();
    }
    GameObject* Scripted(const std::string& name) {
        // LuaFilePath is assigned between BeginBuild and EndBuild, so the component is complete
        // when the build ends.
        player->BeginBuild();
        GameObject* go = GameObject::Create(name, true);
        go->AddComponent<LuaComponent>()->LuaFilePath = "Hooks";
        player->EndBuild();
        return go;
    }
    // Press and release are fed in separate frames, so the release reaches the controls as a
    // change from a key that was down.
    void Key(engine::KeyCode k) {
        auto& input = engine::InputSystem::Current();
        input.Feed(engine::InputEvent::Key(engine::InputEvent::Kind::KeyDown, k));
        Frames(1);
        input.Feed(engine::InputEvent::Key(engine::InputEvent::Kind::KeyUp, k));
        Frames(1);
    }
};

TEST_F(SmallControls, ToggleTextColorFollowsItsToggle) {
    // The label is authored at size 24. In the first row, switching on gives 30 and switching off
    // gives 20. In the second, the start state already sets 30 and the 0 for the off state keeps
    // it there. In the third, neither state changes the 24.
    struct Case {
        int selectSize, unSelectSize;
        bool startOn;
        int sizeOn, sizeOff;  // the label's font size after switching on / off
    } cases[] = {
        {30, 20, false, 30, 20},
        {30, 0, true, 30, 30},  // 0 leaves the size where it was
        {0, 0, false, 24, 24},  // the authored size
    };
    for (const Case& c : cases) {
        player->BeginBuild();
        GameObject* go = GameObject::Create("Tab", true);
        auto* toggle = go->AddComponent<engine::Toggle>();
        // Puts the toggle in its start state without telling listeners, so the first look of the
        // label has to come from the colourer's own Start.
        toggle->SetIsOnWithoutNotify(c.startOn);
        auto* label = go->AddComponent<engine::Text>();
        label->fontSize = 24;
        auto* ttc = go->AddComponent<ToggleTextColor>();
        ttc->text = engine::Ref<engine::Text>(label);
        ttc->selectSize = c.selectSize;
        ttc->unSelectSize = c.unSelectSize;
        player->EndBuild();
        Frames(1);  // Start: the toggle is found and the current state applied
        EXPECT_EQ(ttc->isOn, c.startOn);
        EXPECT_EQ(label->color, c.startOn ? ttc->selectedColor : ttc->unSelectedColor);
        toggle->set_isOn(true);
        // The literal colours pin the defaults, red for selected and white for unselected, since
        // the test never assigns them.
        EXPECT_EQ(label->color, (engine::Color{1, 0, 0, 1}));
        EXPECT_EQ(label->fontSize, c.sizeOn);
        toggle->set_isOn(false);
        EXPECT_EQ(label->color, (engine::Color{1, 1, 1, 1}));
        EXPECT_EQ(label->fontSize, c.sizeOff);
        // The toggle is off at this point and is not touched, so the selected colour can only come
        // from the write to the colourer itself.
        ttc->set_IsOn(true);  // written directly: the look without the toggle
        EXPECT_EQ(label->color, ttc->selectedColor);
        // Only the colourer is destroyed; the toggle lives on and its next change must not reach
        // the dead component.
        engine::Object::DestroyImmediate(ttc);
        toggle->set_isOn(true);  // a destroyed label colourer is no longer called
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(SmallControls, ButtonControlGreysEveryGraphicAndADisableBeforeStartWaits) {
    engine::Material* gray = engine::Material::Create("UI/Gray");
    player->BeginBuild();
    GameObject* go = GameObject::Create("Buy", true);
    auto* button = go->AddComponent<engine::Button>();
    auto* back = go->AddComponent<engine::Image>();
    // The text sits on a child object, so the checks cover graphics below the button as well as
    // the one beside it.
    GameObject* label = GameObject::Create("Label", true);
    label->transform()->SetParent(go->transform());
    auto* text = label->AddComponent<engine::Text>();
    auto* bc = go->AddComponent<ButtonControl>();
    bc->grayMat = engine::Ref<engine::Material>(gray);
    player->EndBuild();
    // The component has not started yet, so the call may change neither the button nor a material.
    // The frame below runs the start, which applies the remembered value.
    bc->SetEnabled(false);  // before start: only the wish
    EXPECT_TRUE(button->enabled());
    EXPECT_EQ(back->material(), nullptr);
    Frames(1);
    EXPECT_TRUE(bc->isStart);
    EXPECT_FALSE(button->enabled());
    EXPECT_EQ(back->material(), gray);
    EXPECT_EQ(text->material(), gray);
    bc->SetEnabled(true);
    EXPECT_TRUE(button->enabled());
    // Enabling again puts back a null material, the state both graphics had before they were
    // greyed.
    EXPECT_EQ(back->material(), nullptr);
    EXPECT_EQ(text->material(), nullptr);
    // From scripts: the global ButtonControl with SetEnabled and grayMat.
    L().DoString("local b = Engine.GameObject.Find('Buy'):GetComponent('ButtonControl') "
                 "b:SetEnabled(false) grayName = b.grayMat and b.grayMat.shader or ''");
    EXPECT_FALSE(button->enabled());
    EXPECT_EQ(back->material(), gray);
}

TEST_F(SmallControls, TabGroupSetsTheAnimatorsSelectValue) {
    std::string error;
    auto controller = engine::AnimatorController::Parse(
        R"({"parameters": [{"name": "Select", "type": "float"}],
            "layers": [{"states": [{"name": "A"}]}]})", &error);
    ASSERT_TRUE(controller) << error;
    GameObject* go = GameObject::Create("Tabs", true);
    auto* anim = go->AddComponent<engine::Animator>();
    anim->set_controller(controller);
    auto* tabs = go->AddComponent<TabBtnGroup>();
    tabs->anim = engine::Ref<engine::Animator>(anim);
    tabs->SetSelectValue(2);
    EXPECT_FLOAT_EQ(anim->GetFloat("Select"), 2);
    // The second argument has no effect on the parameter: the animator gets 0.5, not 9.
    tabs->SetSelectValue(0.5f, 9);
    EXPECT_FLOAT_EQ(anim->GetFloat("Select"), 0.5f);
    // SetValue leaves the animator's value as it was.
    tabs->SetValue("anything");
    EXPECT_FLOAT_EQ(anim->GetFloat("Select"), 0.5f);
}

TEST_F(SmallControls, KeyReleasesCallTheScriptTable) {
    GameObject* go = Scripted("Menu");
    go->AddComponent<InputControl>();
    Frames(1);
    Key(engine::KeyCode::Escape);
    Key(engine::KeyCode::Menu);
    // Space has no hook and must add nothing to the list, which also has to keep the order of the
    // releases.
    Key(engine::KeyCode::Space);
    EXPECT_EQ(Calls(), "OnKeyUpEscape,OnKeyUpMenu");
    // A script that destroys the object on Escape: the frame goes on.
    L().DoString("destroyOn = 'OnKeyUpEscape'");
    // The Ref turns false once the object is destroyed, whereas the raw pointer go would dangle
    // after the next key.
    engine::Ref<GameObject> alive(go);
    Key(engine::KeyCode::Escape);
    EXPECT_FALSE(alive);
    EXPECT_EQ(Calls(), "OnKeyUpEscape");
    // Further frames must run without the destroyed object and its input control.
    Frames(2);
}

TEST_F(SmallControls, AnimationStateHooksLogAndCallTheAnimatorsScript) {
    std::string error;
    auto controller = engine::AnimatorController::Parse(
        R"({"parameters": [{"name": "go", "type": "trigger"}],
            "layers": [{"defaultState": "Idle", "states": [{"name": "Idle"}, {"name": "Open"}],
                        "transitions": [{"from": "Idle", "to": "Open",
                                         "conditions": [{"parameter": "go", "mode": "if"}]}]}]})",
        &error);
    ASSERT_TRUE(controller) << error;
    GameObject* go = Scripted("Door");
    auto* anim = go->AddComponent<engine::Animator>();
    anim->set_controller(controller);
    // Both states carry the hook, so a single transition gives an exit from Idle and an enter into
    // Open.
    anim->AddBehaviour("Idle", 0, std::make_shared<AnimationStateQuit>());
    anim->AddBehaviour("Open", 0, std::make_shared<AnimationStateQuit>());
    // Lets the animator settle in Idle before the trigger is set, so that the transition starts
    // from there.
    Frames(2);
    anim->SetTrigger("go");
    Frames(2);
    // The two messages differ in form: the exit text has an exclamation mark before the object's
    // name and the enter text has none.
    EXPECT_TRUE(Logged(engine::LogType::Log, "OnStateExit!Door"));
    EXPECT_TRUE(Logged(engine::LogType::Log, "OnStateEnterDoor"));
    const std::string calls = Calls();
    // Searches for the pair rather than comparing the whole list, which leaves room for calls made
    // before the transition. The exit must come directly before the enter.
    EXPECT_NE(calls.find("OnAnimationExit,OnAnimationEnter"), std::string::npos) << calls;
}

// A horizontal scroll view of three pages (viewport 100 wide, content 300) on a canvas.
struct Pages {
    engine::ScrollRect* view = nullptr;
    engine::RectTransform* content = nullptr;
    // The cast is unchecked, so it may only be used on objects whose transform is a RectTransform.
    static engine::RectTransform* RT(GameObject* go) {
        return static_cast<engine::RectTransform*>(go->transform());
    }
    // Content of 300 in a view of 100 leaves 200 to scroll, so the three pages lie at offsets 0,
    // 100 and 200, which are the normalized positions 0, 0.5 and 1.
    Pages(engine::Player& player, const std::string& name) {
        player.BeginBuild();
        GameObject* canvas = GameObject::Create(name + "Canvas", true);
        canvas->AddComponent<engine::Canvas>();
        GameObject* go = GameObject::Create(name, true);
        go->transform()->SetParent(canvas->transform());
        RT(go)->SetSizeDelta({100, 100});
        GameObject* c = GameObject::Create(name + "Content", true);
        c->transform()->SetParent(go->transform());
        content = RT(c);
        content->SetSizeDelta({300, 100});
        view = go->AddComponent<engine::ScrollRect>();
        view->vertical = false;
        // Without inertia and with clamped movement the view does not drift or spring by itself,
        // so a change of position in the tests comes from the control or the drag.
        view->inertia = false;
        view->movementType = engine::ScrollRect::MovementType::Clamped;
        view->content = engine::Ref<engine::RectTransform>(content);
        player.EndBuild();
    }
};

TEST_F(SmallControls, PagesSnapToTheNearestAndATieGoesToTheFirst) {
    Pages pages(*player, "Pager");
    auto* effect = pages.view->gameObject()->AddComponent<DragEffect>();
    effect->rect = engine::Ref<engine::ScrollRect>(pages.view);
    Frames(1);
    // With pages at 0, 0.5 and 1, a start at 0.25 is equally far from the first two and goes to 0.
    // At 0.26 the distances are 0.26 and 0.24, so 0.5 wins; 0.8 is 0.2 from the last page, and 0.6
    // is 0.1 from the middle one.
    struct Case {
        float from, target;
    } cases[] = {{0.25f, 0}, {0.26f, 0.5f}, {0.8f, 1}, {0.6f, 0.5f}};
    for (const Case& c : cases) {
        // Each case sets its own start position, so the page where the previous case came to rest
        // does not matter.
        pages.view->set_horizontalNormalizedPosition(c.from);
        Frames(1);
        EXPECT_FLOAT_EQ(effect->targethorizontal, c.target) << c.from;
        // One frame must bring the view nearer to the target; the 120 frames after it must bring
        // it to within 0.001.
        const float after = pages.view->horizontalNormalizedPosition();
        EXPECT_LT(std::abs(after - c.target), std::abs(c.from - c.target)) << c.from;  // moved toward it
        Frames(120);
        EXPECT_NEAR(pages.view->horizontalNormalizedPosition(), c.target, 1e-3) << c.from;
    }
}

TEST_F(SmallControls, TheFirstClearMovementLocksTheDragDirection) {
    Pages outer(*player, "Outer");
    // Both views are built as horizontal ones. The inner one only stands in the vertical list,
    // because the test looks at whether it is enabled and not at how it scrolls.
    Pages inner(*player, "Inner");
    GameObject* go = GameObject::Create("Lock", true);
    auto* lock = go->AddComponent<DragDirectionDetermine>();
    lock->horizontalScrollRect = engine::Ref<engine::ScrollRect>(outer.view);
    lock->verticalScrollRect = {engine::Ref<engine::ScrollRect>(inner.view)};
    using K = engine::InputEvent::Kind;
    auto& input = engine::InputSystem::Current();
    // Each event gets a frame of its own, so the control sees every position and no two movements
    // are merged.
    auto mouse = [&](K kind, float x, float y) {
        input.Feed(engine::InputEvent::Pointer(kind, engine::PointerKind::Mouse, 0, {x, y}));
        Frames(1);
    };
    using D = DragDirectionDetermine::Direction;
    // The larger of the two movements decides: 10 against 3 locks X, 2 against 9 locks Y, and 5
    // against 5 leaves the direction open.
    struct Case {
        float dx, dy;  // the first movements
        D want;
    } cases[] = {{10, 3, D::X}, {2, 9, D::Y}, {5, 5, D::None}};
    for (const Case& c : cases) {
        mouse(K::Down, 400, 300);
        mouse(K::Move, 400 + c.dx, 300 + c.dy);
        EXPECT_EQ(lock->nowDirection, c.want) << c.dx << "," << c.dy;
        // Locking one direction switches off the views of the other, so only one of them follows
        // the drag. While nothing is decided both stay enabled.
        EXPECT_EQ(outer.view->enabled(), c.want != D::Y);
        EXPECT_EQ(inner.view->enabled(), c.want != D::X);
        if (c.want == D::None) {
            // Equal movements decided nothing; the next clear one does, and then it stays.
            mouse(K::Move, 400 + c.dx, 320);
            // The pointer went from y 305 to 320 with x unchanged, which is clearly vertical. The
            // following move goes 75 to the right and must not turn the lock over.
            EXPECT_EQ(lock->nowDirection, D::Y);
            mouse(K::Move, 480, 320);
            EXPECT_EQ(lock->nowDirection, D::Y);
        }
        // Release frees the lock and enables both views again, which is also what lets the next
        // case start afresh.
        mouse(K::Up, 480, 320);
        EXPECT_EQ(lock->nowDirection, D::None);
        EXPECT_TRUE(lock->changeFlag);
        EXPECT_TRUE(outer.view->enabled() && inner.view->enabled());
    }
}

TEST_F(SmallControls, NestedDragsArePassedToTheOuterScrollView) {
    Pages outer(*player, "Outer");
    GameObject* go = GameObject::Create("Inner", true);
    // The handlers are called directly with hand-made event data, so no pointer input or hit test
    // takes part.
    auto* syn = go->AddComponent<DragEventSyn>();
    Frames(1);
    engine::PointerEventData e;
    e.position = {50, 50};
    e.pressPosition = {50, 50};
    syn->OnBeginDrag(e);  // no outer view yet: nothing happens
    syn->XScrollRect = engine::Ref<engine::ScrollRect>(outer.view);
    // Taken before the drag begins, as the reference for the movement checked below.
    const float before = outer.content->anchoredPosition().x;
    syn->OnBeginDrag(e);
    EXPECT_TRUE(outer.view->dragging());
    // The pointer goes from x 50 to 10, a delta of -40, and the outer content has to move left
    // with it.
    e.position = {10, 50};
    e.delta = {-40, 0};
    syn->OnDrag(e);
    EXPECT_LT(outer.content->anchoredPosition().x, before);
    syn->OnEndDrag(e);
    EXPECT_FALSE(outer.view->dragging());
}

}  // namespace
}  // namespace widgets_test
