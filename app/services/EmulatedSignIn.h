#pragma once
// The emulated Google Play Games and Sign in with Apple SDKs (services "play_games" and
// "sign_in_with_apple"; see docs/services.md).
#include <memory>

#include "Tessera/services/signin/SignInSdks.h"
#include "app/services/Emulation.h"

namespace tessera_host::services {

std::shared_ptr<Tessera::services::IPlayGames> MakeEmulatedPlayGames(
    std::shared_ptr<Emulation> emulation);
std::shared_ptr<Tessera::services::ISignInWithApple> MakeEmulatedSignInWithApple(
    std::shared_ptr<Emulation> emulation);

}  // namespace tessera_host::services
