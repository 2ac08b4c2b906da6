#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "app/WindowAudio.h"
#include "engine/Engine.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "tests/support/LogCapture.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<Player> VirtualPlayer() {
    PlayerConfig c;
    c.virtualClock = true;
    c.fixedFrameStep = 0.1f;
    auto p = std::make_unique<Player>(c);
    InstallFrameServices(*p);
    return p;
}

// A 0.2 s tone of a known shape, played from the first block.
void PlayTone() {
    auto d = std::make_shared<AudioData>();
    d->channels = 1;
    d->frequency = AudioMixer::kRate;
    for (int i = 0; i < AudioMixer::kRate / 5; ++i)
        d->samples.push_back(0.5f * std::sin(static_cast<float>(i) * 0.05f));
    auto* s = GameObject::Create("S")->AddComponent<AudioSource>();
    s->playOnAwake = false;
    s->set_clip(AudioClip::Create("tone", d));
    s->Play();
}

// SDL's "disk" driver plays into a file: what reaches the device is read back from it.
TEST(WindowAudio, TheDevicePlaysTheMixedSamples) {
    const fs::path out = fs::temp_directory_path() / ("tessera_window_audio_" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    auto player = VirtualPlayer();
    AudioMixer& mixer = player->context().Get<AudioMixer>();
    std::vector<float> mixed;
    {
        tessera_host::WindowAudio audio(mixer);
        ASSERT_TRUE(audio.ok()) << SDL_GetError();
        // A second sink beside the device's would replace it: read what is mixed from a WAV.
        const fs::path wav = fs::temp_directory_path() / ("tessera_window_audio_" + std::to_string(::getpid()) + ".wav");
        ASSERT_TRUE(mixer.OpenWav(wav.string()));
        player->Frame();
        PlayTone();
        for (int i = 0; i < 3; ++i) player->Frame();  // 0.3 s: the tone, then silence
        // The device drains its queue in real time; wait for it, boundedly.
        for (int i = 0; i < 300 && audio.queuedBytes() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(audio.queuedBytes(), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last buffer out
        player.reset();  // closes the WAV
        std::ifstream in(wav, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 44u);
        mixed.resize((bytes.size() - 44) / 4);
        std::memcpy(mixed.data(), bytes.data() + 44, mixed.size() * 4);
        fs::remove(wav);
    }
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(out);
    std::vector<float> played(bytes.size() / 4);
    std::memcpy(played.data(), bytes.data(), played.size() * 4);
    ASSERT_EQ(mixed.size(), 3u * 4800 * 2);
    // The device plays silence until the first block arrives and after the last; in between
    // come the mixer's blocks, sample for sample.
    auto firstSound = [](const std::vector<float>& v) {
        return static_cast<std::size_t>(std::find_if(v.begin(), v.end(), [](float x) { return x != 0; }) - v.begin());
    };
    const std::size_t lead = firstSound(mixed);
    ASSERT_LT(lead, mixed.size());
    const std::size_t at = firstSound(played);
    ASSERT_GE(at, lead);
    ASSERT_GE(played.size() - (at - lead), mixed.size());
    std::vector<float> heard(played.begin() + static_cast<std::ptrdiff_t>(at - lead),
                             played.begin() + static_cast<std::ptrdiff_t>(at - lead + mixed.size()));
    EXPECT_EQ(heard, mixed);
    EXPECT_GT(*std::max_element(mixed.begin(), mixed.end()), 0.4f);
}

// No device: one error line, no sink, and the mixer still keeps time.
TEST(WindowAudio, WithoutADeviceTheRunGoesOnSilent) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto player = VirtualPlayer();
    AudioMixer& mixer = player->context().Get<AudioMixer>();
    testing_support::LogCapture log;
    {
        tessera_host::WindowAudio audio(mixer);
        EXPECT_FALSE(audio.ok());
        EXPECT_EQ(audio.queuedBytes(), 0u);
        for (int i = 0; i < 3; ++i) player->Frame();
    }
    EXPECT_EQ(log.Count(LogType::Error), 1);
    EXPECT_TRUE(log.Contains("no audio device"));
    EXPECT_EQ(mixer.framesMixed(), 2 * 4800);
}

}  // namespace
