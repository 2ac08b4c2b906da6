#pragma once
// Everything the framework registers with the engine before a game boots.
namespace Tessera {

// Component types that scenes and templates may name.
void RegisterFrameworkComponents();
// Applies the game's settings (secrets and hosts) to the subsystems that need them.
void ConfigureFramework();

}  // namespace Tessera
