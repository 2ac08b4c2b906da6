#pragma once
// Wiring of the engine layer's services into a player: the component types scenes may name and
// the per-frame pumps (web requests, tweens).
namespace engine {

class Player;

// Registers the engine's own component types with the field registry (idempotent).
void RegisterBuiltinComponents();
// Adds the per-frame pumps to the player; they are removed when the player goes.
void InstallFrameServices(Player& player);
// Ends what the services of the running context hold (transfers in flight, queued asset jobs)
// and the process-wide caches (built-in resources, tweens). A player's own services end with
// the player anyway; this is for the host's orderly shutdown.
void ShutdownServices();

}  // namespace engine
