#pragma once
// What the emulated device tells the game about itself: platform kind, folders, version, frame
// rate. A service of the player's context: the host installs it with the player (Install), or a
// test sets it through Configure() (before the player exists: the player inherits it); a new
// configuration replaces the previous one whole. The static members are the face that call
// sites and scripts use; they resolve through the running player's context.
#include <functional>
#include <string>

namespace engine {

enum class RuntimePlatform {
    Android,
    IPhonePlayer,
    LinuxPlayer,    // the desktop player
    WindowsEditor,  // the engine's editor (project folder runs)
    OSXEditor,
};

enum class NetworkReachability {
    NotReachable,
    ReachableViaCarrierDataNetwork,
    ReachableViaLocalAreaNetwork
};

struct ApplicationConfig {
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string dataPath;             // application data path (project folder / install folder)
    std::string persistentDataPath;   // writable per-application folder
    std::string streamingAssetsPath;  // read-only asset folder of the installation package
    std::string temporaryCachePath;
    std::string version = "1.0.0";
    std::string identifier = "com.tessera.demo";
    std::string deviceUniqueIdentifier;  // SystemInfo's id of the emulated device
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
};

class EngineContext;

class Application {
public:
    static void Install(EngineContext& context, const ApplicationConfig& config);
    static void Configure(const ApplicationConfig& config);
    static const ApplicationConfig& config();

    static RuntimePlatform platform();
    static bool isEditor();
    static bool isMobilePlatform();
    static const std::string& dataPath();
    static const std::string& persistentDataPath();
    static const std::string& streamingAssetsPath();
    static const std::string& temporaryCachePath();
    static const std::string& version();
    static const std::string& identifier();
    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability r);

    static int targetFrameRate();
    static void setTargetFrameRate(int fps);

    // Ends the player loop at the end of the current frame.
    static void Quit();
    static bool quitRequested();
    static void ClearQuit();
};

}  // namespace engine
