/*
 * Passes script calls to static methods of one Java plug-in class, and pairs JSON answers that
 * come later with the callbacks waiting for them. AndroidUtils looks the bridge up at each call
 * and skips the plug-in when there is none. Request stores a callback under a fresh id before the
 * plug-in runs; CheckResult reads the id from the answer, removes the entry and runs the callback.
 * The id counter is shared by the process but each AndroidCB has its own map, so an answer must
 * reach the object that made the request.
 */
#include "Tessera/services/bridge/NativeBridge.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "Tessera/services/Services.h"
#include "engine/core/Debug.h"

using Tessera::services::IJavaBridge;
using Tessera::services::JavaArgs;
using Tessera::services::JavaBool;
using Tessera::services::JavaString;
using Tessera::services::JavaValue;
using Tessera::services::Services;

namespace {

// Borrowed from the current Services and looked up for each call, not stored; null means there is
// no Java bridge.
IJavaBridge* Bridge() {
    return Services::Of().java.get();
}

// Names made once: a call builds no strings of its own.
const std::string& PluginClass() {
    static const std::string name = AndroidUtils::JAVA_NAME;
    return name;
}

JavaValue CallPlugin(IJavaBridge& bridge, const std::string& method, const JavaArgs& args) {
    return bridge.CallStatic(PluginClass(), method, args);
}

// A decimal integer from the text form of a JSON value (a number or numeric text).
bool ParseDecimal(const nlohmann::ordered_json& v, long long& out) {
    // Going through text lets an unsigned number above the signed 64-bit range fail as ERANGE
    // below instead of wrapping to a negative one.
    std::string text;
    if (v.is_string())
        text = v.get<std::string>();
    else if (v.is_number_integer())
        text = v.dump();
    else
        return false;
    // The longest 64-bit value, -9223372036854775808, has exactly 20 characters.
    if (text.empty() || text.size() > 20) return false;
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise be taken for this
    // call's.
    errno = 0;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // A character left over refuses "12a", and ERANGE refuses 99999999999999999999, which passes
    // the length test.
    if (*end || errno == ERANGE || end == text.c_str()) return false;
    out = n;
    return true;
}

}  // namespace

// ---- AndroidUtils ------------------------------------------------------------------------------

void AndroidUtils::OpenFacebookPage(const std::string& pageId) {
    static const std::string kMethod = "openFacebookPage";
    if (IJavaBridge* b = Bridge()) {
        CallPlugin(*b, kMethod, {pageId});
        return;
    }
    // The web page stands in for the plug-in; with no device either, nothing happens.
    if (auto& device = Services::Of().device) device->OpenURL(FACEBOOK_WEB + pageId);
}

void AndroidUtils::InstallAPK(const std::string& path) {
    static const std::string kMethod = "installAPK";
    if (IJavaBridge* b = Bridge()) CallPlugin(*b, kMethod, {path});
}

void AndroidUtils::ShareText(const std::string& title, const std::string& text) {
    static const std::string kMethod = "shareText";
    if (IJavaBridge* b = Bridge()) CallPlugin(*b, kMethod, {title, text});
}

void AndroidUtils::ShareImage(const std::string& title, const std::string& url) {
    static const std::string kMethod = "shareImage";
    engine::Debug::Log("Util AndroidShare");
    if (IJavaBridge* b = Bridge()) CallPlugin(*b, kMethod, {title, url});
}

bool AndroidUtils::CheckPackage(const std::string& packageName) {
    static const std::string kMethod = "checkPackage";
    IJavaBridge* b = Bridge();
    // The && stops before the plug-in call when there is no bridge, which therefore reads as
    // false.
    return b && JavaBool(CallPlugin(*b, kMethod, {packageName}), "checkPackage");
}

std::string AndroidUtils::CopyTextToClipboard(const std::string& text) {
    static const std::string kMethod = "copyTextToClipboard";
    IJavaBridge* b = Bridge();
    if (!b) return "";
    return JavaString(CallPlugin(*b, kMethod, {text}), "copyTextToClipboard");
}

std::string AndroidUtils::LoadKey(const std::string& fileName) {
    static const std::string kMethod = "LoadKey";
    IJavaBridge* b = Bridge();
    // No bridge gives the text "nil" here, not the empty text CopyTextToClipboard gives, so a test
    // for an empty result does not catch it.
    if (!b) return "nil";
    return JavaString(CallPlugin(*b, kMethod, {fileName}), "LoadKey");
}

void AndroidUtils::SaveKey(const std::string& fileName, const std::string& pathName,
                           const std::string& content) {
    static const std::string kMethod = "SaveKey";
    if (IJavaBridge* b = Bridge()) CallPlugin(*b, kMethod, {fileName, pathName, content});
}

void AndroidUtils::CheckHmsAppUpdate() {
    static const std::string kMethod = "CheckAppUpdate";
    if (IJavaBridge* b = Bridge()) CallPlugin(*b, kMethod, {});
}

bool AndroidUtils::CheckNotifyPermission() {
    static const std::string kMethod = "CheckNotifyPermission";
    IJavaBridge* b = Bridge();
    return b && JavaBool(CallPlugin(*b, kMethod, {}), "CheckNotifyPermission");
}

bool AndroidUtils::CheckOpenApplication(const std::string& packageName) {
    // The Java name differs from the C++ one, and the exception for a wrong answer type shows the
    // Java name.
    static const std::string kMethod = "PullApplication";
    IJavaBridge* b = Bridge();
    return b && JavaBool(CallPlugin(*b, kMethod, {packageName}), "PullApplication");
}

bool AndroidUtils::OpenApkByParam(const std::string& packageName, const std::string& param) {
    static const std::string kMethod = "OpenApkByParams";
    IJavaBridge* b = Bridge();
    return b && JavaBool(CallPlugin(*b, kMethod, {packageName, param}), "OpenApkByParams");
}

// ---- iOSUtils ----------------------------------------------------------------------------------

void iOSUtils::CopyTextToClipboard(const std::string&) {}

std::string iOSUtils::GetTextToClipboard() {
    return "";
}

// ---- AndroidCB ---------------------------------------------------------------------------------

std::atomic<int> AndroidCB::JavaCallback::CallId{0};

// A plain increment could not wrap to 1, so the new value is worked out first and stored only if
// the counter is unchanged. On failure compare_exchange_weak reloads cur and the loop works it out
// again. From 0 the first id is 1; after 2147483647 comes 1.
int AndroidCB::JavaCallback::NextId() {
    int cur = CallId.load();
    int next;
    do {
        next = cur == INT_MAX ? 1 : cur + 1;
    } while (!CallId.compare_exchange_weak(cur, next));
    return next;
}

AndroidCB::JavaCallback::JavaCallback(Callback cb)
    : callbackId(NextId()), callback(std::move(cb)) {}

int AndroidCB::Request(Callback callback, const std::function<void(int)>& plugin) {
    JavaCallback cb(std::move(callback));
    // After a wrap an id may still wait for its answer here: take the next free one.
    while (_cbDelegates.count(cb.callbackId)) cb.callbackId = JavaCallback::NextId();
    // Read before cb is moved into the map; the plug-in call, the withdrawal and the return value
    // all use this copy.
    const int id = cb.callbackId;
    _cbDelegates[id] = std::move(cb);
    try {
        plugin(id);
    } catch (...) {
        // If the answer arrived before the throw, CheckResult has already removed the entry and
        // this erases nothing.
        _cbDelegates.erase(id);
        throw;
    }
    return id;
}

std::string AndroidCB::GetError(const nlohmann::ordered_json& result) {
    auto it = result.find("error");
    if (it == result.end() || it->is_null()) return "";
    // Any value but null counts as an error, so false comes back as the text "false".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

int AndroidCB::GetResponse(const nlohmann::ordered_json& result) {
    auto it = result.find("response");
    if (it == result.end()) return 0;
    long long n = 0;
    // ParseDecimal accepts 64 bits, so the int range is tested here: 7 and "7" give 7, while
    // 3000000000, 7.0 and null are refused.
    if (!ParseDecimal(*it, n) || n < INT_MIN || n > INT_MAX)
        throw std::invalid_argument("\"response\" is not a decimal integer: " + it->dump());
    return static_cast<int>(n);
}

void AndroidCB::CheckResult(const std::string& msg) {
    using json = nlohmann::ordered_json;
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // tests.
    json result = json::parse(msg, nullptr, false);
    if (result.is_discarded() || !result.is_object()) {
        engine::Debug::LogError("CheckResult: the answer is not a JSON object: " + msg);
        return;
    }
    auto idIt = result.find("callbackId");
    long long id = 0;
    if (idIt == result.end() || !ParseDecimal(*idIt, id)) {
        engine::Debug::LogError("CheckResult: the answer has no callbackId: " + msg);
        return;
    }
    // The range is tested before the cast; otherwise 4294967297 could narrow to 1 and end another
    // request.
    auto pending = id >= INT_MIN && id <= INT_MAX ? _cbDelegates.find(static_cast<int>(id))
                                                  : _cbDelegates.end();
    if (pending == _cbDelegates.end()) {
        engine::Debug::LogError("callbackId error:" + std::to_string(id));
        return;
    }
    // The request ends here whatever follows; the callback may start new requests or destroy
    // this caller, so nothing of it is touched after the call.
    Callback callback = std::move(pending->second.callback);
    _cbDelegates.erase(pending);
    const std::string error = GetError(result);
    int response = 0;
    try {
        response = GetResponse(result);
    } catch (const std::invalid_argument& e) {
        engine::Debug::LogError(std::string("CheckResult: ") + e.what());
        return;
    }
    json answer;
    if (!error.empty()) {
        engine::Debug::LogError(error);
        answer = json{{"error", error}, {"response", response}};
    } else {
        result.erase("callbackId");
        // Turns "5" into 5 and adds 0 where the plug-in sent no response.
        result["response"] = response;
        answer = std::move(result);
    }
    // The replace handler swaps invalid UTF-8 for a substitute character, where the default one
    // would throw.
    if (callback) callback(answer.dump(-1, ' ', false, json::error_handler_t::replace));
}
