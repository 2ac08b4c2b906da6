#pragma once
// A sound: decoded samples (interleaved float, mono or stereo) at the clip's own rate. Made from
// WAV (PCM 8/16/24/32-bit, 32-bit float) or Ogg Vorbis bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

enum class AudioClipLoadType { DecompressOnLoad = 0, CompressedInMemory = 1, Streaming = 2 };

struct AudioData {
    int channels = 0;      // 1 or 2
    int frequency = 0;     // frames per second
    std::vector<float> samples;  // interleaved: every frame, or (streamed) the first ones
    // A streamed clip: its Ogg Vorbis bytes, decoded in chunks as voices play it, and its
    // length in frames.
    std::shared_ptr<const std::vector<std::uint8_t>> encoded;
    std::size_t streamFrames = 0;
    bool streamed() const { return encoded != nullptr; }
    std::size_t frames() const {
        if (streamed()) return streamFrames;
        return channels ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

struct OggReader;

// One voice's way through a streamed clip: its start is kept decoded, the rest is decoded a
// chunk at a time as the mixer asks for frames (a decoder and one chunk per voice).
class AudioStreamReader {
public:
    static constexpr std::size_t kChunkFrames = 4096;
    explicit AudioStreamReader(std::shared_ptr<const AudioData> data);
    ~AudioStreamReader();
    AudioStreamReader(const AudioStreamReader&) = delete;
    AudioStreamReader& operator=(const AudioStreamReader&) = delete;
    // Frame f's samples and, in *count, how many frames follow contiguously from it (valid
    // until the next call); null past the end or when the stream cannot be read.
    const float* Span(std::size_t f, std::size_t* count);
    std::size_t bufferedFrames() const { return m_window.size() / static_cast<std::size_t>(m_data->channels); }

private:
    bool Restart();
    std::shared_ptr<const AudioData> m_data;
    std::unique_ptr<OggReader> m_reader;
    std::vector<float> m_window;
    std::size_t m_windowStart = 0, m_next = 0;
    bool m_failed = false;
};

class AudioClip : public Object {
public:
    static constexpr const char* kTypeName = "AudioClip";
    const char* TypeName() const override { return kTypeName; }

    // Decodes WAV or Ogg Vorbis (told apart by their headers). Null with `error` set for
    // anything else, a truncated or corrupt file, no samples, or more than two channels.
    static std::shared_ptr<const AudioData> Decode(const std::vector<std::uint8_t>& bytes,
                                                   std::string* error);
    // A new clip in the loose store, or null (the reason is logged). Ogg Vorbis loaded as
    // CompressedInMemory or Streaming stays compressed and is decoded as it plays.
    static AudioClip* FromBytes(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                AudioClipLoadType loadType = AudioClipLoadType::DecompressOnLoad);
    static AudioClip* Create(const std::string& name, std::shared_ptr<const AudioData> data);
    // What the asset loaders (resources, bundles) make of a clip's bytes: Ogg Vorbis longer
    // than kStreamSeconds streams (music); shorter Ogg and every WAV are decoded whole (an
    // effect starts without decoding).
    static constexpr double kStreamSeconds = 10.0;
    static AudioClipLoadType LoadTypeFor(const std::vector<std::uint8_t>& bytes);
    static AudioClip* FromAsset(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return FromBytes(name, bytes, LoadTypeFor(bytes));
    }

    const std::shared_ptr<const AudioData>& data() const { return m_data; }
    int channels() const { return m_data ? m_data->channels : 0; }
    int frequency() const { return m_data ? m_data->frequency : 0; }
    int samples() const { return m_data ? static_cast<int>(m_data->frames()) : 0; }
    float length() const { return frequency() ? static_cast<float>(samples()) / static_cast<float>(frequency()) : 0.0f; }
    AudioClipLoadType loadType = AudioClipLoadType::DecompressOnLoad;

private:
    std::shared_ptr<const AudioData> m_data;
};

}  // namespace engine
