#pragma once
// A large unsigned amount in a UI text with a slot-counter effect: every digit spins and the
// digits come to rest one after another from the right, commas between groups of three.
#include <cstdint>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Task.h"
#include "engine/ui/UI.h"

namespace Tessera {

class UINumberRoll : public engine::Behaviour {
public:
    const char* TypeName() const override { return "UINumberRoll"; }

    // Rolls to `number`; a roll still running is stopped first, so it cannot end later and
    // leave its older value on screen.
    void SetEndValue(std::uint64_t number);

    void Start() override;

    // Authored: one step lasts interval x 0.1 seconds.
    float interval = 0;
    engine::Ref<engine::Text> text;

    std::uint64_t endValue() const { return m_endValue; }
    bool isRolling() const { return m_roll.IsRunning(); }

    // The text of step `c` (1-based) of a roll to `value`; what the roll shows then.
    static std::string StepText(std::uint64_t value, int c);

private:
    engine::Task Roll(std::uint64_t value);
    engine::Text* Target();

    std::uint64_t m_endValue = 0;
    engine::TaskHandle m_roll;
};

}  // namespace Tessera
