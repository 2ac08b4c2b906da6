// The sound manager and the sound trigger, judged by the samples the mixer writes to its WAV
// file: music by its switch, name and volume, effects over it, triggers by pointer event.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Tessera/Framework.h"
#include "Tessera/sound/SoundManager.h"
#include "engine/Engine.h"
#include "engine/assets/Resources.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "scripting/bind/Bindings.h"
#include "scripting/runtime/State.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using Tessera::SoundManager;
using Tessera::SoundTrigger;

constexpr int kRate = engine::AudioMixer::kRate;
constexpr float kFrame = 0.1f;  // seconds per frame on the virtual clock
constexpr int kBlock = 4800;    // mixed frames per frame

void Put(std::string& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// A mono 32-bit float WAV of `frames` samples of `value` at 48 kHz.
std::string ConstantWav(float value, int frames) {
    std::string b = "RIFF";
    const std::uint32_t data = static_cast<std::uint32_t>(frames) * 4;
    Put(b, 36 + data, 4);
    b += "WAVEfmt ";
    Put(b, 16, 4);
    Put(b, 3, 2);
    Put(b, 1, 2);
    Put(b, kRate, 4);
    Put(b, kRate * 4, 4);
    Put(b, 4, 2);
    Put(b, 32, 2);
    b += "data";
    Put(b, data, 4);
    for (int i = 0; i < frames; ++i) {
        std::uint32_t u;
        std::memcpy(&u, &value, 4);
        Put(b, u, 4);
    }
    return b;
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::FreshTestFolder("sound");
        // Music long enough to loop inside a test; a short button click.
        testing_support::WriteFile(dir / "res/Sound/lobby.wav", ConstantWav(0.5f, kRate));
        testing_support::WriteFile(dir / "res/Sound/lobby_night.wav", ConstantWav(0.25f, kRate));
        testing_support::WriteFile(dir / "res/Sound/button.wav", ConstantWav(0.125f, kBlock / 2));
        log = std::make_unique<testing_support::LogCapture>();
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = kFrame;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
        engine::Resources::Install(player->context(), (dir / "res").string());
        engine::PlayerPrefs::Install(player->context(), (dir / "prefs.sqlite").string());
        wav = dir / "out.wav";
        ASSERT_TRUE(player->context().Get<engine::AudioMixer>().OpenWav(wav.string()));
    }
    void TearDown() override {
        player.reset();
        engine::ShutdownServices();
        log.reset();
        testing_support::RemoveTestFolder(dir);
    }
    // The root object as the boot scene has it: an audio source, then the manager.
    SoundManager* Root(bool withSource = true) {
        engine::GameObject* go = engine::GameObject::Create("Root", true);
        if (withSource) go->AddComponent<engine::AudioSource>()->playOnAwake = false;
        SoundManager* m = go->AddComponent<SoundManager>();
        Frames(1);  // started: the source is taken
        return m;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    // Ends the run; the left channel of every mixed frame.
    std::vector<float> Finish() {
        player.reset();
        std::ifstream in(wav, std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(in)), {});
        EXPECT_GE(b.size(), 44u);
        std::vector<float> left;
        for (std::size_t at = 44; at + 8 <= b.size(); at += 8) {
            float v;
            std::memcpy(&v, b.data() + at, 4);
            left.push_back(v);
        }
        return left;
    }
    // The one level of frames [from, to), or NaN when it changes inside.
    static float Level(const std::vector<float>& s, std::size_t from, std::size_t to) {
        if (to > s.size() || from >= to) return NAN;
        for (std::size_t i = from; i < to; ++i)
            if (std::fabs(s[i] - s[from]) > 1e-6f) return NAN;
        return s[from];
    }
    // The level of block k: the first frame mixes nothing, frame k + 1 mixes block k, and a sound
    // started after frame k is heard from block k.
    static float Block(const std::vector<float>& s, int k) {
        return Level(s, static_cast<std::size_t>(k) * kBlock,
                     static_cast<std::size_t>(k + 1) * kBlock);
    }

    fs::path dir, wav;
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<engine::Player> player;
};

TEST_F(Sound, TheMusicSwitchIsOnOnlyWhenItIsExactlyOne) {
    struct Case {
        const char* name;
        bool stored;
        int value;
        bool plays;
    } cases[] = {{"missing", false, 0, true},
                 {"one", true, 1, true},
                 {"two", true, 2, false},
                 {"zero", true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::PlayerPrefs::DeleteAll();
        if (c.stored) engine::PlayerPrefs::SetInt("Tessera_BackSound", c.value);
        EXPECT_EQ(SoundManager::CanPlayBackSound(), c.plays);
        if (c.stored) engine::PlayerPrefs::SetInt("Tessera_SoundEffect", c.value);
        EXPECT_EQ(SoundManager::CanPlaySoundEffect(), c.plays);
    }
}

TEST_F(Sound, MusicPlaysLoopsAtTheStoredVolumeAndStopsWhenSwitchedOff) {
    engine::PlayerPrefs::SetFloat("GameVolume", 0.5f);
    SoundManager* m = Root();
    m->PlayBacksound("lobby");  // heard from block 0
    Frames(12);                 // blocks 0..11: 1.2 s, past the clip's 1 s end
    engine::PlayerPrefs::SetInt("Tessera_BackSound", 0);
    m->PlayBacksound("lobby");  // off: stopped and emptied
    EXPECT_EQ(m->audio->clip(), nullptr);
    Frames(2);  // blocks 12, 13
    auto s = Finish();
    for (int k = 0; k <= 11; ++k) EXPECT_FLOAT_EQ(Block(s, k), 0.25f) << "block " << k;
    EXPECT_FLOAT_EQ(Block(s, 12), 0.0f);
    EXPECT_FLOAT_EQ(Block(s, 13), 0.0f);
}

TEST_F(Sound, TheSameMusicKeepsPlayingAndAnotherNameReplacesIt) {
    SoundManager* m = Root();
    m->PlayBacksound("lobby");
    Frames(3);
    engine::AudioClip* lobby = m->audio->clip();
    ASSERT_NE(lobby, nullptr);
    const float before = m->audio->time();
    m->PlayBacksound("lobby");  // not restarted
    EXPECT_FLOAT_EQ(m->audio->time(), before);
    Frames(1);
    EXPECT_GT(m->audio->time(), before);
    // A name that merely contains the playing one is another sound.
    m->PlayBacksound("lobby_night");  // heard from block 4
    EXPECT_NE(m->audio->clip(), lobby);
    Frames(2);
    auto s = Finish();
    EXPECT_FLOAT_EQ(Block(s, 3), 0.5f);
    EXPECT_FLOAT_EQ(Block(s, 4), 0.25f);
    EXPECT_FLOAT_EQ(Block(s, 5), 0.25f);
}

TEST_F(Sound, EffectsPlayOverTheMusicAndSetVolumeLastsUntilTheNextPlay) {
    engine::PlayerPrefs::SetFloat("GameVolume", 0.5f);
    SoundManager* m = Root();
    m->PlayBacksound("lobby");  // 0.5 x 0.5 from block 0
    Frames(1);
    m->SetVolume(1.0f);  // block 1 at full volume
    Frames(1);
    m->PlayEffect("button");  // back to 0.5 from block 2; the click adds 0.125 x 0.5
    Frames(2);
    engine::PlayerPrefs::SetInt("Tessera_SoundEffect", 2);
    m->PlayEffect("button");  // switched off: nothing
    Frames(2);
    auto s = Finish();
    EXPECT_FLOAT_EQ(Block(s, 0), 0.25f);
    EXPECT_FLOAT_EQ(Block(s, 1), 0.5f);
    // The click lasts half a block.
    EXPECT_FLOAT_EQ(Level(s, 2 * kBlock, 2 * kBlock + kBlock / 2), 0.3125f);
    EXPECT_FLOAT_EQ(Level(s, 2 * kBlock + kBlock / 2, 3 * kBlock), 0.25f);
    EXPECT_FLOAT_EQ(Block(s, 4), 0.25f);
    EXPECT_FLOAT_EQ(Block(s, 5), 0.25f);
}

TEST_F(Sound, PauseStopAndClipsThatDoNotExist) {
    SoundManager* m = Root();
    EXPECT_EQ(m->LoadAudioClip("Sound/none"), nullptr);
    engine::AudioClip* clip = m->LoadAudioClip("Sound/lobby");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(m->LoadAudioClip("Sound/lobby"), clip);  // cached
    m->PlayBacksound("lobby");
    Frames(1);  // block 0: playing
    m->Pause();
    Frames(1);                  // block 1: paused
    m->PlayBacksound("lobby");  // same music: left as it is (paused)
    Frames(1);                  // block 2
    m->Stop();
    EXPECT_EQ(m->audio->clip(), nullptr);
    m->PlayBacksound("none");  // a sound that is not there plays nothing, logs nothing
    m->PlayEffect("none");
    Frames(1);  // block 3
    auto s = Finish();
    EXPECT_FLOAT_EQ(Block(s, 0), 0.5f);
    EXPECT_FLOAT_EQ(Block(s, 1), 0.0f);
    EXPECT_FLOAT_EQ(Block(s, 2), 0.0f);
    EXPECT_FLOAT_EQ(Block(s, 3), 0.0f);
    for (auto& e : log->entries()) EXPECT_EQ(e.text.find("none"), std::string::npos) << e.text;
}

TEST_F(Sound, WithoutASourceOnlyPlayAtAPointIsHeard) {
    SoundManager* m = Root(false);
    EXPECT_EQ(m->audio.get(), nullptr);
    m->PlayBacksound("lobby");
    m->PlayEffect("button");
    m->SetVolume(0.5f);
    m->Stop();
    Frames(1);  // block 0: silent
    m->Play(m->LoadAudioClip("Sound/button"), engine::Vector3{1, 2, 3});
    Frames(1);  // block 1: the click at full volume
    engine::PlayerPrefs::SetInt("Tessera_SoundEffect", 0);
    m->Play(m->LoadAudioClip("Sound/button"), engine::Vector3{});
    Frames(2);  // blocks 2, 3: effects off
    auto s = Finish();
    EXPECT_FLOAT_EQ(Block(s, 0), 0.0f);
    EXPECT_FLOAT_EQ(Level(s, kBlock, kBlock + kBlock / 2), 0.125f);
    EXPECT_FLOAT_EQ(Block(s, 2), 0.0f);
}

TEST_F(Sound, TriggersPlayOnTheirPointerEvents) {
    SoundManager* m = Root();
    (void)m;
    auto* go = engine::GameObject::Create("Button", true);
    SoundTrigger* t = go->AddComponent<SoundTrigger>();
    EXPECT_EQ(t->SoundFile, "button");
    engine::PointerEventData e;
    struct Case {
        const char* what;
        bool click, up, down;
        std::string file;
        bool heard;
    } cases[] = {
        {"click by default", true, false, false, "button", true},
        {"up only", false, true, false, "button", true},
        {"down only", false, false, true, "button", true},
        {"no flag", false, false, false, "button", false},
        {"empty file", true, true, true, "", false},
    };
    // One case per frame; each event of a case is sent, and the case is heard when one fires.
    for (const Case& c : cases) {
        t->PointerClick = c.click;
        t->PointerUp = c.up;
        t->PointerDown = c.down;
        t->SoundFile = c.file;
        if (c.click)
            t->OnPointerClick(e);
        else if (c.up)
            t->OnPointerUp(e);
        else if (c.down)
            t->OnPointerDown(e);
        else {
            t->OnPointerClick(e);
            t->OnPointerUp(e);
            t->OnPointerDown(e);
        }
        Frames(1);
    }
    auto s = Finish();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int k = static_cast<int>(i);  // case i is heard in block i
        EXPECT_FLOAT_EQ(Level(s, static_cast<std::size_t>(k) * kBlock,
                              static_cast<std::size_t>(k) * kBlock + kBlock / 2),
                        cases[i].heard ? 0.125f : 0.0f)
            << cases[i].what;
    }
}

TEST_F(Sound, ASecondManagerIsReportedAndTakesOver) {
    SoundManager* first = Root();
    auto* go = engine::GameObject::Create("Other", true);
    SoundManager* second = go->AddComponent<SoundManager>();
    EXPECT_EQ(SoundManager::Instance(), second);
    EXPECT_NE(first, second);
    int n = 0;
    for (auto& e : log->entries()) n += e.text == "SoundManager is a Singleton Class!";
    EXPECT_EQ(n, 1);
}

TEST_F(Sound, ScriptsReachTheManagerAndTriggers) {
    SoundManager* m = Root();
    luart::State lua;
    Tessera::RegisterBindings(lua);
    lua.DoString(R"(
        local sm = Tessera.SoundManager.Instance
        same = sm == Tessera.LuaHelper.GetSoundManager()
        canMusic = sm:CanPlayBackSound()
        canEffect = sm:CanPlaySoundEffect()
        volume = sm:GetVolume()
        missing = sm:LoadAudioClip("Sound/none")
        clip = sm:LoadAudioClip("Sound/button")
        sm:PlayBacksound("lobby_night")
        sm:SetVolume(0.5)
        local go = Engine.GameObject.New("B")
        trigger = go:AddComponent("SoundTrigger")
        trigger.SoundFile = "click"
        trigger.PointerDown = true
    )");
    EXPECT_TRUE(lua.DoString("return same")[0].AsBool());
    EXPECT_TRUE(lua.DoString("return canMusic and canEffect")[0].AsBool());
    EXPECT_DOUBLE_EQ(lua.DoString("return volume")[0].AsNumber(), 1.0);
    EXPECT_TRUE(lua.DoString("return missing == nil and clip ~= nil")[0].AsBool());
    EXPECT_EQ(lua.DoString("return trigger.SoundFile")[0].AsString(), "click");
    EXPECT_TRUE(lua.DoString("return trigger.PointerDown and trigger.PointerClick")[0].AsBool());
    EXPECT_FLOAT_EQ(m->audio->volume, 0.5f);
    ASSERT_NE(m->audio->clip(), nullptr);
    EXPECT_EQ(m->audio->clip()->name(), "lobby_night");
    lua.DoString(R"(
        local sm = Tessera.SoundManager.Instance
        sm:Play(clip, Engine.Vector3.New(0, 0, 0))
        sm:PlayEffect("button")
        sm:Pause()
        sm:Stop()
    )");
    EXPECT_EQ(m->audio->clip(), nullptr);
}

}  // namespace
