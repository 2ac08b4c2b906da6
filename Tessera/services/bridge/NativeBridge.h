#pragma once
// The native platform bridge: AndroidUtils and iOSUtils (static faces in the global namespace
// that scripts call directly) over the plug-in class AndroidUtils, and AndroidCB, the base of
// plug-in callers whose answers come back later by engine message, matched by callback id.
//
// Where the device has no Java bridge (the editor), every AndroidUtils operation takes its
// editor branch. A failing plug-in call raises Tessera::services::JavaException.
//
// Threads: main thread only.
#include <atomic>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

class AndroidUtils {
public:
    static constexpr const char* JAVA_NAME = "com.brindle.tilecrown.main.AndroidUtils";
    static constexpr const char* FACEBOOK_WEB = "https://www.facebook.com/";

    static void OpenFacebookPage(const std::string& pageId);
    static void InstallAPK(const std::string& path);
    static void ShareText(const std::string& title, const std::string& text);
    static void ShareImage(const std::string& title, const std::string& url);
    static bool CheckPackage(const std::string& packageName);
    static std::string CopyTextToClipboard(const std::string& text);
    static std::string LoadKey(const std::string& fileName);
    static void SaveKey(const std::string& fileName, const std::string& pathName,
                        const std::string& content);
    static void CheckHmsAppUpdate();
    static bool CheckNotifyPermission();
    static bool CheckOpenApplication(const std::string& packageName);
    static bool OpenApkByParam(const std::string& packageName, const std::string& param);
};

class iOSUtils {
public:
    static void CopyTextToClipboard(const std::string& text);
    static std::string GetTextToClipboard();
};

class AndroidCB {
public:
    using Callback = std::function<void(const std::string&)>;

    struct JavaCallback {
        // The last id handed out: one counter for all callers in the process. After the largest
        // int it starts again at 1.
        static std::atomic<int> CallId;
        int callbackId = 0;
        Callback callback;
        JavaCallback() = default;
        explicit JavaCallback(Callback cb);
        static int NextId();
    };

    AndroidCB() = default;
    virtual ~AndroidCB() = default;
    AndroidCB(const AndroidCB&) = delete;
    AndroidCB& operator=(const AndroidCB&) = delete;

    std::map<int, JavaCallback>& CBDelegates() { return _cbDelegates; }
    const std::map<int, JavaCallback>& CBDelegates() const { return _cbDelegates; }

    // Matches a plug-in answer (JSON text) to its request and calls the request's callback with
    // the answer minus "callbackId" and with "response" as a number. An answer with an "error"
    // text is logged and reaches the callback as {"error": text, "response": n}. An answer that
    // is not a JSON object, or has no readable "callbackId", is a logged error and the request
    // stays pending; an unknown id is logged ("callbackId error:" + id) and dropped.
    void CheckResult(const std::string& msg);
    // The text under "error", or "" when absent.
    static std::string GetError(const nlohmann::ordered_json& result);
    // The text form of "response" as a decimal integer, 0 when absent; throws
    // std::invalid_argument when it is not one.
    static int GetResponse(const nlohmann::ordered_json& result);

protected:
    // A request: takes the next id, registers the callback under it, then calls `plugin` with
    // the id (an answer may arrive before the call returns). A plug-in call that throws
    // withdraws the request and passes the error on. Returns the id.
    int Request(Callback callback, const std::function<void(int callbackId)>& plugin);

    std::map<int, JavaCallback> _cbDelegates;
};
