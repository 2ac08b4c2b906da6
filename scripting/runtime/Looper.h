#pragma once
// Raises the script frame events. The host ticks it each frame: Update, then LateUpdate;
// FixedUpdate on each physics step. A tick may destroy whatever owns the looper: the owner keeps
// it alive for the tick (hold it through a std::shared_ptr copy).
#include <functional>

#include "scripting/runtime/State.h"

namespace luart {

struct FrameTime {
    double deltaTime = 0;          // scaled, seconds since the previous frame
    double unscaledDeltaTime = 0;  // not scaled by the time scale
    double fixedDeltaTime = 0.02;  // length of one physics step
};

class Looper {
public:
    // The state must have been started.
    explicit Looper(State& state);
    // The engine's clock: asked once per Update (and per FixedUpdate for the fixed step).
    void SetTimeSource(std::function<FrameTime()> source) { m_time = std::move(source); }
    // "UpdateBeat" handlers, then coroutine waits counted in time or frames.
    void Update();
    // "LateUpdateBeat", then waits for the end of the frame.
    void LateUpdate();
    // "FixedUpdateBeat", then waits for a fixed step.
    void FixedUpdate();

    // Frame calls of script-bound components: fn(self) once per Update (or LateUpdate) tick,
    // after the frame event and its waits, in the order subscribed, each protected (an error is
    // reported and the others still run). All of them run inside the one call into the VM that
    // the tick makes. Returns the handle that cancels the subscription (call it); none when the
    // VM has closed.
    enum class Phase { Update = 1, LateUpdate = 2 };
    FunctionRef Subscribe(Phase phase, const FunctionRef& fn, const TableRef& self);

private:
    void Run(const FunctionRef& fn, const Values& args);
    // The VM's shared part, not the State: a frame event may destroy the State's owner.
    std::shared_ptr<Core> m_core;
    std::function<FrameTime()> m_time;
    FunctionRef m_update, m_late, m_fixed, m_subscribe;
};

}  // namespace luart
