// Script function and table handles held by C++.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/luart/Fixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using HandleTest = LuaFixture;

TEST_F(HandleTest, CallsWithBoxedArgumentsAndResults) {
    luart::FunctionRef f =
        Run("return function(a, b, c) return a + b, c .. '!', nil, not c end").at(0).AsFunction();
    ASSERT_FALSE(f.IsNone());
    luart::Values r = f.Call({2.0, 3, "hi"});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].AsNumber(), 5);
    EXPECT_EQ(r[1].AsString(), "hi!");
    EXPECT_TRUE(r[2].IsNil());
    EXPECT_FALSE(r[3].AsBool());
    EXPECT_EQ(f(1, 2, "x").at(0).AsNumber(), 3);  // unboxed arguments
    EXPECT_EQ((f.Invoke<int>(4, 5, "y")), 9);
    EXPECT_EQ(lua_gettop(lua.L()), 0);  // nothing left behind
}

TEST_F(HandleTest, ScriptErrorCarriesMessageAndTraceback) {
    luart::FunctionRef f = Run(R"(
        local function deep(x) error("bad value " .. x) end
        return function(x) deep(x) end
    )")
                               .at(0)
                               .AsFunction();
    try {
        f.Call({"7"});
        FAIL() << "no exception";
    } catch (const luart::ScriptError& e) {
        EXPECT_EQ(e.Message(), "[string \"chunk\"]:2: bad value 7");
        EXPECT_THAT(e.Traceback(), StartsWith("stack traceback:"));
        EXPECT_THAT(e.Traceback(), HasSubstr("in function 'deep'"));
        EXPECT_EQ(e.Describe(), e.Message() + "\n" + e.Traceback());
    }
    // Non-string error objects still give a message.
    luart::FunctionRef g = Run("return function() error({code = 1}) end").at(0).AsFunction();
    try {
        g.Call({});
        FAIL() << "no exception";
    } catch (const luart::ScriptError& e) {
        EXPECT_EQ(e.Message(), "(error object is a table value)");
    }
    EXPECT_EQ(lua_gettop(lua.L()), 0);
}

TEST_F(HandleTest, NoneReleasedAndCopies) {
    luart::FunctionRef none;
    EXPECT_TRUE(none.IsNone());
    EXPECT_TRUE(none == nullptr);
    EXPECT_THROW(none.Call({}), luart::Error);

    Run("calls = 0");
    luart::FunctionRef f = Run("return function() calls = calls + 1 end").at(0).AsFunction();
    int ref = f.RefId();
    luart::FunctionRef copy = f;
    EXPECT_TRUE(copy == f);
    f = luart::FunctionRef();  // one copy gone: the reference stays
    copy.Call({});
    EXPECT_EQ(lua.GetGlobal("calls").AsNumber(), 1);
    copy.Release();
    EXPECT_TRUE(copy.IsNone());
    EXPECT_THROW(copy.Call({}), luart::Error);
    // The registry slot was given back: the next reference reuses it.
    luart::FunctionRef next = Run("return function() end").at(0).AsFunction();
    EXPECT_EQ(next.RefId(), ref);
}

TEST_F(HandleTest, AHandleOutlivingItsVmIsNone) {
    luart::FunctionRef kept;
    luart::TableRef table;
    {
        luart::State other;
        kept = other.DoString("return function() return 1 end").at(0).AsFunction();
        table = other.NewTable();
        EXPECT_EQ(kept.Call({}).at(0).AsNumber(), 1);
    }
    EXPECT_TRUE(kept.IsNone());
    EXPECT_TRUE(table.IsNone());
    EXPECT_THROW(kept.Call({}), luart::Error);
    kept.Release();  // harmless
}

TEST_F(HandleTest, GlobalFunctionsByDottedPath) {
    Run(R"(
        function Main() return "main" end
        Update = {UpdateApp = {Run = function(v) return v * 2 end}}
        local Class = {}
        Class.__index = Class
        function Class.Inherited() return "inherited" end
        Module = setmetatable({}, Class)
    )");
    EXPECT_EQ(lua.Call("Main")->at(0).AsString(), "main");
    EXPECT_EQ(lua.Call("Update.UpdateApp.Run", {21})->at(0).AsNumber(), 42);
    EXPECT_EQ(lua.Call("Module.Inherited")->at(0).AsString(), "inherited");
    EXPECT_FALSE(lua.Call("Missing").has_value());
    EXPECT_FALSE(lua.Call("Update.Nothing.Run").has_value());
    EXPECT_TRUE(lua.GetFunction("Main.NotATable").IsNone());
    EXPECT_EQ(logs.size(), 3u);
}

TEST_F(HandleTest, TableReferences) {
    luart::TableRef t = Run(R"(
        local Base = {}
        Base.__index = Base
        function Base:Greet(who) return self.name .. " greets " .. who end
        return setmetatable({name = "module"}, Base)
    )")
                            .at(0)
                            .AsTable();
    EXPECT_EQ(t.Get("name").AsString(), "module");
    t.Set("name", "renamed");
    EXPECT_EQ(t.CallMethod("Greet", {"you"}).at(0).AsString(), "renamed greets you");
    luart::FunctionRef greet = t.GetFunction("Greet");  // found through the metatable
    ASSERT_FALSE(greet.IsNone());
    EXPECT_EQ(greet.CallMethod(t, {"me"}).at(0).AsString(), "renamed greets me");
    EXPECT_TRUE(t.GetFunction("name").IsNone());
    EXPECT_THROW(t.CallMethod("Nope", {}), luart::Error);

    // A table built in C++ and handed to a script.
    luart::TableRef fresh = lua.NewTable();
    fresh.Set("x", 3);
    luart::FunctionRef read = Run("return function(t) return t.x + #t end").at(0).AsFunction();
    EXPECT_EQ(read.Call({fresh}).at(0).AsNumber(), 3);
}

TEST_F(HandleTest, ErrorsInsideTableAccessAreScriptErrors) {
    luart::TableRef t =
        Run("return setmetatable({}, {__index = function(t, k) error('no field ' .. k) end})")
            .at(0)
            .AsTable();
    EXPECT_THROW(t.Get("x"), luart::ScriptError);
    EXPECT_EQ(lua_gettop(lua.L()), 0);
}

}  // namespace

namespace {

// A handle whose last copy goes on another thread never touches the VM there: its release
// waits for the owner thread, through the dispatcher the host wires to its main-thread queue.
TEST_F(HandleTest, HandleDroppedOnAnotherThreadIsReleasedOnTheOwnerThread) {
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    lua.SetReleaseDispatcher([&](std::function<void()> job) {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(std::move(job));
    });
    luart::FunctionRef f = Run("return function() return 1 end").at(0).AsFunction();
    luart::TableRef t = Run("return {answer = 42}").at(0).AsTable();
    const int fref = f.RefId(), tref = t.RefId();
    auto typeAt = [&](int ref) {
        lua_rawgeti(lua.L(), LUA_REGISTRYINDEX, ref);
        int type = lua_type(lua.L(), -1);
        lua_pop(lua.L(), 1);
        return type;
    };
    std::thread worker([f = std::move(f), t = std::move(t)]() mutable {
        f = luart::FunctionRef();  // last copies go here
        t = luart::TableRef();
    });
    worker.join();
    // Still referenced: nothing was given back on the worker.
    EXPECT_EQ(typeAt(fref), LUA_TFUNCTION);
    EXPECT_EQ(typeAt(tref), LUA_TTABLE);
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.swap(posted);
    }
    ASSERT_EQ(jobs.size(), 2u);
    for (auto& job : jobs) job();
    EXPECT_NE(typeAt(fref), LUA_TFUNCTION);
    EXPECT_NE(typeAt(tref), LUA_TTABLE);
    // The slots are reused by the next references, as after a release on the owner thread.
    luart::FunctionRef g = Run("return function() return 2 end").at(0).AsFunction();
    luart::TableRef u = Run("return {}").at(0).AsTable();
    EXPECT_TRUE(g.RefId() == fref || g.RefId() == tref);
    EXPECT_EQ(g.Invoke<int>(), 2);
}

// A release that reaches the owner thread after the VM closed does nothing.
TEST(HandleThreadTest, DeferredReleaseAfterTheVmClosedIsHarmless) {
    std::vector<std::function<void()>> posted;
    std::mutex mutex;
    luart::FunctionRef f;
    {
        luart::State state;
        state.SetReleaseDispatcher([&](std::function<void()> job) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back(std::move(job));
        });
        f = state.DoString("return function() end").at(0).AsFunction();
        std::thread([f = std::move(f)]() mutable { f = luart::FunctionRef(); }).join();
    }
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();  // the VM is gone: nothing to give back, nothing touched
}

// A State destroyed from inside a call into it (a script destroying its owner): the running
// script finishes, the results are read, and the VM closes as the outermost call returns.
struct Owner {
    static inline std::unique_ptr<luart::State> state;
    static void Drop() { state.reset(); }
};

TEST(StateLifetime, DestroyedDuringACallClosesWhenTheOutermostCallReturns) {
    struct Case {
        const char* name;
        std::function<std::string(luart::State&)> call;  // runs `Go` one way; its result
    } cases[] = {
        {"DoString", [](luart::State& s) { return s.DoString("return Go()").at(0).AsString(); }},
        {"Call", [](luart::State& s) { return s.GetFunction("Go").Call({}).at(0).AsString(); }},
        {"Invoke", [](luart::State& s) { return s.GetFunction("Go").Invoke<std::string>(); }},
        {"CallMethod",
         [](luart::State& s) { return s.GetTable("T").CallMethod("Go", {}).at(0).AsString(); }},
        {"Nested", [](luart::State& s) { return s.DoString("return Outer()").at(0).AsString(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner::state = std::make_unique<luart::State>();
        luart::State& s = *Owner::state;
        luart::Module(s, "Host").Function("Drop", &Owner::Drop);
        s.DoString(R"(
            function Go() Host.Drop(); local t = {} for i = 1, 100 do t[i] = i end
                return 'finished ' .. #t end
            T = {Go = function(self) return Go() end}
            function Outer() return (Go()) end)");
        luart::FunctionRef kept = s.GetFunction("Go");
        EXPECT_EQ(c.call(s), "finished 100");
        EXPECT_EQ(Owner::state, nullptr);
        EXPECT_TRUE(kept.IsNone()) << "the VM closed once the call returned";
    }
}

}  // namespace
