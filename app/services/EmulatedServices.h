#pragma once
// The emulated device's outside services: makes the whole set for a platform. On the editor the
// Java bridge and the Android-only SDKs (Firebase, ThinkingData, AppsFlyer, Adjust, Mobile Ads,
// Play Games, the voice SDK, Facebook's native SDK) are absent; the device shell and Sign in
// with Apple's stand-in stay.
#include <memory>
#include <string>

#include "Tessera/services/Services.h"
#include "app/services/Emulation.h"

namespace engine {
class Player;
}

namespace tessera_host::services {

struct EmulatedServices {
    std::shared_ptr<Emulation> emulation;
    Tessera::services::ServiceSet set;
};

// `android`: whether the Android-only services exist. The emulation's Tick must run once per
// frame (InstallEmulatedServices adds the frame hook).
EmulatedServices MakeEmulatedServices(bool android, const std::string& dataDir,
                                      std::shared_ptr<engine::MainThreadQueue> queue);

// Makes the set for `player`, applies `control`, installs it into the player's context and
// ticks it from a frame hook. Returns the emulation (tests drive it).
std::shared_ptr<Emulation> InstallEmulatedServices(engine::Player& player, bool android,
                                                   const std::string& dataDir,
                                                   Control control = {});

}  // namespace tessera_host::services
