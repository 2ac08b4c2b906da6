#pragma once
// Application-wide constants and the few run-time settings scripts may change.
#include <string>

namespace Tessera {

class AppConst {
public:
    AppConst() = delete;

    static inline bool DebugMode = false;
    static constexpr bool UpdateMode = false;
    static constexpr bool LuaByteMode = false;
    static constexpr bool LuaBundleMode = true;
    static constexpr bool UploadLuaTempAndUI = false;
    static constexpr int TimerInterval = 1;
    static constexpr int GameFrameRate = 30;

    static inline const std::string AppName = "Tessera";
    static inline const std::string LuaTempDir = "LuaTemp/";
    static inline const std::string AppPrefix = "Tessera_";
    static inline const std::string ExtName = ".unity3d";
    static inline const std::string AssetDir = "StreamingAssets";
    static inline const std::string WebUrl = "http://localhost:6688/";
    static inline const std::string LogDir = "log";
    static inline const std::string TextAssetExtName = ".bytes";

    static inline std::string UserId;
    static inline int SocketPort = 0;
    static inline std::string SocketAddress;

    // The engine's application data path followed by "/Tessera".
    static std::string FrameworkRoot();
    // "android" on Android; "ios", "linux" or "osx" elsewhere.
    static std::string DeviceSystem();
    // True inside the engine's editor on Windows or macOS.
    static bool IsEditorPlatform();
    // Development mode: scripts and assets come from the project folders.
    static bool IsDevelopmentMode() { return IsEditorPlatform() || DebugMode; }

    // Back to the defaults (a new device in tests).
    static void Reset();
};

}  // namespace Tessera
