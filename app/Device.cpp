/*
 * Hosts a game from start to finish: it finds or installs the game, builds a player for it, runs
 * the frames and closes everything down. Boot must come before Run, because it creates the player
 * and presentation that Run uses. OpenGame turns a path into a GameLayout, either a project folder
 * used in place or a package unpacked beside the data folder, and the rest of Boot works from that
 * layout. Bad input is reported as a UsageError. Signals and a failed boot scene only set state,
 * which frame hooks turn into a normal quit.
 */
#include "app/Device.h"
#include "engine/audio/AudioMixer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Tessera/Framework.h"
#include "Tessera/foundation/AppConst.h"
#include "base/AtomicFile.h"
#include "base/Digest.h"
#include "app/services/EmulatedServices.h"
#include "engine/Engine.h"
#include "engine/assets/Resources.h"
#include "engine/io/Archive.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/io/WebRequest.h"
#include "engine/platform/Handheld.h"
#include "engine/core/Debug.h"
#include "engine/platform/GameSettings.h"
#include "engine/platform/Screen.h"
#include "engine/scene/SceneLoader.h"

namespace fs = std::filesystem;

namespace tessera_host {

namespace {

// Lies inside the install folder and holds the digest of the package it came from, on one line.
constexpr const char* kStampFile = ".package-sha256";

// `what` opens each error text, so the user sees which game or folder is meant. Returns an object
// or throws, so callers can look up keys without checking the type of the root.
nlohmann::json ReadJson(const fs::path& file, const std::string& what) {
    std::error_code ec;
    // Tested before opening, because on Linux a stream can open a folder and fail only when
    // reading. A path that does not exist passes here and is reported as missing below.
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec))
        throw UsageError(what + ": " + file.filename().string() + " is not a file");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError(what + ": missing " + file.filename().string());
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        nlohmann::json j = nlohmann::json::parse(ss.str());
        // This UsageError is not caught below: the handler takes only the JSON library's own
        // exceptions.
        if (!j.is_object())
            throw UsageError(what + ": " + file.filename().string() + " is not a JSON object");
        return j;
    } catch (const nlohmann::json::exception& e) {
        throw UsageError(what + ": " + file.filename().string() + " does not parse: " + e.what());
    }
}

std::string StringField(const nlohmann::json& m, const char* key, const std::string& def,
                        const std::string& what) {
    // Only an absent key gives the default. A key that is present with null, a number or any other
    // type is an error.
    if (!m.contains(key)) return def;
    if (!m[key].is_string())
        throw UsageError(what + ": \"" + key + "\" must be a string, not " + m[key].type_name());
    return m[key].get<std::string>();
}

// Identifiers name folders (the default data folder): no separators, no dot-only names.
void CheckIdentifier(const std::string& id, const std::string& what) {
    // The size limit and the character ranges are spelled out, so the outcome does not depend on
    // the locale. An id such as my.game_2 passes; a/b and .. do not.
    bool ok = !id.empty() && id != "." && id != ".." && id.size() <= 255;
    for (char c : id)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-');
    if (!ok)
        throw UsageError(what + ": \"identifier\" must be letters, digits, '.', '_' or '-', not '" +
                         engine::OneLine(id) + "'");
}

// The manifest names the build scenes relative to the game root; none may lie outside it.
void ReadManifest(GameLayout& g, const nlohmann::json& m, const std::string& what) {
    // Fills the identifier, version and scenes of `g`, whose root must be set already. Scenes are
    // appended in manifest order, and the first one is the scene that Boot loads.
    g.identifier = StringField(m, "identifier", "com.tessera.game", what);
    CheckIdentifier(g.identifier, what);
    g.version = StringField(m, "version", "1.0.0", what);
    if (!m.contains("scenes") || !m["scenes"].is_array() || m["scenes"].empty())
        throw UsageError(what + ": the manifest lists no scenes");
    std::error_code ec;
    // Resolves symbolic links in the root, so that it can be compared with the scene paths
    // resolved the same way.
    const fs::path root = fs::weakly_canonical(g.root, ec);
    for (auto& s : m["scenes"]) {
        if (!s.is_string()) throw UsageError(what + ": a scene entry is not a string");
        const std::string name = s.get<std::string>();
        fs::path rel = fs::path(name).lexically_normal();
        fs::path p = fs::path(g.root) / rel;
        fs::path real = fs::weakly_canonical(p, ec);
        auto inside = [&] {
            // First the path as written: a/../../x normalises to ../x and is refused, as is an
            // absolute path. Then the resolved path: a link inside the folder that leads out of it
            // gives a relative path starting with .. and is refused too.
            if (rel.empty() || rel.is_absolute() || *rel.begin() == ".." || ec) return false;
            auto r = real.lexically_relative(root);
            return !r.empty() && *r.begin() != "..";
        };
        if (!inside())
            throw UsageError(what + ": scene outside the game folder: " + engine::OneLine(name));
        if (!fs::is_regular_file(p, ec))
            throw UsageError(what + ": scene file missing: " + engine::OneLine(name));
        // Stores the path under the root as named, not the one with its links resolved.
        g.scenes.push_back(p.string());
    }
}

// An unreadable file gives an empty string instead of an exception; each caller decides what that
// means.
std::string Sha256OfFile(const std::string& path) {
    try {
        return base::FileDigestHex(base::DigestKind::Sha256, path);
    } catch (const std::exception&) {
        return {};
    }
}

std::string Reason(int err) {
    return std::strerror(err);
}

// A missing or unreadable stamp gives an empty string. That never equals a real digest, so the
// package is then installed.
std::string StampOf(const fs::path& into) {
    std::string stamp;
    if (std::ifstream s(into / kStampFile); s) std::getline(s, stamp);
    return stamp;
}

// Writes the stamp as a temporary file, synced, then renamed over the stamp.
void WriteStamp(const fs::path& folder, const std::string& sha, const std::string& what) {
    try {
        base::WriteFileAtomic((folder / kStampFile).string(), sha + "\n");
    } catch (const base::FileError& e) {
        throw UsageError(what + ": cannot install the package: cannot write the stamp (" +
                         Reason(e.error()) + ")");
    }
}

// One installer at a time per data folder: an exclusive lock on a file beside the install.
class InstallLock {
public:
    InstallLock(const std::string& file, const std::string& what) {
        // The close-on-exec flag keeps a program started from here from inheriting the descriptor
        // and holding the lock on.
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw UsageError(what + ": cannot install the package: cannot create " + file + " (" +
                             Reason(errno) + ")");
        // Waits as long as another process holds the lock. A signal may break the wait with EINTR,
        // which is no failure, so the call is made again.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // Saved at once, because close may change errno before the message is built.
            int err = errno;
            ::close(m_fd);
            throw UsageError(what + ": cannot install the package: cannot lock " + file + " (" +
                             Reason(err) + ")");
        }
    }
    // Closing the descriptor releases the lock. The file itself stays: if it were deleted, a
    // process waiting on the old file and one creating a new file could both hold a lock.
    ~InstallLock() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

private:
    int m_fd = -1;
};

// Unpacks the package beside the install folder, checks it, stamps it and swaps it in: until the
// swap the previous installation stays as it was, and a failure leaves it so.
void Install(const std::string& package, const fs::path& into, const std::string& sha,
             const InstallOptions& options, const std::string& what) {
    // A sibling of the install folder, normally on the same file system, which rename needs: for
    // /data/demo.app it is /data/demo.app.new.
    const fs::path fresh = into.string() + ".new";
    std::error_code ec;
    fs::remove_all(fresh, ec);  // left by a run that died while installing
    if (ec)
        throw UsageError(what + ": cannot install the package: " + engine::OneLine(ec.message()));
    try {
        engine::ArchiveLimits limits;
        limits.maxExpandedBytes = options.maxExpandedBytes;
        engine::ArchiveReader reader(package, limits, what);
        try {
            reader.ExtractTo(fresh.string());
        } catch (const engine::ArchiveError& e) {
            // Unreadable means the file is no package at all, Write means that storing the files
            // failed, and any other kind is passed on with its own reason.
            switch (e.kind()) {
                case engine::ArchiveError::Kind::Unreadable:
                    throw UsageError(what + ": not an installation package (" + e.reason() + ")");
                case engine::ArchiveError::Kind::Write:
                    throw UsageError(what + ": cannot install the package: " + e.reason());
                default:
                    throw UsageError(what + ": " + e.reason());
            }
        }
        // A throwaway layout: reading the manifest into it tests the identifier and every scene
        // file before the old installation is touched. The stamp comes last, so a folder gets one
        // only after it has been unpacked and checked in full.
        GameLayout check;
        check.root = fresh.string();
        ReadManifest(check, ReadJson(fresh / "app.json", what), what);
        WriteStamp(fresh, sha, what);
    } catch (...) {
        // Covers each failure above, including those while checking; the partial folder goes and
        // the same exception travels on.
        fs::remove_all(fresh, ec);
        throw;
    }
    // Swap: one atomic exchange where the file system has it, else two renames.
    if (fs::exists(into, ec)) {
        // After the exchange the names have traded places: `into` is the new installation and
        // `fresh` holds the previous one, which is why `fresh` is deleted.
        if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, into.c_str(), RENAME_EXCHANGE) == 0) {
            fs::remove_all(fresh, ec);
        } else {
            // The fallback moves the old folder aside and then the new one in. Between the two
            // renames nothing exists under the install name.
            const fs::path old = into.string() + ".old";
            fs::remove_all(old, ec);
            if (::rename(into.c_str(), old.c_str()) != 0 ||
                ::rename(fresh.c_str(), into.c_str()) != 0) {
                // The error is kept before further calls can overwrite it. If `into` is missing,
                // the first rename worked and the second did not, so the old folder is moved back.
                int err = errno;
                if (!fs::exists(into, ec)) ::rename(old.c_str(), into.c_str());
                fs::remove_all(fresh, ec);
                throw UsageError(what + ": cannot install the package (" + Reason(err) + ")");
            }
            fs::remove_all(old, ec);
        }
    } else if (::rename(fresh.c_str(), into.c_str()) != 0) {
        int err = errno;
        fs::remove_all(fresh, ec);
        throw UsageError(what + ": cannot install the package (" + Reason(err) + ")");
    }
    // The renames changed entries of the parent folder, so that is the folder to sync.
    base::SyncFolder(into.parent_path().string());
    std::fprintf(stderr, "tessera: installed %s into %s\n", engine::OneLine(what).c_str(),
                 engine::OneLine(into.string()).c_str());
}

std::string DefaultDataDir(const std::string& identifier) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset. With HOME at /home/u and the id com.tessera.game,
    // the result is /home/u/.local/share/tessera/com.tessera.game.
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".local/share";
    return (base / "tessera" / identifier).string();
}

// A signal handler may do very little, so it only sets this flag; a frame hook installed by Boot
// reads it and quits.
volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) {
    g_interrupted = 1;
}

}  // namespace

// The match is exact and in lower case; anything else gives no value, and the caller has to deal
// with that.
std::optional<PlatformKind> ParsePlatform(const std::string& s) {
    if (s == "android") return PlatformKind::Android;
    if (s == "editor") return PlatformKind::Editor;
    if (s == "desktop") return PlatformKind::Desktop;
    return std::nullopt;
}

GameLayout OpenGame(const std::string& path, const std::string& installDir,
                    const InstallOptions& options) {
    const std::string what = engine::OneLine(path);
    GameLayout g;
    fs::path p(path);
    std::error_code ec;
    // The status is taken once and reused, so the tests below all judge the same answer.
    const fs::file_status st = fs::status(p, ec);
    if (!fs::exists(st)) throw UsageError(what + ": no such game folder or package");
    if (fs::is_directory(st)) {
        g.root = fs::absolute(p).lexically_normal().string();
        // Normalising /games/demo/ keeps the last slash; it is dropped so that the root has one
        // form.
        if (!g.root.empty() && g.root.back() == '/') g.root.pop_back();
        ReadManifest(g, ReadJson(p / "project.json", what), what);
        g.resourcesDir = (fs::path(g.root) / "Resources").string();
        g.streamingAssetsDir = (fs::path(g.root) / "StreamingAssets").string();
        g.settingsFile = (fs::path(g.root) / "settings.json").string();
        return g;
    }
    if (!fs::is_regular_file(st))
        throw UsageError(what + ": not a game folder or an installation package");
    g.isPackage = true;
    g.packageFile = fs::absolute(p).string();
    fs::path into = fs::absolute(installDir).lexically_normal();
    // The digest is computed on each start, so a package replaced under the same name is noticed
    // and installed anew.
    std::string sha = Sha256OfFile(g.packageFile);
    if (sha.empty()) throw UsageError(what + ": cannot read the package");
    if (StampOf(into) != sha) {
        // First run, or another package: install it anew, one process at a time. A process
        // that waited finds it installed by the one before.
        InstallLock lock(into.string() + ".lock", what);
        // Checked again under the lock, because the stamp may have changed during the wait. The
        // lock lasts to the end of this block, and so covers the whole installation.
        if (StampOf(into) != sha) Install(g.packageFile, into, sha, options, what);
    }
    g.root = into.string();
    // Read from the installed copy, also when nothing had to be unpacked. Packages use app.json
    // and lower-case folder names, unlike project folders.
    ReadManifest(g, ReadJson(into / "app.json", what), what);
    g.resourcesDir = (into / "resources").string();
    g.streamingAssetsDir = (into / "assets").string();
    g.settingsFile = (into / "settings.json").string();
    return g;
}

Device::Device(RunOptions options) : m_options(std::move(options)) {}

// Also runs after a Boot that threw halfway or a Run that already dropped the presentation;
// resetting an empty pointer does nothing.
Device::~Device() {
    // What observes or presents the player goes before it, also when Run ended by throwing.
    m_recorder.reset();
    m_presentation.reset();
    m_player.reset();
    engine::ShutdownServices();
    engine::PlayerPrefs::Close();
}

// The order matters: the data folder decides where a package goes, its settings limit the
// unpacking, the opened game supplies the configuration, and the player must exist before
// services, presentation and hooks can attach to it.
void Device::Boot() {
    // The data folder first: an installed package lives beside it.
    fs::path game(m_options.game);
    std::error_code ec;
    const fs::file_status gameStatus = fs::status(game, ec);
    if (fs::exists(gameStatus) && !fs::is_directory(gameStatus) && !fs::is_regular_file(gameStatus))
        throw UsageError(engine::OneLine(m_options.game) +
                         ": not a game folder or an installation package");
    if (m_options.dataDir.empty()) {
        // Named after the game's identifier, else after the game's own file or folder name.
        std::string id = fs::weakly_canonical(game, ec).filename().string();
        if (id.empty() || id == "." || id == "..") id = "com.tessera.game";
        // Only a folder's manifest can be read at this point. A package is still packed, so its
        // file name serves.
        if (fs::is_directory(gameStatus)) {
            nlohmann::json manifest = ReadJson(game / "project.json", m_options.game);
            if (manifest.contains("identifier")) {
                id = StringField(manifest, "identifier", id, engine::OneLine(m_options.game));
                CheckIdentifier(id, engine::OneLine(m_options.game));
            }
        }
        m_options.dataDir = DefaultDataDir(id);
    }
    fs::path data = fs::absolute(m_options.dataDir).lexically_normal();
    // A trailing slash leaves an empty file name. It must go, because names are appended to this
    // path below: /data/x/ with .app would land inside the folder, while /data/x gives the sibling
    // /data/x.app.
    if (data.has_filename() == false && data.has_parent_path()) data = data.parent_path();
    if (data == data.root_path())
        throw UsageError(m_options.dataDir + ": the data folder cannot be the root folder");
    if (fs::exists(data, ec) && !fs::is_directory(data, ec))
        throw UsageError(m_options.dataDir + ": the data folder is a file");
    fs::create_directories(data, ec);
    // The error code of the creation is not consulted; whether the folder exists afterwards
    // decides.
    if (!fs::is_directory(data, ec))
        throw UsageError(m_options.dataDir + ": cannot create the data folder");
    m_options.dataDir = data.string();
    if (!m_options.dataDir.empty() && m_options.dataDir.back() == '/') m_options.dataDir.pop_back();

    InstallOptions install;
    // The settings file is optional. It is read here, ahead of the other settings, because the
    // limit is needed before a package can be unpacked.
    if (fs::is_regular_file(m_options.dataDir + "/settings.json", ec)) {
        nlohmann::json local = ReadJson(m_options.dataDir + "/settings.json", m_options.dataDir);
        if (local.contains("install")) {
            const nlohmann::json& section = local["install"];
            if (!section.is_object())
                throw UsageError(m_options.dataDir +
                                 "/settings.json: \"install\" must be an object");
            if (section.contains("max_expanded_bytes")) {
                const nlohmann::json& v = section["max_expanded_bytes"];
                // The parser stores whole numbers from 0 up as unsigned, so -1, 1.5 and "5" fail
                // the first test and 0 fails the second.
                if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0)
                    throw UsageError(m_options.dataDir +
                                     "/settings.json: \"install\".\"max_expanded_bytes\" must be "
                                     "a whole number above 0");
                install.maxExpandedBytes = v.get<std::uint64_t>();
            }
        }
    }

    m_layout = OpenGame(m_options.game, m_options.dataDir + ".app", install);
    // An explicit platform wins; otherwise a package runs as Android and a folder as the editor.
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
    // Saved data, the cache and the installation are three separate siblings, so replacing the
    // installation leaves saved data alone.
    cfg.persistentDataPath = m_options.dataDir;
    cfg.streamingAssetsPath = m_layout.streamingAssetsDir;
    cfg.temporaryCachePath = m_options.dataDir + ".cache";
    cfg.version = m_options.appVersion.empty() ? m_layout.version : m_options.appVersion;
    cfg.identifier = m_layout.identifier;
    // The first 16 of the digest's 64 hex characters: stable on one machine without showing the id
    // itself. If the file cannot be read, the result is empty, which substr accepts.
    cfg.deviceUniqueIdentifier = Sha256OfFile("/etc/machine-id").substr(0, 16);
    // The device's facts go to the player in one configuration: its context starts with them.
    engine::DeviceConfig device;
    device.application = cfg;
    device.screenWidth = m_options.width;
    device.screenHeight = m_options.height;
    if (m_options.safeArea) {
        // The area may touch the screen's edges: on 1080 x 1920, y = 100 with height 1820 ends at
        // exactly 1920 and passes. An empty area is refused.
        const engine::Rect& a = *m_options.safeArea;
        if (a.x < 0 || a.y < 0 || a.width <= 0 || a.height <= 0 ||
            a.x + a.width > float(m_options.width) || a.y + a.height > float(m_options.height))
            throw UsageError("--safe-area must lie inside the " + std::to_string(m_options.width) +
                             "x" + std::to_string(m_options.height) + " screen");
        device.safeArea = *m_options.safeArea;
    }
    // A bad input file ends the run before the first frame.
    if (!m_options.inputFile.empty()) {
        try {
            m_timeline =
                engine::InputTimeline::Load(m_options.inputFile, m_options.width, m_options.height);
        } catch (const engine::InputFileError& e) {
            throw UsageError(e.what());
        }
    }
    try {
        device.settings =
            engine::GameSettings::Read(m_layout.settingsFile, m_options.dataDir + "/settings.json");
    } catch (const std::exception& e) {
        throw UsageError(e.what());
    }
    services::Control control;
    if (!m_options.servicesFile.empty()) {
        try {
            control = services::Control::ParseFile(m_options.servicesFile);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--services ") + e.what());
        }
    }

    device.prefsFile = m_options.dataDir + "/prefs.sqlite";
    device.resourcesRoot = m_layout.resourcesDir;
    // `device` is moved from here and must not be used below.
    engine::PlayerConfig pc = engine::WithDevice(std::move(device));
    pc.virtualClock = m_options.fixedDt;
    m_player = std::make_unique<engine::Player>(pc);

    Tessera::AppConst::Reset();
    // Assigned after Reset, so the option has the last word. Both act on static state shared by
    // the whole process.
    Tessera::AppConst::DebugMode = m_options.debugMode;
    engine::RegisterBuiltinComponents();
    engine::InstallFrameServices(*m_player);
    Tessera::InstallFramework(*m_player);
    // The outside services: the Android-only ones exist on Android only (not in the editor).
    m_services = services::InstallEmulatedServices(*m_player, kind == PlatformKind::Android,
                                                   m_options.dataDir, std::move(control));
    if (!m_options.servicesJournal.empty()) {
        try {
            m_services->journal().WriteTo(m_options.servicesJournal);
        } catch (const std::exception& e) {
            throw UsageError(std::string("--services-journal ") + e.what());
        }
    }
    // The presentation gets the same size as the player's screen, whatever the options held
    // before.
    m_options.present.width = m_options.width;
    m_options.present.height = m_options.height;
    m_presentation = std::make_unique<Presentation>(*m_player, m_options.present);
    // OpenWav is called only when an output file was asked for; its failure ends the start.
    if (!m_options.audioOut.empty() &&
        !m_player->context().Get<engine::AudioMixer>().OpenWav(m_options.audioOut))
        throw UsageError("--audio-out: cannot write " + m_options.audioOut);
    engine::SceneLoader::SetAssetResolver([](const std::string& path, const std::string& type) {
        // A reference without a type is looked up as the general type Object.
        return engine::Resources::Load(path, type.empty() ? "Object" : type);
    });

    // An interrupt therefore ends the run between steps of the frame loop, and Run still finishes
    // the presentation and writes the recording.
    m_player->AddFrameHook([] {
        if (g_interrupted) engine::Application::Quit();
    });
    engine::InputSystem& input = m_player->context().Get<engine::InputSystem>();
    if (m_timeline) input.AddSource(m_timeline);
    if (!m_options.recordInputFile.empty())
        m_recorder = std::make_unique<engine::InputRecorder>(input);
    // The emulated device has no motor: each vibration is one log line.
    m_vibrations = engine::Handheld::vibrationCount();
    // The hook keeps a plain pointer to this Device, so the player must not outlive it; the
    // destructor drops the player first.
    m_player->AddFrameHook([this] { LogVibrations(); });
    // A boot scene that cannot be built leaves a game that does nothing: the run ends with the
    // reason.
    m_player->AddFrameHook([this] {
        if (!m_bootFailure.empty()) engine::Application::Quit();
    });
    // The first call is the boot scene, and the flag is set before loading so that a failed
    // attempt counts too. Its error text is kept for the hook above and for Run. A scene that
    // fails later is only passed on and does not end the run by itself.
    m_player->SetBuildScenes(m_layout.scenes, [this](const std::string& path, engine::Scene scene) {
        const bool boot = !m_bootBuilt;
        m_bootBuilt = true;
        try {
            engine::SceneLoader::LoadFile(path, scene);
        } catch (const std::exception& e) {
            if (boot) m_bootFailure = engine::OneLine(e.what());
            throw;
        }
    });
    // Index 0 is the first scene of the manifest, which ReadManifest guarantees to exist.
    engine::SceneManager::LoadScene(0);
}

// The counter only tells the total, so the difference from the last seen value is logged: from 3
// to 5 reports 2. Several vibrations in one frame share one line.
void Device::LogVibrations() {
    const int now = engine::Handheld::vibrationCount();
    if (now == m_vibrations) return;
    engine::Debug::Log("Handheld.Vibrate: the device vibrated (" +
                       std::to_string(now - m_vibrations) + " since the last frame began)");
    m_vibrations = now;
}

// Runs until the frame or time limit or a quit, then closes in order. A boot failure is thrown
// only at the end, after the presentation has finished and the recording has been written.
int Device::Run() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    m_player->Run(m_options.frames, m_options.seconds);
    m_presentation->Finish(m_player->clock().frameCount);
    m_player->Quit();
    // Catches vibrations from the last frame and from quitting, after which no frame hook would
    // report them.
    LogVibrations();
    if (m_recorder) {
        // Detached first, so that the recording is complete and no longer changes while it is
        // written.
        m_recorder->Detach();
        try {
            m_recorder->Write(m_options.recordInputFile);
        } catch (const std::exception& e) {
            throw UsageError("--record-input: " + engine::OneLine(e.what()));
        }
    }
    m_presentation.reset();
    if (!m_bootFailure.empty()) throw UsageError("the boot scene cannot be used: " + m_bootFailure);
    return 0;
}

}  // namespace tessera_host
