#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/Resources.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "tests/support/LogCapture.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A WAV file: `format` 1 (PCM) or 3 (float); samples already encoded in `data`.
Bytes Wav(int format, int channels, int rate, int bits, const Bytes& data) {
    Bytes b = {'R', 'I', 'F', 'F'};
    Put(b, static_cast<std::uint32_t>(36 + data.size()), 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    Put(b, 16, 4);
    Put(b, static_cast<std::uint32_t>(format), 2);
    Put(b, static_cast<std::uint32_t>(channels), 2);
    Put(b, static_cast<std::uint32_t>(rate), 4);
    Put(b, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
    Put(b, static_cast<std::uint32_t>(channels * bits / 8), 2);
    Put(b, static_cast<std::uint32_t>(bits), 2);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    Put(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes Pcm16(const std::vector<int>& samples) {
    Bytes d;
    for (int s : samples) Put(d, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(s))), 2);
    return d;
}
Bytes Float32(const std::vector<float>& samples) {
    Bytes d;
    for (float f : samples) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        Put(d, u, 4);
    }
    return d;
}
Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(AudioClip, DecodesPcmAndFloatWav) {
    auto d = AudioClip::Decode(Wav(1, 2, 22050, 16, Pcm16({16384, -32768, 0, 32767})), nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->channels, 2);
    EXPECT_EQ(d->frequency, 22050);
    EXPECT_EQ(d->frames(), 2u);
    EXPECT_FLOAT_EQ(d->samples[0], 0.5f);
    EXPECT_FLOAT_EQ(d->samples[1], -1.0f);
    auto f = AudioClip::Decode(Wav(3, 1, 48000, 32, Float32({0.25f, -0.75f, NAN})), nullptr);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->samples, (std::vector<float>{0.25f, -0.75f, 0.0f}));  // NaN reads as silence
    auto u8 = AudioClip::Decode(Wav(1, 1, 8000, 8, Bytes{0, 128, 192}), nullptr);
    ASSERT_TRUE(u8);
    EXPECT_EQ(u8->samples, (std::vector<float>{-1.0f, 0.0f, 0.5f}));
}

TEST(AudioClip, DecodesOggVorbis) {
    auto d = AudioClip::Decode(ReadFile(fs::path(TESSERA_SOURCE_DIR) / "tests/audio/data/tone440.ogg"), nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->channels, 2);
    EXPECT_EQ(d->frequency, 44100);
    EXPECT_NEAR(static_cast<double>(d->frames()), 22050.0, 64.0);
    // A 440 Hz sine: the left channel a quarter period in peaks near full scale.
    float peak = 0;
    for (std::size_t i = 1000; i < 1200; ++i) peak = std::max(peak, std::fabs(d->samples[i * 2]));
    EXPECT_GT(peak, 0.6f);
    EXPECT_LE(peak, 1.0f);
}

TEST(AudioClip, BadFilesAreRefusedWithAReason) {
    Bytes ogg = ReadFile(fs::path(TESSERA_SOURCE_DIR) / "tests/audio/data/tone440.ogg");
    Bytes truncatedOgg(ogg.begin(), ogg.begin() + 60);
    Bytes noData = Wav(1, 1, 8000, 16, {});
    noData.resize(36);  // header cut before the data chunk
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "neither"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "neither"},
        {"no data chunk", noData, "no data chunk"},
        {"zero samples", Wav(1, 1, 8000, 16, {}), "no samples"},
        {"three channels", Wav(1, 3, 8000, 16, Pcm16({1, 2, 3})), "channel count 3"},
        {"12-bit", Wav(1, 1, 8000, 12, Pcm16({1})), "unsupported sample format"},
        {"rate 0", Wav(1, 1, 0, 16, Pcm16({1})), "sample rate"},
        {"truncated ogg", truncatedOgg, "Ogg"},
        {"ogg garbage", Bytes{'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8}, "Ogg"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(AudioClip::Decode(c.bytes, &error), nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // Streams the fuzzer made: one overflows the decoder's setup sizes, one leaked in it.
    for (const char* name : {"crafted-setup.ogg", "crafted-leak.ogg"}) {
        std::string error;
        auto d = AudioClip::Decode(ReadFile(fs::path(TESSERA_SOURCE_DIR) / "tests/audio/data" / name), &error);
        EXPECT_TRUE(d || !error.empty()) << name;
    }
    // A WAV cut short in its data keeps the whole frames it has.
    Bytes cut = Wav(1, 1, 8000, 16, Pcm16({100, 200, 300}));
    cut.resize(cut.size() - 1);
    auto d = AudioClip::Decode(cut, nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->frames(), 2u);
}

// A run on a 0.1 s virtual clock writing its sound to a WAV file: 4800 frames per frame.
struct AudioRun {
    fs::path file = fs::temp_directory_path() /
                    ("tessera_audio_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav");
    std::unique_ptr<Player> player;
    AudioRun() {
        PlayerConfig c;
        c.virtualClock = true;
        c.fixedFrameStep = 0.1f;
        player = std::make_unique<Player>(c);
        InstallFrameServices(*player);
        EXPECT_TRUE(player->context().Get<AudioMixer>().OpenWav(file.string()));
    }
    ~AudioRun() { fs::remove(file); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    // Ends the run and reads back the left and right samples.
    std::vector<float> Finish() {
        player.reset();
        Bytes b = ReadFile(file);
        EXPECT_GE(b.size(), 44u);
        std::uint32_t dataSize;
        std::memcpy(&dataSize, b.data() + 40, 4);
        EXPECT_EQ(dataSize, b.size() - 44);
        std::vector<float> s((b.size() - 44) / 4);
        std::memcpy(s.data(), b.data() + 44, s.size() * 4);
        return s;
    }
};

AudioClip* Constant(float v, int frames, int rate = 48000) {
    auto d = std::make_shared<AudioData>();
    d->channels = 1;
    d->frequency = rate;
    d->samples.assign(static_cast<std::size_t>(frames), v);
    return AudioClip::Create("c", d);
}
AudioClip* Ramp(int frames, int rate = 48000) {
    auto d = std::make_shared<AudioData>();
    d->channels = 1;
    d->frequency = rate;
    for (int i = 0; i < frames; ++i) d->samples.push_back(static_cast<float>(i) / 10000.0f);
    return AudioClip::Create("ramp", d);
}
AudioSource* Source(AudioClip* clip) {
    auto* s = GameObject::Create("S")->AddComponent<AudioSource>();
    s->playOnAwake = false;
    s->set_clip(clip);
    return s;
}

TEST(AudioMixer, StartOffsetsVolumesAndEnds) {
    AudioRun run;
    AudioSource* a = Source(Constant(0.8f, 12000));
    a->volume = 0.5f;
    a->Play();  // starts at the first sample of the run
    AudioSource* b = Source(Constant(0.1f, 100));
    b->PlayDelayed(0.01f);  // 480 frames in
    run.Frames(2);
    AudioSource* c = Source(Constant(0.2f, 10));
    c->Play();  // after frame 2: starts at 4800
    EXPECT_TRUE(a->isPlaying());
    EXPECT_NEAR(a->time(), 0.1f, 1e-4f);
    run.Frames(3);
    EXPECT_FALSE(a->isPlaying());  // 0.25 s clip, 0.3 s mixed
    auto s = run.Finish();
    ASSERT_EQ(s.size(), 4u * 4800 * 2);  // frames 2..5 each mixed 0.1 s
    auto left = [&](std::size_t i) { return s[i * 2]; };
    EXPECT_FLOAT_EQ(left(0), 0.4f);
    EXPECT_FLOAT_EQ(s[1], 0.4f);
    EXPECT_FLOAT_EQ(left(479), 0.4f);
    EXPECT_FLOAT_EQ(left(480), 0.5f);
    EXPECT_FLOAT_EQ(left(579), 0.5f);
    EXPECT_FLOAT_EQ(left(580), 0.4f);
    EXPECT_FLOAT_EQ(left(4800), 0.6f);
    EXPECT_FLOAT_EQ(left(4810), 0.4f);
    EXPECT_FLOAT_EQ(left(11999), 0.4f);
    EXPECT_FLOAT_EQ(left(12000), 0.0f);
}

TEST(AudioMixer, LoopsPitchPauseAndStop) {
    AudioRun run;
    AudioSource* loop = Source(Ramp(1000));
    loop->loop = true;
    loop->Play();
    AudioSource* fast = Source(Ramp(100000, 24000));  // half the mixer's rate...
    fast->pitch = 4.0f;                                // ...played 4x: two clip frames per output frame
    fast->Play();
    run.Frames(2);  // 4800 frames
    fast->Pause();
    run.Frames(1);
    fast->UnPause();
    loop->Stop();
    run.Frames(1);
    {
        // While the run goes on, the file is already whole up to the last block.
        Bytes now = ReadFile(run.file);
        ASSERT_EQ(now.size(), 44u + 3 * 4800 * 8);
        std::uint32_t dataSize;
        std::memcpy(&dataSize, now.data() + 40, 4);
        EXPECT_EQ(dataSize, 3u * 4800 * 8);
    }
    auto s = run.Finish();
    auto left = [&](std::size_t i) { return s[i * 2]; };
    // pitch is capped at 3: 1.5 clip frames per output frame
    EXPECT_NEAR(left(1500), 0.0500f + 1500 * 1.5f / 10000.0f, 1e-5f);
    EXPECT_NEAR(left(10), 0.0010f + 15 / 10000.0f, 1e-6f);
    // frame 3's block: the pitched sound paused, the loop on (805 of its 1000 frames in)
    EXPECT_NEAR(left(4800 + 5), 0.0805f, 1e-6f);
    // frame 4's block: the loop stopped, the pitched sound on from where it paused
    EXPECT_NEAR(left(9600), 4800 * 1.5f / 10000.0f, 1e-4f);
    EXPECT_NEAR(left(9601), 4801 * 1.5f / 10000.0f, 1e-4f);
    EXPECT_EQ(s.size(), 3u * 4800 * 2);
}

TEST(AudioMixer, OneShotsListenerMuteAndDeadSources) {
    AudioRun run;
    AudioClip* clip = Constant(0.25f, 48000);
    AudioSource* a = Source(clip);
    a->volume = 0.5f;
    a->PlayOneShot(clip, 2.0f);  // 0.25 * 0.5 * 2
    AudioSource::PlayClipAtPoint(clip, {1, 2, 3}, 0.4f);
    run.Frames(2);
    AudioListener::set_volume(0.5f);
    run.Frames(1);
    a->mute = true;
    run.Frames(1);
    AudioListener::set_pause(true);
    run.Frames(1);
    AudioListener::set_pause(false);
    Object::Destroy(a->gameObject());
    run.Frames(2);
    auto s = run.Finish();
    auto left = [&](std::size_t i) { return s[i * 2]; };
    EXPECT_FLOAT_EQ(left(100), 0.25f + 0.1f);
    EXPECT_FLOAT_EQ(left(4800 + 1), (0.25f + 0.1f) * 0.5f);
    EXPECT_FLOAT_EQ(left(9600 + 1), 0.1f * 0.5f);
    EXPECT_FLOAT_EQ(left(14400 + 1), 0.0f);
    EXPECT_FLOAT_EQ(left(19200 + 1), 0.1f * 0.5f);  // the source's one-shot ended with it
}

TEST(AudioMixer, ClipsLoadFromResources) {
    fs::path dir = fs::temp_directory_path() / ("tessera_audio_res_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Sound");
    Bytes wav = Wav(1, 1, 48000, 16, Pcm16({1000, 2000}));
    std::ofstream(dir / "Sound/click.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    std::ofstream(dir / "Sound/bad.wav", std::ios::binary) << "RIFF....WAVE";
    RegisterBuiltinComponents();
    AudioRun run;
    Resources::SetRoot(dir.string());
    testing_support::LogCapture log;
    auto* clip = dynamic_cast<AudioClip*>(Resources::Load("Sound/click", "AudioClip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->samples(), 2);
    EXPECT_FLOAT_EQ(clip->length(), 2.0f / 48000);
    EXPECT_EQ(Resources::Load("Sound/bad", "AudioClip"), nullptr);
    Resources::Reset();
    fs::remove_all(dir);
}

// Ogg clips loaded compressed or streamed decode a chunk at a time as they play; what the
// mixer writes is the same, sample for sample, as from clips decoded whole: plain runs and
// resampling, loops coming round, a jump in time, several voices on one clip.
TEST(AudioMixer, StreamedOggSoundsAsDecodedOgg) {
    const Bytes sweep = ReadFile(fs::path(TESSERA_SOURCE_DIR) / "tests/audio/data/sweep3s.ogg");
    const Bytes chirp = ReadFile(fs::path(TESSERA_SOURCE_DIR) / "tests/audio/data/chirp48k.ogg");
    auto play = [&](AudioClipLoadType type) {
        AudioRun run;
        AudioClip* a = AudioClip::FromBytes("sweep", sweep, type);
        AudioClip* b = AudioClip::FromBytes("chirp", chirp, type);
        EXPECT_TRUE(a && b);
        if (!a || !b) return std::vector<float>{};
        AudioSource* looped = Source(a);  // 44.1 kHz: resampled, round its end twice
        looped->loop = true;
        looped->volume = 0.5f;
        looped->Play();
        AudioSource* plain = Source(b);  // 48 kHz: plain runs, round its end
        plain->loop = true;
        plain->Play();
        AudioSource* jump = Source(a);
        run.Frames(5);
        jump->pitch = 1.7f;
        jump->Play();
        run.Frames(3);
        jump->set_time(2.25f);  // forward past what is decoded...
        run.Frames(4);
        jump->set_time(0.5f);  // ...and back
        AudioSource::PlayClipAtPoint(a, {}, 0.3f);
        run.Frames(60);
        return run.Finish();
    };
    const std::vector<float> whole = play(AudioClipLoadType::DecompressOnLoad);
    ASSERT_EQ(whole.size(), 71u * 4800 * 2);  // the first frame only starts the clock
    for (auto type : {AudioClipLoadType::CompressedInMemory, AudioClipLoadType::Streaming}) {
        const std::vector<float> streamed = play(type);
        ASSERT_EQ(streamed.size(), whole.size());
        std::size_t firstDiff = whole.size();
        for (std::size_t i = 0; i < whole.size() && firstDiff == whole.size(); ++i)
            if (whole[i] != streamed[i]) firstDiff = i;
        EXPECT_EQ(firstDiff, whole.size()) << "load type " << static_cast<int>(type) << ": first differing sample "
                                           << firstDiff << " of " << whole.size();
    }
}

// A streamed clip holds its bytes, its first chunk and, per voice, one more chunk: not the
// decoded sound.
TEST(AudioClip, StreamedOggKeepsLittleDecoded) {
    const Bytes sweep = ReadFile(fs::path(TESSERA_SOURCE_DIR) / "tests/audio/data/sweep3s.ogg");
    Player player;
    AudioClip* whole = AudioClip::FromBytes("w", sweep);
    AudioClip* streamed = AudioClip::FromBytes("s", sweep, AudioClipLoadType::Streaming);
    ASSERT_TRUE(whole && streamed);
    EXPECT_EQ(streamed->samples(), whole->samples());
    EXPECT_EQ(streamed->frequency(), 44100);
    EXPECT_NEAR(streamed->length(), 3.0f, 0.01f);
    const AudioData& d = *streamed->data();
    ASSERT_TRUE(d.streamed());
    EXPECT_EQ(d.samples.size(), AudioStreamReader::kChunkFrames * 2);
    AudioStreamReader reader(streamed->data());
    std::size_t count = 0;
    for (std::size_t f = 0; f < d.frames(); f += 997) {
        const float* p = reader.Span(f, &count);
        ASSERT_NE(p, nullptr) << f;
        EXPECT_EQ(p[0], whole->data()->samples[f * 2]) << f;
        EXPECT_LE(reader.bufferedFrames(), AudioStreamReader::kChunkFrames);
    }
    EXPECT_EQ(reader.Span(d.frames(), &count), nullptr);
    // Broken streams are refused when loaded, streamed or not.
    testing_support::LogCapture log;
    Bytes cut(sweep.begin(), sweep.begin() + 60);
    EXPECT_EQ(AudioClip::FromBytes("cut", cut, AudioClipLoadType::Streaming), nullptr);
    EXPECT_TRUE(log.Contains("AudioClip 'cut'"));
}

// Ogg clips longer than the streaming threshold, loaded as assets from the resources or a
// bundle, stream; shorter ones are decoded whole. What the mixer writes for the streamed asset
// is the same, sample for sample, as for the clip decoded whole: loops, jumps in time, two
// voices on one clip, resampling at other pitches.
TEST(AudioMixer, LongOggAssetsStreamAndSoundAsDecodedWhole) {
    const fs::path data = fs::path(TESSERA_SOURCE_DIR) / "tests/audio/data";
    const Bytes music = ReadFile(data / "music12s.ogg");
    fs::path dir = fs::temp_directory_path() / ("tessera_audio_assets_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Sound");
    fs::copy_file(data / "music12s.ogg", dir / "Sound/music.ogg", fs::copy_options::overwrite_existing);
    fs::copy_file(data / "sweep3s.ogg", dir / "Sound/sweep.ogg", fs::copy_options::overwrite_existing);
    {
        AssetBundleWriter w("sound.unity3d");
        ASSERT_TRUE(w.Add("assets/sound/music.ogg", "AudioClip", music));
        ASSERT_TRUE(w.WriteFile((dir / "sound.unity3d").string()));
    }
    RegisterBuiltinComponents();
    EXPECT_EQ(AudioClip::LoadTypeFor(music), AudioClipLoadType::Streaming);
    EXPECT_EQ(AudioClip::LoadTypeFor(ReadFile(data / "sweep3s.ogg")), AudioClipLoadType::DecompressOnLoad);

    struct Case {
        const char* what;
        int frames;  // of 0.1 s
        std::function<void(AudioRun&, AudioClip*)> play;
    };
    const Case cases[] = {
        {"loop round its end", 130, [](AudioRun& run, AudioClip* c) {
             AudioSource* s = Source(c);
             s->loop = true;
             s->Play();
             run.Frames(130);
         }},
        {"time set forward and back", 40, [](AudioRun& run, AudioClip* c) {
             AudioSource* s = Source(c);
             s->Play();
             run.Frames(5);
             s->set_time(9.5f);
             run.Frames(10);
             s->set_time(1.25f);
             run.Frames(25);
         }},
        {"two voices on one clip", 40, [](AudioRun& run, AudioClip* c) {
             AudioSource* a = Source(c);
             AudioSource* b = Source(c);
             a->Play();
             run.Frames(7);
             b->volume = 0.4f;
             b->Play();
             b->PlayOneShot(c, 0.5f);
             run.Frames(33);
         }},
        {"other pitches", 100, [](AudioRun& run, AudioClip* c) {
             AudioSource* s = Source(c);
             s->loop = true;
             s->pitch = 1.7f;
             s->Play();
             run.Frames(80);
             s->pitch = 0.6f;
             run.Frames(20);
         }},
    };
    enum From { Whole, Resource, Bundle };
    auto play = [&](const Case& c, From from) {
        AudioRun run;
        Resources::SetRoot(dir.string());
        AssetBundle* bundle = nullptr;
        AudioClip* clip = nullptr;
        if (from == Whole) clip = AudioClip::FromBytes("music", music);
        if (from == Resource) clip = Resources::Load<AudioClip>("Sound/music");
        if (from == Bundle && (bundle = AssetBundle::LoadFromFile((dir / "sound.unity3d").string())))
            clip = bundle->LoadAsset<AudioClip>("music");
        EXPECT_NE(clip, nullptr) << c.what << " from " << from;
        std::vector<float> out;
        if (clip) {
            EXPECT_EQ(clip->data()->streamed(), from != Whole) << c.what << " from " << from;
            EXPECT_EQ(clip->loadType, from == Whole ? AudioClipLoadType::DecompressOnLoad : AudioClipLoadType::Streaming);
            c.play(run, clip);
        }
        if (bundle) bundle->Unload(false);  // the sound it gave keeps playing to the end of the run
        Resources::Reset();
        run.Frames(1);
        out = run.Finish();
        return out;
    };
    for (const Case& c : cases) {
        const std::vector<float> whole = play(c, Whole);
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(c.frames) * 4800 * 2) << c.what;
        float loudest = 0;
        for (float v : whole) loudest = std::max(loudest, std::fabs(v));
        EXPECT_GT(loudest, 0.1f) << c.what << ": the run is heard";
        for (From from : {Resource, Bundle}) {
            const std::vector<float> streamed = play(c, from);
            ASSERT_EQ(streamed.size(), whole.size()) << c.what;
            std::size_t firstDiff = whole.size();
            for (std::size_t i = 0; i < whole.size() && firstDiff == whole.size(); ++i)
                if (whole[i] != streamed[i]) firstDiff = i;
            EXPECT_EQ(firstDiff, whole.size()) << c.what << " from " << (from == Resource ? "resources" : "a bundle")
                                               << ": first differing sample " << firstDiff;
        }
    }
    {
        // The short clip is decoded whole; the long one keeps its bytes and one chunk.
        Player player;
        Resources::SetRoot(dir.string());
        auto* sweep = Resources::Load<AudioClip>("Sound/sweep");
        auto* long_ = Resources::Load<AudioClip>("Sound/music");
        ASSERT_TRUE(sweep && long_);
        EXPECT_FALSE(sweep->data()->streamed());
        EXPECT_EQ(sweep->loadType, AudioClipLoadType::DecompressOnLoad);
        const AudioData& d = *long_->data();
        EXPECT_EQ(d.samples.size(), AudioStreamReader::kChunkFrames * 2);
        EXPECT_EQ(d.encoded->size(), music.size());
        EXPECT_EQ(long_->samples(), 12 * 44100);
        Resources::Reset();
    }
    fs::remove_all(dir);
}

}  // namespace
