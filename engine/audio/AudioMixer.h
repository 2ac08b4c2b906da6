#pragma once
// The per-player mixer: voices (a clip, a position, a gain and a rate) summed into 48 kHz
// stereo float. The frame hook mixes exactly rate x elapsed unscaled time per frame (the
// fraction carried over) and hands the block to the sink: a WAV file (`--audio-out`), a device
// callback, or nothing (time still advances).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/EngineContext.h"
#include "engine/core/Object.h"

namespace engine {

class AudioMixer : public EngineContext::Service {
public:
    static constexpr int kRate = 48000;
    static AudioMixer& Current();

    struct Voice {
        int id = 0;
        std::shared_ptr<const AudioData> data;
        ObjectId source = kNoObject;  // the AudioSource whose volume/pitch/mute/loop apply
        double position = 0;          // in clip frames
        std::int64_t delay = 0;       // output frames before it starts
        float gain = 1, pitch = 1;    // own gain (one-shots: the volume scale)
        bool loop = false, paused = false, oneShot = false;
        std::shared_ptr<AudioStreamReader> stream;  // a streamed clip's decoder (made by Start)
    };
    // A new voice; returns its id.
    int Start(Voice v);
    Voice* Find(int id);
    void Stop(int id);
    void StopSource(ObjectId source);

    // Sums `frames` stereo frames into out (overwritten).
    void Mix(float* out, std::size_t frames);
    // Mixes up to `unscaledTime` seconds and hands the block to the sink.
    void Advance(double unscaledTime);

    // Writes every mixed frame to a 32-bit float stereo WAV file from now on. False when the
    // file cannot be made.
    bool OpenWav(const std::string& path);
    // A device (SDL) takes the blocks instead.
    void SetSink(std::function<void(const float*, std::size_t)> sink) { m_sink = std::move(sink); }
    std::int64_t framesMixed() const { return m_mixed; }
    void Shutdown() override;

    float listenerVolume = 1.0f;
    bool listenerPaused = false;
    std::size_t voiceCount() const { return m_voices.size(); }
    ~AudioMixer() override;

private:
    void FinishWav();
    void MixStreamed(Voice& v, float* out, std::size_t from, std::size_t frames, double step,
                     float gain, bool loop);
    std::vector<Voice> m_voices;
    std::vector<float> m_block;
    int m_nextId = 1;
    std::int64_t m_mixed = 0;
    double m_origin = -1;
    std::FILE* m_wav = nullptr;
    std::uint64_t m_wavFrames = 0;
    std::function<void(const float*, std::size_t)> m_sink;
};

}  // namespace engine
