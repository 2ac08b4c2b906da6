#pragma once
// The composition root: everything the framework registers with the engine, and the one
// framework context per player that the subsystems reach through FrameworkServices.
#include <memory>

#include "Tessera/foundation/FrameworkServices.h"

namespace engine {
class Player;
}

namespace Tessera {

// The lookups every subsystem shares, each written once: the root object is the boot
// component's; long-lived tasks run on the timer manager, else the boot component, else the
// bundle manager; the background is the boot component's replacement; script bundles belong to
// the bundle manager when there is one.
class FrameworkContext : public FrameworkServices {
public:
    engine::GameObject* RootObject() override;
    engine::Behaviour* TaskHost() override;
    engine::Texture2D* Background() override;
    engine::AssetBundle* OpenBundle(const std::string& name, const std::string& path) override;
    bool CloseBundle(const std::string& name) override;
};

// Gives the player its framework context: every subsystem folder registers its component types
// (with the engine's process-wide registry) and reads its settings section into the context, in
// one list. Call once the player exists and the game settings are loaded, before the first scene
// loads. A host may hand in its own context (e.g. one whose root object is not the boot
// component's); installing again replaces the context.
FrameworkContext& InstallFramework(engine::Player& player,
                                   std::unique_ptr<FrameworkContext> context = nullptr);

}  // namespace Tessera
