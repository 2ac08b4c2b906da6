/*
 * Sends error and start reports as GET requests that carry the whole text, percent-encoded, in the
 * address, and hands the server address and user id to the Java crash handler. A report goes
 * through UrlEncode to ConnectUrl, which sends it at once or queues it; each completion then
 * starts the oldest waiting one. The values live in one CrashReports service of the current engine
 * context, made by State on first use. User id and IP must be set before an error is reported, as
 * its text is fixed when composed.
 */
#include "Tessera/services/crash/CrashHelper.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "Tessera/foundation/AppConst.h"
#include "Tessera/services/Services.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/io/WebRequest.h"
#include "engine/platform/Application.h"
#include "engine/platform/GameSettings.h"

namespace Tessera {

using services::JavaException;
using services::JavaObjectOf;
using services::JavaString;

namespace {

// The path ends with the query name and its equals sign, so a report only has to append its
// encoded text.
std::string MakeUrl(const std::string& host, int port) {
    return "http://" + host + ":" + std::to_string(port) + CrashHelper::kPath;
}

// One launch's reporting state.
struct CrashReports : engine::EngineContext::Service {
    std::string serverUrl = MakeUrl("127.0.0.1", CrashHelper::kPort);
    std::string serverIP;
    int userId = 0;
    // The last report's text before encoding, be it an error or a start report.
    std::string errorContent;
    bool autoReported = false;
    // Raised by Send and lowered on completion; ConnectUrl compares it with kMaxInFlight.
    int inFlight = 0;
    std::deque<std::string> waiting;
    // Keeps each request alive until it completes. The handler holds only a weak pointer, so a
    // request and its own callback do not keep each other alive.
    std::vector<std::shared_ptr<engine::WebRequest>> requests;

    void Shutdown() override {
        // Abandoned: the engine's web requests end without callbacks when the player goes.
        waiting.clear();
    }
    // Does not test the limit itself: ConnectUrl does so before calling, and the completion
    // handler has just freed a slot.
    void Send(std::string url) {
        ++inFlight;
        auto req = engine::WebRequest::Get(url);
        req->timeout = CrashHelper::kTimeoutSeconds;
        req->redirectLimit = 0;
        req->SetDownloadHandler(nullptr);  // the response body is not read
        requests.push_back(req);
        CrashReports* self = this;
        std::weak_ptr<engine::WebRequest> weak = req;
        req->SendWebRequest()->OnCompleted([self, weak](engine::AsyncOperation&) {
            auto r = weak.lock();
            if (r) {
                if (r->result() != engine::WebRequest::Result::Success)
                    engine::Debug::LogError("ConnectUrl:" + r->error());
                std::erase(self->requests, r);
            }
            // The slot is given back before the next Send takes it, so with 4 in flight the count
            // goes 4, 3, 4.
            --self->inFlight;
            if (!self->waiting.empty()) {
                std::string next = std::move(self->waiting.front());
                self->waiting.pop_front();
                self->Send(std::move(next));
            }
        });
    }
};

CrashReports& State() {
    auto& ctx = engine::EngineContext::Current();
    // Looking first means the settings' address is put in only at creation and does not overwrite
    // one set later.
    if (CrashReports* s = ctx.Find<CrashReports>()) return *s;
    CrashReports& s = ctx.Get<CrashReports>();
    s.serverUrl = CrashHelper::DefaultUrl();
    return s;
}

services::JavaObjectPtr Handler(services::IJavaBridge& bridge) {
    return JavaObjectOf(bridge.CallStatic(CrashHelper::JAVA_NAME, "getInstance", {}),
                        "CrashHandler.getInstance");
}

services::IJavaBridge& Bridge() {
    auto& java = services::Services::Of().java;
    if (!java)
        throw JavaException(std::string("java.lang.ClassNotFoundException: ") +
                            CrashHelper::JAVA_NAME + " (this device has no Java bridge)");
    return *java;
}

// Backs off to the start of a UTF-8 character.
std::size_t CutAt(std::string_view s, std::size_t n) {
    // Past this line n is a valid index for s[n]. A continuation byte there moves the cut back to
    // the character's first byte: "aé" has 3 bytes, and a cut at 2 gives 1.
    if (s.size() <= n) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Counts the bytes that start a character, so "aé" gives 2, not 3.
std::size_t Characters(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string CrashHelper::DefaultUrl() {
    auto section = engine::GameSettings::Section("crash_reports");
    std::string host = "127.0.0.1";
    auto h = section.find("host");
    if (h != section.end() && h->is_string() && !h->get<std::string>().empty())
        host = h->get<std::string>();
    return MakeUrl(host, kPort);
}

void CrashHelper::SetServerUrl(const std::string& url) {
    State().serverUrl = url;
    auto& bridge = Bridge();
    bridge.Call(Handler(bridge), "setServerUrl", {url});
}

void CrashHelper::GetServerUrlByJava() {
    auto& bridge = Bridge();
    // The assignment comes last, so a bridge failure leaves the old address in place.
    State().serverUrl =
        JavaString(bridge.Call(Handler(bridge), "getServerUrl", {}), "CrashHandler.getServerUrl");
}

void CrashHelper::SetUserId(int id) {
    // Stored before Bridge can throw, so reports carry the id even on a device without Java.
    State().userId = id;
    auto& bridge = Bridge();
    bridge.Call(Handler(bridge), "setUserId", {id});
}

// Used in the report text only; the crash handler is not told.
void CrashHelper::SetServerIP(const std::string& ip) {
    State().serverIP = ip;
}

const std::string& CrashHelper::serverUrl() {
    return State().serverUrl;
}
const std::string& CrashHelper::serverIP() {
    return State().serverIP;
}
int CrashHelper::userId() {
    return State().userId;
}
const std::string& CrashHelper::errorContent() {
    return State().errorContent;
}

std::string CrashHelper::UrlEncode(std::string_view str) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Prefilled with '%', so the loop writes only the two digits after each: "A" (0x41) becomes
    // %41.
    std::string out(str.size() * 3, '%');
    char* p = out.data();
    for (unsigned char c : str) {
        p[1] = kHex[c >> 4];
        p[2] = kHex[c & 15];
        p += 3;
    }
    return out;
}

std::string CrashHelper::ComposeError(int userId, std::string_view ip, std::string_view error) {
    std::string text;
    const std::string uid = std::to_string(userId);
    // The fixed labels take 4 + 4 + 15 = 23 bytes, so 24 covers them.
    text.reserve(std::min(kMaxReportBytes, 24 + uid.size() + ip.size() + error.size()));
    text += "UID:";
    text += uid;
    text += "\nIP:";
    text += ip;
    text += "\nLuaException:\n";
    text += error.substr(0, kMaxReportBytes > text.size() ? kMaxReportBytes - text.size() : 0);
    text.resize(CutAt(text, kMaxReportBytes));
    return text;
}

void CrashHelper::ReportError(const std::string& error) {
    CrashReports& s = State();
    s.errorContent = ComposeError(s.userId, s.serverIP, error);
    // The size limit applies before encoding: 16384 bytes of text add 49152 characters to the
    // address.
    ConnectUrl(s.serverUrl + UrlEncode(s.errorContent));
}

void CrashHelper::ReportGameStart(const std::string& device) {
    CrashReports& s = State();
    std::string text = "TernAppStartReport|" + device;
    text.resize(CutAt(text, kMaxReportBytes));
    s.errorContent = std::move(text);
    ConnectUrl(s.serverUrl + UrlEncode(s.errorContent));
}

void CrashHelper::ReportScriptError(const std::string& message) {
    CrashReports& s = State();
    // A message turned away here leaves the flag unset, so a later, longer one can still be sent.
    // Exactly 80 characters is too short.
    if (s.autoReported || engine::Application::isEditor() || AppConst::DebugMode ||
        Characters(message) <= 80)
        return;
    // Set before sending, so a failed request also uses up the launch's automatic report; direct
    // calls to ReportError are not limited by it.
    s.autoReported = true;
    ReportError(message);
}

void CrashHelper::ConnectUrl(std::string url) {
    CrashReports& s = State();
    if (s.inFlight < kMaxInFlight) {
        s.Send(std::move(url));
        return;
    }
    // Makes room before adding, so the queue does not grow past the limit; the front is the oldest
    // because new reports join at the back.
    if (s.waiting.size() >= kMaxWaiting) {
        s.waiting.pop_front();
        engine::Debug::LogWarning("ConnectUrl: too many reports waiting; the oldest is dropped");
    }
    s.waiting.push_back(std::move(url));
}

std::size_t CrashHelper::pendingReports() {
    CrashReports& s = State();
    return s.waiting.size() + static_cast<std::size_t>(s.inFlight);
}

}  // namespace Tessera
