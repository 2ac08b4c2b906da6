/*
 * Plays clips by starting voices in the current AudioMixer. The main sound is one voice whose id
 * sits in m_voice, and Pause, UnPause, time and set_time look it up by that id each time, since
 * the mixer may have ended it meanwhile; one-shots are started and their ids dropped. A time set
 * while nothing plays waits in m_pendingTime for the next Play.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioMixer.h"
#include "engine/scene/FieldRegistry.h"

namespace engine {

void AudioSource::set_clip(AudioClip* c) {
    m_clip = Ref<AudioClip>(c);
}

void AudioSource::Play() {
    PlayDelayed(0);
}

void AudioSource::PlayDelayed(float delay) {
    auto& mixer = AudioMixer::Current();
    if (m_voice) mixer.Stop(m_voice);
    m_voice = 0;
    AudioClip* c = clip();
    if (!c || !c->data()) return;
    AudioMixer::Voice v;
    v.data = c->data();
    v.source = GetInstanceID();
    v.loop = loop;
    v.delay = std::isfinite(delay) && delay > 0 ? static_cast<std::int64_t>(std::llround(delay * AudioMixer::kRate)) : 0;
    // Seconds become clip frames: 1.5 s at 44100 Hz starts at frame 66150. The upper limit is
    // applied here because the clip may have changed since the time was set.
    v.position = std::clamp(m_pendingTime, 0.0f, c->length()) * static_cast<float>(c->frequency());
    m_pendingTime = 0;
    m_voice = mixer.Start(std::move(v));
}

void AudioSource::Pause() {
    if (auto* v = AudioMixer::Current().Find(m_voice)) v->paused = true;
}

void AudioSource::UnPause() {
    if (auto* v = AudioMixer::Current().Find(m_voice)) v->paused = false;
}

void AudioSource::Stop() {
    if (m_voice) AudioMixer::Current().Stop(m_voice);
    m_voice = 0;
}

// The voice id is not kept, so Pause, Stop and time do not reach a one-shot; it runs out or ends
// with OnDisable. A scale above 1 is allowed and amplifies.
void AudioSource::PlayOneShot(AudioClip* c, float volumeScale) {
    if (!c || !c->data()) return;
    AudioMixer::Voice v;
    v.data = c->data();
    v.source = GetInstanceID();
    v.oneShot = true;
    v.gain = std::isfinite(volumeScale) ? std::max(0.0f, volumeScale) : 1.0f;
    AudioMixer::Current().Start(std::move(v));
}

// True also during the start delay, when the voice exists but is not yet heard.
bool AudioSource::isPlaying() const {
    auto* v = AudioMixer::Current().Find(m_voice);
    return v && !v->paused;
}

float AudioSource::time() const {
    auto* v = AudioMixer::Current().Find(m_voice);
    if (!v || !v->data || !v->data->frequency) return m_pendingTime;
    return static_cast<float>(v->position / v->data->frequency);
}

void AudioSource::set_time(float seconds) {
    if (!std::isfinite(seconds)) return;
    auto* v = AudioMixer::Current().Find(m_voice);
    if (!v) {
        m_pendingTime = std::max(0.0f, seconds);
        return;
    }
    v->position = std::clamp(static_cast<double>(seconds) * v->data->frequency, 0.0,
                             static_cast<double>(v->data->frames()));
}

void AudioSource::PlayClipAtPoint(AudioClip* c, Vector3, float volume) {
    if (!c || !c->data()) return;
    AudioMixer::Voice v;
    v.data = c->data();
    v.oneShot = true;
    v.gain = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
    AudioMixer::Current().Start(std::move(v));
}

void AudioSource::Start() {
    if (playOnAwake && clip()) Play();
}

void AudioSource::OnDisable() {
    if (auto* m = EngineContext::Current().Find<AudioMixer>()) m->StopSource(GetInstanceID());
    m_voice = 0;
}

// Play does not ask whether the source is enabled, so voices may have begun after OnDisable;
// running it again ends those.
void AudioSource::OnDestroy() {
    OnDisable();
}

float AudioListener::volume() {
    return AudioMixer::Current().listenerVolume;
}
void AudioListener::set_volume(float v) {
    // A NaN would pass through clamp and spoil the whole mix, so the old volume stays.
    if (std::isfinite(v)) AudioMixer::Current().listenerVolume = std::clamp(v, 0.0f, 1.0f);
}
bool AudioListener::pause() {
    return AudioMixer::Current().listenerPaused;
}
void AudioListener::set_pause(bool p) {
    AudioMixer::Current().listenerPaused = p;
}

void RegisterAudioComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<AudioSource>("AudioSource")
        .Field("clip", &AudioSource::m_clip)
        .Field("loop", &AudioSource::loop)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("spatialBlend", &AudioSource::spatialBlend);
    r.Register<AudioListener>("AudioListener");
}

}  // namespace engine
