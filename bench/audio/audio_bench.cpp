// Mixing 32 looping voices into 48 kHz stereo, against a plain loop summing the same decoded
// buffers with a gain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/core/Player.h"

using namespace engine;

namespace {

// Times two ways of mixing the same looping stereo buffers into interleaved float output, one
// block per iteration. Both benchmarks build their input with the same helper and use the same
// gain and block size, so their frames-per-second figures compare directly.
constexpr int kVoices = 32;
constexpr std::size_t kBlock = 1024;

std::vector<std::shared_ptr<AudioData>> Buffers() {
    std::vector<std::shared_ptr<AudioData>> out;
    for (int v = 0; v < kVoices; ++v) {
        auto d = std::make_shared<AudioData>();
        d->channels = 2;
        d->frequency = AudioMixer::kRate;
        // Interleaved stereo: 96,000 floats make 48,000 frames.
        d->samples.resize(2 * 48000);
        for (std::size_t i = 0; i < d->samples.size(); ++i)
            d->samples[i] = std::sin(static_cast<float>(i) * 0.01f * static_cast<float>(v + 1));
        out.push_back(d);
    }
    return out;
}

void BM_Mixer32Voices(benchmark::State& state) {
    Player player;
    AudioMixer& mixer = AudioMixer::Current();
    for (auto& d : Buffers()) {
        AudioMixer::Voice v;
        v.data = d;
        // A buffer lasts under 47 blocks of 1,024 frames, so without looping the voices would run
        // out early in the measurement.
        v.loop = true;
        v.gain = 0.5f;
        mixer.Start(std::move(v));
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        mixer.Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are output frames, not frames times voices: 1,024 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_Mixer32Voices);

void BM_PlainSumLoop(benchmark::State& state) {
    auto buffers = Buffers();
    // Read positions, in frames, persist across iterations so each block continues where the last
    // one ended.
    std::vector<std::size_t> pos(kVoices, 0);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        // The voices accumulate into the output, so it must start at silence.
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v) {
            const auto& s = buffers[static_cast<std::size_t>(v)]->samples;
            const std::size_t frames = s.size() / 2;
            std::size_t p = pos[static_cast<std::size_t>(v)];
            for (std::size_t i = 0; i < kBlock; ++i) {
                out[i * 2] += s[p * 2] * 0.5f;
                out[i * 2 + 1] += s[p * 2 + 1] * 0.5f;
                // The wrap can fall inside a block: from frame 47,104, it comes after 896 frames.
                if (++p == frames) p = 0;
            }
            pos[static_cast<std::size_t>(v)] = p;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_PlainSumLoop);

}  // namespace
