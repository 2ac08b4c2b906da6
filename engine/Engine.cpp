#include "engine/Engine.h"

#include "engine/anim/Animator.h"
#include "engine/anim/Tween.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/Resources.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/WebRequest.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/UI.h"

namespace engine {

void RegisterBuiltinComponents() {
    RegisterEngineComponents();
    RegisterUIComponents();
    RegisterAnimComponents();
}

void InstallFrameServices(Player& player) {
    Tweens::Clear();
    // Input first: everything later in the frame sees this frame's input.
    player.AddFrameHook(
        [] { InputSystem::Current().BeginFrame(Time::frameCount(), Time::unscaledTime()); });
    // Web requests, then asset jobs: separate hooks, so that a failure of one never skips the
    // other in the same frame.
    player.AddFrameHook([] { WebRequestSystem::Pump(); });
    player.AddFrameHook([] { AssetSystem::Pump(); });
    player.AddFrameHook([] { Tweens::Update(Time::deltaTime()); });
}

}  // namespace engine

namespace engine {

void ShutdownServices() {
    WebRequestSystem::Shutdown();
    AssetSystem::Reset();
    Resources::Reset();
    Tweens::Clear();
}

}  // namespace engine
