#pragma once
// Wiring of the engine layer's services into a player: the component types scenes may name and
// the per-frame pumps (web requests, tweens).
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Player.h"
#include "engine/platform/Application.h"

namespace engine {

// Everything the emulated device tells one player: the application's facts, the display, the
// game settings, the stored-settings file and the built-in resources' root. The player's context
// starts with them (nothing is set process-wide before the player exists).
struct DeviceConfig {
    ApplicationConfig application;
    int screenWidth = 1920, screenHeight = 1080;
    Rect safeArea;  // empty: the whole screen
    nlohmann::json settings = nlohmann::json::object();
    std::string prefsFile;  // empty: no stored settings
    std::string resourcesRoot;
};
// Installs the device's services into a context.
void InstallDevice(EngineContext& context, const DeviceConfig& device);
// A player configuration whose context starts with the device's services.
PlayerConfig WithDevice(DeviceConfig device, PlayerConfig config = {});

// Registers the engine's own component types with the field registry (idempotent).
void RegisterBuiltinComponents();
// Adds the per-frame pumps to the player; they are removed when the player goes.
void InstallFrameServices(Player& player);
// Ends what the services of the running context hold (transfers in flight, queued asset jobs)
// and the process-wide caches (built-in resources, tweens). A player's own services end with
// the player anyway; this is for the host's orderly shutdown.
void ShutdownServices();

}  // namespace engine
