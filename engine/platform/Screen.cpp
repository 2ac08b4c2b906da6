/*
 * Keeps the native display and the game's chosen resolution side by side in one State per context.
 * Install resets the whole State, SetResolution changes only the chosen size and mode, and
 * safeArea converts from one to the other on each call.
 */
#include "engine/platform/Screen.h"

#include <memory>

#include "engine/core/EngineContext.h"

namespace engine {

namespace {
struct State : EngineContext::Service {
    Resolution native{1920, 1080, 60};
    int width = 1920, height = 1080;
    bool fullscreen = true;
    Rect safeArea{0, 0, 1920, 1080};
    int sleepTimeout = SleepTimeout::SystemSetting;
    int changes = 0;
    std::unique_ptr<Service> Inherit() const override { return std::make_unique<State>(*this); }
};
State& state() {
    return EngineContext::Current().Get<State>();
}
}  // namespace

void Screen::Install(EngineContext& context, int w, int h, Rect safe) {
    State& s = context.Get<State>();
    // Clears the fullscreen flag, sleep timeout and change count back to their defaults before the
    // new size goes in.
    s = State{};
    s.native = {w, h, 60};
    s.width = w;
    s.height = h;
    // A safe area without a positive width and height means the whole display.
    s.safeArea = (safe.width > 0 && safe.height > 0) ? safe : Rect(0, 0, float(w), float(h));
}

void Screen::ConfigureDisplay(int w, int h, Rect safe) {
    Install(EngineContext::Current(), w, h, safe);
}
int Screen::width() {
    return state().width;
}
int Screen::height() {
    return state().height;
}
Resolution Screen::currentResolution() {
    return state().native;
}
void Screen::SetResolution(int w, int h, bool fullscreen) {
    // The native size and safe area stay untouched, so repeated calls do not add up scaling
    // errors.
    auto& s = state();
    s.width = w;
    s.height = h;
    s.fullscreen = fullscreen;
    ++s.changes;
}
bool Screen::fullScreen() {
    return state().fullscreen;
}
// The device reports its safe area in native pixels; like the screen's size, it is given in
// the pixels of the current resolution.
Rect Screen::safeArea() {
    const State& s = state();
    // A native side of zero or less would make the division below meaningless, so the area is
    // returned unscaled.
    if (s.native.width <= 0 || s.native.height <= 0 ||
        (s.width == s.native.width && s.height == s.native.height))
        return s.safeArea;
    // With a native 2400x1080 and a resolution of 1200x540 both factors are 0.5, and a safe area
    // of (100, 0, 2200, 1080) becomes (50, 0, 1100, 540).
    const float sx = static_cast<float>(s.width) / static_cast<float>(s.native.width);
    const float sy = static_cast<float>(s.height) / static_cast<float>(s.native.height);
    return Rect(s.safeArea.x * sx, s.safeArea.y * sy, s.safeArea.width * sx, s.safeArea.height * sy);
}
int Screen::sleepTimeout() {
    return state().sleepTimeout;
}
void Screen::setSleepTimeout(int v) {
    state().sleepTimeout = v;
}
float Screen::dpi() {
    return 320.0f;
}
int Screen::resolutionChanges() {
    return state().changes;
}

}  // namespace engine
