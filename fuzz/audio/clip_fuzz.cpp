// Sound files come from game content: any bytes must decode to a playable clip or give a
// reason, and a decoded clip must mix without faults.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Player.h"
#include "fuzz/SilentLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    std::vector<std::uint8_t> bytes(data, data + size);
    std::string error;
    auto d = engine::AudioClip::Decode(bytes, &error);
    if (!d) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (d->channels < 1 || d->channels > 2 || d->frames() == 0) std::abort();
    engine::Player player;
    auto& mixer = engine::AudioMixer::Current();
    engine::AudioMixer::Voice v;
    v.data = d;
    v.loop = true;
    v.pitch = 1.37f;
    mixer.Start(v);
    std::vector<float> out(512 * 2);
    mixer.Mix(out.data(), 512);
    return 0;
}
