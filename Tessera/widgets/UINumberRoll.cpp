/*
 * Shows a number with a slot-machine effect: the value is split into decimal places, each step
 * advances the places still spinning, and the digits are joined again with commas. SetEndValue
 * starts this as a coroutine that writes one text per step. StepText runs the same steps without
 * waiting, so it gives the same strings.
 */
#include "Tessera/widgets/UINumberRoll.h"

#include <array>

#include "engine/core/GameObject.h"

namespace Tessera {

namespace {

constexpr int kPlaces = 16;

int DigitCount(std::uint64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// P0 ... P14 are the digits from the right; P15 is the value over 10^15.
std::array<std::uint64_t, kPlaces> Places(std::uint64_t value) {
    std::array<std::uint64_t, kPlaces> p{};
    std::uint64_t rest = value;
    for (int k = 0; k < kPlaces - 1; ++k) {
        p[static_cast<std::size_t>(k)] = rest % 10;
        rest /= 10;
    }
    p[kPlaces - 1] = rest;
    return p;
}

// One step: place k spins for the first 10 x (k + 1) steps.
void Advance(std::array<std::uint64_t, kPlaces>& p, int c) {
    // A digit wraps from 9 to 0, so ten steps bring it back to where it began: a 4 at place 1
    // spins 20 steps and rests on 4.
    for (int k = 0; k < kPlaces; ++k) {
        if (c > 10 * (k + 1)) continue;
        auto& d = p[static_cast<std::size_t>(k)];
        d = d + 1 > 9 ? 0 : d + 1;
    }
}

std::string Render(const std::array<std::uint64_t, kPlaces>& p, int len) {
    std::string s;
    int top = len < kPlaces ? len : kPlaces;
    for (int k = top - 1; k >= 0; --k) {
        s += std::to_string(p[static_cast<std::size_t>(k)]);
        // The comma follows the digit just added, so 1234 gives 1,234.
        if (k == 3 || k == 6 || k == 9 || k == 12 || k == 15) s.push_back(',');
    }
    return s;
}

}  // namespace

std::string UINumberRoll::StepText(std::uint64_t value, int c) {
    auto p = Places(value);
    for (int i = 1; i <= c; ++i) Advance(p, i);
    return Render(p, DigitCount(value));
}

// An assigned text wins; otherwise the one on this object is looked up and kept in `text` for
// later steps.
engine::Text* UINumberRoll::Target() {
    if (engine::Text* t = text.get()) return t;
    if (engine::Text* own = GetComponent<engine::Text>()) {
        text = own;
        return own;
    }
    return nullptr;
}

void UINumberRoll::Start() {
    Target();
}

void UINumberRoll::SetEndValue(std::uint64_t number) {
    m_endValue = number;
    m_roll.Stop();
    m_roll = StartCoroutine(Roll(number));
}

engine::Task UINumberRoll::Roll(std::uint64_t value) {
    auto p = Places(value);
    const int len = DigitCount(value);
    int cycleValue = 0;
    bool isOver = false;
    co_await engine::WaitForSeconds(static_cast<double>(interval) * 0.1);
    while (true) {
        ++cycleValue;
        Advance(p, cycleValue);
        // The top place rests after 10 x len steps and the roll ends 11 steps later: for 42, place
        // 1 stops at step 20 and step 31 is the last.
        if (cycleValue > 10 * len + 10) isOver = true;
        // Without a text the step shows nothing, but the roll still counts on to its end.
        if (engine::Text* t = Target()) t->text = Render(p, len);
        if (isOver) co_return;
        co_await engine::WaitForSeconds(static_cast<double>(interval) * 0.1);
    }
}

}  // namespace Tessera
