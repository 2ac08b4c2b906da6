/*
 * Boots the application on its root object, then hands over to the Lua scripts. Awake claims the
 * single instance, sets frame rate and resolution and begins reading a cached background picture.
 * Start checks the installed resources, unless development mode skips that, and a good outcome
 * leads through StartGame(bool) and Initialize to OnInitialize. There the path splits: the release
 * path loads scene 1, while development mode runs Main.lua at once. The Updater runs the update
 * module and then shows the picture GameEntry keeps in newBackground.
 */
#include "Tessera/shell/GameEntry.h"

#include "Tessera/net/NetworkManager.h"
#include "Tessera/services/ads/GoogleAdMobManager.h"
#include "Tessera/services/analytics/AnalyticsManagers.h"
#include "Tessera/services/facebook/FacebookManager.h"
#include "Tessera/services/firebase/FCMHelper.h"
#include "Tessera/services/signin/GoogleLoginManager.h"
#include "Tessera/services/signin/SIWALoginManager.h"
#include "Tessera/services/voice/GMEManager.h"
#include "Tessera/sound/SoundManager.h"

#include <cmath>

#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/PrefabManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Log.h"
#include "Tessera/foundation/TimerManager.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/locale/Language.h"
#include "Tessera/shell/Logo.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/io/WebRequest.h"
#include "engine/platform/Application.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Sprite.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/ui/UI.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

using engine::Debug;

// A second boot component logs an error, turns inert and leaves the first one's instance slot
// alone; Start, OnApplicationPause and OnDestroy test that flag and do nothing for it.
void GameEntry::Awake() {
    // The log handler goes in before anything is logged.
    Log::Instance()->Initial();
    Debug::Log("GameEntry Awake");
    if (InstanceSlot<GameEntry>::Get()) {
        Debug::LogError("GameEntry is a Singleton Class!");
        m_inert = true;
        return;
    }
    InstanceSlot<GameEntry>::Set(this);
    engine::Player::Current()->DontDestroyOnLoad(gameObject());
    gameObject()->AddComponent<FCMHelper>();
    gameObject()->AddComponent<ThinkingAnalyticsManager>();
    engine::Screen::setSleepTimeout(engine::SleepTimeout::NeverSleep);
    engine::Application::setTargetFrameRate(AppConst::GameFrameRate);
    setDesignContentScale();
    _imgCacheDir = Util::DataPath() + "/ImageCache/";
    TryToLoadNewBackground();
}

void GameEntry::Start() {
    if (m_inert) return;
    Debug::Log("GameEntry Start");
    haveStart = true;
    // Setting testUpdate walks the release path in development mode too. OnInitialize tests the
    // exact opposite to pick scene 1, so the two conditions must change together.
    if (!testUpdate && AppConst::IsDevelopmentMode()) {
        StartGame(true);
        return;
    }
    if (ResourceExtractor* ex = extractor.get()) {
        // The outcome may arrive after this component is gone, so the callback checks a Ref
        // instead of keeping a bare this.
        engine::Ref<GameEntry> self(this);
        ex->CheckExtract([self](bool ok) {
            if (GameEntry* g = self.get()) g->StartGame(ok);
        });
    } else {
        // No extractor in the boot scene: the resources are used where the package has them.
        Debug::LogWarning("GameEntry has no extractor; resources are read in place");
        StartGame(true);
    }
}

// A failed extraction ends the boot here: none of Initialize's managers is added and no scene is
// loaded. The overload without an argument is a different step.
void GameEntry::StartGame(bool success) {
    if (!success) {
        Debug::LogError("Extrat error, StartGame failed");
        return;
    }
    Debug::Log("StartGame success");
    Initialize();
}

void GameEntry::Initialize() {
    // Managers in their fixed order; each wakes as it is added. The ones not listed yet join
    // here as they are built: (SoundManager, TimerManager, NetworkManager, FacebookManager),
    // GoogleAdMobManager, GoogleLoginManager, SIWALoginManager, (AssetBundleManager,
    // PrefabManager), then LuaManager, then GMEManager.
    engine::GameObject* root = gameObject();
    root->AddComponent<SoundManager>();
    root->AddComponent<TimerManager>();
    root->AddComponent<NetworkManager>();
    root->AddComponent<FacebookManager>();
    root->AddComponent<GoogleAdMobManager>();
    root->AddComponent<GoogleLoginManager>();
    root->AddComponent<SIWALoginManager>();
    root->AddComponent<AssetBundleManager>();
    root->AddComponent<PrefabManager>();
    root->AddComponent<LuaManager>();
    root->AddComponent<GMEManager>();
    LuaManager::Instance()->InitStart();
    OnInitialize();
}

void GameEntry::OnInitialize() {
    if (testUpdate || !AppConst::IsDevelopmentMode()) {
        engine::SceneManager::LoadScene(1);
        return;
    }
    StartGame();
}

// A ScriptError from Main.lua or Main is logged and skips the steps after it, so the language
// manager is not added then; other exceptions leave this function.
void GameEntry::StartGame() {
    LuaManager* lua = LuaManager::Instance();
    if (!lua) {
        Debug::LogError("StartGame: the script host is not running");
        return;
    }
    // Main.lua (or Main) calling StartGame would run Main.lua inside itself without end.
    if (m_startingGame)
        throw std::logic_error("StartGame is already running: Main.lua or Main called it again");
    engine::Ref<GameEntry> self(this);
    m_startingGame = true;
    // Clears the flag on every way out, early returns and exceptions included, and goes through
    // the Ref because the scripts may have destroyed this component. The guard above throws before
    // this object exists, so a refused nested call leaves the outer run's flag set.
    struct Done {
        engine::Ref<GameEntry>& self;
        ~Done() {
            if (GameEntry* g = self.get()) g->m_startingGame = false;
        }
    } done{self};
    try {
        lua->DoFile("Main.lua");
        if (!self || !(lua = LuaManager::Instance())) return;  // the scripts destroyed the host
        lua->CallFunction("Main");
        // The language table is the main script's: the manager takes it once Main has run.
        if (self) gameObject()->AddComponent<LanguageManager>();
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);  // ends this step, logged once
    }
}

// Gives the design the display's shape by stretching one side of 1280x720. A 2560x1080 display has
// ratio 2.370, so the width becomes floor(1706.67) = 1706 and the height stays 720; a 1920x1200
// one has ratio 1.6 and gets 1280x800. Once stored, the size is not worked out again, only
// applied.
void GameEntry::setDesignContentScale() {
    if (scaleWidth == 0) {
        if (scaleHeight != 0) return;
        engine::Resolution res = engine::Screen::currentResolution();
        const int w = res.width, h = res.height;
        if (w <= 0 || h <= 0) return;
        const float ratio = static_cast<float>(w) / static_cast<float>(h);
        const float sixteenNinths = 1.7777778f;
        int designW = 1280, designH = 720;
        if (ratio > sixteenNinths) {
            designW = static_cast<int>(std::floor(ratio * 720.0f));
        } else if (ratio < sixteenNinths) {
            designH = static_cast<int>(std::floor(1280.0f / ratio));
        }
        // A display no wider than the design keeps its own resolution: both scales stay 0, nothing
        // is applied below, and the next call works it out afresh.
        if (designW < w) {  // the display has more pixels across than the design
            scaleWidth = designW;
            scaleHeight = designH;
        }
    }
    // The flipped width is stored, so 1280 goes out as 1281, then as 1280 on the next call, and so
    // on.
    if (scaleWidth >= 1 && scaleHeight >= 1) {
        // One pixel of difference on every application forces the engine to re-apply it.
        scaleWidth ^= 1;
        engine::Screen::SetResolution(scaleWidth, scaleHeight, true);
    }
}

void GameEntry::OnApplicationPause(bool paused) {
    if (m_inert || paused) return;
    setDesignContentScale();
}

void GameEntry::OnDestroy() {
    if (m_inert) return;
    Debug::Log("~GameEntry was destroyed");
}

// Looks for a picture already on disk and downloads nothing. The file is named by the MD5 of its
// URL, so a new NewBGURL value leads to another file and the old picture is no longer picked up.
void GameEntry::TryToLoadNewBackground() {
    std::string url = engine::PlayerPrefs::GetString("NewBGURL", "");
    if (url.empty()) {
        Debug::Log("There is no download url");
        return;
    }
    std::string path = _imgCacheDir + Util::md5(url);
    Debug::Log("Whether has new BG ");
    if (!Util::FileExists(path)) {
        Debug::Log("No background was downloaded");
        return;
    }
    Debug::Log("did has new BG");
    try {
        StartCoroutine(LoadImage(path));
    } catch (const std::exception&) {
        Debug::Log("LoadImageError");
    }
}

// Takes the path by value, because the coroutine can outlive the caller's string. A request error
// or empty body leaves newBackground as it was; a picture that fails IsTextureValid clears it and
// is destroyed.
engine::Task GameEntry::LoadImage(std::string path) {
    auto request = engine::WebRequest::Get("file:///" + path);
    co_await engine::WaitFor(request->SendWebRequest());
    engine::DownloadHandler* body = request->downloadHandler();
    if (request->error().empty() && body && !body->data().empty()) {
        const auto& data = body->data();
        auto* tex = engine::Object::Own(
            std::make_unique<engine::Texture2D>(2, 2, engine::TextureFormat::RGB24, false));
        tex->filterMode = engine::FilterMode::Bilinear;
        engine::ImageConversion::LoadImage(*tex, data, false);
        if (IsTextureValid(tex)) {
            newBackground = engine::Ref<engine::Texture2D>(tex);
        } else {
            newBackground.reset();
            engine::Object::Destroy(tex);
        }
        request->Dispose();
    }
}

// Exactly 8 by 8 counts as a failed decode, so a real picture of that size is refused too.
bool GameEntry::IsTextureValid(const engine::Texture2D* tex) {
    return tex && !(tex->width() == 8 && tex->height() == 8);
}

// Needs a running script host. A module of the wrong shape throws a runtime_error out of Start,
// while a ScriptError is logged and leaves the background unchanged.
void Updater::Start() {
    _imgCacheDir = Util::DataPath() + "/ImageCache/";
    LuaManager* lua = LuaManager::Instance();
    if (!lua) throw std::runtime_error("Updater: the script host is not running");
    engine::Ref<Updater> self(this);
    try {
        luart::Values result = lua->DoFile("Update/UpdateApp");
        if (result.empty() || result[0].GetType() != luart::Value::Type::Table)
            throw std::runtime_error("Update/UpdateApp must return its module table");
        luart::TableRef module = result[0].AsTable();
        luart::Value run = module.Get("Run");
        if (run.GetType() != luart::Value::Type::Function)
            throw std::runtime_error("Update/UpdateApp has no function Run");
        run.AsFunction().CallMethod(module, {luart::Value(true)});
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);  // ends this step, logged once
        return;
    }
    if (self) SwitchBackground();
}

// Uses the picture only if LoadImage has finished by now; this call does not wait for it, and the
// authored background stays.
void Updater::SwitchBackground() {
    GameEntry* entry = GameEntry::Instance();
    engine::Texture2D* bg = entry ? entry->newBackground.get() : nullptr;
    if (!bg) {
        Debug::Log("no new BG in Updater");
        return;
    }
    engine::Transform* panel = transform()->Find("PreLoadingPanel");
    if (!panel) return;
    engine::Transform* bgImg = panel->Find("BgImg");
    // Without a BgImg child, the panel's own Image takes the sprite.
    engine::Image* image = (bgImg ? bgImg : panel)->gameObject()->GetComponent<engine::Image>();
    if (!image) return;
    image->set_sprite(engine::Sprite::Create(
        bg, engine::Rect(0, 0, static_cast<float>(bg->width()), static_cast<float>(bg->height())),
        engine::Vector2(0.5f, 0.5f)));
}

// Only GameEntry's three authored fields are registered; its run-time state is left out. Authored
// objects refer to these names, so renaming a string breaks them.
void RegisterShell() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<ResourceExtractor>("ResourceExtractor");
    r.Register<GameEntry>("GameEntry")
        .Field("testUpdate", &GameEntry::testUpdate)
        .Field("extractor", &GameEntry::extractor)
        .Field("delayTime", &GameEntry::delayTime);
    r.Register<Updater>("Updater");
    RegisterLogoComponents();
}

}  // namespace Tessera
