#pragma once
// The client's music and short effects, played through the one audio source of the root object
// and gated by the player's stored switches ("<prefix>BackSound", "<prefix>SoundEffect") and
// volume ("GameVolume"); the scripts write those settings, this reads them before every play.
// SoundTrigger plays an effect on a UI object's pointer events.
//
// Threads: main thread only.
#include <string>
#include <unordered_map>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/math/Math.h"
#include "engine/ui/EventData.h"

namespace Tessera {

class SoundManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "SoundManager"; }
    static SoundManager* Instance() { return InstanceSlot<SoundManager>::Get(); }

    // Built-in resources folder of the sound files: sound n is "Sound/" + n.
    static inline const std::string kSoundFolder = "Sound/";
    static inline const std::string kVolumeKey = "GameVolume";
    static std::string BackSoundKey();
    static std::string SoundEffectKey();

    // The root object's audio source (taken at start); null: music and effects are silent.
    engine::Ref<engine::AudioSource> audio;
    // Resource path -> clip; never evicted (a clip destroyed elsewhere is loaded again).
    std::unordered_map<std::string, engine::Ref<engine::AudioClip>> sounds;

    // The cached clip for path, else the built-in resource loaded as an audio clip; null when
    // there is none.
    engine::AudioClip* LoadAudioClip(const std::string& path);
    // The stored switches count as on exactly when they are 1 (missing: 1).
    static bool CanPlayBackSound();
    static bool CanPlaySoundEffect();
    // Loops "Sound/" + name as the music; the same music already on the source keeps playing;
    // with music switched off the source is stopped and emptied.
    void PlayBacksound(const std::string& name);
    // "Sound/" + name once over whatever plays, at "GameVolume".
    void PlayEffect(const std::string& name);
    void Pause();
    // Stops the source and clears its clip.
    void Stop();
    // When effects are allowed: `clip` once at a point (a source of its own; works without the
    // root object's source).
    void Play(engine::AudioClip* clip, engine::Vector3 position);
    // The source's volume until the next play (not stored).
    void SetVolume(float value);
    static float GetVolume();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
};

class SoundTrigger : public engine::Behaviour,
                     public engine::IPointerClickHandler,
                     public engine::IPointerUpHandler,
                     public engine::IPointerDownHandler {
public:
    const char* TypeName() const override { return "SoundTrigger"; }

    std::string SoundFile = "button";
    bool PointerClick = true;
    bool PointerUp = false;
    bool PointerDown = false;

    void OnPointerClick(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
    void OnPointerDown(engine::PointerEventData& eventData) override;

private:
    void Trigger(bool enabled) const;
};

// The sound components' types for scenes and templates.
void RegisterSound();

}  // namespace Tessera
