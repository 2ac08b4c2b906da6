#pragma once
// The emulated device's display: a service of the player's context (Install), or set through
// ConfigureDisplay (before the player exists: the player inherits it). The static members are
// the face; they resolve through the running player's context.
#include "engine/math/Math.h"

namespace engine {

namespace SleepTimeout {
inline constexpr int NeverSleep = -1;
inline constexpr int SystemSetting = -2;
}  // namespace SleepTimeout

class EngineContext;

class Screen {
public:
    static void Install(EngineContext& context, int width, int height, Rect safeArea = {});
    // The host sets the display (its native resolution) before the game boots.
    static void ConfigureDisplay(int width, int height, Rect safeArea = {});
    static int width();
    static int height();
    static Resolution currentResolution();  // the display's native resolution
    static void SetResolution(int width, int height, bool fullscreen);
    static bool fullScreen();
    static Rect safeArea();
    static int sleepTimeout();
    static void setSleepTimeout(int value);
    static float dpi();
    // Number of SetResolution calls since the display was configured (diagnostics, tests).
    static int resolutionChanges();
};

}  // namespace engine
