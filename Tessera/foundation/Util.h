#pragma once
// Small services of the framework and the game's scripts: the client's data folders, file and
// folder operations with uniform failure reporting, MD5 hashes, a device identifier, epoch
// times, conversions of script values, gzip text and plain HTTP GETs that answer through
// callbacks. Main thread only, except DataPath (read by the log files). The scene and UI members
// scripts see under the same name are in Tessera/shell/UtilScene.h.
//
// Strings that a script may pass as nil are std::optional<std::string> (nullopt = nil).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Tessera/foundation/Boxed.h"
#include "engine/core/Task.h"

namespace engine {
class Behaviour;
}  // namespace engine

namespace Tessera {

// The platform's path-join rule: `b` when `a` is empty or `b` is absolute, `a` when `b` is empty,
// otherwise `a` and `b` with one "/" between them (none added when `a` already ends with one).
std::string PathJoin(const std::string& a, const std::string& b);

class Util {
public:
    Util() = delete;

    // --- Folders and paths ---
    // Writable root of everything the client writes: the persistent data path on mobile
    // platforms and in the macOS editor, the application data path otherwise.
    static std::string DataPath();
    // The resource bundle folder chosen by extraction, else the streaming-assets path.
    static std::string AssetsPath();
    static std::string AssetsDLC();
    static void SetAssetsPath(std::optional<std::string> path);
    // URL prefix for web requests of local content.
    static std::string GetRelativePath();
    // Where the installation package's asset folder is.
    static std::string AppContentPath();
    // 0 outside the editor; -1 / -2 when the editor project lacks built assets / generated
    // binding sources (`AppConst::FrameworkRoot()` + GENERATED_BINDING_DIR).
    static int CheckRuntimeFile();
    static inline const std::string GENERATED_BINDING_DIR = "/Binding/Generated";
    static bool CheckEnvironment();

    // --- Files and folders: failures are logged ("<prefix>," + error text) and return false ---
    static bool FileExists(const std::optional<std::string>& filePath);
    static bool DirectoryExists(const std::optional<std::string>& dirPath);
    static bool CreateDir(const std::optional<std::string>& dirPath);
    static bool DeleteFile(const std::optional<std::string>& filePath);
    static bool CleanDir(const std::optional<std::string>& dirPath);
    // The whole file as UTF-8 text (a UTF-8, UTF-16 or UTF-32 byte-order mark is honoured and
    // dropped). Throws std::runtime_error when the file cannot be read.
    static std::string GetFileText(const std::string& path);

    // --- Hashes and identifiers (32 lower-case hexadecimal digits) ---
    static std::string md5(const std::string& source);
    // Throws std::runtime_error("md5file() fail, error:" + reason).
    static std::string md5file(const std::string& file);
    // Empty for an empty input.
    static std::string GetMd5Hash(const std::string& input);
    static std::string GenerateDeviceUniqueIdentifier(bool oldBehavior);
    static std::string CreateNewGUID();
    // What follows the last "_", or `uid` itself when it has none.
    static std::string Uid(const std::string& uid);

    // --- Time ---
    // Milliseconds since 1970-01-01 00:00 UTC.
    static std::int64_t GetTime();
    // Stores "ApkInstallTime" = whole seconds since the epoch (stored settings).
    static void SetApkInstallTime();
    static std::string GetApkInstallTime();

    // --- Conversions of script values ---
    // nil -> 0, booleans -> 0/1, numbers rounded half to even, strings parsed. Throw
    // std::invalid_argument for text that is not a number and std::overflow_error out of range.
    static std::int32_t Int(const Boxed& o);
    static std::int64_t Long(const Boxed& o);
    // To single precision, then rounded to 2 decimals, half to even.
    static float Float(const Boxed& o);
    // [min, max) for integers; [min, max] for floats.
    static int Random(int min, int max);
    static float Random(float min, float max);
    // Gzip-decompressed bytes as text; empty for empty input. Throws std::runtime_error for
    // corrupt data.
    static std::string UnzipBytes(std::span<const std::uint8_t> bytes);

    // --- Network ---
    static bool NetAvailable();
    static bool IsWifi();
    using DownloadCallback = std::function<void(const std::string&, const std::string&)>;
    using DlcCallback = std::function<void(const std::string&, bool)>;
    // GETs `url` as text on the task host; callback(url, text) or callback("error", reason).
    // Ignored unless `url` begins with "http".
    static void DownFileByURL(const std::optional<std::string>& url, DownloadCallback callback);
    // Starts SendToDLC on the task host. The task host is the framework's (FrameworkServices);
    // without one downloads cannot start.
    static void SandToDLC(const std::string& url, DlcCallback func);
    // The task: func(body, true) on success, func(error text, false) on failure.
    static engine::Task SendToDLC(std::string url, DlcCallback func);

    // --- Logging and application ---
    // Logs through the framework logger with `flag` (a LogFlag mask), to the console and file.
    static void LogLua(int flag, const std::string& str);
    // The engine's unloading of unused assets (the scripts' Util.ClearMemory then collects the
    // script garbage too).
    static void ClearMemory();

    static std::string GetAppVersion();

    // --- iOS entry points: nothing on Android ---
    static void IOSShare(const std::string& text, const std::string& url);
    static void IOSShareImage(const std::string& title, std::span<const std::uint8_t> imageData);
    static void IOSClearNotifiy();
    static std::optional<std::string> GetIosValueInInfoPlist(const std::string& key);
    static bool IosOpenVideoSlots(const std::string& url);

private:
    static engine::Task DownFileTask(std::string url, DownloadCallback callback);
    static engine::Behaviour* TaskHost();
};

}  // namespace Tessera
