#include "app/Device.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Tessera/Framework.h"
#include "Tessera/foundation/AppConst.h"
#include "engine/Engine.h"
#include "engine/assets/Resources.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/io/WebRequest.h"
#include "engine/platform/GameSettings.h"
#include "engine/platform/Screen.h"
#include "engine/scene/SceneLoader.h"

namespace fs = std::filesystem;

namespace tessera_host {

namespace {

nlohmann::json ReadJson(const fs::path& file, const std::string& what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError(what + ": missing " + file.filename().string());
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        nlohmann::json j = nlohmann::json::parse(ss.str());
        if (!j.is_object())
            throw UsageError(what + ": " + file.filename().string() + " is not a JSON object");
        return j;
    } catch (const nlohmann::json::exception& e) {
        throw UsageError(what + ": " + file.filename().string() + " does not parse: " + e.what());
    }
}

// The manifest names the build scenes relative to the game root.
void ReadManifest(GameLayout& g, const nlohmann::json& m, const std::string& what) {
    g.identifier = m.value("identifier", std::string("com.tessera.game"));
    g.version = m.value("version", std::string("1.0.0"));
    if (!m.contains("scenes") || !m["scenes"].is_array() || m["scenes"].empty())
        throw UsageError(what + ": the manifest lists no scenes");
    for (auto& s : m["scenes"]) {
        if (!s.is_string()) throw UsageError(what + ": a scene entry is not a string");
        fs::path p = fs::path(g.root) / s.get<std::string>();
        if (!fs::is_regular_file(p))
            throw UsageError(what + ": scene file missing: " + s.get<std::string>());
        g.scenes.push_back(p.string());
    }
}

std::string Sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (in.gcount() > 0)
            EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Unpacks the package; entries that would land outside the folder make the package unusable.
// It is unpacked beside the install folder and swapped in only when whole, so a bad package
// leaves the previous installation as it was.
void UnpackInto(const std::string& package, const fs::path& into, const std::string& what);

void Unpack(const std::string& package, const fs::path& into, const std::string& what) {
    fs::path fresh = into.string() + ".new";
    try {
        UnpackInto(package, fresh, what);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(fresh, ec);
        throw;
    }
    fs::remove_all(into);
    fs::rename(fresh, into);
}

void UnpackInto(const std::string& package, const fs::path& into, const std::string& what) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, package.c_str(), 1 << 16) != ARCHIVE_OK) {
        std::string err = archive_error_string(a) ? archive_error_string(a) : "unreadable";
        archive_read_free(a);
        throw UsageError(what + ": not an installation package (" + err + ")");
    }
    fs::remove_all(into);
    fs::create_directories(into);
    struct archive_entry* e;
    int r;
    std::vector<char> buf(1 << 16);
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(e);
        fs::path rel = fs::path(name).lexically_normal();
        if (rel.is_absolute() || rel.empty() || *rel.begin() == "..") {
            archive_read_free(a);
            throw UsageError(what + ": entry outside the package: " + name);
        }
        fs::path out = into / rel;
        if (archive_entry_filetype(e) == AE_IFDIR) {
            fs::create_directories(out);
            continue;
        }
        fs::create_directories(out.parent_path());
        std::ofstream f(out, std::ios::binary);
        la_ssize_t n;
        while ((n = archive_read_data(a, buf.data(), buf.size())) > 0) f.write(buf.data(), n);
        if (n < 0) {
            std::string err = archive_error_string(a) ? archive_error_string(a) : "corrupt entry";
            archive_read_free(a);
            throw UsageError(what + ": corrupt package entry " + name + " (" + err + ")");
        }
    }
    bool ok = r == ARCHIVE_EOF;
    std::string err = ok ? "" : (archive_error_string(a) ? archive_error_string(a) : "corrupt");
    archive_read_free(a);
    if (!ok) throw UsageError(what + ": corrupt package (" + err + ")");
}

std::string DefaultDataDir(const std::string& identifier) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".local/share";
    return (base / "tessera" / identifier).string();
}

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) {
    g_interrupted = 1;
}

}  // namespace

std::optional<PlatformKind> ParsePlatform(const std::string& s) {
    if (s == "android") return PlatformKind::Android;
    if (s == "editor") return PlatformKind::Editor;
    if (s == "desktop") return PlatformKind::Desktop;
    return std::nullopt;
}

GameLayout OpenGame(const std::string& path, const std::string& installDir) {
    const std::string what = path;
    GameLayout g;
    fs::path p(path);
    if (!fs::exists(p)) throw UsageError(what + ": no such game folder or package");
    if (fs::is_directory(p)) {
        g.root = fs::absolute(p).lexically_normal().string();
        if (!g.root.empty() && g.root.back() == '/') g.root.pop_back();
        ReadManifest(g, ReadJson(p / "project.json", what), what);
        g.resourcesDir = (fs::path(g.root) / "Resources").string();
        g.streamingAssetsDir = (fs::path(g.root) / "StreamingAssets").string();
        g.settingsFile = (fs::path(g.root) / "settings.json").string();
        return g;
    }
    g.isPackage = true;
    g.packageFile = fs::absolute(p).string();
    fs::path into = fs::absolute(installDir);
    std::string sha = Sha256OfFile(g.packageFile);
    std::string stamp;
    if (std::ifstream s(into / ".package-sha256"); s) std::getline(s, stamp);
    if (stamp != sha) {  // first run, or another package: install it anew
        Unpack(g.packageFile, into, what);
        std::ofstream(into / ".package-sha256") << sha << "\n";
    }
    g.root = into.lexically_normal().string();
    ReadManifest(g, ReadJson(into / "app.json", what), what);
    g.resourcesDir = (into / "resources").string();
    g.streamingAssetsDir = (into / "assets").string();
    g.settingsFile = (into / "settings.json").string();
    return g;
}

Device::Device(RunOptions options) : m_options(std::move(options)) {}

Device::~Device() {
    m_player.reset();
    engine::ShutdownServices();
    engine::PlayerPrefs::Close();
}

void Device::Boot() {
    // The data folder first: an installed package lives beside it.
    fs::path game(m_options.game);
    if (m_options.dataDir.empty()) {
        std::string id = game.filename().string();
        if (fs::is_directory(game)) {
            try {
                id = ReadJson(game / "project.json", m_options.game).value("identifier", id);
            } catch (const UsageError&) {
            }
        }
        m_options.dataDir = DefaultDataDir(id);
    }
    fs::path data = fs::absolute(m_options.dataDir).lexically_normal();
    std::error_code ec;
    if (fs::exists(data, ec) && !fs::is_directory(data, ec))
        throw UsageError(m_options.dataDir + ": the data folder is a file");
    fs::create_directories(data, ec);
    if (!fs::is_directory(data, ec))
        throw UsageError(m_options.dataDir + ": cannot create the data folder");
    m_options.dataDir = data.string();
    if (!m_options.dataDir.empty() && m_options.dataDir.back() == '/') m_options.dataDir.pop_back();

    m_layout = OpenGame(m_options.game, m_options.dataDir + ".app");
    PlatformKind kind = m_options.platform.value_or(m_layout.isPackage ? PlatformKind::Android
                                                                       : PlatformKind::Editor);

    engine::ApplicationConfig cfg;
    switch (kind) {
        case PlatformKind::Android:
            cfg.platform = engine::RuntimePlatform::Android;
            break;
        // The editor runs like the engine's macOS editor: its writable data path is the data
        // folder.
        case PlatformKind::Editor:
            cfg.platform = engine::RuntimePlatform::OSXEditor;
            break;
        case PlatformKind::Desktop:
            cfg.platform = engine::RuntimePlatform::LinuxPlayer;
            break;
    }
    cfg.dataPath = m_layout.root;
    cfg.persistentDataPath = m_options.dataDir;
    cfg.streamingAssetsPath = m_layout.streamingAssetsDir;
    cfg.temporaryCachePath = m_options.dataDir + ".cache";
    cfg.version = m_options.appVersion.empty() ? m_layout.version : m_options.appVersion;
    cfg.identifier = m_layout.identifier;
    cfg.deviceUniqueIdentifier = Sha256OfFile("/etc/machine-id").substr(0, 16);
    engine::Application::Configure(cfg);
    engine::Screen::ConfigureDisplay(m_options.width, m_options.height);

    Tessera::AppConst::Reset();
    Tessera::AppConst::DebugMode = m_options.debugMode;

    try {
        engine::GameSettings::Load(m_layout.settingsFile, m_options.dataDir + "/settings.json");
    } catch (const std::exception& e) {
        throw UsageError(e.what());
    }
    engine::PlayerPrefs::Open(m_options.dataDir + "/prefs.sqlite");
    engine::Resources::SetRoot(m_layout.resourcesDir);

    engine::RegisterBuiltinComponents();
    Tessera::RegisterFrameworkComponents();
    Tessera::ConfigureFramework();
    engine::PlayerConfig pc;
    pc.virtualClock = m_options.fixedDt;
    m_player = std::make_unique<engine::Player>(pc);
    engine::InstallFrameServices(*m_player);
    engine::SceneLoader::SetAssetResolver([](const std::string& path, const std::string& type) {
        return engine::Resources::Load(path, type.empty() ? "Object" : type);
    });

    m_player->AddFrameHook([] {
        if (g_interrupted) engine::Application::Quit();
    });
    m_player->SetBuildScenes(m_layout.scenes, engine::SceneLoader::LoadFile);
    engine::SceneManager::LoadScene(0);
}

int Device::Run() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    m_player->Run(m_options.frames, m_options.seconds);
    m_player->Quit();
    return 0;
}

}  // namespace tessera_host
