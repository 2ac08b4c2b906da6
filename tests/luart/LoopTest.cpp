// Events, delegates, frame events and waiting coroutines.
#include <functional>

#include "tests/luart/Fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Checks how script functions cross into C++ and how a looper drives script work frame by frame.
// Scripts store callables in the static slots here, and C++ then calls them directly. For frame
// work, the fixture registers its bindings, starts the VM and attaches a looper whose clock reads
// `dt`. A test's script appends strings to a global `log` table, the test steps frames, and the
// order of the entries shows what ran and when. Script errors raised during frames land in the
// inherited `errors` list, while those from a direct C++ call are thrown to the caller.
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
    // The type names given to DelegateName become part of the script name: "Action" with two
    // strings is reached as System.Action_string_string. For `int(int)` both the parameter and the
    // result are listed, giving Func_int_int.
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
        // The lambda reads `dt` at each call, so a test can change the step between frames.
        // Unscaled time advances twice as far as scaled time, which lets a test tell the two
        // clocks apart.
        looper->SetTimeSource([this] { return luart::FrameTime{dt, dt * 2, 0.02}; });
    }
    // The slots are static and outlive the fixture. This body runs before the base class destroys
    // `lua`, so the stored script functions are dropped while their VM still exists and don't
    // carry over to the next test.
    ~LoopTest() override {
        Notifier::handler = nullptr;
        Notifier::transform = nullptr;
    }
    // Fixed updates are not part of this step; a test that wants one calls it on the looper
    // itself.
    void Frame() {
        looper->Update();
        looper->LateUpdate();
    }
    // Looks `log` up afresh on each call because scripts replace the table to clear it. Script
    // arrays start at 1, hence the loop bounds.
    std::vector<std::string> Log() {
        luart::TableRef t = lua.GetTable("log");
        std::vector<std::string> out;
        for (size_t i = 1; i <= t.Length(); ++i) out.push_back(t.Get(int(i)).AsString());
        return out;
    }
    double dt = 0.25;
    // Declared in the derived class, so it is destroyed before the base's `lua`, which it was
    // built on.
    std::unique_ptr<luart::Looper> looper;
};

TEST_F(LoopTest, ScriptFunctionsBecomeStdFunctions) {
    Run(R"(
        log = {}
        Tessera.Notifier.SetHandler(function(a, b) log[#log + 1] = a .. b end)
        Tessera.Notifier.SetTransform(System.Func_int_int(function(self, v) return v * self.k end, {k = 3}))
    )");
    // Calling an empty std::function would throw, so the test stops here if nothing was stored.
    ASSERT_TRUE(Notifier::handler);
    Notifier::handler("a", "b");
    // The table given to Func_int_int arrives as the function's first argument: self.k is 3, so 5
    // gives 15.
    EXPECT_EQ(Notifier::transform(5), 15);
    EXPECT_THAT(Log(), ElementsAre("ab"));
    Run("Tessera.Notifier.SetHandler(function() error('handler failed') end)");
    // C++ is the direct caller here, so the error comes out as an exception through the
    // std::function.
    EXPECT_THROW(Notifier::handler("x", "y"), luart::ScriptError);
    // Script nil turns into an empty std::function, which C++ can test for.
    Run("Tessera.Notifier.SetHandler(nil)");
    EXPECT_FALSE(Notifier::handler);
    EXPECT_THAT(
        ScriptErrorOf("Tessera.Notifier.SetHandler(5)"),
        HasSubstr("Tessera.Notifier.SetHandler: argument #1 expected function, got number"));
    EXPECT_THAT(ScriptErrorOf("System.Action_string_string(5)"),
                HasSubstr("System.Action_string_string: argument #1 expected function"));
}

TEST_F(LoopTest, EventsAddRemoveAndActAsDelegates) {
    // The subtraction builds a new delegate, yet it removes the earlier one: a match depends on
    // the function and its target, not on the delegate object.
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
    // "plain56" is missing because `plain` was removed after the event was handed to C++; a
    // handler holding a snapshot would still have called it.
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
    // Run once and before the frame, so "fixed 0.02" comes first and does not return in the second
    // log.
    looper->FixedUpdate();
    Frame();
    EXPECT_THAT(Log(), ElementsAre("fixed 0.02", "update a", "update 2 dt=0.25", "late a"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("broken handler"));
    EXPECT_THAT(errors[0], HasSubstr("stack traceback:"));
    Run("removeA() log = {}");
    Frame();
    // Removing a.Update with its target leaves the same table's Late handler in place. The broken
    // handler stays subscribed after failing, so the second frame adds a second error.
    EXPECT_THAT(Log(), ElementsAre("update 2 dt=0.25", "late a"));
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(LoopTest, RemovalAndAdditionDuringDispatchAreSafe) {
    // `second` is declared ahead so that `first` can capture it and remove it before its turn
    // comes.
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
    // Frame one logs "first" and "third": the removed handler is skipped and the new one waits.
    // Frame two logs "third" and "added", leaving two handlers.
    EXPECT_THAT(Log(), ElementsAre("first", "third", "third", "added"));
    EXPECT_EQ(Run("return UpdateBeat:Count()").at(0).AsNumber(), 2);
}

// Component frame calls: after the frame event and its waits, in subscription order, each
// protected; cancelling (also during a run) stops the calls and lets go of the table at once;
// subscriptions made during a run are called from the next tick.
TEST_F(LoopTest, SubscribedComponentCallsRunAfterTheBeatsInOrder) {
    Run(R"(
        log = {}
        C = {}
        C.__index = C
        function C:Update() log[#log + 1] = "u" .. self.id end
        function C:Late() log[#log + 1] = "l" .. self.id end
        function C:Broken() error("broken " .. self.id) end
        function C:CancelNext() log[#log + 1] = "u" .. self.id; cancelThree(); addFour() end
        function make(id) return setmetatable({id = id}, C) end
        UpdateBeat:Add(function() log[#log + 1] = "beat" end)
        LateUpdateBeat:Add(function() log[#log + 1] = "late beat" end)
        coroutine.start(function() coroutine.step(1); log[#log + 1] = "waited" end)
        weak = setmetatable({}, {__mode = "k"})
    )");
    // Also records the table as a weak key, so counting the entries of `weak` after a collection
    // tells how many of these tables are still alive.
    auto table = [&](int id) {
        return lua.DoString("local t = make(" + std::to_string(id) + ") weak[t] = true return t")
            .at(0)
            .AsTable();
    };
    auto fn = [&](const char* name) { return lua.GetFunction(std::string("C.") + name); };
    using Phase = luart::Looper::Phase;
    luart::TableRef t1 = table(1), t2 = table(2), t3 = table(3), t4 = table(4);
    luart::FunctionRef cancel1 = looper->Subscribe(Phase::Update, fn("CancelNext"), t1);
    looper->Subscribe(Phase::Update, fn("Broken"), t2);
    luart::FunctionRef cancel3 = looper->Subscribe(Phase::Update, fn("Update"), t3);
    looper->Subscribe(Phase::LateUpdate, fn("Late"), t1);
    // CancelNext looks up cancelThree and addFour as globals when it runs, so they can be set
    // after it is defined, as long as that is before the first frame.
    lua.SetGlobal("cancelThree", luart::Value(cancel3));
    lua.SetGlobal("t4", luart::Value(t4));
    // CancelNext runs again in the second frame, so `added` keeps table 4 from being subscribed
    // twice.
    lua.DoString(R"(
        local subscribe = luart._subscribe
        addFour = function() if not added then added = true; subscribe(1, C.Update, t4) end end
    )");
    Frame();
    // "u3" is absent because the first call cancels it before its turn, and "u4" because it was
    // subscribed during this run.
    EXPECT_THAT(Log(), ElementsAre("beat", "waited", "u1", "late beat", "l1"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("broken 2"));
    EXPECT_THAT(errors[0], HasSubstr("stack traceback:"));
    Run("log = {}");
    Frame();
    EXPECT_THAT(Log(), ElementsAre("beat", "u1", "u4", "late beat", "l1"));
    EXPECT_EQ(errors.size(), 2u) << "the broken one is called each frame";

    // Cancelled: no more calls, and the table is not held by the subscription.
    cancel1.Invoke<void>();
    // The C++ handle would itself keep table 3 alive. The global cancelThree still holds the
    // cancel function, so a count of three also shows that this function does not retain the
    // table.
    t3 = {};
    Run("log = {} collectgarbage() collectgarbage()");
    EXPECT_EQ(Run("local n = 0 for t in pairs(weak) do n = n + 1 end return n").at(0).AsNumber(), 3)
        << "table 3 is collectable once cancelled";
    Frame();
    // Only the Update subscription of table 1 was cancelled, so its Late call goes on.
    EXPECT_THAT(Log(), ElementsAre("beat", "u4", "late beat", "l1"));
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
    // The coroutine is already waiting by now, since start runs the body up to its first wait;
    // stopping it means "never" is not logged.
    Run("coroutine.stop(stopped)");
    for (int i = 0; i < 8; ++i) Frame();
    // Four frames of 0.25 make up the one second, and two steps lead to frame 6. The end-of-frame
    // wait resumes in that same frame's LateUpdate, so the count stays at 6.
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
    // Two frames add up to 1.0 scaled and 2.0 unscaled seconds, so only the realwait is due.
    dt = 0.5;  // unscaled time runs twice as fast in this source
    Frame();
    Frame();
    EXPECT_FALSE(lua.GetGlobal("done").AsBool());
    EXPECT_TRUE(lua.GetGlobal("realDone").AsBool());
    // One more frame brings scaled time to 0.5 + 0.5 + 1.0 = 2.0, exactly the wait's length, and
    // reaching it is enough.
    dt = 1.0;
    Frame();
    EXPECT_TRUE(lua.GetGlobal("done").AsBool());
}

}  // namespace
