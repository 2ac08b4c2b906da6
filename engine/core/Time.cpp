// The time face: game time of the running player.
#include "engine/core/Time.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/Player.h"

namespace engine {

namespace {
std::string FormatScale(float s) {
    if (std::isnan(s)) return "nan";
    if (std::isinf(s)) return s < 0 ? "-inf" : "inf";
    std::string text = std::to_string(s);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}
Player::Clock* clk() {
    Player* p = Player::Current();
    return p ? &p->clock() : nullptr;
}
}  // namespace

double Time::time() {
    auto* c = clk();
    return c ? (c->inFixedStep ? c->fixedTime : c->time) : 0.0;
}
float Time::deltaTime() {
    auto* c = clk();
    return c ? (c->inFixedStep ? c->fixedDeltaTime : c->deltaTime) : 0.0f;
}
float Time::unscaledDeltaTime() {
    auto* c = clk();
    return c ? c->unscaledDeltaTime : 0.0f;
}
double Time::unscaledTime() {
    auto* c = clk();
    return c ? c->unscaledTime : 0.0;
}
double Time::realtimeSinceStartup() {
    Player* p = Player::Current();
    return p ? p->realtimeSinceStartup() : 0.0;
}
float Time::timeScale() {
    auto* c = clk();
    return c ? c->timeScale : 1.0f;
}
void Time::setTimeScale(float s) {
    // NaN or infinity would make game time NaN or infinite for good; a negative scale would run
    // it backwards. The scale is left as it was.
    if (!std::isfinite(s) || s < 0)
        throw std::invalid_argument("timeScale must be a finite number >= 0, got " +
                                    FormatScale(s));
    if (auto* c = clk()) c->timeScale = s;
}
float Time::fixedDeltaTime() {
    auto* c = clk();
    return c ? c->fixedDeltaTime : 0.02f;
}
void Time::setFixedDeltaTime(float dt) {
    if (auto* c = clk(); c && dt > 0) c->fixedDeltaTime = dt;
}
float Time::maximumDeltaTime() {
    auto* c = clk();
    return c ? c->maximumDeltaTime : 1.0f / 3.0f;
}
int Time::frameCount() {
    auto* c = clk();
    return c ? c->frameCount : 0;
}

}  // namespace engine
