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
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

class AudioClip : public Object {
public:
    static constexpr const char* kTypeName = "AudioClip";
    const char* TypeName() const override { return kTypeName; }

    // Decodes WAV or Ogg Vorbis (told apart by their headers). Null with `error` set for
    // anything else, a truncated or corrupt file, no samples, or more than two channels.
    static std::shared_ptr<const AudioData> Decode(const std::vector<std::uint8_t>& bytes,
                                                   std::string* error);
    // A new clip in the loose store, or null (the reason is logged).
    static AudioClip* FromBytes(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                AudioClipLoadType loadType = AudioClipLoadType::DecompressOnLoad);
    static AudioClip* Create(const std::string& name, std::shared_ptr<const AudioData> data);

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
