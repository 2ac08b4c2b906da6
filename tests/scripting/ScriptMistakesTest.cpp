// Ordinary scripting mistakes: each ends in at most one clear script error, and the frame loop,
// the other coroutines and the other objects go on. Under the sanitizer build these also show
// that nothing is used after it was freed (a destroyed object, a closed virtual machine).
#include "engine/core/Component.h"
#include "engine/core/Time.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/host/LuaLooper.h"
#include "tests/scripting/Fixture.h"

namespace scripting_test {

using engine::LogType;

// A plain engine object beside the scripts: it shows that the frame loop goes on.
class FrameCounter : public engine::Behaviour {
public:
    const char* TypeName() const override { return "FrameCounter"; }
    void Update() override { ++updates; }
    int updates = 0;
};

// CreateObject, a helper that instantiates an object bound to a script class (with the update
// handler), and two witnesses: a coroutine that counts frames and a script object that counts
// its updates.
constexpr const char* kPrelude = R"(
function Host() return Tessera.LuaManager.Instance end
function CreateObject(path, go)
    local class = require(path)
    return class.New(go)
end
function Spawn(path)
    local doc = '{"objects":[{"name":"' .. path .. '","components":[' ..
        '{"type":"LuaComponent","LuaFilePath":"' .. path .. '"},{"type":"LuaUpdateHandler"}]}]}'
    return Engine.Object.Instantiate(Engine.ObjectTemplate.FromText(path, doc), nil)
end
witness = 0
coroutine.start(function()
    while true do coroutine.step(1); witness = witness + 1 end
end)
objectWitness = 0
Spawn('Witness')
)";

constexpr const char* kWitness = R"(
local C = {} C.__index = C
function C.New(go) return setmetatable({}, C) end
function C:UpdateOriginal() objectWitness = objectWitness + 1 end
return C
)";

// Destroys its own object (DestroyImmediate) in the step named by the global doomAt.
constexpr const char* kSelfDestroying = R"(
local C = {} C.__index = C
local function doom(go, step)
    if doomAt == step then Engine.Object.DestroyImmediate(go) end
end
function C.New(go)
    local o = setmetatable({go = go}, C)
    doom(go, 'CreateObject')
    return o
end
for _, step in ipairs({'Awake', 'OnEnable', 'Start', 'Register', 'UpdateOriginal',
                       'LateUpdateOriginal', 'OnDisable'}) do
    C[step] = function(self) doom(self.go, step) end
end
return C
)";

// A constructor that instantiates its own template.
constexpr const char* kBreeder = R"(
local C = {} C.__index = C
function C.New(go) breeders = (breeders or 0) + 1; Spawn('Breeder'); return setmetatable({}, C) end
return C
)";

struct Mistake {
    const char* name;
    const char* code;             // run once by the host after the prelude
    const char* error;            // substring of the one error logged; nullptr: nothing logged
    bool hostSurvives = true;     // the script host is still there afterwards
    const char* check = nullptr;  // script expression that must be true afterwards
};

void PrintTo(const Mistake& m, std::ostream* os) {
    *os << m.name;
}

const Mistake kMistakes[] = {
    // Objects destroyed from inside their own life-cycle calls.
    {"DestroyInCreateObject", "doomAt = 'CreateObject'; Spawn('SelfDestroying')", nullptr},
    {"DestroyInAwake", "doomAt = 'Awake'; Spawn('SelfDestroying')", nullptr},
    {"DestroyInOnEnable", "doomAt = 'OnEnable'; Spawn('SelfDestroying')", nullptr},
    {"DestroyInStart", "doomAt = 'Start'; Spawn('SelfDestroying')", nullptr},
    {"DestroyInRegister", "doomAt = 'Register'; Spawn('SelfDestroying')", nullptr},
    {"DestroyInUpdateOriginal", "doomAt = 'UpdateOriginal'; Spawn('SelfDestroying')", nullptr},
    {"DestroyInLateUpdateOriginal", "doomAt = 'LateUpdateOriginal'; Spawn('SelfDestroying')",
     nullptr},
    {"DestroyInOnDisable",
     "doomAt = 'OnDisable'; local go = Spawn('SelfDestroying'); go:SetActive(false)", nullptr},
    // The script host itself, destroyed by a script.
    {"DestroyLuaManager", "Engine.Object.Destroy(Host())", "LuaManager was destroyed", false},
    {"DestroyLuaManagerImmediately", "Engine.Object.DestroyImmediate(Host())",
     "LuaManager was destroyed", false},
    {"DestroyRootFromACoroutine",
     "coroutine.start(function() coroutine.step(1)\n"
     "  Engine.Object.DestroyImmediate(Host().gameObject)\n"
     "  after = 'the coroutine ran on' end)",
     "LuaManager was destroyed", false},
    {"DestroyRootFromAnUpdateBeat",
     "UpdateBeat:Add(function() Engine.Object.DestroyImmediate(Host().gameObject) end)",
     "LuaManager was destroyed", false},
    {"DestroyLooperFromACoroutine",
     "coroutine.start(function() coroutine.step(1)\n"
     "  Engine.Object.DestroyImmediate(Host().gameObject:GetComponent('LuaLooper'))\n"
     "  end)",
     "LuaLooper was destroyed"},
    // Unbounded recursion through bound calls.
    {"CallFunctionCallingItself", "function Again() Host():CallFunction('Again') end Again()",
     "stack overflow"},
    {"DoStringCallingItself", "function Again() Host():DoString('Again()') end Again()",
     "stack overflow"},
    {"CoroutineStartingItself",
     "function Again() coroutine.start(Again) end coroutine.start(Again)", "stack overflow"},
    {"ConstructorInstantiatingItsOwnTemplate", "Spawn('Breeder')", "stack overflow", true,
     "breeders > 1"},
    {"EventDispatchingItself",
     "local e = luart.event('loop') e:Add(function() e:Dispatch() end) e()", "stack overflow"},
    // Many arguments through a handle call, and as many results back.
    {"HundredsOfArguments",
     "function Count(...) return select('#', ...) end\n"
     "local args = {} for i = 1, 300 do args[i] = i end\n"
     "counted = Host():CallFunction('Count', args)[1]",
     nullptr, true, "counted == 300"},
    {"HundredsOfResults",
     "function Many() local t = {} for i = 1, 300 do t[i] = i end return unpack(t) end\n"
     "results = #Host():CallFunction('Many')",
     nullptr, true, "results == 300"},
    // Waits with arguments that are not numbers: an error for that coroutine only.
    {"WaitWithAString", "coroutine.start(function() coroutine.wait('1s') end)",
     "coroutine.wait: argument #1 expected number, got string"},
    {"WaitWithNaN", "coroutine.start(function() coroutine.wait(0/0) end)",
     "coroutine.wait: argument #1 expected a number of seconds, got nan"},
    {"StepWithATable", "coroutine.start(function() coroutine.step({}) end)",
     "coroutine.step: argument #1 expected number, got table"},
    {"RealwaitWithABoolean", "coroutine.start(function() coroutine.realwait(true) end)",
     "coroutine.realwait: argument #1 expected number, got boolean"},
    // The frame events replaced by the scripts: the looper keeps its own.
    {"UpdateBeatReplaced", "UpdateBeat = function() end", nullptr},
    {"AllFrameEventsRemoved", "UpdateBeat, LateUpdateBeat, FixedUpdateBeat = nil, 42, {}", nullptr},
    // A second start of the host.
    {"SecondInitStart",
     "beats = 0 UpdateBeat:Add(function() beats = beats + 1 end)\n"
     "Host():InitStart()",
     "Tessera.LuaManager.InitStart: the script host is already started", true, "beats == 5"},
    // Time scales that would break the clock.
    {"TimeScaleNaN", "Engine.Time.timeScale = 0/0", "timeScale must be a finite number >= 0", true,
     "Engine.Time.timeScale == 1"},
    {"TimeScaleInfinite", "Engine.Time.timeScale = math.huge",
     "timeScale must be a finite number >= 0", true, "Engine.Time.timeScale == 1"},
    {"TimeScaleNegative", "Engine.Time.timeScale = -2", "timeScale must be a finite number >= 0",
     true, "Engine.Time.timeScale == 1"},
    // An error nested through several host calls: logged once, without a prefix per level.
    {"NestedError",
     "function Down(n) if n == 0 then error('deep failure') end\n"
     "  Host():DoString('Down(' .. (n - 1) .. ')') end\n"
     "Down(6)",
     "deep failure"},
};

class ScriptMistakes : public ScriptHost, public ::testing::WithParamInterface<Mistake> {};

constexpr int kFrames = 5;

TEST_P(ScriptMistakes, EndInAtMostOneErrorAndEverythingElseGoesOn) {
    const Mistake& m = GetParam();
    Script("Witness.lua", kWitness);
    Script("SelfDestroying.lua", kSelfDestroying);
    Script("Breeder.lua", kBreeder);
    Boot();
    engine::GameObject* bystander = engine::GameObject::Create("bystander");
    auto* counter = bystander->AddComponent<FrameCounter>();
    lm->DoString(kPrelude);
    ASSERT_EQ(log->Count(LogType::Error) + log->Count(LogType::Exception), 0)
        << testing::PrintToString(log->Texts());

    // The mistake, run by the host as a script; its error (if it reaches here) is already logged.
    try {
        lm->DoString(m.code);
    } catch (const luart::ScriptError&) {
    }
    for (int i = 0; i < kFrames; ++i) player->Frame();

    EXPECT_EQ(counter->updates, kFrames) << "the frame loop goes on";
    std::vector<std::string> errors;
    for (auto& e : log->entries())
        if (e.type == LogType::Error || e.type == LogType::Exception) errors.push_back(e.text);
    if (m.error) {
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        const std::string first = errors[0].substr(0, errors[0].find('\n'));
        EXPECT_NE(first.find(m.error), std::string::npos) << errors[0];
        // One message, not one per nesting level.
        EXPECT_EQ(first.find(m.error), first.rfind(m.error)) << first;
        EXPECT_EQ(first.find("Tessera.LuaManager."), first.rfind("Tessera.LuaManager.")) << first;
    } else {
        EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
    }

    if (!m.hostSurvives) {
        EXPECT_EQ(Tessera::LuaManager::Instance(), nullptr);
        // Nothing of the scripts runs any more, and nothing breaks either.
        for (int i = 0; i < kFrames; ++i) player->Frame();
        EXPECT_EQ(counter->updates, 2 * kFrames);
        return;
    }
    ASSERT_EQ(Tessera::LuaManager::Instance(), lm);
    EXPECT_EQ(L().GetGlobal("witness").AsNumber(), kFrames) << "the other coroutine goes on";
    EXPECT_EQ(L().GetGlobal("objectWitness").AsNumber(), kFrames) << "the other objects go on";
    if (m.check) {
        EXPECT_EQ(Eval(std::string("return ") + m.check), "true") << m.check;
    }
    // The host still takes new objects and new coroutines.
    lm->DoString("late = 0 coroutine.start(function() coroutine.step(1) late = 1 end)");
    player->Frame();
    EXPECT_EQ(L().GetGlobal("late").AsNumber(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptMistakes, ::testing::ValuesIn(kMistakes),
                         [](const auto& info) { return std::string(info.param.name); });

// The looper belongs to the script host: once the host is gone, frames do not reach into the
// virtual machine it owned.
TEST_F(ScriptHost, FramesAfterTheHostIsDestroyedDoNotReachItsVirtualMachine) {
    Boot();
    lm->DoString("UpdateBeat:Add(function() ticks = (ticks or 0) + 1 end)");
    player->Frame();
    engine::Object::DestroyImmediate(lm);
    EXPECT_EQ(Tessera::LuaManager::Instance(), nullptr);
    for (int i = 0; i < 3; ++i) player->Frame();
    EXPECT_EQ(root->GetComponent<Tessera::LuaLooper>(), nullptr) << "its looper went with it";
    // A new host on the same object starts from scratch.
    lm = root->AddComponent<Tessera::LuaManager>();
    lm->InitStart();
    lm->DoString("UpdateBeat:Add(function() ticks = (ticks or 0) + 1 end)");
    player->Frame();
    player->Frame();
    EXPECT_EQ(L().GetGlobal("ticks").AsNumber(), 2) << "one looper";
}

}  // namespace scripting_test
