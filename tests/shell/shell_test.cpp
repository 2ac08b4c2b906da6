// The boot component and the start-up screens' components, in-process on a virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Tessera/Framework.h"
#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/TimerManager.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/net/NetworkManager.h"
#include "Tessera/shell/GameEntry.h"
#include "Tessera/shell/Logo.h"
#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/platform/Application.h"
#include "engine/platform/GameSettings.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/scene/SceneLoader.h"
#include "tests/support/FrameworkLogCapture.h"

namespace fs = std::filesystem;
using namespace engine;
using Tessera::GameEntry;

namespace {

// Runs the boot and start-up components inside a real player, with each test given its own
// directory, preferences file and framework context. SetUp configures the application first, then
// opens the preferences, then creates the player and installs the services on it; TearDown undoes
// this in reverse. Time moves only when a test calls Frame, by 0.1 s a call. Tests that need the
// boot component get it from WakeEntry, which holds it in its extracting state so that a test sees
// the boot's early effects alone.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart; remove_all clears
        // what an earlier run with the same id may have left.
        dir = fs::temp_directory_path() / ("tessera_shell_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ApplicationConfig cfg;
        cfg.platform = RuntimePlatform::Android;  // release: GameEntry waits for no extractor here
        cfg.persistentDataPath = dir.string();
        cfg.dataPath = dir.string();
        Application::Configure(cfg);
        Tessera::AppConst::Reset();
        PlayerPrefs::Open((dir / "prefs.sqlite").string());
        RegisterBuiltinComponents();
        PlayerConfig pc;
        pc.virtualClock = true;
        // Ten frames make one second, which the tween test counts on.
        pc.fixedFrameStep = 0.1f;
        player = std::make_unique<Player>(pc);
        InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
    }
    void TearDown() override {
        // The player goes first, so its objects are destroyed while the preferences are still open
        // and the directory still exists.
        player.reset();
        PlayerPrefs::Close();
        fs::remove_all(dir);
    }
    // An extractor that never finishes: the boot waits in its extracting state.
    class StalledExtractor : public Tessera::ResourceExtractor {
    public:
        // The callback is stored and not called, so the boot never hears that extraction ended.
        void CheckExtract(std::function<void(bool)> done) override { pending = std::move(done); }
        std::function<void(bool)> pending;
    };
    // The extractor is assigned between BeginBuild and EndBuild so that it is in place before the
    // boot component wakes. The returned pointer does not own the component; it stays valid until
    // its object or the player is destroyed.
    GameEntry* WakeEntry() {
        player->BeginBuild();
        GameObject* root = GameObject::Create("GameRoot");
        auto* e = root->AddComponent<GameEntry>();
        e->extractor = Ref<Tessera::ResourceExtractor>(root->AddComponent<StalledExtractor>());
        player->EndBuild();
        return e;
    }
    fs::path dir;
    std::unique_ptr<Player> player;
};

// The expected sizes follow from scaling by the larger of 1280/width and 720/height, and only
// downwards. 2340x1080 takes 720/1080, giving 1560x720; 2048x1536 takes 1280/2048, giving
// 1280x960. For 1024x768 the factor would be 1.25, so the size stays. Where the display is scaled,
// the width is one pixel larger at boot, exact after the first resume and larger again after the
// second.
TEST_F(Shell, DesignResolutionOnBootAndEachResume) {
    struct Case {
        int w, h;
        std::vector<int> widths;  // at boot, then after each resume
        int height;
    } cases[] = {
        {1920, 1080, {1281, 1280, 1281}, 720}, {2340, 1080, {1561, 1560, 1561}, 720},
        {1280, 720, {1280, 1280, 1280}, 720},   // never changed
        {1024, 768, {1024, 1024, 1024}, 768},   // narrower than the design
        {2048, 1536, {1281, 1280, 1281}, 960},  // 4:3, wider than the design
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Screen::ConfigureDisplay(c.w, c.h);
        GameEntry* e = WakeEntry();
        // No frame has run yet: the resolution is already set when WakeEntry returns.
        std::vector<int> seen{Screen::width()};
        player->SetPaused(true);  // a pause changes nothing
        EXPECT_EQ(Screen::width(), seen.back());
        player->SetPaused(false);
        seen.push_back(Screen::width());
        player->SetPaused(true);
        player->SetPaused(false);
        seen.push_back(Screen::width());
        EXPECT_EQ(seen, c.widths);
        EXPECT_EQ(Screen::height(), c.height);
        // Destroyed at once, because no frame runs before the next case and a surviving entry
        // would make the next one a duplicate.
        Object::DestroyImmediate(e->gameObject());
    }
}

// The first boot component stays the instance and the later one is only logged. TimerManager
// differs: there the newest component becomes the instance, as ManagersBelongToTheirPlayer checks.
TEST_F(Shell, SecondBootComponentStaysInert) {
    testing_support::FrameworkLogCapture log;
    GameEntry* first = WakeEntry();
    GameEntry* second = WakeEntry();
    EXPECT_EQ(GameEntry::Instance(), first);
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(log.Contains("GameEntry is a Singleton Class!"));
}

// Writes a blank square PNG, creating its folder if needed. Only the size matters to the callers.
std::string WritePng(const fs::path& file, int size) {
    Texture2D tex(size, size, TextureFormat::RGBA32, false);
    auto png = ImageConversion::EncodeToPNG(tex);
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), png.size());
    return file.string();
}

// A background is kept only when a URL is stored, its file is in the cache and the decoded image
// is not the 8x8 placeholder. The placeholder case logs the same line as the real image, so the
// log alone cannot tell them apart and the texture is checked as well.
TEST_F(Shell, ReplacementBackgroundFromTheImageCache) {
    const std::string url = "http://127.0.0.1/bg.png";
    struct Case {
        const char* name;
        int size;  // 0: no cached file
        bool setUrl;
        bool expectTexture;
        const char* line;
    } cases[] = {
        {"no url", 16, false, false, "There is no download url"},
        {"not downloaded", 0, true, false, "No background was downloaded"},
        {"a real image", 16, true, true, "did has new BG"},
        {"the 8x8 placeholder", 8, true, false, "did has new BG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, since two cases expect the same line and an old one would
        // satisfy the later check.
        testing_support::FrameworkLogCapture log;
        // Preferences and cache are emptied so that no case sees the URL or file of the one
        // before.
        PlayerPrefs::DeleteAll();
        fs::remove_all(dir / "ImageCache");
        if (c.setUrl) PlayerPrefs::SetString("NewBGURL", url);
        // The cached file is named by the MD5 of its URL, with no extension.
        if (c.size) WritePng(dir / "ImageCache" / Tessera::Util::md5(url), c.size);
        GameEntry* e = WakeEntry();
        // Five frames give the boot component time to look up and load the image.
        for (int i = 0; i < 5; ++i) player->Frame();
        EXPECT_EQ(static_cast<bool>(e->newBackground), c.expectTexture);
        if (c.expectTexture) {
            // A width of 16 shows that the texture came from the cached file.
            EXPECT_EQ(e->newBackground->width(), 16);
        }
        EXPECT_TRUE(log.Contains(c.line));
        Object::DestroyImmediate(e->gameObject());
    }
}

TEST_F(Shell, LogoCanvasStaysThroughStartupScenesOnly) {
    // Writes a scene with no objects, enough to be loaded by index.
    auto write = [&](const std::string& name) {
        fs::path p = dir / (name + ".json");
        std::ofstream(p) << R"({"name":")" << name << R"(","objects":[]})";
        return p.string();
    };
    std::string boot = (dir / "boot.json").string();
    // The boot scene is one of the start-up scenes the logo stays through.
    std::ofstream(boot) << R"({"name":"Start","objects":[
        {"name":"LogoCanvas","id":1,"components":[{"type":"Animator","transitions":{"hide":"Hidden"}},
            {"type":"LogoStay","LogoCanvas":{"ref":1},"animator":{"ref":1}}]}]})";
    // The position in this list is the index LoadScene takes: 0 is the boot scene, 1 Update, 2
    // Login and 3 Lobby.
    player->SetBuildScenes({boot, write("Update"), write("Login"), write("Lobby")},
                           SceneLoader::LoadFile);
    SceneManager::LoadScene(0);
    // The scene's objects are looked up only after a frame has let the load take effect.
    player->Frame();
    // A Ref turns false once its object is destroyed, so it can be tested after later scene loads
    // where a raw pointer would dangle.
    Ref<GameObject> canvas(GameObject::Find("LogoCanvas"));
    ASSERT_TRUE(canvas);
    ASSERT_NE(Tessera::LogoStay::Instance(), nullptr);
    std::string hide = "hide";
    // Hides the canvas and fires the named trigger; the scene's transition table maps "hide" to
    // "Hidden", the state checked below.
    Tessera::LogoStay::Instance()->ShowLogoWidthState(false, &hide);
    EXPECT_FALSE(canvas->activeSelf());
    EXPECT_EQ(canvas->GetComponent<Animator>()->state, "Hidden");
    // The canvas is inactive by now, yet it must still survive both loads.
    for (int scene : {1, 2}) {
        SceneManager::LoadScene(scene);
        player->Frame();
        EXPECT_TRUE(canvas) << SceneManager::GetActiveScene().name();
    }
    // Lobby is the first scene outside the start-up set, so loading it destroys the canvas and
    // clears the instance.
    SceneManager::LoadScene(3);
    player->Frame();
    EXPECT_FALSE(canvas);
    EXPECT_EQ(Tessera::LogoStay::Instance(), nullptr);
}

TEST_F(Shell, LogoBobsUpAndDownOneSecondEachWay) {
    player->BeginBuild();
    GameObject* logo = GameObject::Create("Logo");
    auto* anim = logo->AddComponent<Tessera::LogoAnim>();
    anim->UpPosY = 10;
    anim->DownPosY = -10;
    player->EndBuild();
    std::vector<float> ys;
    for (int i = 0; i < 45; ++i) {
        player->Frame();
        // Index i holds the height after frame i + 1, which is tick i of the tween. So ys[10] is
        // the tenth tick, one second in.
        ys.push_back(logo->transform()->localPosition().y);
    }
    // Frame 1 starts the tween, it ticks from frame 2 and reaches the top after 10 ticks.
    EXPECT_FLOAT_EQ(ys[10], 10.0f);
    EXPECT_GT(ys[5], 0.0f);
    EXPECT_LT(ys[5], 10.0f);
    // Halfway through the first second a linear tween from 0 to 10 would stand at 5; in-sine gives
    // 10 * (1 - cos(45°)), about 2.9.
    EXPECT_LT(ys[5], 5.0f) << "in-sine starts slowly";
    // This leg covers 20 units instead of 10 in the same second.
    EXPECT_FLOAT_EQ(ys[20], -10.0f) << "then one second down";
    EXPECT_FLOAT_EQ(ys[30], 10.0f) << "and up again";
}

TEST_F(Shell, EditorScaffoldingRemovesItself) {
    auto tmpl = ObjectTemplate::FromText(
        "Guides",
        R"({"objects":[{"name":"Guides","components":[{"type":"UIEditorSceneEnable","destroyImmediate":true}]}]})",
        "guides.json");
    auto keep = ObjectTemplate::FromText(
        "Keep", R"({"objects":[{"name":"Keep","components":[{"type":"UIEditorSceneEnable"}]}]})",
        "keep.json");
    // No frame runs between here and the checks, so Guides must remove itself during Instantiate.
    // Keep lacks the destroyImmediate flag and is still there.
    Instantiate(tmpl.get());
    Instantiate(keep.get());
    EXPECT_EQ(GameObject::Find("Guides(Clone)"), nullptr);
    EXPECT_NE(GameObject::Find("Keep(Clone)"), nullptr);
}

}  // namespace

namespace {

// The framework context: one per player, its lookups written once, its settings read per player.
TEST_F(Shell, FrameworkContextBelongsToItsPlayer) {
    // SetUp installed the framework, so the context exists before any manager does.
    Tessera::FrameworkServices* fw = Tessera::FrameworkServices::Current();
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fw, Tessera::FrameworkServices::Of(player->context()));
    // Long-lived tasks: the bundle manager, then the boot component, then the timer manager.
    EXPECT_EQ(fw->TaskHost(), nullptr);
    GameObject* managers = GameObject::Create("Managers");
    auto* abm = managers->AddComponent<Tessera::AssetBundleManager>();
    // Each component added from here on outranks the previous one as task host, so the answer
    // changes at every step.
    EXPECT_EQ(fw->TaskHost(), abm);
    // The root object comes from the boot component, so a bundle manager alone does not supply
    // one.
    EXPECT_EQ(fw->RootObject(), nullptr);
    GameEntry* entry = WakeEntry();
    EXPECT_EQ(fw->TaskHost(), entry);
    EXPECT_EQ(fw->RootObject(), entry->gameObject());
    auto* timers = entry->gameObject()->AddComponent<Tessera::TimerManager>();
    EXPECT_EQ(fw->TaskHost(), timers);

    // A second player gets a context of its own with its own settings; the first keeps its.
    {
        // Constructing a player makes it the current one, and the static lookups follow it until
        // it is destroyed at the end of this block.
        Player second;
        EXPECT_EQ(Tessera::FrameworkServices::Current(), nullptr) << "installed per player";
        // Settings belong to the player's context too: these reach the second player only.
        GameSettings::Set({{"network", {{"connect_time_limit", 3}, {"crypto_message", false}}}});
        // Installed after Set, so that the new context reads the changed values.
        Tessera::InstallFramework(second);
        Tessera::FrameworkServices* other = Tessera::FrameworkServices::Current();
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, fw);
        EXPECT_EQ(Tessera::NetworkManager::Configuration().connectTimeLimit, 3);
        EXPECT_FALSE(Tessera::NetworkManager::Configuration().cryptoMessage);
    }
    EXPECT_EQ(Tessera::FrameworkServices::Current(), fw);
    // The first player still has 10 and true, not the 3 and false set while the second was
    // current.
    EXPECT_EQ(Tessera::NetworkManager::Configuration().connectTimeLimit, 10);
    EXPECT_TRUE(Tessera::NetworkManager::Configuration().cryptoMessage);
}

// The client key (RSA pair, guest-token suffix) is the player's: each framework context reads
// its own from its settings, and the process's default key is left alone.
TEST_F(Shell, ClientKeyBelongsToItsPlayer) {
    GameSettings::Set({{"network", {{"guest_token_suffix", "-first"}}}});
    // SetUp already installed the framework, so it is installed again to pick up the suffix set
    // just above.
    Tessera::InstallFramework(*player);
    // Holding the shared pointer keeps this key alive, so the address comparisons below cannot be
    // misled by reused memory.
    std::shared_ptr<Tessera::NetWork::ClientKey> first = Tessera::NetworkManager::CurrentKey();
    EXPECT_EQ(first->guestTokenSuffix, "-first");
    {
        Player second;
        GameSettings::Set({{"network", {{"guest_token_suffix", "-other"}}}});
        Tessera::InstallFramework(second);
        std::shared_ptr<Tessera::NetWork::ClientKey> key = Tessera::NetworkManager::CurrentKey();
        EXPECT_NE(key.get(), first.get());
        EXPECT_EQ(key->guestTokenSuffix, "-other");
        // Only the second player's key gets its RSA pair; the checks after the block show that
        // neither the first key nor the process default gained one.
        key->EnsureKey();
        EXPECT_TRUE(key->HasKey());
    }
    EXPECT_EQ(Tessera::NetworkManager::CurrentKey().get(), first.get());
    EXPECT_EQ(first->guestTokenSuffix, "-first");
    EXPECT_FALSE(first->HasKey());
    EXPECT_FALSE(Tessera::GuestCrypto::HasGuestTokenSuffix());
    EXPECT_FALSE(Tessera::NetWork::ClientKey::Default().HasKey());
}

// Each player has its own managers: a second player's do not take the first one's place (nor
// count as a second instance), and the first player's are found again once it runs alone.
TEST_F(Shell, ManagersBelongToTheirPlayer) {
    GameObject* managers = GameObject::Create("Managers");
    auto* timers = managers->AddComponent<Tessera::TimerManager>();
    auto* network = managers->AddComponent<Tessera::NetworkManager>();
    auto* bundles = managers->AddComponent<Tessera::AssetBundleManager>();
    GameEntry* entry = WakeEntry();
    {
        // Declared before the second player, so it captures all that player logs and outlives it.
        testing_support::FrameworkLogCapture log;
        Player second;
        Tessera::InstallFramework(second);
        EXPECT_EQ(Tessera::TimerManager::Instance(), nullptr);
        EXPECT_EQ(Tessera::NetworkManager::Instance(), nullptr);
        EXPECT_EQ(Tessera::AssetBundleManager::Instance(), nullptr);
        EXPECT_EQ(GameEntry::Instance(), nullptr);
        GameObject* own = GameObject::Create("Managers");
        auto* otherTimers = own->AddComponent<Tessera::TimerManager>();
        auto* otherNetwork = own->AddComponent<Tessera::NetworkManager>();
        EXPECT_EQ(Tessera::TimerManager::Instance(), otherTimers);
        EXPECT_EQ(Tessera::NetworkManager::Instance(), otherNetwork);
        EXPECT_EQ(Tessera::FrameworkServices::Current()->TaskHost(), otherTimers);
        // Must come before the deliberate duplicate below, whose message would stay in the
        // capture.
        EXPECT_FALSE(log.Contains("Singleton Class!"));
        // A second one in the same player is still the logged mistake.
        auto* duplicate = own->AddComponent<Tessera::TimerManager>();
        EXPECT_TRUE(log.Contains("TimerManager is a Singleton Class!"));
        // The newest timer manager becomes the instance even though the mistake is logged.
        EXPECT_EQ(Tessera::TimerManager::Instance(), duplicate);
    }
    // The second player's managers, the duplicate included, leave nothing behind in the first
    // player's lookups.
    EXPECT_EQ(Tessera::TimerManager::Instance(), timers);
    EXPECT_EQ(Tessera::NetworkManager::Instance(), network);
    EXPECT_EQ(Tessera::AssetBundleManager::Instance(), bundles);
    EXPECT_EQ(GameEntry::Instance(), entry);
    // Reinstalling the framework keeps the living managers.
    Tessera::InstallFramework(*player);
    EXPECT_EQ(Tessera::TimerManager::Instance(), timers);
}

// The run-time constants scripts change and the assets folder are the player's own.
TEST_F(Shell, AppSettingsAndPathsBelongToTheirPlayer) {
    const fs::path firstAssets = dir / "first";
    // These look like plain statics, but reads and writes go to whichever player is current, here
    // the fixture's.
    Tessera::AppConst::DebugMode = true;
    Tessera::AppConst::SocketAddress = "first.example";
    Tessera::AppConst::SocketPort = 4100;
    Tessera::Util::SetAssetsPath(firstAssets.string());
    {
        Player second;
        Tessera::InstallFramework(second);
        // The second player starts from the defaults instead of inheriting the values just set.
        EXPECT_FALSE(Tessera::AppConst::DebugMode);
        EXPECT_EQ(Tessera::AppConst::SocketAddress.get(), "");
        EXPECT_EQ(Tessera::AppConst::SocketPort, 0);
        EXPECT_NE(Tessera::Util::AssetsPath(), firstAssets.string());
        Tessera::AppConst::SocketAddress = "second.example";
        Tessera::Util::SetAssetsPath((dir / "second").string());
        // The DLC folder is derived from the current assets path, so it follows SetAssetsPath.
        EXPECT_EQ(Tessera::Util::AssetsDLC(), (dir / "second" / "dlc").string());
    }
    // With the second player gone, the first one's values are back, untouched by the writes made
    // in the block.
    EXPECT_TRUE(Tessera::AppConst::DebugMode);
    EXPECT_EQ(Tessera::AppConst::SocketAddress.get(), "first.example");
    EXPECT_EQ(Tessera::AppConst::SocketPort, 4100);
    EXPECT_EQ(Tessera::Util::AssetsPath(), firstAssets.string());
}

}  // namespace
