// What scripts see of the widgets: NumberUtils, the counter, the roll, the reset component and
// the Transform helpers, through the framework's bindings.
#include "scripting/bind/Bindings.h"
#include "scripting/runtime/State.h"
#include "Tessera/widgets/UIFormattedInteger.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

// Runs Lua snippets against the registered bindings and checks the results from C++. The state is
// created after the engine fixture is up and released before it goes down, so script values and
// callbacks are dropped while the engine still exists.
class Scripts : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        lua = std::make_unique<luart::State>();
        Tessera::RegisterBindings(*lua);
    }
    void TearDown() override {
        lua.reset();
        Widgets::TearDown();
    }
    // The text must be an expression, and only its first result is kept. A local of an earlier
    // DoString chunk is out of scope here, so the snippets leave what they want checked in
    // globals.
    luart::Value Eval(const std::string& expr) { return lua->DoString("return " + expr)[0]; }
    std::unique_ptr<luart::State> lua;
};

TEST_F(Scripts, NumberUtilsFromScripts) {
    EXPECT_EQ(Eval("Tessera.NumberUtils.GetFormattedInteger(1234567)").AsString(), "1,234,567");
    // Integers and floats share one script name, and a fraction is rounded half to even as in C++.
    EXPECT_EQ(Eval("Tessera.NumberUtils.GetFormattedInteger(2.5)").AsString(), "2");
    EXPECT_EQ(Eval("Tessera.NumberUtils.GetKMBCoins(1000000, 0, 'x')").AsString(), "x1M");
    // The prefix may be left out, which gives the same text as a null prefix in C++.
    EXPECT_EQ(Eval("Tessera.NumberUtils.GetKMBCoins(1999, 0)").AsString(), "1.9K");
    EXPECT_EQ(Eval("Tessera.NumberUtils.GetMBCoins(2.5e9, 0)").AsString(), "2.50B");
    EXPECT_EQ(Eval("Tessera.NumberUtils.IntegerFormat").AsString(), "#,##0");
    // The culture set by a script stays in force for later calls, so the same number is now
    // grouped the Indian way.
    EXPECT_TRUE(Eval("Tessera.NumberUtils.SetCulture('hi-IN')").AsBool());
    EXPECT_EQ(Eval("Tessera.NumberUtils.GetFormattedInteger(1234567)").AsString(), "12,34,567");
}

TEST_F(Scripts, ACounterDrivenFromAScript) {
    lua->DoString(R"(
        local go = Engine.GameObject.New("Coins")
        go:AddComponent("Text")
        counter = go:AddComponent("UIFormattedInteger")
        counter.FormatString = "Coins: {0}"
        counter.OnRollingFinishedAction = function(v) done = v end
        counter:RegisterValueCallback(500, function(i, t, s) passed = { i, t, s } end)
        counter:SetNumber(1000)
        label = go:GetComponent("Text")
    )");
    // SetNumber only starts the change. No frame has run yet, so the counter must still report
    // Changing, which scripts see as the enum's integer value.
    EXPECT_EQ(Eval("counter.Status").AsInteger(),
              static_cast<int>(Tessera::UIFormattedIntegerStatus::Changing));
    Frames(20);
    EXPECT_EQ(Eval("label.text").AsString(), "Coins: 1,000");
    EXPECT_EQ(Eval("done").AsInteger(), 1000);
    // Lua tables count from 1, so this is the callback's second argument, the registered value of
    // 500 that the counter passed on its way to 1000.
    EXPECT_EQ(Eval("passed[2]").AsInteger(), 500);
    EXPECT_EQ(Eval("counter.Number").AsInteger(), 1000);
    EXPECT_EQ(Eval("counter.CurrentNumber").AsInteger(), 10000);
    // A script error in a callback is logged and the counter goes on.
    lua->DoString(R"(
        counter.OnRollingFinishedAction = function() error("boom") end
        counter:SetNumber(5, true)
    )");
    // No frame runs between SetNumber(5, true) and this check, so with true the label must change
    // within the call itself.
    EXPECT_EQ(Eval("label.text").AsString(), "Coins: 5");
    EXPECT_GE(Logged("boom"), 1);
}

TEST_F(Scripts, TransformHelpersAndTheRoll) {
    lua->DoString(R"(
        local go = Engine.GameObject.New("A")
        t = go.transform
        t.localPosition = Engine.Vector3.New(5, 6, 7)
        t:SetLocalPositionXY(1, 2)
        t:SetLocalEulerRotationX(30)
        t:SetLocalEulerRotationY(90)
        local j = Engine.GameObject.New("J")
        jt = j:AddComponent("Text")
        roll = j:AddComponent("UINumberRoll")
        roll:SetEndValue(1234)
    )");
    // SetLocalPositionXY replaces x and y and must leave the z of 7 alone.
    EXPECT_FLOAT_EQ(static_cast<float>(Eval("t:GetLocalPositionZ()").AsNumber()), 7);
    EXPECT_FLOAT_EQ(static_cast<float>(Eval("t:GetLocalPositionX()").AsNumber()), 1);
    // The X angle must survive the later change of Y. The tolerance allows for rounding in the
    // angle conversion.
    EXPECT_NEAR(Eval("t:GetLocalEulerRotationX()").AsNumber(), 30, 1e-3);
    // A plain Transform has no anchored position, so the helper returns 0 and logs one message
    // instead of raising a script error.
    EXPECT_EQ(Eval("t:GetAnchoredPositionX()").AsNumber(), 0);
    EXPECT_EQ(Logged("transform is not RectTransform"), 1);
    // The leading digit of 1234 rests from step 40, so 120 frames leave room for the roll to
    // finish.
    Frames(120);
    EXPECT_FALSE(Eval("roll.isRolling").AsBool());
    EXPECT_EQ(Eval("jt.text").AsString(), "1,234");
}

// The component records state when it wakes, so the holder is made inactive before the component
// is added and its list filled. Activating it records an alpha of 0.5, which Reset brings back
// after the script sets 0.
TEST_F(Scripts, ResetFromAScript) {
    lua->DoString(R"(
        local panel = Engine.GameObject.New("Panel")
        group = panel:AddComponent("CanvasGroup")
        group.alpha = 0.5
        local holder = Engine.GameObject.New("Holder")
        holder:SetActive(false)
        reset = holder:AddComponent("ResetGameObject")
        reset.CanvasGroups = { group }
        holder:SetActive(true)
        group.alpha = 0
        reset:Reset()
    )");
    EXPECT_FLOAT_EQ(static_cast<float>(Eval("group.alpha").AsNumber()), 0.5f);
    EXPECT_EQ(Eval("#reset.CanvasGroups").AsInteger(), 1);
    // No behaviours were listed, yet scripts must get an empty table and not nil, on which # would
    // raise an error.
    EXPECT_EQ(Eval("#reset.BehaviourEnableFlagCaches").AsInteger(), 0);
}

}  // namespace
}  // namespace widgets_test
