#pragma once
// What the boot component asks of the first-run extractor on the release path: check the
// installed resources, unpack them when needed, then call back with the outcome.
#include <functional>

#include "engine/core/Component.h"

namespace Tessera {

class ResourceExtractor : public engine::Behaviour {
public:
    const char* TypeName() const override { return "ResourceExtractor"; }
    virtual void CheckExtract(std::function<void(bool)> done) = 0;
};

}  // namespace Tessera
