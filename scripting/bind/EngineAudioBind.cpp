// Sound: clips, sources and the listener.
#include <optional>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

// Adds the sound classes to the "Engine" script module in one chain of builder calls, with the
// load type enum ahead of the clip class that reports it. Play settings such as volume and pitch
// are bound as fields and so are read and written directly, while clip and time go through their
// setters. The listener's volume and pause are static properties, shared by the whole class
// instead of belonging to one instance.
void BindEngineAudio(luart::State& state) {
    luart::Module(state, "Engine")
        .Enum<AudioClipLoadType>("AudioClipLoadType",
                                 {{"DecompressOnLoad", AudioClipLoadType::DecompressOnLoad},
                                  {"CompressedInMemory", AudioClipLoadType::CompressedInMemory},
                                  {"Streaming", AudioClipLoadType::Streaming}})
        .Class<AudioClip>("AudioClip")
        .Base<Object>()
        .Property("length", &AudioClip::length)
        .Property("samples", &AudioClip::samples)
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency)
        .Property("loadType", [](const AudioClip& c) { return c.loadType; })
        .End()
        .Class<AudioSource>("AudioSource")
        .Base<Behaviour>()
        .Property("clip", &AudioSource::clip, &AudioSource::set_clip)
        .Field("loop", &AudioSource::loop)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("spatialBlend", &AudioSource::spatialBlend)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Property("time", &AudioSource::time, &AudioSource::set_time)
        .Function("Play", &AudioSource::Play)
        .Function("PlayDelayed", &AudioSource::PlayDelayed)
        .Function("Pause", &AudioSource::Pause)
        .Function("UnPause", &AudioSource::UnPause)
        .Function("Stop", &AudioSource::Stop)
        .Method("PlayOneShot",
                [](AudioSource& s, AudioClip* c, std::optional<float> scale) {
                    // The lambda makes the scale optional. Only a missing scale becomes 1.0f; a
                    // given 0 stays 0.
                    s.PlayOneShot(c, scale.value_or(1.0f));
                })
        .Function("PlayClipAtPoint",
                  [](AudioClip* c, Vector3 p, std::optional<float> v) {
                      // No source is passed in: scripts call this on the class with a clip and a
                      // position, unlike PlayOneShot, which needs an AudioSource. A missing volume
                      // becomes 1.0f.
                      AudioSource::PlayClipAtPoint(c, p, v.value_or(1.0f));
                  })
        .End()
        .Class<AudioListener>("AudioListener")
        .Base<Behaviour>()
        .StaticProperty("volume", &AudioListener::volume, &AudioListener::set_volume)
        .StaticProperty("pause", &AudioListener::pause, &AudioListener::set_pause)
        .End();
}

}  // namespace Tessera::bind
