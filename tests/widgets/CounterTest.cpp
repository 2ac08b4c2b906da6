/*
 * Drives a rolling number display frame by frame and compares its text, status and callbacks with
 * values worked out by hand. SetNumber starts a run or, with true as its second argument, jumps at
 * once; Frames then moves the clock, and the text shows whole units of a value counted in finer
 * ones. Ends of runs and jumps both land in one shared list, so a test may have to clear it before
 * the run it checks.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Tessera/widgets/UIFormattedInteger.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using Tessera::UIFormattedInteger;
using Tessera::UIFormattedIntegerStatus;

// gtest builds a new fixture for each test, so every test starts with a counter at 0 and an empty
// list.
class Counter : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        counter = MakeOn<UIFormattedInteger>("Coins", &text);
        counter->OnRollingFinishedAction = [this](std::int64_t v) { finished.push_back(v); };
    }
    UIFormattedInteger* counter = nullptr;
    engine::Text* text = nullptr;
    // Values passed to the finished callback, in order; its size shows whether an end was reported
    // twice.
    std::vector<std::int64_t> finished;
};

TEST_F(Counter, CountsUpToTheTargetInAboutMaxTimeAndReportsOnce) {
    EXPECT_EQ(text->text, "0");
    counter->SetNumber(1000);
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Changing);
    // 1000 units per second at 1/16 s a frame: 62.5 units a frame, counted in tenths.
    Frames(1);
    EXPECT_EQ(text->text, "62");
    Frames(7);
    EXPECT_EQ(text->text, "500");
    Frames(7);
    EXPECT_EQ(text->text, "937");
    Frames(1);  // one second: there
    EXPECT_EQ(text->text, "1,000");
    // Frame 16 reaches the target, but the report and the change to Static come one frame later.
    EXPECT_TRUE(finished.empty());
    Frames(1);
    EXPECT_EQ(finished, std::vector<std::int64_t>{1000});
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static);
    EXPECT_FALSE(counter->enabled());
    Frames(10);
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(text->text, "1,000");
}

TEST_F(Counter, CountsDownAndRebuildsTheTextOnlyEveryRefreshInterval) {
    counter->SetNumber(1000, true);
    // The immediate jump to 1000 has itself reported an end, which would otherwise stand before
    // the 0 checked below.
    finished.clear();
    counter->m_TextRefreshInterval = 0.1f;
    counter->SetNumber(0);
    Frames(1);
    EXPECT_EQ(text->text, "1,000");  // the value moved, the text waits
    Frames(1);
    // Two frames make 0.125 s, past the 0.1 s interval, so the text catches up with both steps at
    // once: 1000 - 2 * 62.5 = 875.
    EXPECT_EQ(text->text, "875");
    Frames(30);
    EXPECT_EQ(text->text, "0");
    EXPECT_EQ(finished, std::vector<std::int64_t>{0});
}

TEST_F(Counter, SlowRunsMoveInFineUnits) {
    counter->SetNumber(5, false, 2);
    // 2.5 units a second is under one tenth a frame: one tenth a frame, a unit every ten.
    const std::pair<int, const char*> at[] = {{9, "0"}, {10, "1"}, {19, "1"}, {20, "2"}, {50, "5"}};
    // Frames takes a difference, so the loop remembers the frame it has reached.
    int frame = 0;
    for (auto [f, expected] : at) {
        Frames(f - frame);
        frame = f;
        EXPECT_EQ(text->text, expected) << "frame " << f;
        // CurrentNumber is in tenths, one per frame: 50 at frame 50, where the text says 5. The
        // run outlasts its 2 s (32 frames) because 5 / 32 = 0.156 units is cut to one whole tenth.
        EXPECT_EQ(counter->CurrentNumber(), f) << "frame " << f;
    }
    Frames(1);
    EXPECT_EQ(finished, std::vector<std::int64_t>{5});
}

TEST_F(Counter, RegisteredValuesCallBackOnceAsTheyArePassed) {
    struct Call {
        int index;
        std::int64_t trigger, shown;
    };
    std::vector<Call> calls;
    auto record = [&](int i, std::int64_t t, std::int64_t s) { calls.push_back({i, t, s}); };
    counter->RegisterValueCallback(500, record);
    counter->RegisterValueCallback(510, record);  // passed on the same frame: one per frame
    counter->SetNumber(1000);
    Frames(20);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[0].trigger, 500);
    // Frame 8 lands exactly on 500; frame 9 stands at 562.5, beyond 510, so the second call shows
    // 562.
    EXPECT_EQ(calls[0].shown, 500);
    EXPECT_EQ(calls[1].index, 1);
    EXPECT_EQ(calls[1].shown, 562);
    // The used list stays in use: the next run passes the values again.
    calls.clear();
    // The list was cleared before this jump, so the total of two below also proves that jumping
    // back over both values calls nothing.
    counter->SetNumber(0, true);
    counter->SetNumber(1000);
    Frames(20);
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    counter->ClearValueCallback();
    counter->SetNumber(0, true);
    counter->SetNumber(1000);
    Frames(20);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Counter, ImmediatelyStopsARunAtTheNewValue) {
    counter->SetNumber(1000);
    Frames(3);
    counter->SetNumber(400, true);
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static);
    EXPECT_EQ(text->text, "400");
    EXPECT_EQ(finished, std::vector<std::int64_t>{400});
    // Longer than the rest of the old run would have taken, so a leftover run to 1000 would show
    // up here.
    Frames(20);
    EXPECT_EQ(text->text, "400");
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(Counter, DisablingARunJumpsToTheTargetWithoutTheFinishedCall) {
    counter->SetNumber(1000);
    Frames(3);
    counter->set_enabled(false);
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static);
    EXPECT_EQ(text->text, "1,000");
    EXPECT_TRUE(finished.empty());
}

TEST_F(Counter, RunsWithNothingToRunOverEndAtOnce) {
    // Forced to the value already shown: no run that could never end.
    counter->forceScroll = true;
    counter->SetNumber(0);
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static);
    EXPECT_EQ(finished, std::vector<std::int64_t>{0});
    counter->forceScroll = false;
    for (float maxTime : {0.0f, -1.0f}) {
        finished.clear();
        counter->SetMaxTimeS(maxTime);
        counter->SetNumber(777 + static_cast<int>(maxTime));
        EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static) << maxTime;
        EXPECT_EQ(finished.size(), 1u) << maxTime;
    }
    // The last pass asked for 777 - 1 = 776.
    EXPECT_EQ(text->text, "776");
}

TEST_F(Counter, FineUnitsOfZeroOrLessCountAsOne) {
    for (std::int64_t times : {0, -5}) {
        counter->m_CurrentNumberTimes = times;
        // Goes back to zero with the new unit in place, so the second pass counts the full
        // distance too.
        counter->SetNumber(0, true);
        counter->SetNumber(1000);
        Frames(20);
        EXPECT_EQ(text->text, "1,000") << times;
        EXPECT_EQ(counter->ShownValue(), 1000) << times;
    }
}

TEST_F(Counter, HugeTargetsSaturateInsteadOfOverflowing) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    counter->SetNumber(max);
    Frames(40);
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static);
    EXPECT_EQ(counter->CurrentNumber(), max);
    // The target times ten does not fit, so the value stops at the largest 64-bit number and the
    // text shows a tenth of it.
    EXPECT_EQ(text->text, "922,337,203,685,477,580");
    counter->SetNumber(std::numeric_limits<std::int64_t>::min() + 1);
    Frames(40);
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static);
    // Ten times the target lies below the range, so the value is held at the minimum, one less
    // than the number asked for.
    EXPECT_EQ(counter->CurrentNumber(), std::numeric_limits<std::int64_t>::min());
}

TEST_F(Counter, OuterFormatAndPlainDigits) {
    counter->SetNumber(1234567, true);
    std::string format = "Coins: {0}!";
    counter->SetFormatString(&format);
    EXPECT_EQ(text->text, "Coins: 1,234,567!");
    std::string blank = "  ";
    counter->SetFormatString(&blank);
    // A format of spaces only counts as no format.
    EXPECT_EQ(text->text, "1,234,567");
    std::string broken = "Coins {0";
    counter->SetFormatString(&broken);
    // An unclosed placeholder is logged and the bare number shown, still with its separators.
    EXPECT_EQ(text->text, "1,234,567");
    EXPECT_EQ(Logged("UIFormattedInteger format 'Coins {0'"), 1);
    counter->SetFormatString(&format);
    counter->disableFormat = true;
    counter->SetNumber(7654321, true);
    // Plain digits drop the separators and the outer format as well, although a valid format is
    // set.
    EXPECT_EQ(text->text, "7654321");
    counter->SetFormatString(nullptr);
    EXPECT_EQ(counter->FormatString(), nullptr);
}

TEST_F(Counter, DigitByDigitScrollSettlesFromTheRightWithinMaxTime) {
    counter->scrollTextType = 2;
    counter->SetNumber(123);
    std::vector<std::string> shown;
    // At most 17 frames: the 16 of one second and one more to report the end.
    for (int i = 0; i < 17 && counter->Status() == UIFormattedIntegerStatus::Changing; ++i) {
        Frames(1);
        shown.push_back(text->text);
    }
    EXPECT_EQ(counter->Status(), UIFormattedIntegerStatus::Static);
    EXPECT_EQ(text->text, "123");
    EXPECT_EQ(finished, std::vector<std::int64_t>{123});
    ASSERT_GE(shown.size(), 2u);
    // Odd frames are skipped; the second frame spins every digit once.
    EXPECT_EQ(shown[0], "0");
    ASSERT_GE(shown.size(), 6u);
    // Every digit spins from its own place (0, 1, 2); by frame 6 the units have settled.
    EXPECT_EQ(shown[1], "123");
    // The second step adds one to each digit: 1, 2, 3 become 2, 3, 4. The third gives 3 and 4
    // while the units stay at their final 3.
    EXPECT_EQ(shown[3], "234");
    EXPECT_EQ(shown[5], "343");
    // Once spinning starts the text keeps the target's three digits, so its length does not jump.
    for (const auto& s : shown) EXPECT_TRUE(s == "0" || s.size() == 3) << s;
}

}  // namespace
}  // namespace widgets_test
