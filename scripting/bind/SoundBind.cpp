// Sound: the music and effects manager and the pointer-event sound trigger.
#include "scripting/bind/SoundBind.h"
#include "Tessera/sound/SoundManager.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

// Puts the sound manager and the sound trigger into the Tessera module. Scripts fetch the manager
// through Instance and call playback, volume and clip loading on it, while the trigger offers only
// its fields, read and written directly on the component.
void BindSound(luart::State& state) {
    // CanPlayBackSound, CanPlaySoundEffect and GetVolume are static in C++. Their lambdas take an
    // instance and ignore it, so that scripts call them on the manager like its other methods.
    luart::Module(state, "Tessera")
        .Class<SoundManager>("SoundManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return SoundManager::Instance(); })
        .Function("LoadAudioClip", &SoundManager::LoadAudioClip)
        .Method("CanPlayBackSound", [](SoundManager&) { return SoundManager::CanPlayBackSound(); })
        .Function("PlayBacksound", &SoundManager::PlayBacksound)
        .Method("CanPlaySoundEffect",
                [](SoundManager&) { return SoundManager::CanPlaySoundEffect(); })
        .Function("PlayEffect", &SoundManager::PlayEffect)
        .Function("Pause", &SoundManager::Pause)
        .Function("Stop", &SoundManager::Stop)
        .Function("Play", &SoundManager::Play)
        .Function("SetVolume", &SoundManager::SetVolume)
        .Method("GetVolume", [](SoundManager&) { return SoundManager::GetVolume(); })
        .End()
        .Class<SoundTrigger>("SoundTrigger")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Field("SoundFile", &SoundTrigger::SoundFile)
        .Field("PointerClick", &SoundTrigger::PointerClick)
        .Field("PointerUp", &SoundTrigger::PointerUp)
        .Field("PointerDown", &SoundTrigger::PointerDown)
        .End();
}

}  // namespace Tessera::bind
