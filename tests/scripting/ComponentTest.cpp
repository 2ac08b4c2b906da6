// LuaComponent, LuaDataBridge and the handlers, on objects built the way scenes build them.
#include "engine/ui/UI.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/components/LuaDataBridge.h"
#include "tests/scripting/Fixture.h"

namespace scripting_test {

using engine::GameObject;
using engine::LogType;
using Tessera::LuaComponent;

// Script classes record every call in the global list `calls`; instances are also kept in a
// weak table so a test can see when the component lets go of its table.
constexpr const char* kCreateObject = R"(
calls = {}
alive = setmetatable({}, { __mode = 'v' })
function CreateObject(path, go)
    local class = require(path)
    if type(class) ~= 'table' or not class.New then return class end
    local obj = class.New(go)
    alive[#alive + 1] = obj
    return obj
end
function Record(...) calls[#calls + 1] = table.concat({ ... }, ' ') end
function Calls() local s = table.concat(calls, ','); calls = {}; return s end
)";

// Each of the seven life cycle functions records its own name; Lua makes a fresh `n` for every
// turn of the loop, so the closures do not share the last one. In f, `arg` is a single named
// parameter, so select('#', arg) gives 1 and each record of f ends in 1.
constexpr const char* kFull = R"(
local C = {} C.__index = C
function C.New(go) return setmetatable({ go = go }, C) end
for _, n in ipairs({ 'Awake', 'OnEnable', 'Start', 'Register', 'OnDisable', 'Unregister', 'OnDestroy' }) do
    C[n] = function(self) Record(n) end
end
function C:f(arg) Record('f', arg, tostring(select('#', arg))) end
return C
)";

// Holds the scripts and helpers the tests share. Tests may add further scripts after SetUp, as
// long as they do so before the Make() or scene build that loads them.
class Components : public ScriptHost {
protected:
    void SetUp() override {
        ScriptHost::SetUp();
        Script("Full.lua", kFull);
        Script("OnlyRegister.lua",
               "local C = {} C.__index = C function C.New() return setmetatable({}, C) end "
               "function C:Register() Record('Register') end return C");
        Script(
            "Empty.lua",
            "local C = {} C.__index = C function C.New() return setmetatable({}, C) end return C");
        // CreateObject hands a non-table straight back, so the component receives the number 42
        // where it expects an instance.
        Script("NotATable.lua", "return 42");
        Boot();
        // Must come before the first component is made: `calls`, `alive` and the Record function
        // that the scripts use are all defined here.
        L().DoString(kCreateObject);
    }
    // Built like a scene object: the path is set before the component wakes.
    LuaComponent* Make(const std::string& path, const std::string& name = "obj") {
        // The component does not wake inside this bracket. EndBuild() wakes it, so when Make()
        // returns, Awake and OnEnable have already been recorded, while Start waits for the next
        // frame.
        player->BeginBuild();
        GameObject* go = GameObject::Create(name);
        auto* c = go->AddComponent<LuaComponent>();
        c->LuaFilePath = path;
        player->EndBuild();
        return c;
    }
    // Reading also empties the list, so each check sees just the calls since the previous one. A
    // bare Calls() throws away what setup recorded.
    std::string Calls() { return L().DoString("return Calls()")[0].AsString(); }
    // Collects twice because Lua 5.1 frees userdata that has a finalizer only in the cycle after
    // the one that finalizes it. The tests using this create a single instance, so the answer is 1
    // while something still holds the table and 0 once nothing does.
    int Alive() {
        return static_cast<int>(
            L().DoString("collectgarbage() collectgarbage() return #alive")[0].AsNumber());
    }
};

// Register belongs to the first frame, right after Start, and Unregister falls between OnDisable
// and OnDestroy. Disabling and enabling again repeats only that pair, not Awake or Start.
TEST_F(Components, LifeCycleOrderAndReleaseOnDestroy) {
    LuaComponent* c = Make("Full");
    ASSERT_TRUE(c->IsBound());
    EXPECT_EQ(Calls(), "Awake,OnEnable");
    player->Frame();
    EXPECT_EQ(Calls(), "Start,Register");
    c->set_enabled(false);
    c->set_enabled(true);
    EXPECT_EQ(Calls(), "OnDisable,OnEnable");
    EXPECT_EQ(Alive(), 1);
    engine::Object::DestroyImmediate(c->gameObject());
    EXPECT_EQ(Calls(), "OnDisable,Unregister,OnDestroy");
    EXPECT_EQ(Alive(), 0) << "the table is released after OnDestroy";
}

TEST_F(Components, CallsAfterReleaseDoNothing) {
    LuaComponent* c = Make("Full");
    // Lets Start and Register run first, so they cannot turn up in the later checks.
    player->Frame();
    GameObject* go = c->gameObject();
    go->SetActive(false);  // keep OnDisable out of the way
    // Drops everything up to and including the OnDisable just caused.
    Calls();
    c->OnDestroy();  // the component's own release step, while the object still exists
    EXPECT_EQ(Calls(), "Unregister,OnDestroy");
    EXPECT_FALSE(c->IsBound());
    // After the release each way in has to cope with the missing table: the getters return none
    // and the calls return quietly.
    EXPECT_TRUE(c->LuaModule().IsNone());
    c->CallLuaFunction("f");
    c->CallLuaFunc("f;1");
    EXPECT_TRUE(c->GetLuaFunction("f").IsNone());
    EXPECT_EQ(Calls(), "");
}

// OnlyRegister shows that a missing Start does not hold back Register. Empty defines no functions
// at all, so it must add neither a call nor an error line.
TEST_F(Components, RegisterRunsWithoutStartAndMissingFunctionsAreSkipped) {
    Make("OnlyRegister");
    Make("Empty");
    player->Frame();
    EXPECT_EQ(Calls(), "Register");
    EXPECT_EQ(log->Count(LogType::Error), 0);
    EXPECT_EQ(log->Count(LogType::Exception), 0);
}

TEST_F(Components, CallLuaFuncSplitsAtSemicolons) {
    LuaComponent* c = Make("Full");
    // Clears Awake and OnEnable, which Make() caused.
    Calls();
    struct Case {
        const char* parm;
        const char* calls;
    } cases[] = {
        {"f;42", "f 42 1"}, {"f", ""}, {"f;1;2", "f 1 1"}, {"f;", "f  1"}, {"nothere;1", ""},
    };
    // Only the piece between the first and second semicolon is passed, so "f;1;2" records "f 1 1".
    // Without a semicolon nothing is called. "f;" does call, with an empty string, which is why
    // two spaces stand in "f  1".
    for (const Case& k : cases) {
        c->CallLuaFunc(k.parm);
        EXPECT_EQ(Calls(), k.calls) << k.parm;
    }
    // Here the whole string is the function name and no semicolon is needed.
    c->OnEventTrigger("Start");
    EXPECT_EQ(Calls(), "Start");
    c->CallLuaFunction("f", {luart::Value("x")});
    EXPECT_EQ(Calls(), "f x 1");
}

// An empty path and a script that returns no table both end in one logged error and an unbound
// component, on which later calls do nothing.
TEST_F(Components, BindingFailuresAreLoggedAndLeaveTheComponentUnbound) {
    struct Case {
        const char* path;
        std::string error;
    } cases[] = {
        {"", "luaFilePath is Empty!"},
        {"NotATable", "Lua脚本没有返回Table对象：NotATable"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        LuaComponent* c = Make(k.path);
        EXPECT_FALSE(c->IsBound());
        EXPECT_TRUE(Logged(LogType::Error, k.error));
        c->CallLuaFunction("Awake");  // nothing to call
    }
    // Named, because the error for a second binding contains the object's name.
    LuaComponent* c = Make("Full", "bound");
    Calls();
    // Refused, since a component binds once. The next call proves it: f exists in Full but not in
    // Empty, so a record of f means the first table is still in place.
    c->Initilize("Empty");
    EXPECT_TRUE(Logged(LogType::Error, "已绑定Lua脚本：bound"));
    c->CallLuaFunc("f;still the first binding");
    EXPECT_EQ(Calls(), "f still the first binding 1");
}

// Start and Register form one step, so the error in Start also skips Register.
TEST_F(Components, ScriptErrorsInForwardedCallsAreLoggedAndFramesGoOn) {
    Script("Bad.lua",
           "local C = {} C.__index = C function C.New() return setmetatable({}, C) end "
           "function C:Start() error('start failed') end function C:Register() Record('Register') "
           "end return C");
    Make("Bad");
    player->Frame();
    // A second frame shows that the step is not retried: Register stays unrecorded.
    player->Frame();
    EXPECT_TRUE(Logged(LogType::Error, "start failed"));
    EXPECT_EQ(Calls(), "") << "the failed step ends that step";
}

TEST_F(Components, DataBridgeFillsTheTableFromSceneData) {
    // Awake reports the object entries and Show the module entries, because the two kinds are
    // filled in at different times. The `and` guards make an absent field print as nil instead of
    // raising an error.
    Script("Panel.lua", R"(
local C = {} C.__index = C
function C.New(go) return setmetatable({}, C) end
function C:Awake()
    Record('Awake', tostring(self.title and self.title.text), tostring(self.Icon and self.Icon.name),
           tostring(self.missing), tostring(self.other))
end
function C:Show() Record('Show', tostring(self.other and self.other.name), tostring(self.Other and self.Other.name)) end
return C
)");
    // New returns a bare table without a name, so the "Other" that Show records is not set by this
    // script.
    Script("Other.lua", "local C = {} function C.New() return {} end return C");
    // Each "ref" points to an "id" in the same document. An entry with an empty name is stored
    // under the name of the object it refers to, which gives self.Icon and self.Other. The
    // "missing" entry asks for an Image on Title, which has only a Text, so it logs an error and
    // stays nil.
    const char* doc = R"({"name": "t", "objects": [
      {"name": "Panel", "id": 1, "components": [
         {"type": "LuaComponent", "LuaFilePath": "Panel"},
         {"type": "LuaDataBridge",
          "bindObjects": [
            {"name": "title", "type": "Text", "gameObject": {"ref": 2}},
            {"name": "", "type": "", "gameObject": {"ref": 3}},
            {"name": "missing", "type": "Image", "gameObject": {"ref": 2}},
            {"name": "nobody", "type": "", "gameObject": null}],
          "bindModules": [
            {"name": "other", "luaModule": {"ref": 4}},
            {"name": "", "luaModule": {"ref": 4}}]}],
       "children": [
         {"name": "Title", "id": 2, "components": [{"type": "Text", "text": "Hello"}]},
         {"name": "Icon", "id": 3},
         {"name": "Other", "id": 4, "components": [{"type": "LuaComponent", "LuaFilePath": "Other"}]}]}]})";
    std::vector<GameObject*> top =
        engine::SceneLoader::Build(engine::SceneLoader::Parse(doc, "t.json"), nullptr, "t.json");
    ASSERT_EQ(top.size(), 1u);
    GameObject* panel = top[0];
    // Title and Icon are there by the time Awake runs, so the bridge fills object entries before
    // the owner wakes. self.other is still nil: module entries wait for the bridge's start.
    EXPECT_EQ(Calls(), "Awake Hello Icon nil nil");
    EXPECT_TRUE(Logged(LogType::Error, "Image is not found!"));
    ASSERT_NE(panel->GetComponent<Tessera::LuaDataBridge>(), nullptr)
        << "module entries: kept until it starts";
    // The bridge starts in this frame, binds both module entries and then removes itself.
    player->Frame();
    panel->GetComponent<LuaComponent>()->CallLuaFunction("Show");
    EXPECT_EQ(Calls(), "Show Other Other");
    EXPECT_EQ(panel->GetComponent<Tessera::LuaDataBridge>(), nullptr);

    // Without module entries the bridge is gone right after the owner's wake-up.
    const char* plain = R"({"name": "t", "objects": [{"name": "P2", "components": [
         {"type": "LuaComponent", "LuaFilePath": "Other"},
         {"type": "LuaDataBridge", "bindObjects": []}]}]})";
    GameObject* p2 = engine::SceneLoader::Build(engine::SceneLoader::Parse(plain, "p.json"),
                                                nullptr, "p.json")[0];
    EXPECT_EQ(p2->GetComponent<Tessera::LuaDataBridge>(), nullptr);
}

// The handlers sit on the same object as the LuaComponent and call functions of its table by name.
TEST_F(Components, HandlersForwardToTheModuleTable) {
    Script("Handled.lua", R"(
local C = {} C.__index = C
function C.New(go) return setmetatable({}, C) end
function C:UpdateOriginal() Record('U') end
function C:LateUpdateOriginal() Record('L') end
function C:OnApplicationPause(p) Record('Pause', tostring(p)) end
function C:OnApplicationFocus(f) Record('Focus', tostring(f)) end
function C:OnPointerDown(e) Record('Down', e.position.x, e.pointerId) end
function C:OnDrag(e) Record('Drag', e.delta.y) end
function C:OnDrop(e) Record('Drop', tostring(e.button)) end
return C
)");
    player->BeginBuild();
    GameObject* go = GameObject::Create("handled");
    go->AddComponent<LuaComponent>()->LuaFilePath = "Handled";
    go->AddComponent<Tessera::LuaUpdateHandler>();
    go->AddComponent<Tessera::LuaApplicationHandler>();
    auto* pointer = go->AddComponent<Tessera::LuaPointerHandler>();
    auto* drag = go->AddComponent<Tessera::LuaDragHandler>();
    auto* drop = go->AddComponent<Tessera::LuaDropHandler>();
    player->EndBuild();
    player->Frame();
    // The handler starts and makes its first calls within the same frame.
    EXPECT_EQ(Calls(), "U,L");
    // Functions added after the handler started are not picked up; replaced ones neither.
    L().DoString("alive[1].UpdateOriginal = function() Record('new') end");
    // The new function is on the instance, where it hides the one from the class, yet 'U' is still
    // recorded: the handler keeps the function it looked up at its start.
    player->Frame();
    EXPECT_EQ(Calls(), "U,L");
    player->SetPaused(true);
    player->SetFocus(false);
    EXPECT_EQ(Calls(), "Pause true,Focus false");
    // Every field a script reads gets its own value, so a mix-up would show: position.x is 12,
    // pointerId 3, delta.y 5, and the Right button prints as 1.
    engine::PointerEventData e;
    e.position = {12, 34};
    e.delta = {0, 5};
    e.pointerId = 3;
    e.button = engine::InputButton::Right;
    pointer->OnPointerDown(e);
    pointer->OnPointerUp(e);  // not defined by the table: skipped
    drag->OnDrag(e);
    drop->OnDrop(e);
    EXPECT_EQ(Calls(), "Down 12 3,Drag 5,Drop 1");
    // Destroys the handlers too, so `pointer`, `drag` and `drop` must not be used after this.
    engine::Object::DestroyImmediate(go);
    EXPECT_EQ(Alive(), 0) << "no handler keeps the table alive";
}

}  // namespace scripting_test

namespace scripting_test {

// The update handlers' calls follow each handler's state: a disabled handler or an inactive
// object gets none until enabled again, a handler's script error is logged each frame and the
// other handlers still run, and destroying one handler from another's call stops its calls at
// once.
TEST_F(Components, UpdateHandlersFollowEnableActiveAndDestroy) {
    // 'broken' raises before it records, so no "Ubroken" appears, but its late update still runs.
    // 'a' clears `victim` after destroying it, so the destruction happens once.
    Script("Ticker.lua", R"(
local C = {} C.__index = C
function C.New(go) return setmetatable({ name = go.name }, C) end
function C:UpdateOriginal()
    if self.name == 'broken' then error('tick failed') end
    Record('U' .. self.name)
    if self.name == 'a' and victim then Engine.Object.DestroyImmediate(victim); victim = nil end
end
function C:LateUpdateOriginal() Record('L' .. self.name) end
return C
)");
    player->BeginBuild();
    std::vector<Tessera::LuaUpdateHandler*> handlers;
    // Creation order sets the call order, and the indices used below follow it: 2 is 'b' and 3 is
    // 'c'.
    for (const char* name : {"a", "broken", "b", "c"}) {
        GameObject* go = GameObject::Create(name);
        go->AddComponent<LuaComponent>()->LuaFilePath = "Ticker";
        handlers.push_back(go->AddComponent<Tessera::LuaUpdateHandler>());
    }
    player->EndBuild();
    player->Frame();
    EXPECT_EQ(Calls(), "Ua,Ub,Uc,La,Lbroken,Lb,Lc");
    EXPECT_TRUE(Logged(LogType::Error, "tick failed"));

    // Two ways to stop the calls: 'b' through its own handler, 'c' through its object.
    handlers[2]->set_enabled(false);
    handlers[3]->gameObject()->SetActive(false);
    player->Frame();
    EXPECT_EQ(Calls(), "Ua,La,Lbroken");
    handlers[2]->set_enabled(true);
    handlers[3]->gameObject()->SetActive(true);
    player->Frame();
    EXPECT_EQ(Calls(), "Ua,Ub,Uc,La,Lbroken,Lb,Lc") << "back in start order";

    // 'a' destroys the object of 'b' during its call: 'b' is not called again.
    L().SetGlobal("victim", luart::Value::Object(handlers[2]->gameObject()));
    // 'a' comes before 'b' in the same pass, so the removal has to take effect while the pass is
    // running. From here on handlers[2] points to a destroyed component.
    player->Frame();
    EXPECT_EQ(Calls(), "Ua,Uc,La,Lbroken,Lc");
}

}  // namespace scripting_test
