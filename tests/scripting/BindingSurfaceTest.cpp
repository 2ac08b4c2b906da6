// The binding surface as scripts see it: the module tree, read-only members, call errors,
// destroyed objects, byte buffers, enumerations, delegates and LuaHelper.
#include "engine/platform/Handheld.h"
#include "engine/ui/UI.h"
#include "scripting/host/LuaHelper.h"
#include "tests/scripting/Fixture.h"

namespace scripting_test {

using engine::LogType;

TEST_F(ScriptHost, CallErrorsAreScriptErrorsWithAMessage) {
    Boot();
    struct Case {
        const char* code;
        const char* message;  // part of the error text
    } cases[] = {
        {"Tessera.Util.md5()", "md5"},                         // too few arguments
        {"Tessera.Util.md5('a', 'b')", "md5"},                 // too many
        {"Tessera.Util.SetSortOrder({}, 1)", "SetSortOrder"},  // wrong type
        {"Tessera.Util.LogLua('x', 'y')", "LogLua"},           // not a number
        {"Tessera.AppConst.AppName = 'other'", "read-only"},   // read-only static
        {"Tessera.Util.DataPath = '/tmp'", "read-only"},
        {"Tessera.LuaManager.Instance = nil", "read-only"},
        {"Engine.GameObject.New('g').activeInHierarchy = false", "read-only"},  // instance
        {"Tessera.Util.GetFileText('/no/such/file')", "GetFileText"},           // exception inside
        {"Tessera.Util.Int('not a number')", "Int"},
        {"Engine.GameObject.New('g').SetActive(true)", "call with ':'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string r = Eval(c.code);
        EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
        EXPECT_NE(r.find(c.message), std::string::npos) << r;
    }
    // Writable statics do change.
    EXPECT_EQ(Eval("Tessera.AppConst.SocketPort = 4100 return Tessera.AppConst.SocketPort"),
              "4100");
    EXPECT_EQ(Tessera::AppConst::SocketPort, 4100);
}

TEST_F(ScriptHost, DestroyedSceneObjectsReadAsAbsentAndCallsFail) {
    Boot();
    L().DoString("go = Engine.GameObject.New('victim') tr = go.transform");
    engine::GameObject* go = engine::GameObject::Find("victim");
    ASSERT_NE(go, nullptr);
    engine::Object::DestroyImmediate(go);
    // Equal to the absent object (Lua 5.1 never calls __eq against nil itself).
    EXPECT_EQ(Eval("return go == luart.null"), "true");
    EXPECT_EQ(Eval("return IsNull(go) and IsNull(tr)"), "true");
    for (const char* code : {"return go.name", "go:SetActive(false)", "return tr.childCount"}) {
        SCOPED_TRACE(code);
        std::string r = Eval(code);
        EXPECT_NE(r.find("destroyed"), std::string::npos) << r;
    }
    // Passing a destroyed object where one is required fails the same way.
    EXPECT_NE(Eval("Engine.Object.Instantiate(go, nil)").find("destroyed"), std::string::npos);
}

TEST_F(ScriptHost, EngineObjectsAndValuesCrossBothWays) {
    Boot();
    L().DoString(R"(
        go = Engine.GameObject.New('panel')
        child = Engine.GameObject.New('child')
        child.transform:SetParent(go.transform)
        child.transform.localPosition = Engine.Vector3.New(1, 2, 3)
        img = child:AddComponent('Image')
        img.color = Engine.Color.New(1, 0, 0, 0.5)
    )");
    engine::GameObject* child = engine::GameObject::Find("child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->transform()->parent()->gameObject()->name(), "panel");
    EXPECT_EQ(child->transform()->localPosition(), (engine::Vector3{1, 2, 3}));
    auto* img = child->GetComponent<engine::Image>();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->color.a, 0.5f);
    // Members of base classes on derived objects; the same object compares equal.
    EXPECT_EQ(Eval("return img.gameObject.name .. ' ' .. tostring(img.enabled)"), "child true");
    EXPECT_EQ(Eval("return go.transform:GetChild(0).gameObject == child"), "true");
    EXPECT_EQ(Eval("return Engine.Vector3.New(1, 2, 3) == child.transform.localPosition"), "true");
    EXPECT_EQ(Eval("return tostring(Engine.Vector2.New(1, 2))"), "(1.00, 2.00)");
    EXPECT_EQ(Eval("return Engine.SceneManagement.SceneManager.GetActiveScene():IsValid()"),
              "true");
}

TEST_F(ScriptHost, ByteBuffersKeepEmbeddedZeros) {
    Boot();
    const std::vector<std::uint8_t> bytes{'a', 0, 'b', 0, 0, 0xff};
    // Into Lua through a handle and back through a bound member.
    L().DoString("function Echo(data) received = data; return #data end");
    luart::FunctionRef echo = L().GetFunction("Echo");
    Tessera::LuaHelper::OnCallLuaFunc(bytes, echo);
    EXPECT_EQ(L().GetGlobal("received").AsBytes(), bytes);
    EXPECT_TRUE(Logged(LogType::Warning, "OnCallLuaFunc length:>>6"));
    // Script -> bound member (bytes in) -> callback (bytes out) -> script.
    EXPECT_EQ(Eval(R"(
        local out
        Tessera.LuaHelper.OnCallLuaFunc('x\0y\0', function(d) out = d end)
        return #out == 4 and out == 'x\0y\0')"),
              "true");
    Tessera::LuaHelper::OnCallLuaFunc(bytes, {});  // no function: only the warning
}

TEST_F(ScriptHost, LuaHelperMembers) {
    Boot();
    EXPECT_EQ(Eval("return Tessera.LuaHelper.GetType('Tessera.Util') == Tessera.Util"), "true");
    EXPECT_EQ(Eval("return Tessera.LuaHelper.GetType('Tessera.NoSuchClass')"), "nil");
    EXPECT_EQ(Eval("return Tessera.LuaHelper.GetType('string')"), "nil");
    EXPECT_EQ(Eval("return Tessera.LuaHelper.GetNetManager() == nil and "
                   "Tessera.LuaHelper.GetSoundManager() == nil"),
              "true");
    EXPECT_EQ(Eval("return Tessera.LuaHelper.GetLuaManager() == Tessera.LuaManager.Instance"),
              "true");
    EXPECT_EQ(Eval("return Tessera.LuaHelper.GetFileUtils().SearchPaths[1]"),
              (dir / "project/Lua/?.lua").string());
    EXPECT_EQ(Eval(R"(
        local got
        Tessera.LuaHelper.OnJsonCallFunc('{"a":1}', function(d) got = d end)
        return got)"),
              "{\"a\":1}");
    EXPECT_TRUE(Logged(LogType::Warning, "OnJsonCallback data:>>{\"a\":1} lenght:>>7"));
    int before = engine::Handheld::vibrationCount();
    L().DoString("Tessera.LuaHelper.PhoneShock()");
    EXPECT_EQ(engine::Handheld::vibrationCount(), before + 1);
}

TEST_F(ScriptHost, EnumerationsAndDelegates) {
    Boot();
    struct Case {
        const char* expr;
        const char* value;
    } cases[] = {
        {"Tessera.UILayer.BackgroundLayer", "0"},
        {"Tessera.UILayer.TopLayer", "4"},
        {"Tessera.UILayer.MachineFooterLayer", "11"},
        {"Tessera.UILayer.MachineUpperUIUpperLayer", "16"},
        {"Tessera.TabEnum.Effect", "2"},
        {"Tessera.UILayer.IntToEnum(13) == Tessera.UILayer.MachineLowerUIUpperLayer", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.expr), c.value) << c.expr;
    EXPECT_NE(Eval("Tessera.UILayer.TopLayer = 9").find("error"), std::string::npos);
    // A delegate stands in for a callback parameter.
    EXPECT_EQ(Eval(R"(
        local got
        local d = System.Action_string(function(s) got = s end)
        Tessera.LuaHelper.OnJsonCallFunc('via delegate', d)
        return got)"),
              "via delegate");
    for (const char* name : {"System.Action", "System.Action_string_string", "System.Action_int",
                             "System.Action_float", "System.Action_bool_string_string",
                             "System.Action_Engine_GameObject"})
        EXPECT_EQ(Eval(std::string("return type(") + name + ")"), "function") << name;
}

}  // namespace scripting_test

namespace scripting_test {

// Util members that forward to other subsystems reach them through the composition root.
TEST_F(ScriptHost, UtilForwardersReachTheScriptHost) {
    Boot();
    L().DoString("Shop = { Price = function(a, b) return a * b, 'coins' end }");
    EXPECT_EQ(Eval("local r = Tessera.Util.CallMethod('Shop', 'Price', {6, 7}) "
                   "return r[1] .. ' ' .. r[2]"),
              "42 coins");
    // A missing function is nil and one error line, not a script error.
    EXPECT_EQ(Eval("return Tessera.Util.CallMethod('Shop', 'Nope') == nil"), "true");
    L().DoString("garbage = {} for i = 1, 1000 do garbage[i] = {} end garbage = nil");
    double before = L().DoString("return collectgarbage('count')").at(0).AsNumber();
    Eval("Tessera.Util.ClearMemory()");
    EXPECT_LT(L().DoString("return collectgarbage('count')").at(0).AsNumber(), before);
}

}  // namespace scripting_test

namespace scripting_test {

// GuestCrypto's constructor, and GetWorldCorners filling the script's own table.
TEST_F(ScriptHost, GuestCryptoNewAndWorldCornersInTheCallersTable) {
    Boot();
    EXPECT_EQ(Eval("return Tessera.GuestCrypto.New() ~= nil"), "true");
    EXPECT_EQ(Eval("return Tessera.GuestCrypto.GetAccountId('dev')"), "dev@OSX");
    EXPECT_EQ(Eval(R"(
        local go = Engine.GameObject.New("Box")
        local rt = go:AddComponent("RectTransform")
        rt.sizeDelta = Engine.Vector2.New(100, 50)
        local V = Engine.Vector3.New
        local pos = {V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), V(0, 0, 0)}
        local back = Tessera.Util.GetWorldCorners(rt, pos)
        local c = pos[3]
        return tostring(rawequal(back, pos)) .. " " .. pos[1].x .. "," .. pos[1].y .. " " ..
               c.x .. "," .. c.y)"),
              "true -50,-25 50,25");
    // A null transform leaves the table as it was; a missing table is an error.
    EXPECT_EQ(Eval(R"(
        local pos = {Engine.Vector3.New(1, 2, 3)}
        Tessera.Util.GetWorldCorners(nil, pos)
        return pos[1].z .. " " .. tostring(pos[2]))"),
              "3 nil");
    EXPECT_NE(Eval(R"(
        local rt = Engine.GameObject.New("B"):AddComponent("RectTransform")
        return Tessera.Util.GetWorldCorners(rt, nil))")
                  .find("error"),
              std::string::npos);
}

}  // namespace scripting_test
