#pragma once
// Crash and error reports to the client-error collection server: script errors (also the
// script host's automatic report of the first long one), one start report per launch, and the
// server address and user id handed to the plug-in's crash handler.
//
// Every member is static; the values live in the running player's context (one launch).
// Reports: the URL is built when the report is composed; each is one GET on the engine's web
// requests (5 s limit) pumped by the frame loop, so the main thread never waits for the network.
// At most 4 are in flight; later ones wait (at most 32; beyond that the oldest waiting one is
// dropped with a log line). A failure logs "ConnectUrl:" + the reason once per report.
//
// Threads: main thread only.
#include <cstddef>
#include <string>
#include <string_view>

namespace Tessera {

class CrashHelper {
public:
    static constexpr const char* JAVA_NAME = "com.brindle.tilecrown.main.CrashHandler";
    static constexpr int kPort = 36000;
    static constexpr const char* kPath = "/api/uploadclienterror?content=";
    static constexpr std::size_t kMaxReportBytes = 16 * 1024;
    static constexpr int kMaxInFlight = 4;
    static constexpr std::size_t kMaxWaiting = 32;
    static constexpr int kTimeoutSeconds = 5;

    // Stores the address, then passes it to the crash handler (a bridge failure is raised as
    // Tessera::services::JavaException after the value was stored).
    static void SetServerUrl(const std::string& serverUrl);
    // Replaces the address with the crash handler's.
    static void GetServerUrlByJava();
    static void SetUserId(int userId);
    static void SetServerIP(const std::string& ip);
    static void ReportError(const std::string& error);
    static void ReportGameStart(const std::string& device);

    static const std::string& serverUrl();
    static const std::string& serverIP();
    static int userId();
    static const std::string& errorContent();

    // The script host's report of a script error: sent for the first error of the launch that
    // is longer than 80 characters, outside the editor and with AppConst.DebugMode off.
    static void ReportScriptError(const std::string& message);

    // The address until SetServerUrl: http://HOST:36000/api/uploadclienterror?content= with
    // the settings' "crash_reports": {"host"} (default 127.0.0.1).
    static std::string DefaultUrl();

    // --- internal ---
    // Every byte as "%" and two upper-case hexadecimal digits.
    static std::string UrlEncode(std::string_view str);
    // The error report's text, cut to kMaxReportBytes (at a character boundary).
    static std::string ComposeError(int userId, std::string_view ip, std::string_view error);
    // Sends `url` (or queues it behind the requests in flight).
    static void ConnectUrl(std::string url);
    // Reports waiting and in flight (tests).
    static std::size_t pendingReports();
};

}  // namespace Tessera
