#pragma once
// The emulated device: opens a game (a project folder, the engine's editor case, or an
// installation package), lays out the writable data folder, configures the engine and the
// framework, and runs the boot scene.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Presentation.h"
#include "engine/core/Player.h"
#include "engine/input/InputTimeline.h"
#include "engine/math/Math.h"
#include "engine/platform/Application.h"

namespace tessera_host {

namespace services {
class Emulation;
}

// A game, folder or option that cannot be used; the text is the one-line reason.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class PlatformKind { Android, Editor, Desktop };

struct RunOptions {
    std::string game;
    std::optional<PlatformKind> platform;  // default: editor for folders, android for packages
    std::string dataDir;                   // default: ~/.local/share/tessera/<identifier>
    int frames = -1;
    double seconds = -1;
    bool fixedDt = false;
    int width = 1920, height = 1080;
    bool debugMode = false;
    std::string appVersion;       // overrides the game's version
    std::string servicesFile;     // --services: the outside services' control file
    std::string servicesJournal;  // --services-journal: every service call as NDJSON
    PresentOptions present;       // screenshots, drawing every frame
    std::string audioOut;         // a WAV file receiving the mixed sound of the run
    std::optional<engine::Rect> safeArea;  // default: the whole screen
    std::string inputFile;        // a timeline replayed from the first frame
    std::string recordInputFile;  // where the events that went through are written at the end
};

// What a game holds, wherever it comes from.
struct GameLayout {
    bool isPackage = false;
    std::string root;         // the project folder, or the installed package folder
    std::string packageFile;  // the installation package, for packages
    std::string identifier, version;
    std::vector<std::string> scenes;  // absolute paths of the build scenes, index order
    std::string resourcesDir;         // built-in resources
    std::string streamingAssetsDir;
    std::string settingsFile;
};

// How packages are installed; the data folder's settings.json, section "install", sets them:
//   "max_expanded_bytes": the largest total expanded size of a package (default 1 GiB).
struct InstallOptions {
    std::uint64_t maxExpandedBytes = std::uint64_t{1} << 30;
};

// Reads a project folder or installs (unpacks) a package into `installDir`; throws UsageError.
// A package is unpacked beside `installDir`, checked, stamped and swapped in, one process at a
// time (a lock file `installDir`.lock); a package that is refused leaves the previous install.
GameLayout OpenGame(const std::string& path, const std::string& installDir,
                    const InstallOptions& options = {});

class Device {
public:
    explicit Device(RunOptions options);
    ~Device();
    // Prepares everything and requests the boot scene; throws UsageError.
    void Boot();
    // Runs the frame loop until the frame/time limit or a quit; returns the exit status.
    int Run();
    engine::Player& player() { return *m_player; }
    const GameLayout& layout() const { return m_layout; }
    const std::string& dataDir() const { return m_options.dataDir; }
    // The emulated outside services (control and journal); set by Boot.
    services::Emulation* services() const { return m_services.get(); }

private:
    void LogVibrations();
    RunOptions m_options;
    GameLayout m_layout;
    std::unique_ptr<engine::Player> m_player;
    std::shared_ptr<services::Emulation> m_services;
    std::unique_ptr<Presentation> m_presentation;
    std::string m_bootFailure;  // why the boot scene could not be built
    bool m_bootBuilt = false;
    std::shared_ptr<engine::InputTimeline> m_timeline;
    std::unique_ptr<engine::InputRecorder> m_recorder;  // goes before the player it observes
    int m_vibrations = 0;  // vibrations the device has logged
};

std::optional<PlatformKind> ParsePlatform(const std::string& s);

}  // namespace tessera_host
