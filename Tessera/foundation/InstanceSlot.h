#pragma once
// Where a manager's one instance is kept: a slot in the running player's engine context, so
// that each player has its own and a second player's manager never takes the first one's
// place. The managers' static Instance() faces read it; their Awake/OnDestroy fill and clear
// it. The slot is the engine context's (not the framework context's) so that it survives a
// framework being installed again while the managers live.
//
// Threads: main thread only.
#include "engine/core/EngineContext.h"
#include "engine/core/Object.h"

namespace Tessera {

template <class T>
class InstanceSlot {
public:
    // The running player's instance, or null.
    static T* Get() {
        Holder* holder = engine::EngineContext::Current().Find<Holder>();
        return holder ? holder->ref.get() : nullptr;
    }
    static void Set(T* instance) {
        engine::EngineContext::Current().Get<Holder>().ref = engine::Ref<T>(instance);
    }
    // Empties the slot when it holds `instance` (a newer instance stays).
    static void Release(T* instance) {
        if (Get() == instance) Set(nullptr);
    }

private:
    struct Holder final : engine::EngineContext::Service {
        engine::Ref<T> ref;
    };
};

}  // namespace Tessera
