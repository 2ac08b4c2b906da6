// Binding overhead against hand-written lua_CFunctions on the raw C API, measured in the same
// run: each benchmark runs a Lua loop of kCalls operations per iteration.
#include <benchmark/benchmark.h>

#include <cstring>

#include "scripting/runtime/Luart.h"

namespace {

// Measures calls from Lua into C++, property access, object pushes and calls from C++ into Lua,
// with a bound and a raw variant of each. Fixture sets up both sides in one Lua state: the bound
// names go under Bench, counter and tally, the raw ones under Raw, rawCounter and two global
// accessor functions. RunLoop builds a fresh Fixture, compiles a Lua loop around a one-line body
// and times only the calls to it. The HandleCall and ScriptWorkload benchmarks skip RunLoop and
// make one call per iteration. The spawn counters are globals that outlive every Fixture, so ids
// keep rising from one benchmark to the next.
constexpr int kCalls = 1000;

struct Calc {
    static double Add(double a, double b) { return a + b; }
};

struct Counter {
    double value = 0;
    // Returns the new total, not the amount added, so a loop of x = c:Add(1) leaves x equal to the
    // stored value.
    double Add(double n) { return value += n; }
    double Get() const { return value; }
    void Set(double v) { value = v; }
};

// An engine-like object whose every push carries an id never seen before, so each push creates
// a new userdata (no identity-cache hit).
// A property reached through a base class.
struct Tally : Counter {};

// There is one static object, and its counter serves as its identity: raising next makes the same
// address look like a new object to anything that keys on the id.
struct Spawned {
    mutable std::uint64_t next = 1;
};
Spawned g_spawned;
// The id is raised before the pointer is returned. next starts at 1, so the first push carries id
// 2, the second id 3.
Spawned* Spawn() {
    ++g_spawned.next;
    return &g_spawned;
}

struct Uncached : Spawned {};
Uncached g_uncached;
Uncached* SpawnUncached() {
    ++g_uncached.next;
    return &g_uncached;
}

}  // namespace

// The specialisations sit outside the unnamed namespace because a template may only be specialised
// in a namespace that encloses it. They must also come before Fixture, whose registrations use
// these types.
template <>
struct luart::WeakTraits<Uncached> {
    static constexpr bool enabled = true;
    static luart::ObjectId Id(const Uncached* s) { return s->next; }
    // The id is ignored: every id, however old, resolves to the one static object, so a lookup
    // here never reports a dead object.
    static Uncached* Resolve(luart::ObjectId) { return &g_uncached; }
};

template <>
struct luart::WeakTraits<Spawned> {
    static constexpr bool enabled = true;
    static luart::ObjectId Id(const Spawned* s) { return s->next; }
    static Spawned* Resolve(luart::ObjectId) { return &g_spawned; }
};

namespace {

// ---- raw baselines -----------------------------------------------------------------------------

int RawAdd(lua_State* L) {
    lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
    return 1;
}

// The same call as a hand-made binding that serves many functions with one lua_CFunction writes
// it: the callable in an upvalue, the argument count checked.
using RawBinary = double (*)(double, double);
int RawAddClosure(lua_State* L) {
    // The upvalue holds the function pointer as light userdata. It must be cast back to exactly
    // the type RegisterRaw stored, since nothing checks the signature at run time.
    auto* f = reinterpret_cast<RawBinary>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_gettop(L) != 2) return luaL_error(L, "Add takes 2 arguments");
    lua_pushnumber(L, f(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
    return 1;
}

// The userdata block holds a borrowed Counter pointer, hence the double indirection. A value with
// another metatable raises a Lua error inside luaL_checkudata, so callers never see null.
Counter* CheckRawCounter(lua_State* L) {
    return *static_cast<Counter**>(luaL_checkudata(L, 1, "RawCounter"));
}
int RawCounterAdd(lua_State* L) {
    Counter* c = CheckRawCounter(L);
    lua_pushnumber(L, c->Add(luaL_checknumber(L, 2)));
    return 1;
}
// Serves both properties and methods. rawCounter:Add(1) therefore costs two C calls: this one,
// which fails the "Value" comparison and fetches the function, and then RawCounterAdd.
int RawCounterIndex(lua_State* L) {
    Counter* c = CheckRawCounter(L);
    const char* k = luaL_checkstring(L, 2);
    if (std::strcmp(k, "Value") == 0) {
        lua_pushnumber(L, c->Get());
        return 1;
    }
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "methods");
    lua_getfield(L, -1, k);
    // Three values were pushed, but returning 1 hands back only the top one, the method. An
    // unknown key gives nil here rather than an error.
    return 1;
}
int RawCounterNewIndex(lua_State* L) {
    Counter* c = CheckRawCounter(L);
    const char* k = luaL_checkstring(L, 2);
    if (std::strcmp(k, "Value") == 0) {
        c->Set(luaL_checknumber(L, 3));
        return 0;
    }
    // luaL_error does not return, so a write to any other key leaves the counter untouched.
    return luaL_error(L, "no property %s", k);
}
// The floor of a property access that runs C code: the hand-written accessor called directly,
// with no key lookup at all.
int RawCounterGetValue(lua_State* L) {
    lua_pushnumber(L, CheckRawCounter(L)->Get());
    return 1;
}
int RawCounterSetValue(lua_State* L) {
    CheckRawCounter(L)->Set(luaL_checknumber(L, 2));
    return 0;
}
int RawSpawn(lua_State* L) {
    Spawned* s = Spawn();
    // The userdata stores the id, not a pointer, and each call allocates a new block. The loops
    // drop these at once, so garbage collection is part of the measured time.
    auto* id = static_cast<std::uint64_t*>(lua_newuserdata(L, sizeof(std::uint64_t)));
    *id = s->next;
    luaL_getmetatable(L, "RawSpawned");
    lua_setmetatable(L, -2);
    return 1;
}
// The same push as a hand-made binding that keeps one userdata per object would write it: a
// weak-valued table keyed by the object's id, looked up first, written on a miss.
int RawSpawnCached(lua_State* L) {
    Spawned* s = Spawn();
    const auto key = static_cast<lua_Number>(s->next);
    // The upvalue is the registry reference of the cache table. Fetching it leaves the table at
    // the bottom of this function's stack, below the lookup result.
    lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<int>(lua_tointeger(L, lua_upvalueindex(1))));
    lua_pushnumber(L, key);
    lua_rawget(L, -2);
    // Spawn raises the id on every call, so the lookup finds nil and the benchmark measures the
    // full miss path: lookup, creation and store.
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    auto* id = static_cast<std::uint64_t*>(lua_newuserdata(L, sizeof(std::uint64_t)));
    *id = s->next;
    luaL_getmetatable(L, "RawSpawned");
    lua_setmetatable(L, -2);
    lua_pushnumber(L, key);
    lua_pushvalue(L, -2);
    // The stack is now table, userdata, key, userdata, so the table is at -4. The store pops the
    // key and the copy and leaves the original userdata on top as the result.
    lua_rawset(L, -4);
    return 1;
}

void RegisterRaw(lua_State* L, Counter* counter) {
    // Same table depth as the bound side (Bench.Calc.Add).
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    // The static_cast stops compiling if Calc::Add no longer matches RawBinary, a mismatch the
    // reinterpret_cast alone would let through.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<RawBinary>(&Calc::Add)));
    lua_pushcclosure(L, RawAddClosure, 1);
    lua_setfield(L, -2, "AddClosure");
    lua_pushcfunction(L, RawSpawn);
    lua_setfield(L, -2, "Spawn");
    // The cache table gets a second table as metatable with __mode "v". With weak values an entry
    // does not keep its userdata alive, so dropped objects can still be collected.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    // luaL_ref pops the cache table and returns its number, which becomes the closure's upvalue.
    // The Calc table is then back on top for the setfield that follows.
    lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    lua_pushcclosure(L, RawSpawnCached, 1);
    lua_setfield(L, -2, "SpawnCached");
    lua_setfield(L, -2, "Calc");
    lua_setglobal(L, "Raw");

    luaL_newmetatable(L, "RawCounter");
    lua_newtable(L);
    lua_pushcfunction(L, RawCounterAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "methods");
    lua_pushcfunction(L, RawCounterIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RawCounterNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    // RawSpawn and RawSpawnCached look this metatable up by name, so it has to exist before the
    // loops run. It stays empty.
    luaL_newmetatable(L, "RawSpawned");
    lua_pop(L, 1);
    lua_register(L, "RawGetValue", RawCounterGetValue);
    lua_register(L, "RawSetValue", RawCounterSetValue);

    *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = counter;
    luaL_getmetatable(L, "RawCounter");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "rawCounter");
}

// Members are destroyed in reverse order, so the Lua state goes last, after rawCounter. That is
// harmless for the raw userdata, whose metatable has no __gc and so never follows the pointer at
// close.
struct Fixture {
    luart::State lua;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
    Counter rawCounter;
    Fixture() {
        // Calc is opened twice. The loops call both Bench.Calc.Add and Bench.Calc.SpawnUncached,
        // so the second block has to extend the first table, not replace it.
        luart::Module(lua, "Bench")
            .Class<Calc>("Calc")
            .Function("Add", &Calc::Add)
            .Function("Spawn", &Spawn)
            .End()
            .Class<Counter>("Counter")
            .Function("Add", &Counter::Add)
            .Property("Value", &Counter::Get, &Counter::Set)
            .End()
            .Class<Tally>("Tally")
            .Base<Counter>()
            .End()
            .Class<Spawned>("Spawned")
            .End()
            .Class<Uncached>("Uncached")
            .NoIdentityCache()
            .End()
            .Class<Calc>("Calc")
            .Function("SpawnUncached", &SpawnUncached);
        RegisterRaw(lua.L(), &rawCounter);
        lua.SetGlobal("counter", luart::Value::Shared(counter));
        lua.SetGlobal("tally", luart::Value::Shared(tally));
        lua.Start();
    }
    // The chunk returns a function, and that function is what gets timed, so compiling is not. x
    // starts at 0 and is always returned: bodies that never assign it, such as the property sets,
    // still give Invoke a number.
    luart::FunctionRef Loop(const std::string& body) {
        return lua
            .DoString("return function(n) local x = 0 for i = 1, n do " + body +
                      " end return x end")
            .at(0)
            .AsFunction();
    }
};

void RunLoop(benchmark::State& st, const std::string& body) {
    Fixture f;
    luart::FunctionRef loop = f.Loop(body);
    for (auto _ : st) benchmark::DoNotOptimize(loop.Invoke<double>(kCalls));
    // Counting 1,000 items per iteration turns the rate into single operations. The time per
    // iteration still covers the whole loop plus one Invoke.
    st.SetItemsProcessed(st.iterations() * kCalls);
}

void BM_StaticCall_Bound(benchmark::State& st) {
    RunLoop(st, "x = Bench.Calc.Add(x, 1)");
}
void BM_StaticCall_Raw(benchmark::State& st) {
    RunLoop(st, "x = Raw.Calc.Add(x, 1)");
}
void BM_StaticCall_RawClosure(benchmark::State& st) {
    RunLoop(st, "x = Raw.Calc.AddClosure(x, 1)");
}
// The total carries over between iterations of one run: the first loop returns 1000, the second
// 2000.
void BM_MethodCall_Bound(benchmark::State& st) {
    RunLoop(st, "x = counter:Add(1)");
}
void BM_MethodCall_Raw(benchmark::State& st) {
    RunLoop(st, "x = rawCounter:Add(1)");
}
void BM_PropertyGet_Bound(benchmark::State& st) {
    RunLoop(st, "x = counter.Value");
}
void BM_PropertyGet_Raw(benchmark::State& st) {
    RunLoop(st, "x = rawCounter.Value");
}
void BM_PropertyGet_BoundInherited(benchmark::State& st) {
    RunLoop(st, "x = tally.Value");
}
void BM_PropertyGet_RawAccessorCall(benchmark::State& st) {
    RunLoop(st, "x = RawGetValue(rawCounter)");
}
void BM_PropertySet_Bound(benchmark::State& st) {
    RunLoop(st, "counter.Value = i");
}
void BM_PropertySet_Raw(benchmark::State& st) {
    RunLoop(st, "rawCounter.Value = i");
}
void BM_PropertySet_RawAccessorCall(benchmark::State& st) {
    RunLoop(st, "RawSetValue(rawCounter, i)");
}
void BM_PushNewObject_Bound(benchmark::State& st) {
    RunLoop(st, "local o = Bench.Calc.Spawn()");
}
// Ids are new on each call here too, so the difference from BM_PushNewObject_Bound is what
// NoIdentityCache changes.
void BM_PushNewObject_BoundNoCache(benchmark::State& st) {
    RunLoop(st, "local o = Bench.Calc.SpawnUncached()");
}
void BM_PushNewObject_Raw(benchmark::State& st) {
    RunLoop(st, "local o = Raw.Calc.Spawn()");
}
void BM_PushNewObject_RawCached(benchmark::State& st) {
    RunLoop(st, "local o = Raw.Calc.SpawnCached()");
}

// C++ -> Lua: a handle with two arguments against lua_pcall on the raw API.
void BM_HandleCall_Boxed(benchmark::State& st) {
    Fixture f;
    luart::FunctionRef add =
        f.lua.DoString("return function(a, b) return a + b end").at(0).AsFunction();
    // The argument list is built once, outside the timed loop, so filling it is not measured.
    const luart::Values args{1.0, 2.0};
    for (auto _ : st) benchmark::DoNotOptimize(add.Call(args));
}
void BM_HandleCall_Invoke(benchmark::State& st) {
    Fixture f;
    luart::FunctionRef add =
        f.lua.DoString("return function(a, b) return a + b end").at(0).AsFunction();
    for (auto _ : st) benchmark::DoNotOptimize(add.Invoke<double>(1.0, 2.0));
}
void BM_HandleCall_Raw(benchmark::State& st) {
    Fixture f;
    lua_State* L = f.lua.L();
    luaL_dostring(L, "return function(a, b) return a + b end");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.0);
        lua_pushnumber(L, 2.0);
        if (lua_pcall(L, 2, 1, 0) != 0) st.SkipWithError("pcall failed");
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        // pcall replaces the function and its arguments with one value, a result or an error
        // message. Popping it keeps the stack level across iterations.
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
// The same with debug.traceback as the message handler: what a call that reports the script's
// stack trace on error costs on the raw API (handle calls always do this).
void BM_HandleCall_RawWithTraceback(benchmark::State& st) {
    Fixture f;
    lua_State* L = f.lua.L();
    luaL_dostring(L, "return function(a, b) return a + b end");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_dostring(L, "return debug.traceback");
    int traceback = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, traceback);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.0);
        lua_pushnumber(L, 2.0);
        // The handler lies below the function and two arguments, hence -4. pcall does not remove
        // it, so two values are popped afterwards.
        if (lua_pcall(L, 2, 1, -4) != 0) st.SkipWithError("pcall failed");
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 2);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, traceback);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// One small script workload, the same on both VMs (run this binary from both builds).
void BM_ScriptWorkload(benchmark::State& st) {
    Fixture f;
    st.SetLabel(TESSERA_LUA_IS_JIT ? "luajit" : "puc");
    // Each entry adds its string length and the low three bits of its index: i = 14 gives
    // "14:377", so 6 + 6 = 12. The state must provide bit and cjson, or the call fails.
    luart::FunctionRef work = f.lua
                                  .DoString(R"(
        local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
        return function()
          local t = {}
          for i = 1, 200 do t[i] = tostring(i) .. ":" .. fib(i % 15) end
          local s = 0
          for i, v in ipairs(t) do s = s + #v + bit.band(i, 7) end
          local c = counter
          for i = 1, 200 do c.Value = c:Add(1) end
          return s + #require("cjson").encode(t)
        end
    )")
                                  .at(0)
                                  .AsFunction();
    for (auto _ : st) benchmark::DoNotOptimize(work.Invoke<double>());
}

}  // namespace

// Within each group the raw variants are registered first, so the baselines print above the bound
// results.
BENCHMARK(BM_StaticCall_Raw);
BENCHMARK(BM_StaticCall_RawClosure);
BENCHMARK(BM_StaticCall_Bound);
BENCHMARK(BM_MethodCall_Raw);
BENCHMARK(BM_MethodCall_Bound);
BENCHMARK(BM_PropertyGet_Raw);
BENCHMARK(BM_PropertyGet_RawAccessorCall);
BENCHMARK(BM_PropertyGet_Bound);
BENCHMARK(BM_PropertyGet_BoundInherited);
BENCHMARK(BM_PropertySet_Raw);
BENCHMARK(BM_PropertySet_RawAccessorCall);
BENCHMARK(BM_PropertySet_Bound);
BENCHMARK(BM_PushNewObject_Raw);
BENCHMARK(BM_PushNewObject_RawCached);
BENCHMARK(BM_PushNewObject_Bound);
BENCHMARK(BM_PushNewObject_BoundNoCache);
BENCHMARK(BM_HandleCall_Raw);
BENCHMARK(BM_HandleCall_RawWithTraceback);
BENCHMARK(BM_HandleCall_Invoke);
BENCHMARK(BM_HandleCall_Boxed);
BENCHMARK(BM_ScriptWorkload);
