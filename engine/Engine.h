#pragma once
// Wiring of the engine layer's services into a player: the component types scenes may name and
// the per-frame pumps (web requests, tweens).
namespace engine {

class Player;

// Registers the engine's own component types with the field registry (idempotent).
void RegisterBuiltinComponents();
// Adds the per-frame pumps to the player; they are removed when the player goes.
void InstallFrameServices(Player& player);
// Ends what the services hold between players: transfers in flight, queued asset jobs, the
// built-in resources' cache, tweens.
void ShutdownServices();

}  // namespace engine
