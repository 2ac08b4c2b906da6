// The loading bar and the progress bar on the virtual clock (1/16 s per frame): slider values,
// icon flights and callbacks at exact frames, the decisions for degenerate input, and what
// scripts reach through GetComponent.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Tessera/widgets/LoadBar.h"
#include "engine/core/Time.h"
#include "scripting/bind/Bindings.h"
#include "scripting/runtime/State.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using Tessera::LoadBar;
using Tessera::ProgressBar;
using Lines = std::vector<std::string>;

// Builds a loading bar in code and checks it frame by frame. SetSlider turns a fraction into a
// number of icon slots and sends a coin towards the last of them; its arrival moves the slider,
// and a full slider starts a wait that ends in the "finished" callback. Callbacks go through
// Record, which stamps them with the frames since Mark, so the expected strings hold both order
// and timing. Tests set the bar's fields after MakeBar and then call OnReset before the first
// SetSlider.
class Bars : public Widgets {
protected:
    // A bar `width` wide (100 icon slots of 14 at 1400) with `icons` coin icons under "Coins",
    // the start point at (-900, 0); flights of 800 units per second, no delay between them.
    LoadBar* MakeBar(float width = 1400, int icons = 3) {
        // The slider's width decides the slot count, so it is set before the bar starts. The start
        // point is not a child of the root, so its local x of -900 is its world x too.
        root = engine::GameObject::Create("Bar", true);
        auto* sliderObject = engine::GameObject::Create("Slider", true);
        sliderObject->transform()->SetParent(root->transform());
        static_cast<engine::RectTransform*>(sliderObject->transform())->SetSizeDelta({width, 20});
        slider = sliderObject->AddComponent<engine::Slider>();
        coins = engine::GameObject::Create("Coins", true);
        coins->transform()->SetParent(root->transform());
        for (int i = 0; i < icons; ++i)
            engine::GameObject::Create("Coin" + std::to_string(i), true)
                ->transform()
                ->SetParent(coins->transform());
        start = engine::GameObject::Create("Start", true);
        start->transform()->SetLocalPosition({-900, 0, 0});
        // The object is inactive while the component is added and its references are filled in, so
        // the bar does not come alive with empty fields. After activation one frame lets it start,
        // and Mark then makes that moment frame 0.
        root->SetActive(false);
        LoadBar* bar = root->AddComponent<LoadBar>();
        bar->coins = engine::Ref<engine::Transform>(coins->transform());
        bar->slider = engine::Ref<engine::Slider>(slider);
        bar->moveStart = engine::Ref<engine::GameObject>(start);
        bar->flySpeed = 800;
        bar->intervalTime = 0;
        bar->firstOpen = false;
        bar->randomFactor = [] { return 1.0f; };
        bar->SetLoadCallBack([this] { Record("finished"); }, [this] { Record("0.71"); });
        root->SetActive(true);
        Frames(1);  // started
        Mark();
        return bar;
    }
    void Record(const std::string& what) {
        lines.push_back(what + "@" + std::to_string(engine::Time::frameCount() - startFrame));
    }
    void Mark() { startFrame = engine::Time::frameCount(); }
    // Icons are looked up by their order under "Coins", so a clone added there later is reached by
    // the next index.
    engine::Transform* Icon(int i) const { return coins->transform()->GetChild(i); }

    engine::GameObject *root = nullptr, *coins = nullptr, *start = nullptr;
    engine::Slider* slider = nullptr;
    Lines lines;
    int startFrame = 0;
};

TEST_F(Bars, ALaterTargetBelowTheLastChangesNothingAndTheLastIconFliesFaster) {
    LoadBar* bar = MakeBar();
    EXPECT_EQ(bar->iconMaxCount, 100);
    EXPECT_EQ(bar->iconList.size(), 3u);
    bar->intervalTime = 0.3f;
    bar->OnReset();
    EXPECT_FLOAT_EQ(slider->value(), 0);
    // Half of the 100 slots is 50. The interval of 0.3 s keeps the bar moving for the rest of the
    // test, since no frame runs.
    bar->SetSlider(0.5f);
    EXPECT_EQ(bar->iconAmout, 50);
    EXPECT_EQ(bar->moveIndex, 50);
    EXPECT_TRUE(bar->isMoveing);
    EXPECT_FLOAT_EQ(bar->realFlySpeed, 800);
    EXPECT_FLOAT_EQ(bar->realIntervalTime, 0.3f);
    // A fraction of 0.3 would be 30 slots, fewer than the 50 already requested, so the request is
    // dropped and the bar cannot run backwards.
    bar->SetSlider(0.3f);
    EXPECT_EQ(bar->iconAmout, 50);
    // Reaching the last slot speeds things up: the fly speed grows by half, 800 to 1200, and the
    // interval shrinks to a third, 0.3 to 0.1.
    bar->SetSlider(1);
    EXPECT_EQ(bar->iconAmout, 100);
    EXPECT_FLOAT_EQ(bar->realFlySpeed, 1200);
    EXPECT_FLOAT_EQ(bar->realIntervalTime, 0.1f);
    EXPECT_EQ(bar->moveIndex, 50);  // still in flight: the next send takes it
}

TEST_F(Bars, IconsFlyArriveAdvanceTheSliderAndTheFullBarFinishesAfterItsWait) {
    LoadBar* bar = MakeBar();
    bar->intervalTime = 0.25f;
    bar->OnReset();
    bar->SetSlider(0.5f);
    // Icon 0 flies from x 0 to 700 - 800: 100 units at 800 per second, 2 frames.
    EXPECT_TRUE(Icon(0)->gameObject()->activeSelf());
    EXPECT_EQ(bar->actionList.size(), 1u);
    Frames(1);
    EXPECT_FLOAT_EQ(slider->value(), 0);
    Frames(1);
    // On arrival the slider shows the slot's share plus 0.01: 50 / 100 + 0.01 = 0.51. The value
    // jumps at the arrival and stays at 0 while the icon flies.
    EXPECT_FLOAT_EQ(slider->value(), 0.51f);
    EXPECT_TRUE(bar->actionList.empty());
    EXPECT_FALSE(Icon(0)->gameObject()->activeSelf());  // every icon hidden on the last arrival
    EXPECT_FLOAT_EQ(Icon(0)->position().x, -900);       // back at the start
    // The flight is over but the 0.25 s interval, 4 frames, is not, so the new target is kept and
    // moveIndex stays at 50 until the timer fires.
    bar->SetSlider(1);  // while the timer of the first flight runs: sent when it fires
    EXPECT_EQ(bar->moveIndex, 50);
    Frames(2);  // the timer fires after 0.25 s: frame 4
    EXPECT_EQ(bar->moveIndex, 100);
    // Icon 0 again (none is in flight), from the start (local x -900) to 600: 1500 units at
    // the last icon's 1200 per second, 20 frames.
    EXPECT_FLOAT_EQ(Icon(0)->localPosition().x, -900);
    Frames(19);
    EXPECT_FALSE(bar->isSliderFull);
    Frames(1);  // frame 24
    EXPECT_FLOAT_EQ(slider->value(), 1);
    EXPECT_TRUE(bar->isSliderFull);
    EXPECT_TRUE(bar->LoadingFinishWaitForSeconds);
    EXPECT_FLOAT_EQ(bar->WaitTimeEnd, 0.45f);
    // The wait counts from the frame of the arrival: 8 frame steps reach 0.45 s.
    Frames(6);
    // The wait of 0.45 s needs 8 steps of 0.0625 s, since 7 give 0.4375. The arrival on frame 24
    // counts as the first, so the eighth falls on frame 31.
    EXPECT_TRUE(lines.empty());
    Frames(1);
    EXPECT_EQ(lines, (Lines{"finished@31"}));
    EXPECT_TRUE(bar->IsLoadingFinished());
    EXPECT_FALSE(bar->isMoveing);
    // Finishing clears the counters but leaves the slider at 1. Later requests are ignored until
    // OnReset begins a new showing.
    EXPECT_EQ(bar->iconAmout, 0);
    EXPECT_EQ(bar->moveIndex, 0);
    // A finished bar sends nothing more.
    bar->SetSlider(0.5f);
    Frames(4);
    EXPECT_FLOAT_EQ(slider->value(), 1);
    EXPECT_FALSE(bar->isMoveing);
}

TEST_F(Bars, AFirstShowingStartsAt71AndWaitsASecondOnceFull) {
    LoadBar* bar = MakeBar();
    bar->firstOpen = true;
    bar->flySpeed = 0;  // arrivals at once, so that only the wait is timed
    // A first showing begins with 71 slots counted as sent. Starting at 0.71 does not trigger the
    // 0.71 callback: the list stays empty until the bar finishes.
    bar->OnReset();
    EXPECT_FLOAT_EQ(slider->value(), 0.71f);
    EXPECT_EQ(bar->iconAmout, 71);
    EXPECT_EQ(bar->moveIndex, 71);
    bar->SetSlider(1);
    // With no fly speed and no interval the bar fills inside SetSlider, between frames, so the
    // wait of 1 s takes the full 16 frames. Becoming full also clears firstOpen, which is what
    // gives the next showing the shorter wait.
    EXPECT_TRUE(bar->isSliderFull);
    EXPECT_FLOAT_EQ(bar->WaitTimeEnd, 1.0f);
    EXPECT_FALSE(bar->firstOpen);
    Frames(15);
    EXPECT_TRUE(lines.empty());
    Frames(1);
    EXPECT_EQ(lines, (Lines{"finished@16"}));
    // The next showing starts empty and waits 0.45 s.
    lines.clear();
    bar->OnReset();
    EXPECT_FLOAT_EQ(slider->value(), 0);
    EXPECT_FALSE(bar->IsLoadingFinished());
    Mark();
    bar->SetSlider(1);
    EXPECT_FLOAT_EQ(bar->WaitTimeEnd, 0.45f);
    Frames(8);
    EXPECT_EQ(lines, (Lines{"finished@8"}));
}

TEST_F(Bars, AnArrivalAtExactly71ReportsOnceAndGoesNoFurther) {
    LoadBar* bar = MakeBar();
    bar->flySpeed = 0;
    bar->OnReset();
    bar->SetSlider(0.7f);  // 70 / 100 + 0.01 is 0.71 in single precision
    EXPECT_FLOAT_EQ(slider->value(), 0.71f);
    EXPECT_EQ(lines, (Lines{"0.71@0"}));
    // The 0.71 report is separate from finishing, and the later move to 1 does not repeat it.
    EXPECT_FALSE(bar->OnLoadFinish);
    bar->SetSlider(1);
    Frames(8);
    EXPECT_EQ(lines, (Lines{"0.71@0", "finished@8"}));
}

TEST_F(Bars, WhenEveryIconIsInFlightTheFirstIsCloned) {
    LoadBar* bar = MakeBar(1400, 1);
    bar->flySpeed = 100;         // slow: 1 s per 100 units
    bar->intervalTime = 0.125f;  // the next send comes while the first icon flies
    bar->OnReset();
    // The target is 20 * 14 - 800 = -520, so from x 0 the flight lasts 5.2 s. The interval of
    // 0.125 s ends on frame 2, long before that, and the second send finds no free icon. The clone
    // joins both iconList and the children of "Coins".
    bar->SetSlider(0.2f);
    Frames(1);
    bar->SetSlider(0.4f);
    Frames(1);
    ASSERT_EQ(bar->iconList.size(), 2u);
    EXPECT_EQ(coins->transform()->childCount(), 2);
    EXPECT_EQ(bar->actionList.size(), 2u);
    EXPECT_FLOAT_EQ(Icon(1)->localScale().x, 1);
    EXPECT_NE(bar->iconList[1].get(), bar->iconList[0].get());
}

TEST_F(Bars, DegenerateInputFinishesAtOnce) {
    // Zero in a divisor or a distance must not leave the bar hanging. Without a usable bar or icon
    // width the slot count falls back to 1, so one arrival still fills the bar, even where the fly
    // speed is a normal 800.
    struct Case {
        const char* what;
        float width, iconWidth, flySpeed, interval, factor;
        float x0;  // the first icon's local x
        int maxCount;
    } cases[] = {
        {"fly speed 0", 1400, 14, 0, 0.2f, 1, 0, 100},
        {"icon width 0", 1400, 0, 800, 0.2f, 1, 0, 1},
        {"bar of no width", 0, 14, 800, 0.2f, 1, 0, 1},
        {"no distance to fly", 1400, 14, 800, 0.2f, 1, 1400 - 800, 100},
        {"no delay", 1400, 14, 0, 0, 1, 0, 100},
        {"random factor 0", 1400, 14, 0, 0.2f, 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        LoadBar* bar = MakeBar(c.width, 3);
        bar->iconWidth = c.iconWidth;
        // MakeBar has already run Start with the default icon width, so it is called again here to
        // recompute iconMaxCount.
        bar->Start();  // the count again with this icon width
        EXPECT_EQ(bar->iconMaxCount, c.maxCount);
        bar->flySpeed = c.flySpeed;
        bar->intervalTime = c.interval;
        const float factor = c.factor;
        bar->randomFactor = [factor] { return factor; };
        // The first flight leaves from where the icon stands, not from the start point, so this x
        // sets the distance. In the "no distance" case 600 is exactly the target of slot 100: 100
        // * 14 - 800.
        Icon(0)->SetLocalPosition({c.x0, Icon(0)->localPosition().y, Icon(0)->localPosition().z});
        bar->OnReset();
        bar->SetSlider(1);
        EXPECT_FLOAT_EQ(slider->value(), 1);  // arrived at once
        EXPECT_TRUE(bar->isSliderFull);
        Frames(8);
        EXPECT_EQ(lines, (Lines{"finished@8"}));
        EXPECT_FALSE(bar->isMoveing);
        // The next case builds a new bar under the same fixture pointers, so the old one is
        // destroyed first and cannot add to the shared lines.
        engine::Object::DestroyImmediate(root);
    }
}

TEST_F(Bars, AfterADelayOf0TheBarIsNotStuckMoving) {
    LoadBar* bar = MakeBar();
    bar->flySpeed = 0;
    bar->OnReset();
    bar->SetSlider(0.3f);
    EXPECT_FALSE(bar->isMoveing);
    // If the bar still counted as moving after an interval of 0, this request would wait and
    // moveIndex would stay at 30.
    bar->SetSlider(0.6f);  // sent: the bar was not left "moving"
    EXPECT_EQ(bar->moveIndex, 60);
    EXPECT_FLOAT_EQ(slider->value(), 0.61f);
}

TEST_F(Bars, FractionsOutsideTheBarAreClamped) {
    struct Case {
        float val;
        int amount;
    } cases[] = {{5, 100},
                 {-1, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.val);
        LoadBar* bar = MakeBar();
        bar->flySpeed = 0;
        bar->OnReset();
        bar->SetSlider(c.val);
        EXPECT_EQ(bar->iconAmout, c.amount);
        // With 0 slots nothing is sent. An arrival would have left at least the extra 0.01 on the
        // slider, so an exact 0 also shows that none took place.
        EXPECT_FLOAT_EQ(slider->value(), c.amount ? 1.0f : 0.0f);
        engine::Object::DestroyImmediate(root);
    }
}

// --- ProgressBar ----------------------------------------------------------------------------

class Progress : public Widgets {
protected:
    // Each call overwrites slider and startFrame, while bars made earlier keep running and report
    // into the same list. Tests that make a second bar therefore clear reports, and they rely on
    // the first bar having reached its target.
    ProgressBar* Make(float min = 0, float max = 1) {
        auto* go = engine::GameObject::Create("Progress", true);
        slider = go->AddComponent<engine::Slider>();
        slider->set_maxValue(max);
        slider->set_minValue(min);
        // The value is put at the minimum after the range is set, so the bar starts from a
        // progress of 0.
        slider->set_value(min);
        auto* bar = go->AddComponent<ProgressBar>();
        bar->SetLuaFun([this](float p) {
            reports.push_back(std::to_string(engine::Time::frameCount() - startFrame) + ":" +
                              std::to_string(p));
        });
        startFrame = engine::Time::frameCount();
        return bar;
    }
    engine::Slider* slider = nullptr;
    Lines reports;
    int startFrame = 0;
};

TEST_F(Progress, GlidesAtItsSpeedAndReportsOnTheFrameItArrives) {
    ProgressBar* bar = Make();
    EXPECT_EQ(bar->Slider(), slider);  // found on the object
    bar->SetProgress(0.5f);
    // The speed is progress per second: 0.25 / 16 = 1/64 per frame, so 0.5 takes 32 frames. The
    // report carries the progress with the six decimals of std::to_string.
    bar->SetSpeed(0.25f);  // 1/64 per frame: 32 frames
    Frames(16);
    EXPECT_FLOAT_EQ(bar->DisplayProgress(), 0.25f);
    EXPECT_TRUE(reports.empty());
    Frames(16);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(reports, (Lines{"32:0.500000"}));
    Frames(4);  // there: no more reports
    EXPECT_EQ(reports.size(), 1u);
    // On a slider from 2 to 4.
    reports.clear();
    ProgressBar* wide = Make(2, 4);
    wide->SetProgress(0.25f);
    wide->SetSpeed(8);  // one frame's step (0.5) overshoots: jumps to the target
    Frames(1);
    // Progress is a fraction of the slider's range, so 0.25 on 2 to 4 is 2 + 0.25 * 2 = 2.5. The
    // callback gets the fraction, not the slider's value.
    EXPECT_FLOAT_EQ(slider->value(), 2.5f);
    EXPECT_FLOAT_EQ(wide->DisplayProgress(), 0.25f);
    EXPECT_EQ(reports, (Lines{"1:0.250000"}));
}

TEST_F(Progress, NoSpeedJumpsWithoutReportingAndForcingAlwaysReports) {
    ProgressBar* bar = Make();
    bar->SetProgress(0.75f);
    bar->SetSpeed(0);
    Frames(3);
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);
    EXPECT_TRUE(reports.empty());
    // Forcing takes effect within the call, without a frame, and reports even though the glide
    // above did not.
    bar->ForceSetProgress(0.25f);
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    EXPECT_EQ(reports, (Lines{"3:0.250000"}));
    bar->ForceSetProgress(1.5f);  // clamped
    EXPECT_FLOAT_EQ(bar->Progress(), 1);
    EXPECT_FLOAT_EQ(slider->value(), 1);
    // A slider without a range: nothing moves, forcing still reports.
    reports.clear();
    // With minimum equal to maximum there is no range to divide by, and the displayed progress
    // reads 0. The forced report still carries the requested 0.5 while the slider stays at 1.
    ProgressBar* flat = Make(1, 1);
    flat->SetProgress(0.5f);
    flat->SetSpeed(1);
    Frames(2);
    EXPECT_FLOAT_EQ(flat->DisplayProgress(), 0);
    EXPECT_TRUE(reports.empty());
    flat->ForceSetProgress(0.5f);
    EXPECT_FLOAT_EQ(slider->value(), 1);
    EXPECT_EQ(reports, (Lines{"2:0.500000"}));
}

TEST_F(Progress, ApproximatelyIsTheEngineComparison) {
    // The tolerance scales with the larger number, about one part in a million: near 1 a gap of
    // 5e-7 passes and 2e-6 does not, near 1e6 a gap of 0.5 passes and 2 does not. Beside 0 just
    // the tiniest values count as equal, so 1e-44 passes and 1e-30 fails.
    struct Case {
        float a, b;
        bool same;
    } cases[] = {{1, 1 + 5e-7f, true},   {1, 1 + 2e-6f, false}, {0, 0, true},
                 {0, 1e-44f, true},      {0, 1e-30f, false},    {1e6f, 1e6f + 0.5f, true},
                 {1e6f, 1e6f + 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBar::Approximately(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(Progress, TheThumbFollowsTheFillOfItsImage) {
    // A fill of 0.25 between 10 and 110 gives 10 + 0.25 * 100 = 35. It replaces x for a horizontal
    // fill and y for a vertical one; the other coordinate keeps its 3 or 7, and a radial fill
    // moves neither.
    struct Case {
        engine::Image::FillMethod method;
        engine::Vector2 expected;
    } cases[] = {{engine::Image::FillMethod::Horizontal, {35, 7}},
                 {engine::Image::FillMethod::Vertical, {3, 35}},
                 {engine::Image::FillMethod::Radial360, {3, 7}}};
    for (const Case& c : cases) {
        auto* fillObject = engine::GameObject::Create("Fill", true);
        auto* image = fillObject->AddComponent<engine::Image>();
        image->fillMethod = c.method;
        image->fillAmount = 0.25f;
        auto* marker = engine::GameObject::Create("Thumb", true);
        auto* rt = static_cast<engine::RectTransform*>(marker->transform());
        rt->SetAnchoredPosition({3, 7});
        auto* thumb = marker->AddComponent<Tessera::ProgressThumb>();
        thumb->m_FillImage = engine::Ref<engine::Image>(image);
        thumb->m_PositionMin = 10;
        thumb->m_PositionMax = 110;
        Frames(1);
        EXPECT_FLOAT_EQ(rt->anchoredPosition().x, c.expected.x);
        EXPECT_FLOAT_EQ(rt->anchoredPosition().y, c.expected.y);
    }
}

TEST_F(Bars, ScriptsFindTheBarsByGetComponent) {
    LoadBar* bar = MakeBar();
    bar->flySpeed = 0;
    // The fixture's recorders are removed so that the callbacks set from Lua are the ones under
    // test.
    bar->SetLoadCallBack(nullptr, nullptr);
    auto* progressObject = engine::GameObject::Create("P", true);
    progressObject->AddComponent<engine::Slider>();
    progressObject->AddComponent<ProgressBar>();
    luart::State lua;
    Tessera::RegisterBindings(lua);
    lua.SetGlobal("barObject", luart::Value::Object(root));
    lua.SetGlobal("progressObject", luart::Value::Object(progressObject));
    // The function passed as SetSlider's second argument is not called, so "never" must stay out
    // of the list. The bar and calls are kept in globals because later chunks cannot see this
    // one's locals.
    lua.DoString(R"(
        local bar = barObject:GetComponent("LoadBar")
        calls = {}
        bar:SetLoadCallBack(function() calls[#calls + 1] = "finished" end,
                            function() calls[#calls + 1] = "0.71" end)
        bar:OnReset()
        bar:SetSlider(0.7, function() calls[#calls + 1] = "never" end)
        bar:SetSlider(1)
        count = bar.iconMaxCount
        full = bar.isSliderFull
        local p = progressObject:GetComponent("ProgressBar")
        p.Speed = 0
        p.Progress = 0.5
        p:SetLuaFun(function(v) calls[#calls + 1] = "progress " .. v end)
        p:ForceSetProgress(0.25)
        shown = p.DisplayProgress
        hasSlider = p.Slider ~= nil
        progressBar = p
        loadBar = bar
    )");
    EXPECT_EQ(lua.DoString("return count")[0].AsInteger(), 100);
    EXPECT_TRUE(lua.DoString("return full")[0].AsBool());
    EXPECT_DOUBLE_EQ(lua.DoString("return shown")[0].AsNumber(), 0.25);
    EXPECT_TRUE(lua.DoString("return hasSlider")[0].AsBool());
    // The bar filled during the script, but its 0.45 s wait needs 8 frames. That puts "finished"
    // after the progress report, which was made at once.
    Frames(8);
    EXPECT_TRUE(lua.DoString("return loadBar:IsLoadingFinished()")[0].AsBool());
    EXPECT_EQ(lua.DoString("return table.concat(calls, ',')")[0].AsString(),
              "0.71,progress 0.25,finished");
}

}  // namespace
}  // namespace widgets_test
