/*
 * Looks up the script-side dispatchers at construction, then turns a tick into one call to the
 * matching dispatcher, with the clock's values where it takes them. Script and binding errors end
 * in the core's Report instead of reaching the host, and a handle that is none makes the tick do
 * nothing.
 */
#include "scripting/runtime/Looper.h"

namespace luart {

Looper::Looper(State& state) : m_core(state.SharedCoreRef()) {
    if (!state.Started()) throw Error("the looper needs a started state");
    m_update = state.GetFunction("luart._update");
    m_late = state.GetFunction("luart._lateupdate");
    m_fixed = state.GetFunction("luart._fixedupdate");
    m_subscribe = state.GetFunction("luart._subscribe");
    // Clock used until SetTimeSource replaces it: 30 frames per second and a 0.02 s physics step.
    m_time = [] { return FrameTime{1.0 / 30, 1.0 / 30, 0.02}; };
}

void Looper::Run(const FunctionRef& fn, const Values& args) {
    // Handlers are protected one by one in the scripts; this only catches a broken dispatcher.
    // A closed VM has nothing to raise.
    if (fn.IsNone()) return;
    try {
        fn.Call(args);
    } catch (const ScriptError& e) {
        m_core->Report(e);
    } catch (const Error& e) {
        m_core->Report(ScriptError(e.what()));
    }
}

FunctionRef Looper::Subscribe(Phase phase, const FunctionRef& fn, const TableRef& self) {
    if (m_subscribe.IsNone() || fn.IsNone()) return {};
    Values r = m_subscribe.Call({Value(static_cast<int>(phase)), Value(fn), Value(self)});
    return r.empty() ? FunctionRef() : r[0].AsFunction();
}

void Looper::Update() {
    FrameTime t = m_time();
    Run(m_update, {t.deltaTime, t.unscaledDeltaTime});
}

void Looper::LateUpdate() {
    Run(m_late, {});
}

void Looper::FixedUpdate() {
    FrameTime t = m_time();
    Run(m_fixed, {t.fixedDeltaTime});
}

}  // namespace luart
