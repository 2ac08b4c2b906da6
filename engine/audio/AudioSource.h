#pragma once
// A sound player on a scene object, and the listener's volume and pause (per player). Voices of
// a source follow its volume, pitch, mute and loop while they play, and end with it.
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace engine {

class AudioSource : public Behaviour {
public:
    const char* TypeName() const override { return "AudioSource"; }

    AudioClip* clip() const { return m_clip.get(); }
    void set_clip(AudioClip* c);
    bool loop = false;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool mute = false;
    bool playOnAwake = true;
    float spatialBlend = 0.0f;  // accepted, not used: the mix is 2D

    void Play();
    // Starts after `delay` seconds of sound.
    void PlayDelayed(float delay);
    void Pause();
    void UnPause();
    void Stop();
    // Plays `clip` once beside the main sound, at volume x volumeScale.
    void PlayOneShot(AudioClip* clip, float volumeScale = 1.0f);
    bool isPlaying() const;
    // Seconds into the clip of the main sound.
    float time() const;
    void set_time(float seconds);

    // A one-shot at a point (the position is not used: the mix is 2D).
    static void PlayClipAtPoint(AudioClip* clip, Vector3 position, float volume = 1.0f);

    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

    Ref<AudioClip> m_clip;  // authored as an asset reference

private:
    int m_voice = 0;
    float m_pendingTime = 0;
};

class AudioListener : public Behaviour {
public:
    const char* TypeName() const override { return "AudioListener"; }
    static float volume();
    static void set_volume(float v);
    static bool pause();
    static void set_pause(bool p);
};

void RegisterAudioComponents();

}  // namespace engine
