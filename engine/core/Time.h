#pragma once
// Game time of the current player (seconds). Scaled time stops when timeScale is 0.
namespace engine {

class Time {
public:
    static double time();
    static float deltaTime();
    static float unscaledDeltaTime();
    static double unscaledTime();
    static double realtimeSinceStartup();
    static float timeScale();
    // Throws std::invalid_argument for NaN, an infinity or a negative scale (left unchanged).
    static void setTimeScale(float s);
    static float fixedDeltaTime();
    static void setFixedDeltaTime(float dt);
    static float maximumDeltaTime();
    static int frameCount();
};

}  // namespace engine
