#pragma once
// What draws outside the UI (particles, skeletal animations over the UI): its place in the
// drawing order.
#include <string>

#include "engine/core/Component.h"

namespace engine {

class Renderer : public Behaviour {
public:
    const char* TypeName() const override { return "Renderer"; }
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";
};

}  // namespace engine
