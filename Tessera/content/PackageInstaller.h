#pragma once
// Installs a downloaded package (a zip archive) into a folder the scripts choose, optionally on
// top of a copy of an earlier installed folder, as a frame-step task that pauses for a frame
// whenever a progress report is due. Every entry is checked before anything is written; the
// copy and the entries are staged in a folder beside the destination, the destination's other
// files join them there as hard links, and the finished tree trades places with the destination
// in one rename (RENAME_EXCHANGE): the destination is wholly old or wholly new whatever happens,
// also when the process dies. What a dead install left beside it goes at the next install into
// it. Two installs into one destination run one after the other. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"

namespace Tessera {

enum class InstallEvent { InstallSuccess = 0, InstallFailure = 1, InstallProgress = 2 };

// One handler call: progress (event, dlcName, value), success (event, dlcName, 0), failure
// (event, dlcName, errorMsg).
struct InstallNotice {
    InstallEvent installEvent = InstallEvent::InstallSuccess;
    std::string dlcName;
    int value = 0;
    std::string errorMsg;
};
using InstallHandler = std::function<void(const InstallNotice&)>;

class PackageInstaller : public engine::Behaviour {
public:
    const char* TypeName() const override { return "PackageInstaller"; }
    // A new installer on the first root object of the active scene.
    static PackageInstaller* Create();
    // The shared installer, made on the root object on first call (null while there is none).
    static PackageInstaller* CreateSingleton();

    void RegisterScriptHandler(InstallHandler handler) { _scriptHandler = std::move(handler); }
    void SetDownloadInterval(int interval) { installInterval = interval; }
    // Starts an install. `expectedMd5` (32 hexadecimal digits) is checked against the package
    // before anything is unpacked; without it a warning is logged.
    void Install(const std::string& packageFilePath, const std::string& destinationDirPath,
                 const std::optional<std::string>& originalDirPath,
                 const std::optional<std::string>& expectedMd5 = std::nullopt);
    // Local time in whole milliseconds since 0001-01-01 (100 ns ticks / 10,000).
    static std::int64_t GetClock();

    int installInterval = 200;
    // A name no package may use at its top (the staging folder of earlier versions).
    static constexpr const char* kStagingName = ".tessera-installing";
    // Beside the destination: the tree being built, and the old tree while two renames run.
    static std::filesystem::path StagingPath(const std::filesystem::path& dest);
    static std::filesystem::path OldPath(const std::filesystem::path& dest);
    // Puts back what an install that died left: the old tree when it died between two renames,
    // and removes its staging folder.
    static void RecoverDestination(const std::string& destination);
    // Tests: called at each step of the commit ("staged", "merged", "swapped"); it may throw
    // (a failure there) or end the process (a kill there).
    std::function<void(const char* step)> faultHook;

    void OnDestroy() override;

private:
    engine::Task Installing(std::string packageFilePath, std::string dlcName,
                            std::string destination, std::optional<std::string> original,
                            std::optional<std::string> expectedMd5);
    void Report(const InstallNotice& notice, bool progress);
    void Fault(const char* step);
    InstallHandler _scriptHandler;
};

}  // namespace Tessera
