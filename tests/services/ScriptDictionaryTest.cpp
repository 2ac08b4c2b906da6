// Script tables as service dictionaries: the one walk into the final dictionary gives exactly
// what the straightforward conversion (kept below as the reference) gave, and the Firebase event
// built from it logs the same line and records the same journal entry.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "Tessera/services/firebase/FCMHelper.h"
#include "scripting/bind/ScriptDictionary.h"
#include "scripting/runtime/Lua.h"
#include "tests/services/Fixture.h"

namespace services_test {
namespace {

using nlohmann::json;

// The reference: one value at a time through an optional, keys through a pushed copy, a nested
// table walked twice.
namespace reference {

constexpr int kMaxTableDepth = 16;

std::string KeyText(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        double d = lua_tonumber(L, idx);
        if (std::floor(d) == d && std::fabs(d) < 9e15)
            return std::to_string(static_cast<long long>(d));
    }
    lua_pushvalue(L, idx);  // lua_tolstring would turn a numeric key into a string in place
    std::size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out = s ? std::string(s, n) : std::string();
    lua_pop(L, 1);
    return out;
}

nlohmann::json TableAt(lua_State* L, int idx, int depth, bool topLevel);

// One value; functions, userdata and threads have no dictionary form and are left out.
std::optional<nlohmann::json> ValueAt(lua_State* L, int idx, int depth) {
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN:
            return nlohmann::json(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: {
            double d = lua_tonumber(L, idx);
            if (std::floor(d) == d && std::fabs(d) < 9e15)
                return nlohmann::json(static_cast<std::int64_t>(d));
            if (!std::isfinite(d)) return std::nullopt;
            return nlohmann::json(d);
        }
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return nlohmann::json(std::string(s, n));
        }
        case LUA_TTABLE:
            if (depth >= kMaxTableDepth) return std::nullopt;  // also ends a table holding itself
            return TableAt(L, idx, depth + 1, false);
        default:
            return std::nullopt;
    }
}

// A table as a string-keyed object; a nested table whose keys are exactly 1..n as an array.
nlohmann::json TableAt(lua_State* L, int idx, int depth, bool topLevel) {
    if (idx < 0) idx = lua_gettop(L) + idx + 1;
    luaL_checkstack(L, 4, "table too deep");
    if (!topLevel) {
        const std::size_t n = lua_objlen(L, idx);
        std::size_t count = 0;
        lua_pushnil(L);
        while (lua_next(L, idx) != 0) {
            ++count;
            lua_pop(L, 1);
        }
        if (n > 0 && count == n) {
            nlohmann::json arr = nlohmann::json::array();
            for (std::size_t i = 1; i <= n; ++i) {
                lua_rawgeti(L, idx, static_cast<int>(i));
                auto v = ValueAt(L, -1, depth);
                arr.push_back(v ? *v : nlohmann::json(nullptr));
                lua_pop(L, 1);
            }
            return arr;
        }
    }
    nlohmann::json obj = nlohmann::json::object();
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        const int type = lua_type(L, -2);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            if (auto v = ValueAt(L, -1, depth)) obj[KeyText(L, -2)] = std::move(*v);
        }
        lua_pop(L, 1);
    }
    return obj;
}

json Convert(lua_State* L, int idx) {
    const int top = lua_gettop(L);
    json out = lua_istable(L, idx) ? TableAt(L, idx, 0, true) : json(nullptr);
    lua_settop(L, top);
    return out;
}

// The Firebase event's parameters as they were made from the dictionary.
json FirebaseParameters(json table) {
    for (auto it = table.begin(); it != table.end();) {
        if (it->is_number()) {
            *it = it->get<double>();
        } else if (!it->is_string()) {
            it = table.erase(it);
            continue;
        }
        ++it;
    }
    return table;
}

}  // namespace reference

struct Case {
    const char* name;
    const char* table;     // a Lua expression
    const char* expected;  // its dictionary as JSON text; null: only compared with the reference
};

const Case kCases[] = {
    {"flat", "{coins = 500, bet = 25, rate = 0.25, machine = 'golden_reels', big = true}",
     R"({"bet":25,"big":true,"coins":500,"machine":"golden_reels","rate":0.25})"},
    {"integers and floats",
     "{a = 1, b = 1.0, c = 1.5, d = -0.0, e = -3, f = 2^53, g = 9e15, h = 1e300, i = 1e-7}",
     R"({"a":1,"b":1,"c":1.5,"d":0,"e":-3,"f":9.007199254740992e+15,"g":9e+15,"h":1e+300,"i":1e-07})"},
    {"not finite", "{nan = 0/0, inf = 1/0, ninf = -1/0, ok = 2}", R"({"ok":2})"},
    {"strings with NULs", "{s = 'a\\0b', e = '', q = 'say \"hi\"\\n'}",
     R"({"e":"","q":"say \"hi\"\n","s":"a\u0000b"})"},
    {"text to escape and beyond ASCII",
     "{['cl\\195\\169'] = 'caf\\195\\169', ['a\"b'] = 'back\\\\slash', tab = 'a\\tb',"
     " del = '\\127'}",
     "{\"a\\\"b\":\"back\\\\slash\",\"cl\xc3\xa9\":\"caf\xc3\xa9\",\"del\":\"\x7f\","
     "\"tab\":\"a\\tb\"}"},
    {"keys that are not strings",
     "{[1] = 'one', [2.5] = 'half', [-7] = 'neg', [true] = 'bool', [print] = 'fn', [2^60] = 'big'}",
     R"({"-7":"neg","1":"one","1.1529215046068e+18":"big","2.5":"half"})"},
    {"the same key twice", "{[1] = 'number', ['1'] = 'string'}", nullptr},
    {"values with no dictionary form",
     "{f = print, co = coroutine.create(function() end), ok = 'x'}", R"({"ok":"x"})"},
    {"nested", "{n = {a = 1, b = {c = 'd'}}, list = {1, 2.5, 'x', true}, empty = {}}",
     R"({"empty":{},"list":[1,2.5,"x",true],"n":{"a":1,"b":{"c":"d"}}})"},
    {"arrays with gaps and odd elements",
     "{holes = {1, nil, 3}, mixed = {1, 2, x = 3}, fns = {1, print, 'x'}, deep = {{1}, {a = 2}}}",
     nullptr},
    {"top level sequence stays an object", "{'a', 'b'}", R"({"1":"a","2":"b"})"},
    {"a cycle", "(function() local t = {a = 1}; t.self = t; return t end)()", nullptr},
    {"a cycle through an array", "(function() local t = {}; t[1] = t; return {t = t} end)()",
     nullptr},
    {"deeper than the limit",
     "(function() local t = {v = 0}; for i = 1, 20 do t = {v = i, n = t} end; return t end)()",
     nullptr},
    {"1,000 keys",
     "(function() local t = {}; for i = 1, 1000 do t['k' .. i] = i; t[i] = i / 4 end;"
     " return t end)()",
     nullptr},
    {"1,000 elements nested",
     "(function() local t = {}; for i = 1, 1000 do t[i] = 'v' .. i end; return {list = t} end)()",
     nullptr},
};

class ScriptDictionary : public ServicesTest {
protected:
    void Start() {
        Boot();
        root->AddComponent<FCMHelper>();
        Frames(2);  // the worker starts, analytics is on
    }
    lua_State* L() { return lm->GetLuaState()->L(); }
    // Evaluates the expression onto the stack.
    void Push(const std::string& expr) {
        ASSERT_EQ(luaL_dostring(L(), ("return " + expr).c_str()), 0) << lua_tostring(L(), -1);
    }
};

TEST_F(ScriptDictionary, TheOneWalkGivesWhatTheReferenceGave) {
    Start();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int top = lua_gettop(L());
        Push(c.table);
        const json want = reference::Convert(L(), -1);
        const json got = Tessera::bind::ScriptTableToDictionary(L(), -1);
        EXPECT_EQ(lua_gettop(L()), top + 1);  // the stack as it was
        EXPECT_EQ(got, want);
        // Same values of the same kinds (an integer 1 and a float 1.0 compare equal).
        EXPECT_EQ(got.dump(), want.dump());
        if (c.expected) {
            EXPECT_EQ(got.dump(), c.expected);
        }
        // Through a held handle as well.
        luart::TableRef ref(lm->GetLuaState()->SharedCoreRef(), L(), -1);
        EXPECT_EQ(Tessera::bind::ScriptTableToDictionary(ref).dump(), want.dump());
        lua_settop(L(), top);
    }
    EXPECT_TRUE(Tessera::bind::ScriptTableToDictionary(luart::TableRef()).is_null());
    lua_pushinteger(L(), 3);
    EXPECT_TRUE(Tessera::bind::ScriptTableToDictionary(L(), -1).is_null());
    lua_pop(L(), 1);
}

TEST_F(ScriptDictionary, FirebaseEventsLogAndRecordWhatTheyDid) {
    Start();
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string event = "case_" + std::to_string(n++);
        Push(c.table);
        const json dict = reference::Convert(L(), -1);
        lua_setglobal(L(), "t");
        const std::size_t before = emu->journal().Of("firebase_analytics", "LogEvent").size();
        ASSERT_EQ(Eval("FCMHelper.TrackLogEvent('" + event + "', t)"), "");
        const std::string line =
            "Firebase Analytcis:" + event + " logEventParamValues: " + dict.dump();
        int lines = 0;
        for (const std::string& text : log->Texts()) lines += text == line;
        EXPECT_EQ(lines, 1) << line;
        const auto events = emu->journal().Of("firebase_analytics", "LogEvent");
        ASSERT_EQ(events.size(), before + 1);
        json params = reference::FirebaseParameters(dict);
        EXPECT_EQ(events.back().args.dump(), json::array({event, params}).dump());
        if (dict.empty()) {  // the plain event, with its own line
            EXPECT_EQ(CountLogged("Firebase Analytcis TrackSimpleLogEvent:" + event), 1);
        }
    }
}

TEST_F(ScriptDictionary, AnEventWhoseTextCannotBeWrittenFailsAloneAndTheNextOneIsWhole) {
    Start();
    // Not UTF-8: the line cannot be written; the call fails with an error and records nothing.
    const std::string r = Eval("FCMHelper.TrackLogEvent('bad', {s = 'caf\\233'})");
    EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
    EXPECT_TRUE(emu->journal().Of("firebase_analytics", "LogEvent").empty());
    EXPECT_EQ(Eval("FCMHelper.TrackLogEvent('good', {a = 'b'})"), "");
    EXPECT_TRUE(log->Contains(R"(Firebase Analytcis:good logEventParamValues: {"a":"b"})"));
    EXPECT_EQ(emu->journal().Of("firebase_analytics", "LogEvent").size(), 1u);
}

// A log handler that tracks an event of its own while the first event's line is being logged.
class TrackingHandler : public engine::ILogHandler {
public:
    explicit TrackingHandler(engine::ILogHandler* next) : m_next(next) {}
    void LogFormat(engine::LogType type, engine::Object* context, const std::string& format,
                   const std::vector<std::string>& args) override {
        if (!args.empty() && args[0].rfind("Firebase Analytcis:outer", 0) == 0 &&
            !m_done.exchange(true)) {
            FCMHelper::TrackLogEvent("inner", json{{"b", "inside"}});
        }
        m_next->LogFormat(type, context, format, args);
    }
    void LogException(const std::exception& e, engine::Object* context) override {
        m_next->LogException(e, context);
    }

private:
    engine::ILogHandler* m_next;
    // The emulated SDK's threads log through the handler too.
    std::atomic<bool> m_done{false};
};

TEST_F(ScriptDictionary, AnEventTrackedWhileAnotherIsLoggedKeepsBothWhole) {
    Start();
    TrackingHandler handler(log.get());
    engine::Debug::SetLogHandler(&handler);
    const std::string r = Eval("FCMHelper.TrackLogEvent('outer', {a = 'first', n = 1})");
    engine::Debug::SetLogHandler(log.get());
    EXPECT_EQ(r, "");
    const auto texts = log->Texts();
    const auto has = [&](const std::string& line) {
        return std::count(texts.begin(), texts.end(), line) == 1;
    };
    EXPECT_TRUE(has(R"(Firebase Analytcis:outer logEventParamValues: {"a":"first","n":1})"));
    EXPECT_TRUE(has(R"(Firebase Analytcis:inner logEventParamValues: {"b":"inside"})"));
    const auto events = emu->journal().Of("firebase_analytics", "LogEvent");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].args.dump(), R"(["inner",{"b":"inside"}])");
    EXPECT_EQ(events[1].args.dump(), R"(["outer",{"a":"first","n":1.0}])");
    // The kept line is free again.
    EXPECT_EQ(Eval("FCMHelper.TrackLogEvent('after', {c = 'x'})"), "");
    EXPECT_TRUE(log->Contains(R"(Firebase Analytcis:after logEventParamValues: {"c":"x"})"));
}

}  // namespace
}  // namespace services_test
