#pragma once
// A player on the virtual clock with the engine's frame services and the framework installed,
// configured as `app` says: what every benchmark of the framework's paths starts from.
#include <memory>

#include "Tessera/Framework.h"
#include "Tessera/foundation/AppConst.h"
#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"

namespace bench_support {

inline std::unique_ptr<engine::Player> StartFrameworkPlayer(const engine::ApplicationConfig& app) {
    engine::Application::Configure(app);
    Tessera::AppConst::Reset();
    engine::RegisterBuiltinComponents();
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    auto player = std::make_unique<engine::Player>(pc);
    engine::InstallFrameServices(*player);
    Tessera::InstallFramework(*player);
    return player;
}

}  // namespace bench_support
