/*
 * Emulates the game's calls into Java. Each call finds a registered class by name, then its
 * member, journals itself, applies an injected failure and only then runs a C++ handler. Handlers
 * return at once; those that owe the game an answer take a planned outcome from the shared
 * Emulation and post a scene message through Answer after the service's latency. State such as the
 * loaded ad sits in shared_ptr objects captured by the handlers and guarded by mutexes. Classes
 * have to be registered before they are called, since an unknown name throws.
 */
#include "app/services/EmulatedJavaBridge.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/core/Messages.h"
#include "engine/platform/Clipboard.h"

namespace tessera_host::services {

using nlohmann::json;
using Tessera::services::JavaException;
namespace plugin = Tessera::services::plugin;

namespace {

// Carries nothing but a class name. Behaviour comes from the JavaClassDef registered under that
// name, so it must match a Register key or Call and Get throw ClassNotFoundException.
class PlainObject : public JavaObject {
public:
    explicit PlainObject(std::string cls) : m_class(std::move(cls)) {}
    const std::string& className() const override { return m_class; }

private:
    std::string m_class;
};

// Checks the arguments against a signature: 's' string, 'i' int, 'b' bool, 'o' object.
void Expect(const JavaArgs& args, const char* sig, const std::string& what) {
    // Compares the count first, so args[i] is never read past the end, and stops at the first
    // mismatch. For "os", an object followed by a string passes; a lone string fails on size 1
    // against 2.
    const std::string s = sig;
    bool ok = args.size() == s.size();
    for (std::size_t i = 0; ok && i < s.size(); ++i) {
        switch (s[i]) {
            case 's':
                ok = std::holds_alternative<std::string>(args[i]);
                break;
            case 'i':
                ok = std::holds_alternative<int>(args[i]);
                break;
            case 'b':
                ok = std::holds_alternative<bool>(args[i]);
                break;
            case 'o':
                ok = std::holds_alternative<JavaObjectPtr>(args[i]);
                break;
        }
    }
    if (!ok)
        throw JavaException("java.lang.NoSuchMethodError: " + what + " takes (" + s +
                            ") arguments, not " + std::to_string(args.size()) + " of these types");
}

const std::string& Str(const JavaArgs& a, std::size_t i) {
    return std::get<std::string>(a[i]);
}

}  // namespace

EmulatedJavaBridge::EmulatedJavaBridge(std::shared_ptr<Emulation> emulation)
    : m_emu(std::move(emulation)) {}

// Registering a name again replaces the whole earlier definition, and an empty journalName falls
// back to the full class name.
void EmulatedJavaBridge::Register(const std::string& className, JavaClassDef def) {
    if (def.journalName.empty()) def.journalName = className;
    m_classes[className] = std::move(def);
}

JavaObjectPtr EmulatedJavaBridge::MakeObject(std::string className) {
    return std::make_shared<PlainObject>(std::move(className));
}

json EmulatedJavaBridge::ArgsJson(const JavaArgs& args) {
    return JavaArgsJson(args);
}

// An unknown class has no journal name, so the miss is recorded under the service "java" as
// FindClass before the throw. The returned reference points into m_classes and stays valid when
// other classes are added, because std::map doesn't move its nodes.
const JavaClassDef& EmulatedJavaBridge::ClassOf(const std::string& className) const {
    auto it = m_classes.find(className);
    if (it == m_classes.end()) {
        m_emu->Record("java", "FindClass", json::array({className}));
        throw JavaException("java.lang.ClassNotFoundException: " + className);
    }
    return it->second;
}

// Recording comes before the failure check, so a call with an injected failure still shows in the
// journal. Callers run this after the member lookup and before the handler: an unknown method is
// therefore not journaled, and an injected failure leaves the handler's state untouched.
void EmulatedJavaBridge::Enter(const JavaClassDef& c, const std::string& call,
                               const JavaArgs& args) {
    m_emu->RecordJava(c.journalName, call, args);
    if (auto failure = m_emu->FailureOf(c.journalName, call)) throw JavaException(*failure);
}

JavaValue EmulatedJavaBridge::CallStatic(const std::string& className, const std::string& method,
                                         const JavaArgs& args) {
    const JavaClassDef& c = ClassOf(className);
    auto m = c.statics.find(method);
    if (m == c.statics.end())
        throw JavaException("java.lang.NoSuchMethodError: no static method " + method + " in " +
                            className);
    Enter(c, method, args);
    return m->second(args);
}

// Constructors are journaled under the JVM's internal name for them, and a failure is injected
// under that same name. A class without a constructor function, such as CrashHandler, can't be
// created this way.
JavaObjectPtr EmulatedJavaBridge::NewObject(const std::string& className, const JavaArgs& args) {
    const JavaClassDef& c = ClassOf(className);
    if (!c.constructor)
        throw JavaException("java.lang.NoSuchMethodError: " + className +
                            " has no public constructor");
    Enter(c, "<init>", args);
    return c.constructor(args);
}

// The null check has to come first because the class is found through object->className().
JavaValue EmulatedJavaBridge::Call(const JavaObjectPtr& object, const std::string& method,
                                   const JavaArgs& args) {
    if (!object) throw JavaException("java.lang.NullPointerException: call of " + method);
    const JavaClassDef& c = ClassOf(object->className());
    auto m = c.methods.find(method);
    if (m == c.methods.end())
        throw JavaException("java.lang.NoSuchMethodError: no method " + method + " in " +
                            object->className());
    Enter(c, method, args);
    return m->second(*object, args);
}

JavaValue EmulatedJavaBridge::GetStatic(const std::string& className, const std::string& field) {
    const JavaClassDef& c = ClassOf(className);
    auto f = c.staticFields.find(field);
    if (f == c.staticFields.end())
        throw JavaException("java.lang.NoSuchFieldError: no static field " + field + " in " +
                            className);
    Enter(c, field, {});
    return f->second();
}

JavaValue EmulatedJavaBridge::Get(const JavaObjectPtr& object, const std::string& field) {
    if (!object) throw JavaException("java.lang.NullPointerException: read of " + field);
    const JavaClassDef& c = ClassOf(object->className());
    auto f = c.fields.find(field);
    if (f == c.fields.end())
        throw JavaException("java.lang.NoSuchFieldError: no field " + field + " in " +
                            object->className());
    Enter(c, field, {});
    return f->second(*object);
}

// ---- the plug-in classes -----------------------------------------------------------------------

namespace {

// A sync result the control file may plan: data {"result": value}, else `def`.
template <class T>
T PlannedResult(Emulation& emu, const std::string& service, const std::string& call, T def) {
    // Only a planned Error throws; any other kind, NoAnswer and Timeout included, still has to
    // return a value because the call is synchronous. With def false, data {"result": true} gives
    // true and data without "result" gives false.
    Planned p = emu.Next(service, call);
    if (p.kind == Planned::Kind::Error) throw JavaException(p.error);
    if (p.data.is_object() && p.data.contains("result")) {
        try {
            return p.data["result"].get<T>();
        } catch (const json::exception&) {
            throw JavaException(service + "." + call + ": the planned result has the wrong type");
        }
    }
    return def;
}

// Sends `method` with `text` to the scene object `object` from the plug-in's own thread after
// the latency of `service`.
void Answer(const std::shared_ptr<Emulation>& emu, const std::string& service,
            const std::string& object, const std::string& method, std::string text) {
    // The queue is held weakly and the task doesn't capture emu, so a pending answer keeps neither
    // alive. If the queue is gone when the task runs, the message is dropped.
    std::weak_ptr<engine::MainThreadQueue> queue = emu->queue();
    emu->Schedule(service, Delivery::OwnThread, [queue, object, method, t = std::move(text)] {
        if (auto q = queue.lock()) engine::PostMessage(q, object, method, t);
    });
}

void RegisterAndroidUtils(EmulatedJavaBridge& bridge, const std::shared_ptr<Emulation>& emu) {
    const std::string svc = "AndroidUtils";
    // Shared by LoadKey and SaveKey. It sits behind a shared_ptr because std::function needs a
    // copyable lambda and a mutex can't be copied.
    auto store = std::make_shared<std::mutex>();
    JavaClassDef c;
    c.journalName = svc;
    c.constructor = [](const JavaArgs& a) {
        Expect(a, "", "AndroidUtils.<init>");
        return EmulatedJavaBridge::MakeObject(plugin::kAndroidUtils);
    };
    // Holds c by reference, so use it only before c is moved into Register. The stored lambda
    // keeps sig as a bare pointer, so sig has to be a string literal.
    auto fireAndForget = [&c](const std::string& name, const char* sig) {
        std::string what = "AndroidUtils." + name;
        c.statics[name] = [what, sig](const JavaArgs& a) -> JavaValue {
            Expect(a, sig, what);
            return {};
        };
    };
    // These five check their arguments and do nothing more; their visible effect is the journal
    // entry or injected failure from CallStatic.
    fireAndForget("openFacebookPage", "s");
    fireAndForget("installAPK", "s");
    fireAndForget("shareText", "ss");
    fireAndForget("shareImage", "ss");
    fireAndForget("CheckAppUpdate", "");
    c.statics["checkPackage"] = [emu, svc](const JavaArgs& a) -> JavaValue {
        Expect(a, "s", "AndroidUtils.checkPackage");
        // "installed" lists the packages that count as present; a setting that isn't an array
        // counts as none. With ["com.a"], asking for "com.a" answers true unless a planned result
        // says otherwise.
        json installed = emu->Settings(svc).value("installed", json::array());
        bool def = installed.is_array() && std::find(installed.begin(), installed.end(),
                                                     json(Str(a, 0))) != installed.end();
        return PlannedResult<bool>(*emu, svc, "checkPackage", def);
    };
    c.statics["CheckNotifyPermission"] = [emu, svc](const JavaArgs& a) -> JavaValue {
        Expect(a, "", "AndroidUtils.CheckNotifyPermission");
        return PlannedResult<bool>(*emu, svc, "CheckNotifyPermission",
                                   emu->Settings(svc).value("notify_permission", true));
    };
    c.statics["PullApplication"] = [emu, svc](const JavaArgs& a) -> JavaValue {
        Expect(a, "s", "AndroidUtils.PullApplication");
        return PlannedResult<bool>(*emu, svc, "PullApplication", false);
    };
    c.statics["OpenApkByParams"] = [emu, svc](const JavaArgs& a) -> JavaValue {
        Expect(a, "ss", "AndroidUtils.OpenApkByParams");
        return PlannedResult<bool>(*emu, svc, "OpenApkByParams", false);
    };
    // The device's clipboard (the one text fields copy to and paste from) answers with the
    // text it now holds. Plug-in calls come from scripts, on the main thread.
    c.statics["copyTextToClipboard"] = [emu, svc](const JavaArgs& a) -> JavaValue {
        Expect(a, "s", "AndroidUtils.copyTextToClipboard");
        // The clipboard is written before the plan is read, so a planned result or error changes
        // what the caller sees but not what was copied.
        engine::Clipboard::Current().SetText(Str(a, 0));
        return PlannedResult<std::string>(*emu, svc, "copyTextToClipboard",
                                          engine::Clipboard::Current().GetText());
    };
    // The instance form takes the activity first, so the text is argument 1. Plans are looked up
    // under the same call name as for the static form.
    c.methods["copyTextToClipboard"] = [emu, svc](JavaObject&, const JavaArgs& a) -> JavaValue {
        Expect(a, "os", "AndroidUtils.copyTextToClipboard(activity, text)");
        engine::Clipboard::Current().SetText(Str(a, 1));
        return PlannedResult<std::string>(*emu, svc, "copyTextToClipboard",
                                          engine::Clipboard::Current().GetText());
    };
    // The key store: one JSON object of file name -> {"path", "content"} kept under DATA, so the
    // names never become paths.
    c.statics["LoadKey"] = [emu, svc, store](const JavaArgs& a) -> JavaValue {
        Expect(a, "s", "AndroidUtils.LoadKey");
        std::lock_guard lock(*store);
        json keys = emu->LoadState(svc).value("keys", json::object());
        auto it = keys.find(Str(a, 0));
        // A missing name and a malformed entry both give an empty string rather than an exception,
        // so the caller can't tell them from a key saved with empty content.
        if (it == keys.end() || !it->is_object() || !(*it).contains("content") ||
            !(*it)["content"].is_string())
            return std::string();
        return (*it)["content"].get<std::string>();
    };
    c.statics["SaveKey"] = [emu, svc, store](const JavaArgs& a) -> JavaValue {
        Expect(a, "sss", "AndroidUtils.SaveKey");
        // The lock spans load, change and save. Without it two threads could load the same state
        // and the later save would lose the other's key.
        std::lock_guard lock(*store);
        json state = emu->LoadState(svc);
        if (!state.contains("keys") || !state["keys"].is_object()) state["keys"] = json::object();
        state["keys"][Str(a, 0)] = {{"path", Str(a, 1)}, {"content", Str(a, 2)}};
        try {
            emu->SaveState(svc, state);
        } catch (const std::exception& e) {
            throw JavaException(std::string("java.io.IOException: ") + e.what());
        }
        return {};
    };
    bridge.Register(plugin::kAndroidUtils, std::move(c));
}

void RegisterCrashHandler(EmulatedJavaBridge& bridge) {
    // One shared instance holds the state, and getInstance hands it out. className returns the
    // registered name so that Call finds these methods, whose static_casts rely on an object of
    // this name being a Handler. The constructor stays unset, so NewObject can't make one of
    // another type.
    struct Handler : JavaObject {
        std::string cls = plugin::kCrashHandler;
        std::mutex mutex;
        std::string serverUrl;
        int userId = 0;
        const std::string& className() const override { return cls; }
    };
    auto instance = std::make_shared<Handler>();
    JavaClassDef c;
    c.journalName = "CrashHandler";
    c.statics["getInstance"] = [instance](const JavaArgs& a) -> JavaValue {
        Expect(a, "", "CrashHandler.getInstance");
        return JavaObjectPtr(instance);
    };
    c.methods["setServerUrl"] = [](JavaObject& o, const JavaArgs& a) -> JavaValue {
        Expect(a, "s", "CrashHandler.setServerUrl");
        auto& h = static_cast<Handler&>(o);
        std::lock_guard lock(h.mutex);
        h.serverUrl = Str(a, 0);
        return {};
    };
    c.methods["getServerUrl"] = [](JavaObject& o, const JavaArgs& a) -> JavaValue {
        Expect(a, "", "CrashHandler.getServerUrl");
        auto& h = static_cast<Handler&>(o);
        std::lock_guard lock(h.mutex);
        return h.serverUrl;
    };
    c.methods["setUserId"] = [](JavaObject& o, const JavaArgs& a) -> JavaValue {
        Expect(a, "i", "CrashHandler.setUserId");
        auto& h = static_cast<Handler&>(o);
        std::lock_guard lock(h.mutex);
        h.userId = std::get<int>(a[0]);
        return {};
    };
    bridge.Register(plugin::kCrashHandler, std::move(c));
}

void RegisterHmsAccount(EmulatedJavaBridge& bridge, const std::shared_ptr<Emulation>& emu) {
    const std::string svc = "HmsAccount";
    JavaClassDef c;
    c.journalName = svc;
    // Runs only during registration, so it may capture by reference; the handler it stores
    // outlives this function and therefore copies what it needs. That handler returns at once, and
    // the result arrives later as a message to answerMethod.
    auto request = [&](const std::string& name, const std::string& answerMethod, json success) {
        c.statics[name] = [emu, svc, name, answerMethod, success](const JavaArgs& a) -> JavaValue {
            Expect(a, "i", "HmsAccount." + name);
            const int id = std::get<int>(a[0]);
            Planned p = emu->Next(svc, name);
            if (p.kind == Planned::Kind::NoAnswer) return {};
            json answer = {{"callbackId", id}};
            switch (p.kind) {
                case Planned::Kind::Success:
                    answer["response"] = 0;
                    // Planned data is written last and wins over the defaults. signIn with id 7
                    // and data {"displayName": "A"} sends callbackId 7, response 0, openId
                    // "emulated-open-id" and displayName "A".
                    for (auto& [k, v] : success.items()) answer[k] = v;
                    if (p.data.is_object())
                        for (auto& [k, v] : p.data.items()) answer[k] = v;
                    break;
                case Planned::Kind::Cancel:
                    answer["error"] = "sign-in cancelled by the user";
                    answer["response"] = 2012;
                    break;
                case Planned::Kind::Timeout:
                    answer["error"] = p.error.empty() ? "timed out" : p.error;
                    answer["response"] = 2005;
                    break;
                default:
                    answer["error"] = p.error;
                    answer["response"] = 1;
            }
            // The replace handler swaps invalid UTF-8 in planned text for a replacement character;
            // the default handler would throw here instead.
            Answer(emu, svc, plugin::kHmsAccountObject, answerMethod,
                   answer.dump(-1, ' ', false, json::error_handler_t::replace));
            return {};
        };
    };
    request("signIn", "OnSignInMsg",
            {{"openId", "emulated-open-id"}, {"displayName", "Emulated Player"}});
    request("signInCode", "OnSignInCodeMsg", {{"authorizationCode", "emulated-auth-code"}});
    request("signOut", "OnSignOutMsg", json::object());
    c.statics["getIsInit"] = [emu, svc](const JavaArgs& a) -> JavaValue {
        Expect(a, "", "HmsAccount.getIsInit");
        return PlannedResult<bool>(*emu, svc, "getIsInit", true);
    };
    bridge.Register(plugin::kHmsAccount, std::move(c));
}

void RegisterHmsAdsRewardVideo(EmulatedJavaBridge& bridge, const std::shared_ptr<Emulation>& emu) {
    const std::string svc = "HmsAdsRewardVideo";
    // The loaded ad and when it loaded (game time): it shows once and expires after the
    // setting "expires_after_ms" (default an hour).
    struct Ad {
        std::mutex mutex;
        bool loaded = false;
        double atMs = 0;
    };
    auto ad = std::make_shared<Ad>();
    // The age is compared strictly: an ad loaded at 1000 ms with the default hour is ready until
    // just before 3601000 ms. The setting is read on each query, and a non-numeric one leaves the
    // default.
    auto isLoaded = [emu, svc, ad]() {
        json s = emu->Settings(svc);
        double lifetime = 3600.0 * 1000.0;
        if (auto it = s.find("expires_after_ms"); it != s.end() && it->is_number())
            lifetime = it->get<double>();
        const double now = emu->gameMs();
        std::lock_guard lock(ad->mutex);
        return ad->loaded && now - ad->atMs < lifetime;
    };
    JavaClassDef c;
    c.journalName = svc;
    c.statics["InitAdsID"] = [](const JavaArgs& a) -> JavaValue {
        Expect(a, "s", "HmsAdsRewardVideo.InitAdsID");
        return {};
    };
    // resultID 0 loaded, -1 failed (also every load with the setting "no_fill"); while showing
    // 1 opened, 2 rewarded, 3 closed (or the ids a planned success lists under "resultIDs").
    auto send = [emu, svc](const std::string& method, int id) {
        Answer(emu, svc, plugin::kHmsAdsObject, method, json{{"resultID", id}}.dump());
    };
    c.statics["InitReward"] = [emu, svc, ad, send](const JavaArgs& a) -> JavaValue {
        Expect(a, "", "HmsAdsRewardVideo.InitReward");
        Planned p = emu->Next(svc, "InitReward");
        {
            // The old ad is dropped first, so even a load that never answers leaves nothing to
            // show.
            std::lock_guard lock(ad->mutex);
            ad->loaded = false;
        }
        if (p.kind == Planned::Kind::NoAnswer) return {};
        const bool ok =
            p.kind == Planned::Kind::Success && !emu->Settings(svc).value("no_fill", false);
        {
            // The state changes at once, while OnRewardInitMsg follows after the latency. Expiry
            // counts from this request.
            std::lock_guard lock(ad->mutex);
            ad->loaded = ok;
            ad->atMs = emu->gameMs();
        }
        int id = ok ? 0 : -1;
        // A planned resultID changes only the number in the message; the ad stays loaded. A failed
        // load ignores it and reports -1.
        if (ok && p.data.is_object() && p.data.contains("resultID") &&
            p.data["resultID"].is_number_integer())
            id = p.data["resultID"].get<int>();
        send("OnRewardInitMsg", id);
        return {};
    };
    c.statics["IsLoaded"] = [isLoaded](const JavaArgs& a) -> JavaValue {
        Expect(a, "", "HmsAdsRewardVideo.IsLoaded");
        return isLoaded();
    };
    c.statics["RewardAdShow"] = [emu, svc, ad, isLoaded, send](const JavaArgs& a) -> JavaValue {
        Expect(a, "", "HmsAdsRewardVideo.RewardAdShow");
        // Read before the flag is cleared, or the ad would never count as ready. It must also run
        // outside the lock below, since isLoaded takes the same non-recursive mutex.
        const bool ready = isLoaded();
        {
            std::lock_guard lock(ad->mutex);
            ad->loaded = false;  // an ad shows once
        }
        // Without a ready ad nothing is sent and no planned outcome is taken.
        if (!ready) return {};
        Planned p = emu->Next(svc, "RewardAdShow");
        std::vector<int> ids;
        switch (p.kind) {
            case Planned::Kind::NoAnswer:
                return {};
            case Planned::Kind::Success:
                ids = {1, 2, 3};
                if (p.data.is_object() && p.data.contains("resultIDs") &&
                    p.data["resultIDs"].is_array()) {
                    // The planned list replaces 1, 2, 3 entirely: [1, 3] plays an ad closed with
                    // no reward, and an empty list sends nothing. Entries that aren't integers are
                    // skipped.
                    ids.clear();
                    for (auto& v : p.data["resultIDs"])
                        if (v.is_number_integer()) ids.push_back(v.get<int>());
                }
                break;
            case Planned::Kind::Cancel:
                ids = {1, 3};
                break;
            default:
                ids = {-1};
        }
        for (int id : ids) send("OnRewardShowMsg", id);
        return {};
    };
    bridge.Register(plugin::kHmsAdsRewardVideo, std::move(c));
}

}  // namespace

void RegisterPluginClasses(EmulatedJavaBridge& bridge, const std::shared_ptr<Emulation>& emu) {
    RegisterAndroidUtils(bridge, emu);
    RegisterCrashHandler(bridge);
    RegisterHmsAccount(bridge, emu);
    RegisterHmsAdsRewardVideo(bridge, emu);
    JavaClassDef player;
    player.journalName = "java";
    // One activity is made here and captured, so each read of currentActivity gives the same
    // object. Its class is registered without members, so calling something on it reports a
    // missing method instead of a missing class.
    auto activity = EmulatedJavaBridge::MakeObject("android.app.Activity");
    player.staticFields["currentActivity"] = [activity]() -> JavaValue { return activity; };
    bridge.Register(plugin::kEnginePlayer, std::move(player));
    JavaClassDef act;
    act.journalName = "java";
    bridge.Register("android.app.Activity", std::move(act));
}

}  // namespace tessera_host::services
