#include "engine/Engine.h"

#include "engine/anim/Animator.h"
#include "engine/anim/SkeletonAsset.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/anim/Tween.h"
#include "engine/assets/AssetLoaders.h"
#include "engine/assets/AssetSystem.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/assets/Resources.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/io/WebRequest.h"
#include "engine/platform/GameSettings.h"
#include "engine/platform/Screen.h"
#include "engine/render/Sprite.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

namespace engine {

void RegisterBuiltinComponents() {
    RegisterEngineComponents();
    RegisterUIComponents();
    RegisterLayoutComponents();
    RegisterAnimComponents();
    RegisterSkeletonComponents();
    RegisterAudioComponents();
    AssetLoaders::Register("AudioClip", [](const std::string& name, std::vector<std::uint8_t> bytes) -> Object* {
        return AudioClip::FromBytes(name, bytes);
    });
    Resources::RegisterExtensions("AudioClip", {".wav", ".ogg"});
    // Skeletons: the JSON, its atlas texture from the resources when they have it.
    AssetLoaders::Register(skeletal::SkeletonDataAsset::kTypeName,
                           [](const std::string& name, std::vector<std::uint8_t> bytes) -> Object* {
                               return skeletal::SkeletonDataAsset::FromBytes(
                                   name, bytes, [](const std::string& image) -> Texture2D* {
                                       return Resources::root().empty() ? nullptr
                                                                        : Resources::Load<Texture2D>(image);
                                   });
                           });
    Resources::RegisterExtensions(skeletal::SkeletonDataAsset::kTypeName, {".skel.json"});
}

void InstallDevice(EngineContext& context, const DeviceConfig& device) {
    Application::Install(context, device.application);
    Screen::Install(context, device.screenWidth, device.screenHeight, device.safeArea);
    GameSettings::Install(context, device.settings);
    if (!device.prefsFile.empty()) PlayerPrefs::Install(context, device.prefsFile);
    Resources::Install(context, device.resourcesRoot);
}

PlayerConfig WithDevice(DeviceConfig device, PlayerConfig config) {
    config.install = [device = std::move(device)](EngineContext& context) {
        InstallDevice(context, device);
    };
    return config;
}

void InstallFrameServices(Player& player) {
    // Input first: everything later in the frame sees this frame's input.
    player.AddFrameHook(FramePhase::Begin, [&ctx = player.context()] {
        // Pointers in the pixels of the resolution the game set, like Screen.width and height.
        const Resolution native = Screen::currentResolution();
        auto& input = ctx.Get<InputSystem>();
        input.SetScreen(native.width, native.height, Screen::width(), Screen::height());
        input.BeginFrame(Time::frameCount(), Time::unscaledTime());
    });
    // Then the UI events of that input.
    player.AddFrameHook(FramePhase::Begin, [] { ProcessEventSystem(); });
    // Web requests, then asset jobs: separate hooks, so that a failure of one never skips the
    // other in the same frame.
    player.AddFrameHook(FramePhase::Begin, [] { WebRequestSystem::Pump(); });
    player.AddFrameHook(FramePhase::Begin, [] { AssetSystem::Pump(); });
    player.AddFrameHook(FramePhase::Begin, [&ctx = player.context()] {
        ctx.Get<TweenEngine>().Update(Time::deltaTime(), Time::unscaledDeltaTime());
    });
    // Sprites named by animator clips come from the resources.
    player.context().Get<AnimatorSprites>().find = [](const std::string& name) {
        return Resources::Load<Sprite>(name);
    };
    // Sound runs on unscaled time: rate x elapsed time per frame, whatever the sink.
    player.AddFrameHook(FramePhase::Begin,
                        [&ctx = player.context()] { ctx.Get<AudioMixer>().Advance(Time::unscaledTime()); });
    InstallRenderer(player);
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
