#pragma once
// Completes the asynchronous asset operations (bundle opens, asset loads, unload passes). Each
// queued job runs at the next Pump, on the main thread, in the order it was queued; so an
// asynchronous load is never done in the frame that started it, and its completion callbacks
// run inside Pump. The player loop calls Pump once per frame. The queue belongs to the running
// player's context.
//
// Threads: main thread only (debug builds check it); a worker hands its result over through
// the player's MainThreadQueue.
#include <functional>

namespace engine {

class AssetSystem {
public:
    static void Pump();
    // Jobs queued by the jobs of this Pump wait for the next one.
    static void Enqueue(std::function<void()> job);
    static std::size_t PendingCount();
    // Drops queued jobs without running them (the player's end does this too).
    static void Reset();
};

}  // namespace engine
