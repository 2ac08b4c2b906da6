#pragma once
// The device's handheld functions. The emulated device has no motor: a vibration is counted so
// that the host and tests can tell one was asked for.
#include <atomic>

namespace engine {

class Handheld {
public:
    // A short vibration of the device.
    static void Vibrate() { s_vibrations.fetch_add(1, std::memory_order_relaxed); }
    static int vibrationCount() { return s_vibrations.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<int> s_vibrations{0};
};

}  // namespace engine
