// Scripts and the controls: events as delegate objects (AddListener, RemoveListener,
// RemoveAllListeners, Invoke), the validation delegate, the event system's members, and a
// failing script listener that leaves the others and the frame loop running.
#include "../scripting/Fixture.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/components/LuaComponent.h"
#include "engine/input/Input.h"
#include "engine/platform/Clipboard.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Controls.h"
#include "engine/ui/EventSystem.h"

using namespace scripting_test;
using namespace engine;

namespace {

// Runs Lua chunks against live controls. Build starts the player and lays out one canvas, a test
// adds listeners or handlers from Lua, Tap or Feed queues input, Frame lets the player process it,
// and Eval returns the outcome as text to compare. Globals set by one chunk stay visible to later
// ones, so callbacks append to a global table named seen and its order is the order of the calls.
// Build comes before the first chunk, and fed input needs a Frame before its result is read.
class ScriptControls : public ScriptHost {
protected:
    // Positions are offsets from the centre of the 800x600 display, so the button at (-200, 0) is
    // tapped at (400 - 200, 300 + 0) = (200, 300), the toggle at (400, 300) and the field at (400,
    // 500). Controls are 100x100 with centres at least 200 apart, so none overlap and a tap on a
    // centre meets one control.
    void Build() {
        Screen::ConfigureDisplay(800, 600);
        Boot();
        GameObject* canvas = GameObject::Create("canvas", true);
        canvas->AddComponent<Canvas>();
        GameObject::Create("events")->AddComponent<EventSystem>();
        auto node = [&](const std::string& name, Vector2 pos) {
            GameObject* go = GameObject::Create(name, true);
            go->transform()->SetParent(canvas->transform());
            auto* rt = static_cast<RectTransform*>(go->transform());
            rt->SetAnchoredPosition(pos);
            rt->SetSizeDelta({100, 100});
            go->AddComponent<Image>();
            return go;
        };
        node("button", {-200, 0})->AddComponent<Button>();
        node("toggle", {0, 0})->AddComponent<Toggle>();
        node("slider", {200, 0})->AddComponent<Slider>();
        auto* field = node("field", {0, 200})->AddComponent<InputField>();
        field->textComponent = field->gameObject()->AddComponent<Text>();
        node("dropdown", {0, -200})->AddComponent<Dropdown>();
    }
    void Frame(int n = 1) { player->Run(n, -1); }
    // Press and release go into separate frames, so a tap costs two. The position is in screen
    // pixels and the pointer id is 0, which script handlers see as e.pointerId.
    void Tap(Vector2 p) {
        auto& in = player->context().Get<InputSystem>();
        in.Feed(InputEvent::Pointer(InputEvent::Kind::Down, PointerKind::Touch, 0, p));
        Frame();
        in.Feed(InputEvent::Pointer(InputEvent::Kind::Up, PointerKind::Touch, 0, p));
        Frame();
    }
};

TEST_F(ScriptControls, ControlEventsAreDelegatesScriptsListenTo) {
    Build();
    // The slider's listener is added before its value changes, so its note comes first, ahead of
    // the tap. The maximum is raised to 10 before 3.4 is assigned, and whole numbers turn that
    // into 3. The listener that raises an error sits between the other two to show that the call
    // list continues past it.
    L().DoString(R"(
        seen = {}
        local function note(s) seen[#seen + 1] = s end
        button = Engine.GameObject.Find('button'):GetComponent('Button')
        first = function() note('first') end
        button.onClick:AddListener(first)
        button.onClick:AddListener(function() error('listener failed') end)
        button.onClick:AddListener(function() note('second') end)
        toggle = Engine.GameObject.Find('toggle'):GetComponent('Toggle')
        toggle.onValueChanged:AddListener(function(on) note('toggle ' .. tostring(on)) end)
        slider = Engine.GameObject.Find('slider'):GetComponent('Slider')
        slider.onValueChanged:AddListener(function(v) note('slider ' .. v) end)
        slider.maxValue = 10
        slider.wholeNumbers = true
        slider.value = 3.4
    )");
    Tap({200, 300});
    EXPECT_EQ(Eval("return table.concat(seen, ',')"), "slider 3,first,second");
    // RemoveListener is given the same function object that was added, which is why first is a
    // global. The failing listener and the second one remain, so Invoke adds one more "second".
    // Setting isOn notifies; SetIsOnWithoutNotify then turns the toggle off without a note.
    L().DoString(R"(
        button.onClick:RemoveListener(first)
        button.onClick:Invoke()
        toggle.isOn = true
        toggle:SetIsOnWithoutNotify(false)
    )");
    EXPECT_EQ(Eval("return table.concat(seen, ',')"), "slider 3,first,second,second,toggle true");
    Tap({400, 300});  // the toggle, off again without a call: now on
    EXPECT_EQ(Eval("return tostring(toggle.isOn) .. ' ' .. seen[#seen]"), "true toggle true");
    // The listeners look up seen when they run, so a surviving one would write into the new table
    // and the count would not be 0. The tap still selects the button, whether or not its event has
    // listeners.
    L().DoString("button.onClick:RemoveAllListeners() seen = {}");
    Tap({200, 300});
    EXPECT_EQ(Eval("return #seen"), "0");
    EXPECT_EQ(Eval("return Engine.EventSystems.EventSystem.current.currentSelectedGameObject.name"), "button");
}

TEST_F(ScriptControls, TheValidationDelegateAndTheFieldsEventsFromScripts) {
    Build();
    // The validation delegate receives a character code, not a string. Returning 0 drops the
    // character, and a returned string takes its place, so each accepted letter arrives in upper
    // case.
    L().DoString(R"(
        field = Engine.GameObject.Find('field'):GetComponent('InputField')
        field.characterLimit = 5
        field.onValidateInput = function(text, index, c)
            if c == string.byte('x') then return 0 end
            return string.upper(string.char(c))
        end
        ended = nil
        field.onEndEdit:AddListener(function(s) ended = s end)
    )");
    Tap({400, 500});
    ASSERT_EQ(Eval("return tostring(field.isFocused)"), "true");
    auto& in = player->context().Get<InputSystem>();
    // Both x characters are rejected and a, b, c become A, B, C. Three characters remain, below
    // the limit of 5.
    in.Feed(InputEvent::Typed("axbxc"));
    Frame();
    EXPECT_EQ(Eval("return field.text"), "ABC");
    in.Feed(InputEvent::Key(InputEvent::Kind::KeyDown, KeyCode::Return));
    Frame();
    EXPECT_EQ(Eval("return ended"), "ABC");
    // Content types by name, the text filtered when set.
    L().DoString("field.contentType = Engine.UI.ContentType.IntegerNumber field.text = '12ab3'");
    EXPECT_EQ(Eval("return field.text"), "123");
}

TEST_F(ScriptControls, ScriptsSetTheSelectionThatCopyAndPasteUse) {
    Build();
    // The text has 11 characters, so a focus of 99 is clamped to 11 while the anchor stays at 6.
    // The selection therefore covers "world", and the caret reads the same as the focus.
    L().DoString(R"(
        field = Engine.GameObject.Find('field'):GetComponent('InputField')
        field.text = 'hello world'
        Engine.EventSystems.EventSystem.current:SetSelectedGameObject(field.gameObject)
        field.selectionAnchorPosition = 6
        field.selectionFocusPosition = 99
        field.selectionColor = Engine.Color.New(1, 0, 0, 0.5)
    )");
    Clipboard& clipboard = player->context().Get<Clipboard>();
    clipboard.SetText("there");
    EXPECT_EQ(Eval("return field.selectionAnchorPosition .. ' ' .. field.selectionFocusPosition .. ' ' .. "
                   "field.caretPosition .. ' ' .. field.selectionColor.r"),
              "6 11 11 1");
    auto& in = player->context().Get<InputSystem>();
    // The modifier goes down before the key and comes up after it, so Control is held for the
    // whole press. The presses share one frame and the releases share the next.
    auto chord = [&](KeyCode key) {
        in.Feed(InputEvent::Key(InputEvent::Kind::KeyDown, KeyCode::LeftControl));
        in.Feed(InputEvent::Key(InputEvent::Kind::KeyDown, key));
        Frame();
        in.Feed(InputEvent::Key(InputEvent::Kind::KeyUp, key));
        in.Feed(InputEvent::Key(InputEvent::Kind::KeyUp, KeyCode::LeftControl));
        Frame();
    };
    // Pasting replaces the selected range 6 to 11, "world", with the clipboard's "there", and
    // leaves "hello " in front of it.
    chord(KeyCode::V);
    EXPECT_EQ(Eval("return field.text"), "hello there");
    L().DoString("field.selectionAnchorPosition = 0 field.selectionFocusPosition = 5");
    chord(KeyCode::C);
    EXPECT_EQ(clipboard.GetText(), "hello");
    // Assigning the caret collapses the selection: anchor and focus both move to 2.
    L().DoString("field.caretPosition = 2");
    EXPECT_EQ(Eval("return field.selectionAnchorPosition .. ' ' .. field.selectionFocusPosition"), "2 2");
}

TEST_F(ScriptControls, PointerEventsReachTheScriptHandlersOfAnObject) {
    Script("Touchy.lua", R"(
local C = {} C.__index = C
function C.New(go) return setmetatable({}, C) end
local function note(s) seen[#seen + 1] = s end
function C:OnPointerDown(e) note('down ' .. e.pointerId) end
function C:OnPointerClick(e) note('click ' .. e.clickCount) end
function C:OnBeginDrag(e) note('begin') end
function C:OnEndDrag(e) note('end') end
return C
)");
    Build();
    // The game's factory for script classes (Main.lua defines it).
    L().DoString(R"(
        seen = {}
        function CreateObject(path, go)
            local class = require(path)
            return class.New(go)
        end
    )");
    // CreateObject and seen already exist here, because the component's path "Touchy" is turned
    // into a script object through that function. Adding the components and setting the path
    // happen between BeginBuild and EndBuild, and the Frame afterwards runs before the first
    // input.
    player->BeginBuild();
    GameObject* go = GameObject::Find("button");
    go->GetComponent<Button>()->set_enabled(false);  // only the script handlers take part
    go->AddComponent<Tessera::LuaComponent>()->LuaFilePath = "Touchy";
    go->AddComponent<Tessera::LuaPointerHandler>();
    go->AddComponent<Tessera::LuaDragHandler>();
    player->EndBuild();
    Frame();
    Tap({200, 300});
    auto& in = player->context().Get<InputSystem>();
    // A second finger, id 2, presses and moves 40 pixels, enough to begin a drag. At x 240 it is
    // still inside the button, which spans 150 to 250, so the release gives a click as well,
    // reported before the end of the drag.
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Down, PointerKind::Touch, 2, {200, 300}));
    Frame();
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Move, PointerKind::Touch, 2, {240, 300}));
    Frame();
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Up, PointerKind::Touch, 2, {240, 300}));
    Frame();
    EXPECT_EQ(Eval("return table.concat(seen, ',')"), "down 0,click 1,down 2,begin,click 1,end");
}

// Selection, submit, cancel and the wheel reach the table of an object with a LuaEventHandler.
TEST_F(ScriptControls, SelectionKeysAndTheWheelReachTheScriptHandler) {
    Script("Keyed.lua", R"(
local C = {} C.__index = C
function C.New(go) return setmetatable({}, C) end
local function note(s) seen[#seen + 1] = s end
function C:OnSelect() note('select') end
function C:OnDeselect() note('deselect') end
function C:OnSubmit() note('submit') end
function C:OnCancel() note('cancel') end
function C:OnScroll(e) note('scroll ' .. e.scrollDelta.y) end
return C
)");
    Build();
    L().DoString(R"(
        seen = {}
        function CreateObject(path, go) return require(path).New(go) end
    )");
    player->BeginBuild();
    GameObject* go = GameObject::Find("button");
    go->AddComponent<Tessera::LuaComponent>()->LuaFilePath = "Keyed";
    go->AddComponent<Tessera::LuaEventHandler>();
    player->EndBuild();
    Frame();
    auto& in = player->context().Get<InputSystem>();
    auto key = [&](KeyCode k) {
        in.Feed(InputEvent::Key(InputEvent::Kind::KeyDown, k));
        Frame();
        in.Feed(InputEvent::Key(InputEvent::Kind::KeyUp, k));
        Frame();
    };
    Tap({200, 300});  // selects the button
    key(KeyCode::Return);
    key(KeyCode::Escape);
    // A scroll event carries only a delta, so the mouse is first moved over the button to give the
    // wheel a target.
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Move, PointerKind::Mouse, 0, {200, 300}));
    Frame();
    in.Feed(InputEvent::Scroll({0, 2}));
    Frame();
    Tap({790, 590});  // nothing there: the selection goes
    EXPECT_EQ(Eval("return table.concat(seen, ',')"), "select,submit,cancel,scroll 2,deselect");
}

TEST_F(ScriptControls, TheDropdownAndTheDragThresholdThroughUtil) {
    Build();
    // Option indices start at 0, so value 1 chooses "two", and the listener, added before the
    // assignment, receives that 1.
    L().DoString(R"(
        dd = Engine.GameObject.Find('dropdown'):GetComponent('Dropdown')
        Tessera.Util.AddDropDownOption(dd, 'one')
        Tessera.Util.AddDropDownOption(dd, 'two')
        chosen = -1
        dd.onValueChanged:AddListener(function(v) chosen = v end)
        dd.value = 1
        Tessera.Util.SetDragThreshold(25)
    )");
    EXPECT_EQ(Eval("return dd.optionCount .. ' ' .. dd:GetOptionText(1) .. ' ' .. chosen"), "2 two 1");
    EXPECT_EQ(EventSystem::current()->pixelDragThreshold, 25);
    // Clearing the options also puts the value back to 0. Index 0 is then out of range, and Eval
    // hands the script error back as text.
    L().DoString("Tessera.Util.CleanDropDownOptions(dd)");
    EXPECT_EQ(Eval("return dd.optionCount .. ' ' .. dd.value"), "0 0");
    EXPECT_NE(Eval("return dd:GetOptionText(0)").find("out of range"), std::string::npos);
}

}  // namespace
