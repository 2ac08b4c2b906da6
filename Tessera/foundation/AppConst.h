#pragma once
// Application-wide constants and the few run-time settings scripts may change.
#include <string>
#include <utility>

namespace Tessera {

// The run-time settings of one game, kept in its player's engine context.
struct AppSettings {
    bool DebugMode = false;
    std::string UserId;
    int SocketPort = 0;
    std::string SocketAddress;
};

// One of the running player's AppSettings under its static name: reading it and assigning to
// it reach the current player's value.
template <class T, T AppSettings::*Member>
class AppSetting {
public:
    operator const T&() const { return Current().*Member; }
    const T& get() const { return Current().*Member; }
    const AppSetting& operator=(T value) const {
        Current().*Member = std::move(value);
        return *this;
    }

private:
    static AppSettings& Current();
};

class AppConst {
public:
    AppConst() = delete;

    static constexpr AppSetting<bool, &AppSettings::DebugMode> DebugMode{};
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

    static constexpr AppSetting<std::string, &AppSettings::UserId> UserId{};
    static constexpr AppSetting<int, &AppSettings::SocketPort> SocketPort{};
    static constexpr AppSetting<std::string, &AppSettings::SocketAddress> SocketAddress{};

    // The running player's settings (the detached context's before a player exists; a new
    // player starts with a copy of those).
    static AppSettings& Settings();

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

template <class T, T AppSettings::*Member>
AppSettings& AppSetting<T, Member>::Current() {
    return AppConst::Settings();
}

}  // namespace Tessera
