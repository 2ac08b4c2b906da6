#pragma once
// Life-cycle calls never let an exception out: it is logged against the component.
#include <exception>

#include "engine/core/Component.h"
#include "engine/core/Debug.h"

namespace engine {

template <class F>
void Guarded(Behaviour* b, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Debug::LogException(e, b);
    }
}

}  // namespace engine
