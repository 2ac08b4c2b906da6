#pragma once
// The emulated device's display.
#include "engine/math/Math.h"

namespace engine {

namespace SleepTimeout {
inline constexpr int NeverSleep = -1;
inline constexpr int SystemSetting = -2;
}  // namespace SleepTimeout

class Screen {
public:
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
