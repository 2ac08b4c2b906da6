#pragma once
// The device's clipboard: a service of the player's context. The emulated device keeps the text
// in memory; a host with a system clipboard (a desktop window) hands in its own through
// SetSystem, and then every copy and paste goes through it.
//
// Threads: main thread only.
#include <functional>
#include <string>

#include "engine/core/EngineContext.h"

namespace engine {

class Clipboard : public EngineContext::Service {
public:
    // The running player's clipboard (the detached context's without a player).
    static Clipboard& Current();

    std::string GetText() const;
    void SetText(const std::string& text);

    struct System {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };
    // A system clipboard; an empty one goes back to the in-memory text.
    void SetSystem(System system);

private:
    std::string m_text;
    System m_system;
};

}  // namespace engine
