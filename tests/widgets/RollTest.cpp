/*
 * Checks a number display whose digits spin and come to rest one after another from the right.
 * StepText gives the text for a value at a given step and is tested without a scene. The fixture
 * tests then run the component frame by frame, covering its final text, the wait between steps and
 * a new roll replacing a running one.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "Tessera/widgets/UINumberRoll.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using Tessera::UINumberRoll;

TEST(NumberRoll, DigitsSpinAndRestFromTheRight) {
    // 7: the units spin 8, 9, 0, ... and are back on 7 at step 10.
    std::vector<std::string> seven;
    for (int c = 1; c <= 10; ++c) seven.push_back(UINumberRoll::StepText(7, c));
    EXPECT_EQ(seven, (std::vector<std::string>{"8", "9", "0", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(UINumberRoll::StepText(7, 21), "7");
    // 123: the units rest from step 10, the tens from 20, the hundreds from 30.
    EXPECT_EQ(UINumberRoll::StepText(123, 15), "673");
    // The digit at place p, with units at 0, rests from step 10 * (p + 1); until then it shows
    // itself plus the step, modulo 10. At step 25 the hundreds show (1 + 25) % 10 = 6, while 2 and
    // 3 rest.
    EXPECT_EQ(UINumberRoll::StepText(123, 25), "623");
    EXPECT_EQ(UINumberRoll::StepText(123, 35), "123");
    EXPECT_EQ(UINumberRoll::StepText(9, 1), "0");
    EXPECT_EQ(UINumberRoll::StepText(0, 41), "0");
    EXPECT_EQ(UINumberRoll::StepText(1234567, 81), "1,234,567");
    EXPECT_EQ(UINumberRoll::StepText(1000000000000000, 171), "1,000,000,000,000,000");
    // This value lies above 2^53 and has no exact double, so a detour through floating point would
    // change its digits.
    EXPECT_EQ(UINumberRoll::StepText(9999999999999999, 171), "9,999,999,999,999,999");
}

class Roll : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        roll = MakeOn<UINumberRoll>("Jackpot", &text);
        Frames(1);
    }
    // Frames until the roll has ended (bounded); the texts it showed.
    std::vector<std::string> RunOut(int limit = 400) {
        std::vector<std::string> seen;
        // The limit keeps a roll that never ends from hanging the test, so callers must still
        // check the result.
        for (int i = 0; i < limit && roll->isRolling(); ++i) {
            Frames(1);
            if (seen.empty() || seen.back() != text->text) seen.push_back(text->text);
        }
        return seen;
    }
    UINumberRoll* roll = nullptr;
    engine::Text* text = nullptr;
};

TEST_F(Roll, LandsOnTheValueWithCommasAndStops) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {123, "123"}, {1234567, "1,234,567"}};
    // One component serves all four values, so a finished roll must be able to start again, even
    // for 0.
    for (auto [value, expected] : cases) {
        roll->SetEndValue(value);
        RunOut();
        EXPECT_FALSE(roll->isRolling()) << value;
        EXPECT_EQ(text->text, expected) << value;
    }
}

TEST_F(Roll, StepsWaitTheInterval) {
    roll->interval = 5;  // half a second a step: eight frames
    roll->SetEndValue(7);
    Frames(7);
    // The first step also waits a full interval, so the label is still untouched after seven
    // frames.
    EXPECT_EQ(text->text, "");
    Frames(1);
    EXPECT_EQ(text->text, "8");
    Frames(8);
    EXPECT_EQ(text->text, "9");
}

TEST_F(Roll, ANewRollCancelsTheOneRunning) {
    roll->SetEndValue(1234567);  // the longer roll, 81 steps
    Frames(5);
    roll->SetEndValue(5);  // 21 steps
    RunOut();
    EXPECT_EQ(text->text, "5");
    // These extra frames give the first roll, had it survived, time to write over the 5.
    Frames(100);
    EXPECT_EQ(text->text, "5");
}

}  // namespace
}  // namespace widgets_test
