#pragma once
// First-run extraction: on the first start of each application version the installation
// package's "streamingassets.zip" is unpacked into DataPath/patch/assets1 as frame-step work
// within a time budget, "version.json" is written last, and the boot sequence is called back.
// Every entry is checked before anything is written; the files are written into a staging
// folder that takes the place of the assets folder only when all of them are complete.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tessera/content/Unpacking.h"
#include "base/SubscriberList.h"
#include "engine/core/Component.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/UI.h"

namespace Tessera {

// What the boot component asks of the first-run extractor: check the installed resources,
// unpack them when needed, then call back with the outcome.
class ResourceExtractor : public engine::Behaviour {
public:
    const char* TypeName() const override { return "ResourceExtractor"; }
    virtual void CheckExtract(std::function<void(bool)> startGameAction) = 0;
};

class Extractor : public ResourceExtractor {
public:
    const char* TypeName() const override { return "Extractor"; }

    static inline const std::string PatchDirName = "patch";
    static inline const std::string AssetsDirName = "assets1";
    static inline const std::string VersionFileName = "version.json";
    static inline const std::string PreVersionFileName = "preVersion.json";
    static inline const std::string DownloadDirName = "download";
    static inline const std::string ResourcesZipName = "streamingassets.zip";
    static inline const std::string ASSETSPATH_KEY = "assetsPath";
    static inline const std::string VERSION_KEY = "version";
    // The archive the files came from (size and modification time); another archive of the
    // same version is extracted again.
    static inline const std::string ARCHIVE_KEY = "archive";
    static inline const std::string UnixDirectorySeperatorChar = "/";
    // Work per frame before the progress screen gets a frame, in milliseconds.
    static constexpr int kFrameBudgetMs = 200;

    // Authored: the extraction screen.
    engine::Ref<engine::Image> ProgressConatainer;
    engine::Ref<engine::Image> Progress;
    engine::Ref<engine::Text> ExtractTitle;
    engine::Ref<engine::Text> ExtractPercentage;

    base::SubscriberList<int> OnExtractProgressChanged;  // progress 0..100
    base::SubscriberList<bool> OnExtractCompleted;      // success

    void CheckExtract(std::function<void(bool)> startGameAction) override;
    bool NeedExtract();
    std::optional<std::string> GetAssetsPath() const;
    void ExtractAssetBundle();
    static std::int64_t GetClock();
    void TrySwitchBackground();
    // The archive this device extracts (the package entry on Android when the package is a file).
    content::ArchiveSource ArchiveLocation() const;
    std::string ArchiveStamp() const;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Computed paths.
    std::string _patchDirPath, _downloadDirPath, _imgCacheDir, _versionFilePath,
        _preVersionFilePath;
    std::optional<std::string> _assetsDirPath;

private:
    void Checking();
    engine::Task Extracting();
    void Unlock();
    void RaiseProgress(int progress);
    void RaiseCompleted(bool success);
    void OnProgress(int progress);
    void OnCompleted(bool success);
    void WriteVersionFile();
    std::function<void(bool)> _startGameAction;
    int m_lockFd = -1;  // the data folder's extraction lock while held
};

void RegisterContent();

}  // namespace Tessera
