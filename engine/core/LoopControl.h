#pragma once
// The frame loop's controls that the application face sets: the target frame rate and the quit
// request. A service of the player's context (Application::targetFrameRate, Application::Quit).
#include <memory>

#include "engine/core/EngineContext.h"

namespace engine {

struct LoopControl : EngineContext::Service {
    int targetFrameRate = -1;  // <= 0: 60 frames per second in real time
    bool quitRequested = false;
    // A frame rate chosen before the player existed carries over; a quit request does not.
    std::unique_ptr<Service> Inherit() const override {
        auto copy = std::make_unique<LoopControl>();
        copy->targetFrameRate = targetFrameRate;
        return copy;
    }
};

}  // namespace engine
