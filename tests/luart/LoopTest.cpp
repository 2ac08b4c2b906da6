// Events, delegates, frame events and waiting coroutines.
#include <functional>

#include "tests/luart/Fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct Notifier {
    static inline std::function<void(std::string, std::string)> handler;
    static inline std::function<int(int)> transform;
    static void SetHandler(std::function<void(std::string, std::string)> h) {
        handler = std::move(h);
    }
    static void SetTransform(std::function<int(int)> f) { transform = std::move(f); }
};

class LoopTest : public LuaFixture {
protected:
    LoopTest() {
        luart::Module(lua, "Tessera")
            .Class<Notifier>("Notifier")
            .Function("SetHandler", &Notifier::SetHandler)
            .Function("SetTransform", &Notifier::SetTransform)
            .End();
        luart::Module(lua, "System")
            .Delegate<void(std::string, std::string)>(
                luart::DelegateName("Action", {"string", "string"}))
            .Delegate<int(int)>(luart::DelegateName("Func", {"int", "int"}));
        lua.Start();
        looper = std::make_unique<luart::Looper>(lua);
        looper->SetTimeSource([this] { return luart::FrameTime{dt, dt * 2, 0.02}; });
    }
    ~LoopTest() override {
        Notifier::handler = nullptr;
        Notifier::transform = nullptr;
    }
    void Frame() {
        looper->Update();
        looper->LateUpdate();
    }
    std::vector<std::string> Log() {
        luart::TableRef t = lua.GetTable("log");
        std::vector<std::string> out;
        for (size_t i = 1; i <= t.Length(); ++i) out.push_back(t.Get(int(i)).AsString());
        return out;
    }
    double dt = 0.25;
    std::unique_ptr<luart::Looper> looper;
};

TEST_F(LoopTest, ScriptFunctionsBecomeStdFunctions) {
    Run(R"(
        log = {}
        Tessera.Notifier.SetHandler(function(a, b) log[#log + 1] = a .. b end)
        Tessera.Notifier.SetTransform(System.Func_int_int(function(self, v) return v * self.k end, {k = 3}))
    )");
    ASSERT_TRUE(Notifier::handler);
    Notifier::handler("a", "b");
    EXPECT_EQ(Notifier::transform(5), 15);
    EXPECT_THAT(Log(), ElementsAre("ab"));
    Run("Tessera.Notifier.SetHandler(function() error('handler failed') end)");
    EXPECT_THROW(Notifier::handler("x", "y"), luart::ScriptError);
    Run("Tessera.Notifier.SetHandler(nil)");
    EXPECT_FALSE(Notifier::handler);
    EXPECT_THAT(
        ScriptErrorOf("Tessera.Notifier.SetHandler(5)"),
        HasSubstr("Tessera.Notifier.SetHandler: argument #1 expected function, got number"));
    EXPECT_THAT(ScriptErrorOf("System.Action_string_string(5)"),
                HasSubstr("System.Action_string_string: argument #1 expected function"));
}

TEST_F(LoopTest, EventsAddRemoveAndActAsDelegates) {
    Run(R"(
        log = {}
        local obj = {tag = "obj"}
        function obj:On(a, b) log[#log + 1] = self.tag .. a .. b end
        local function plain(a, b) log[#log + 1] = "plain" .. a .. b end
        ev = luart.event("changed")
        ev = ev + plain
        ev = ev + System.Action_string_string(obj.On, obj)
        ev("1", "2")
        ev = ev - System.Action_string_string(obj.On, obj)
        ev("3", "4")
        ev = ev + System.Action_string_string(obj.On, obj)
        Tessera.Notifier.SetHandler(ev)
        ev = ev - plain   -- the handle holds the same event: removal is seen by C++
    )");
    Notifier::handler("5", "6");
    EXPECT_THAT(Log(), ElementsAre("plain12", "obj12", "plain34", "obj56"));
    EXPECT_EQ(Run("return ev:Count()").at(0).AsNumber(), 1);
}

TEST_F(LoopTest, BeatsRunInOrderAndAHandlerErrorDoesNotStopTheRest) {
    Run(R"(
        log = {}
        local a = {name = "a"}
        function a:Update() log[#log + 1] = "update " .. self.name end
        function a:Late() log[#log + 1] = "late " .. self.name end
        UpdateBeat:Add(a.Update, a)
        UpdateBeat:Add(function() error("broken handler") end)
        UpdateBeat:Add(function() log[#log + 1] = "update 2 dt=" .. luart.time.deltaTime end)
        LateUpdateBeat:Add(a.Late, a)
        FixedUpdateBeat:Add(function() log[#log + 1] = "fixed " .. luart.time.fixedDeltaTime end)
        function removeA() UpdateBeat:Remove(a.Update, a) end
    )");
    looper->FixedUpdate();
    Frame();
    EXPECT_THAT(Log(), ElementsAre("fixed 0.02", "update a", "update 2 dt=0.25", "late a"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("broken handler"));
    EXPECT_THAT(errors[0], HasSubstr("stack traceback:"));
    Run("removeA() log = {}");
    Frame();
    EXPECT_THAT(Log(), ElementsAre("update 2 dt=0.25", "late a"));
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(LoopTest, RemovalAndAdditionDuringDispatchAreSafe) {
    Run(R"(
        log = {}
        local second
        local function first()
          log[#log + 1] = "first"
          UpdateBeat:Remove(first)
          UpdateBeat:Remove(second)
          UpdateBeat:Add(function() log[#log + 1] = "added" end)
        end
        second = function() log[#log + 1] = "second" end
        UpdateBeat:Add(first)
        UpdateBeat:Add(second)
        UpdateBeat:Add(function() log[#log + 1] = "third" end)
    )");
    Frame();
    Frame();
    EXPECT_THAT(Log(), ElementsAre("first", "third", "third", "added"));
    EXPECT_EQ(Run("return UpdateBeat:Count()").at(0).AsNumber(), 2);
}

TEST_F(LoopTest, CoroutinesWaitOnTheHostClock) {
    Run(R"(
        log = {}
        local function note(s) log[#log + 1] = s .. "@" .. luart.time.frameCount end
        coroutine.start(function(tag)
          note(tag)
          coroutine.wait(1)        -- 4 frames of 0.25 s
          note("waited")
          coroutine.step(2)
          note("stepped")
          coroutine.waitforendofframe()
          note("late")
        end, "start")
        stopped = coroutine.start(function() coroutine.wait(0.5) note("never") end)
        coroutine.start(function() coroutine.step() error("inside coroutine") end)
    )");
    Run("coroutine.stop(stopped)");
    for (int i = 0; i < 8; ++i) Frame();
    EXPECT_THAT(Log(), ElementsAre("start@0", "waited@4", "stepped@6", "late@6"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("inside coroutine"));
    EXPECT_THAT(ScriptErrorOf("coroutine.wait(1)"), HasSubstr("must be called inside a coroutine"));
}

TEST_F(LoopTest, WaitsFollowTheTimeSourceNotFrames) {
    Run(R"(
        done = false
        coroutine.start(function() coroutine.wait(2) done = true end)
        realDone = false
        coroutine.start(function() coroutine.realwait(2) realDone = true end)
    )");
    dt = 0.5;  // unscaled time runs twice as fast in this source
    Frame();
    Frame();
    EXPECT_FALSE(lua.GetGlobal("done").AsBool());
    EXPECT_TRUE(lua.GetGlobal("realDone").AsBool());
    dt = 1.0;
    Frame();
    EXPECT_TRUE(lua.GetGlobal("done").AsBool());
}

}  // namespace
