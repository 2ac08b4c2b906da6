// Two players in one process, each configured by its device and running its own scene, share
// nothing: objects, device facts, settings, screen, stored settings, built-in resources, asset
// loaders, scene notifications, the current event system, the quit request, running tweens,
// open bundles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/Engine.h"
#include "engine/anim/Tween.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/AssetLoaders.h"
#include "engine/assets/Resources.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/platform/Application.h"
#include "engine/platform/GameSettings.h"
#include "engine/platform/Screen.h"
#include "engine/ui/UI.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Two engine players run side by side in one process while the test changes state through one and
// reads the same state through the other. The engine's static calls take no player argument, so As
// makes one player current for a block and those calls act on it. The fixture gives the two
// different folders, device values and scene objects, so a value that crossed over shows at once.
// The steps of the long test build on one another: load, frames, changes in A, checks in B, quit,
// reload, then destruction in turn.
class Counter : public Behaviour {
public:
    int updates = 0;
    void Update() override { ++updates; }
};

// One player with what the test knows about it. The scene builder and the sceneLoaded handler keep
// a pointer to this struct, so it must stay in place while its player lives.
struct Side {
    std::string tag;
    fs::path dir;
    std::unique_ptr<Player> player;
    Ref<Counter> counter;
    int loads = 0;
};

class TwoPlayers : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps simultaneous runs apart; an id can come round again, so leftovers
        // are cleared first.
        root = fs::temp_directory_path() / ("tessera_two_players_" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (Side* s : {&a, &b}) Make(*s, s == &a ? "A" : "B", s == &a ? 800 : 1280);
    }
    void TearDown() override {
        // The players go before the folder, since their prefs files lie in it.
        b.player.reset();
        a.player.reset();
        fs::remove_all(root);
    }
    void Make(Side& s, const std::string& tag, int width) {
        s.tag = tag;
        s.dir = root / tag;
        fs::create_directories(s.dir / "resources");
        std::ofstream(s.dir / "resources/greeting.txt") << "hello from " << tag;
        DeviceConfig device;
        device.application.dataPath = s.dir.string();
        device.application.persistentDataPath = (s.dir / "data").string();
        device.application.version = "1." + tag;
        device.screenWidth = width;
        device.screenHeight = 600;
        device.settings = {{"network", {{"host", tag + ".example"}}}};
        device.prefsFile = (s.dir / "prefs.sqlite").string();
        device.resourcesRoot = (s.dir / "resources").string();
        PlayerConfig pc;
        pc.virtualClock = true;
        s.player = std::make_unique<Player>(WithDevice(device, pc));
        Side* side = &s;
        // No scene file is written: the builder makes the contents in code and ignores the path.
        // LoadScene(0) refers to the single entry of this list.
        s.player->SetBuildScenes({"Scenes/" + tag + ".scene.json"},
                                 [side](const std::string&, Scene) {
                                     GameObject* go = GameObject::Create("only" + side->tag);
                                     side->counter = go->AddComponent<Counter>();
                                     go->AddComponent<EventSystem>();
                                 });
    }
    // Runs `f` with `s`'s player as the current one, as its own frames do.
    template <class F>
    void As(Side& s, F&& f) {
        // The player stays current until the scope is destroyed at the closing brace. An ASSERT
        // that fails inside `f` leaves just `f`, so the test carries on after As.
        Player::Scope scope(*s.player);
        f();
    }

    fs::path root;
    Side a, b;
};

TEST_F(TwoPlayers, ShareNothing) {
    for (Side* s : {&a, &b})
        As(*s, [&] {
            SceneManager::sceneLoaded().Add([s](Scene, LoadSceneMode) { ++s->loads; });
            SceneManager::LoadScene(0);
        });
    for (int i = 0; i < 3; ++i) {
        a.player->Frame();
        b.player->Frame();
    }
    // One frame more for B makes the counts differ. Updates trail frames by one: 3 frames give A
    // 2, 4 frames give B 3.
    b.player->Frame();

    ObjectId counterOfB = b.counter.id();
    As(a, [&] {
        EXPECT_EQ(a.counter->updates, 2);
        EXPECT_NE(GameObject::Find("onlyA"), nullptr);
        EXPECT_EQ(GameObject::Find("onlyB"), nullptr);
        EXPECT_EQ(Object::Find(counterOfB), nullptr) << "an id of B never resolves in A";
        EXPECT_EQ(EventSystem::current()->gameObject()->name(), "onlyA");
        EXPECT_EQ(Application::dataPath(), a.dir.string());
        EXPECT_EQ(Application::version(), "1.A");
        EXPECT_EQ(GameSettings::Section("network")["host"], "A.example");
        EXPECT_EQ(Screen::width(), 800);
        // From here A changes state that B's block must find untouched, such as width 1280 with 0
        // resolution changes and no "who".
        Screen::SetResolution(640, 480, false);
        Application::setTargetFrameRate(24);
        PlayerPrefs::SetString("who", "A");
        AssetLoaders::Register("OnlyInA", [](const std::string&, std::vector<std::uint8_t>) {
            return static_cast<Object*>(nullptr);
        });
        auto* text = Resources::Load<TextAsset>("greeting");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "hello from A");
        // No frame runs between this and the counts in the two blocks, so the tween is still
        // active for both: 1 in A, 0 in B.
        Tweens::DOLocalMoveY(a.counter->transform(), 5.0f, 10.0f);
        EXPECT_EQ(Tweens::engine().TotalActive(), 1u);
        AssetBundleWriter writer("onlya.unity3d");
        ASSERT_TRUE(writer.Add("assets/hello.txt", "TextAsset", std::string("hi")));
        ASSERT_TRUE(writer.WriteFile((a.dir / "onlya.unity3d").string()));
        ASSERT_NE(AssetBundle::LoadFromFile((a.dir / "onlya.unity3d").string()), nullptr);
        EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
    });
    As(b, [&] {
        EXPECT_EQ(b.counter->updates, 3);
        EXPECT_EQ(GameObject::Find("onlyA"), nullptr);
        EXPECT_EQ(EventSystem::current()->gameObject()->name(), "onlyB");
        EXPECT_EQ(Application::dataPath(), b.dir.string());
        EXPECT_EQ(GameSettings::Section("network")["host"], "B.example");
        EXPECT_EQ(Screen::width(), 1280);
        EXPECT_EQ(Screen::resolutionChanges(), 0);
        EXPECT_EQ(Application::targetFrameRate(), -1);
        EXPECT_EQ(PlayerPrefs::GetString("who", "nobody"), "nobody");
        EXPECT_FALSE(AssetLoaders::Has("OnlyInA"));
        EXPECT_EQ(Resources::Load<TextAsset>("greeting")->text(), "hello from B");
        EXPECT_EQ(Tweens::engine().TotalActive(), 0u) << "A's tween is A's";
        EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty()) << "A's bundle is A's";
        EXPECT_EQ(AssetBundle::FindLoadedFile((a.dir / "onlya.unity3d").string()), nullptr);
        PlayerPrefs::SetString("who", "B");
    });
    EXPECT_EQ(a.loads, 1);
    EXPECT_EQ(b.loads, 1);

    // A quits; B runs on, and loading a scene in B notifies B's subscribers only.
    a.player->AddFrameHook([] { Application::Quit(); });
    // The hook asks to quit during the first of up to five frames, so A's count goes from 2 to 3
    // and not to 7.
    a.player->Run(5, -1);
    EXPECT_TRUE(a.player->hasQuit());
    As(a, [&] { EXPECT_EQ(a.counter->updates, 3) << "A stopped after the frame that asked"; });
    As(b, [] { EXPECT_FALSE(Application::quitRequested()); });
    As(b, [&] { SceneManager::LoadScene(0); });
    b.player->Run(2, -1);
    EXPECT_FALSE(b.player->hasQuit());
    EXPECT_EQ(a.loads, 1);
    EXPECT_EQ(b.loads, 2);

    // B goes first; A's world, settings and store are as A left them.
    b.player.reset();
    a.player->Frame();
    As(a, [&] {
        EXPECT_NE(GameObject::Find("onlyA"), nullptr);
        EXPECT_EQ(Screen::width(), 640);
        EXPECT_EQ(PlayerPrefs::GetString("who"), "A");
    });
    // Each store reached its own file.
    a.player.reset();
    // Both players are gone by now, so the values have to come from the files.
    for (Side* s : {&a, &b}) {
        PlayerConfig pc;
        DeviceConfig device;
        device.prefsFile = (s->dir / "prefs.sqlite").string();
        // No Scope is needed: the newly built player serves the static call below.
        Player again(WithDevice(device, pc));
        EXPECT_EQ(PlayerPrefs::GetString("who"), s->tag);
    }
}

}  // namespace

// The safe area follows the resolution the game sets, like the screen's size.
TEST(Screen, TheSafeAreaIsInThePixelsOfTheCurrentResolution) {
    Player player;
    Screen::ConfigureDisplay(2400, 1080, Rect(60, 0, 2280, 1080));
    EXPECT_EQ(Screen::safeArea(), Rect(60, 0, 2280, 1080));
    Screen::SetResolution(1600, 720, true);
    EXPECT_EQ(Screen::width(), 1600);
    // The configured area is scaled by 1600 / 2400 = 2/3: 60 becomes 40, 2280 becomes 1520 and
    // 1080 becomes 720.
    EXPECT_EQ(Screen::safeArea(), Rect(40, 0, 1520, 720));
    Screen::SetResolution(2400, 1080, true);
    EXPECT_EQ(Screen::safeArea(), Rect(60, 0, 2280, 1080));
}
