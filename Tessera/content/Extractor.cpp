/*
 * Decides at start-up whether the packaged resource archive has to be unpacked into the data
 * folder, and does so in slices spread over frames. CheckExtract takes a file lock and asks
 * NeedExtract; then it either calls the start action at once or runs the Extracting task. That
 * task reports through two events, whose listeners are hooked up in Awake, where the paths are set
 * too, so Awake must come first. The version file is written after the unpacking and marks it as
 * complete. The assets path member carries the result to Util.
 */
#include "Tessera/content/Extractor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "Tessera/content/HTTPDownloader.h"
#include "Tessera/content/PackageInstaller.h"
#include "Tessera/content/ThreadManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "Tessera/foundation/Util.h"
#include "base/AtomicFile.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/platform/Application.h"
#include "engine/render/Sprite.h"
#include "engine/scene/FieldRegistry.h"

namespace fs = std::filesystem;

namespace Tessera {

using engine::Debug;
using Clock = std::chrono::steady_clock;

namespace {

std::string Slashes(std::string p) {
    // Joined by the platform's rule, then every separator as "/" (already so on this platform).
    return p;
}

// Splits at "." into 32-bit integers; nullopt when a part is not a number.
std::optional<std::vector<std::int32_t>> VersionParts(const std::string& v) {
    std::vector<std::int32_t> parts;
    std::size_t pos = 0;
    // The "<=" allows one more round after a final dot, which finds an empty part and rejects the
    // text. "1.2.3" gives 1, 2 and 3, while an empty string, "1." and "1..2" give nullopt, as does
    // "1a" because the number does not reach the end of its part.
    while (pos <= v.size()) {
        std::size_t dot = v.find('.', pos);
        if (dot == std::string::npos) dot = v.size();
        std::int32_t n = 0;
        const char* b = v.data() + pos;
        const char* e = v.data() + dot;
        auto [p, ec] = std::from_chars(b, e, n);
        if (b == e || ec != std::errc() || p != e) return std::nullopt;
        parts.push_back(n);
        pos = dot + 1;
    }
    return parts;
}

}  // namespace

void Extractor::Awake() {
    const std::string data = Util::DataPath();
    _patchDirPath = Slashes(PathJoin(data, PatchDirName));
    _downloadDirPath = Slashes(PathJoin(data, DownloadDirName));
    _imgCacheDir = data + "/ImageCache/";
    _assetsDirPath = Slashes(PathJoin(_patchDirPath, AssetsDirName));
    _versionFilePath = Slashes(PathJoin(_patchDirPath, VersionFileName));
    _preVersionFilePath = Slashes(PathJoin(_patchDirPath, PreVersionFileName));
    // The listeners hold a Ref instead of a bare this, so an event raised after the component is
    // gone does nothing.
    engine::Ref<Extractor> self(this);
    OnExtractProgressChanged.Add([self](int p) {
        if (Extractor* e = self.get()) e->OnProgress(p);
    });
    OnExtractCompleted.Add([self](bool ok) {
        if (Extractor* e = self.get()) e->OnCompleted(ok);
    });
}

void Extractor::Start() {
    TrySwitchBackground();
}

void Extractor::OnDestroy() {
    // Gives up the lock if the object goes away in the middle of an extraction. A waiting process
    // then finds no version file and extracts for itself.
    Unlock();
    Debug::Log("Extractor destroy");
}

void Extractor::TrySwitchBackground() {
    // The start-up background: the boot component's replacement image, through the framework.
    FrameworkServices* framework = FrameworkServices::Current();
    engine::Texture2D* bg = framework ? framework->Background() : nullptr;
    if (!bg) {
        Debug::Log("no new BG in Extractor");
        return;
    }
    engine::Image* image = nullptr;
    // A child named "BgImg" takes precedence. If it exists but has no Image, the object's own
    // Image is not tried and nothing changes.
    if (engine::Transform* child = transform()->Find("BgImg")) {
        image = child->gameObject()->GetComponent<engine::Image>();
        Debug::Log("new bg is from bgImg");
    } else {
        image = gameObject()->GetComponent<engine::Image>();
    }
    if (!image) return;
    image->set_sprite(engine::Sprite::Create(
        bg, engine::Rect(0, 0, static_cast<float>(bg->width()), static_cast<float>(bg->height())),
        engine::Vector2(0.5f, 0.5f)));
}

void Extractor::CheckExtract(std::function<void(bool)> startGameAction) {
    Debug::Log("Extractor CheckExtract");
    // Stored before the check, because the action runs inside this call when nothing has to be
    // extracted.
    _startGameAction = std::move(startGameAction);
    Checking();
}

void Extractor::Checking() {
    // One process at a time checks and extracts into a data folder (two clients on one data
    // folder happen only on the emulated device); a second one waits here for the first and then
    // finds its version file.
    const std::string lockPath = Slashes(PathJoin(Util::DataPath(), ".patch.lock"));
    m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Blocks the calling thread until the lock is free, and repeats only after an interruption by
    // a signal. If the lock file cannot be opened or locking fails for another reason, the check
    // goes on without a lock.
    while (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (NeedExtract()) {
        // The lock stays held after this return, until OnCompleted or OnDestroy releases it.
        ExtractAssetBundle();
        return;
    }
    Unlock();
    Util::SetAssetsPath(GetAssetsPath());
    // The action is moved to a local before the call, so one that starts another check can store a
    // new action without having it overwritten here.
    if (auto action = std::move(_startGameAction)) action(true);
}

void Extractor::Unlock() {
    // Closing the descriptor also drops the flock. Resetting it to -1 makes repeated calls
    // harmless, which matters as both OnCompleted and OnDestroy call this.
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = -1;
}

// Leans towards extracting: a missing, unreadable or malformed version file gives true. When it
// returns false after reading the file, it has also replaced the assets path with the recorded
// one, which Checking then passes on.
bool Extractor::NeedExtract() {
    if (engine::Application::isEditor() || AppConst::DebugMode) return false;
    Util::CreateDir(_patchDirPath);
    if (_assetsDirPath) Util::CreateDir(*_assetsDirPath);
    std::string path;
    if (Util::FileExists(_versionFilePath))
        path = _versionFilePath;
    else if (Util::FileExists(_preVersionFilePath))
        path = _preVersionFilePath;
    else
        return true;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(Util::GetFileText(path));
    } catch (const std::exception&) {
        return true;
    }
    if (!doc.is_object()) return true;
    // A file without a usable version counts as no extraction having happened.
    auto version = doc.find(VERSION_KEY);
    if (version == doc.end() || !version->is_string()) return true;
    auto mine = VersionParts(Util::GetAppVersion());
    auto theirs = VersionParts(version->get<std::string>());
    if (!theirs) return true;
    if (mine) {
        // Compares the parts as numbers, and the first difference decides. An app at 1.10.0
        // against a recorded 1.9.5 extracts, since 10 is greater than 9; an older app does not.
        // Parts beyond the shorter version are ignored, so 1.2 and 1.2.1 count as equal. If the
        // app's own version cannot be parsed, this comparison is skipped.
        const std::size_t n = std::min(mine->size(), theirs->size());
        for (std::size_t i = 0; i < n; ++i) {
            if ((*mine)[i] > (*theirs)[i]) return true;
            if ((*mine)[i] < (*theirs)[i]) break;
        }
    }
    // A package installed anew with the same version (the emulated device reinstalls whenever
    // the package changes) brings another archive: the extracted copy would be stale.
    auto archive = doc.find(ARCHIVE_KEY);
    // A version file without this key skips the test instead of forcing an extraction.
    if (archive != doc.end() && archive->is_string() &&
        archive->get<std::string>() != ArchiveStamp())
        return true;
    // The recorded path may lie outside the patch folder, when the loose streaming assets are used
    // in place. Without an entry the member is emptied, and GetAssetsPath returns nullopt outside
    // debug mode.
    auto assets = doc.find(ASSETSPATH_KEY);
    if (assets != doc.end() && assets->is_string())
        _assetsDirPath = assets->get<std::string>();
    else
        _assetsDirPath.reset();
    return false;
}

std::optional<std::string> Extractor::GetAssetsPath() const {
    if (AppConst::DebugMode) return engine::Application::streamingAssetsPath();
    return _assetsDirPath;
}

std::int64_t Extractor::GetClock() {
    return PackageInstaller::GetClock();
}

content::ArchiveSource Extractor::ArchiveLocation() const {
    const std::string entry = "assets/" + ResourcesZipName;
    if (engine::Application::platform() == engine::RuntimePlatform::Android) {
        const fs::path dataPath = engine::Application::dataPath();
        std::error_code ec;
        // Looks for the package beside the data path first, so "/x/lib" leads to "/x/base.apk";
        // then the data path itself is tried as the package. In both cases the archive is an entry
        // inside that file.
        fs::path apk = dataPath.parent_path() / "base.apk";
        if (fs::is_regular_file(apk, ec)) return {apk.string(), entry};
        if (fs::is_regular_file(dataPath, ec)) return {dataPath.string(), entry};
        // The emulated device keeps its installed package unpacked: the entry is a file there.
    }
    return {Slashes(PathJoin(engine::Application::streamingAssetsPath(), ResourcesZipName)), {}};
}

// Identifies the archive by size and modification time, as in "2048:77", without reading its
// content. For an archive inside a package, the values are those of the package. A missing file
// gives "none", which matches the "none" written for a package without an archive, so that setup
// is not extracted again at each start.
std::string Extractor::ArchiveStamp() const {
    std::error_code ec;
    const fs::path file = ArchiveLocation().file;
    auto size = fs::file_size(file, ec);
    if (ec) return "none";
    auto mtime = fs::last_write_time(file, ec);
    if (ec) return "none";
    return std::to_string(size) + ":" + std::to_string(mtime.time_since_epoch().count());
}

void Extractor::ExtractAssetBundle() {
    Debug::Log("ExtractAssetBundle");
    if (engine::Application::isEditor()) return;
    std::error_code ec;
    fs::remove_all(_downloadDirPath, ec);
    // Removes the old version files along with the content. If the work is interrupted from here
    // on, the next start finds neither file and extracts again.
    fs::remove_all(_patchDirPath, ec);
    // Set anew because an earlier check may have emptied it or pointed it elsewhere; the
    // dereferences below and in Extracting need a value.
    _assetsDirPath = Slashes(PathJoin(_patchDirPath, AssetsDirName));
    Util::CreateDir(_patchDirPath);
    Util::CreateDir(*_assetsDirPath);
    StartCoroutine(Extracting());
}

engine::Task Extractor::Extracting() {
    const content::ArchiveSource location = ArchiveLocation();
    Debug::Log("extract zip path :" + location.Describe());
    const fs::path assets = *_assetsDirPath;
    const fs::path scratch = fs::path(_patchDirPath) / (ResourcesZipName + ".part");
    std::string error;
    std::error_code exists;
    // Only a plain file is tested here; a source inside a package goes straight to the job.
    if (location.innerEntry.empty() && !fs::exists(location.file, exists)) {
        // A package made without the archive keeps its streaming assets as loose files: they are
        // used where they are, and the version file records that.
        Debug::LogWarning("Extractor: the package has no " + ResourcesZipName +
                          "; its streaming assets are used in place");
        // Must precede WriteVersionFile, which records this member, so that the next start reads
        // the same folder back.
        _assetsDirPath = engine::Application::streamingAssetsPath();
        try {
            WriteVersionFile();
            Util::SetApkInstallTime();
        } catch (const std::exception& e) {
            Debug::LogError("Extractor: " + std::string(e.what()));
            RaiseCompleted(false);
            co_return;
        }
        RaiseCompleted(true);
        co_return;
    }
    {
        content::Unpacking job(location, assets, scratch);
        bool announced = false;
        job.onEntryBegin = [&announced](const engine::ArchiveEntry& e) {
            if (!announced) Debug::Log("OnExtractStream");
            announced = true;
            Debug::Log("entry name " + e.path);
        };
        auto clock = Clock::now();
        for (;;) {
            bool done = false;
            try {
                done = job.Step(clock + std::chrono::milliseconds(kFrameBudgetMs));
            } catch (const std::exception& e) {
                // Only the text is kept, so that a failed unpacking and a failed version file
                // share one exit below.
                error = e.what();
                break;
            }
            if (done) break;
            clock = Clock::now();
            // Whole percent, rounded down: 3 of 8 entries give 300 / 8 = 37. The lower bound of 1
            // avoids a division by zero when the count is 0. The step that finishes the job leaves
            // the loop before this point, so listeners cannot count on seeing 100.
            RaiseProgress(
                static_cast<int>(job.finished() * 100 / std::max<std::uint64_t>(job.count(), 1)));
            co_await engine::NextFrame();
        }
    }
    if (error.empty()) {
        try {
            // Written only after every entry is in place, since its presence lets the next start
            // skip the extraction.
            WriteVersionFile();
            Util::SetApkInstallTime();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        Debug::LogError("Extractor: " + error);
        RaiseCompleted(false);
        co_return;
    }
    RaiseCompleted(true);
}

void Extractor::WriteVersionFile() {
    nlohmann::ordered_json doc;
    doc[VERSION_KEY] = Util::GetAppVersion();
    // A missing path is stored as an empty string, so the key is present in every file written
    // here.
    doc[ASSETSPATH_KEY] = _assetsDirPath ? *_assetsDirPath : std::string();
    doc[ARCHIVE_KEY] = ArchiveStamp();
    try {
        // The atomic write keeps a half-written file from being taken for a finished extraction.
        // The error is rethrown with the path in its text, and both callers catch it as a
        // std::exception.
        base::WriteFileAtomic(_versionFilePath, doc.dump());
    } catch (const base::FileError&) {
        throw std::runtime_error(_versionFilePath + ": cannot write the version file");
    }
}

void Extractor::RaiseProgress(int progress) {
    OnExtractProgressChanged.Invoke(progress);
}

void Extractor::RaiseCompleted(bool success) {
    OnExtractCompleted.Invoke(success);
}

void Extractor::OnProgress(int progress) {
    Debug::Log("Extractor OnExtractProgressChanged");
    engine::Image* frame = ProgressConatainer.get();
    // The first report makes the frame visible, and the two texts with it. Each widget may be
    // unset and is checked on its own.
    if (frame && !frame->gameObject()->activeSelf()) {
        frame->gameObject()->SetActive(true);
        if (engine::Text* t = ExtractTitle.get()) t->gameObject()->SetActive(true);
        if (engine::Text* t = ExtractPercentage.get()) t->gameObject()->SetActive(true);
    }
    Debug::Log("extract progress:" + std::to_string(progress));
    // The bar takes a fraction, so 37 percent is stored as 0.37.
    if (engine::Image* p = Progress.get()) p->fillAmount = static_cast<float>(progress) / 100.0f;
    if (engine::Text* t = ExtractPercentage.get()) t->text = std::to_string(progress) + "%";
}

void Extractor::OnCompleted(bool success) {
    // Released before the start action runs. After a success the version file already exists, so a
    // process waiting for the lock finds it. After a failure the assets path is left as it was,
    // and the action still runs, with false.
    Unlock();
    if (success)
        Util::SetAssetsPath(GetAssetsPath());
    else
        Debug::Log("Extract resource failed");
    // The boot component loads the update scene once it has started the managers.
    if (auto action = std::move(_startGameAction)) action(success);
}

void RegisterContent() {
    auto& r = engine::ComponentRegistry::Get();
    // The field names are separate strings, so renaming a member does not change the name it is
    // registered under.
    r.Register<Extractor>("Extractor", "ResourceExtractor")
        .Field("ProgressConatainer", &Extractor::ProgressConatainer)
        .Field("Progress", &Extractor::Progress)
        .Field("ExtractTitle", &Extractor::ExtractTitle)
        .Field("ExtractPercentage", &Extractor::ExtractPercentage);
    r.Register<HTTPDownloader>("HTTPDownloader");
    r.Register<PackageInstaller>("PackageInstaller");
    r.Register<ThreadManager>("ThreadManager");
}

}  // namespace Tessera
