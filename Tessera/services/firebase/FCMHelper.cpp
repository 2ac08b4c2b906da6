/*
 * Connects the game's scripts to Firebase push messages, deep links, topics, short links and
 * analytics events. The FCMHelper component creates a FirebaseObject on its own game object and
 * forwards script calls to it; both are found through InstanceSlot. After the dependency check
 * succeeds, FirebaseObject registers SDK listeners that write JSON text into a shared,
 * mutex-guarded inbox, and Update hands that text to the script callback on the main thread. Link
 * parameters are staged by the Set methods and consumed by the next build that finds an Android or
 * iOS block. Analytics calls are dropped unless the dependency status is 0 and the service exists.
 */
#include "Tessera/services/firebase/FCMHelper.h"

#include <stdexcept>

#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/Services.h"
#include "Tessera/services/analytics/Dictionaries.h"
#include "Tessera/services/facebook/FacebookManager.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Player.h"
#include "engine/platform/GameSettings.h"
#include "engine/scene/FieldRegistry.h"

using engine::Debug;
using nlohmann::json;
using Tessera::InstanceSlot;
namespace ts = Tessera::services;

namespace Tessera {

// Maps a dependency status to its name for the log. The range check keeps the array access valid:
// 0 gives "Available", 7 gives the last entry, and -1 or 8 falls back to "UnavailableOther".
const char* DependencyStatusName(int status) {
    static const char* names[] = {"Available",
                                  "UnavailableDisabled",
                                  "UnavailableInvalid",
                                  "UnavailableMissing",
                                  "UnavailablePermission",
                                  "UnavailableUpdaterequired",
                                  "UnavailableUpdating",
                                  "UnavailableOther"};
    return status >= 0 && status < 8 ? names[status] : "UnavailableOther";
}

}  // namespace Tessera

namespace {

// Looks the service up afresh on each call and may return null on a device without the SDK, so
// callers test the pointer before use. The same holds for the two lookups below.
ts::IFirebaseMessaging* Messaging() {
    return ts::Services::Of().messaging.get();
}
ts::IFirebaseLinks* Links() {
    return ts::Services::Of().links.get();
}
ts::IFirebaseAnalytics* Analytics() {
    return ts::Services::Of().analytics.get();
}

// Hands a link result to the script. An empty callback is ignored, and a std::exception thrown by
// the script is logged here so that it does not unwind into the caller, which may be the
// main-thread queue running a posted task.
void Answer(const FirebaseObject::LinkCallback& callback, const std::string& text) {
    if (!callback) return;
    try {
        callback(text);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

}  // namespace

// ---- messages to the scripts ---------------------------------------------------------------

FirebaseMessage FirebaseObject::MessageJson(const ts::PushMessage& message) {
    Debug::Log("Received a new message");
    // Optional parts are left out rather than sent empty, so a script must test for a key before
    // reading it. A data-only push with the pair k=v and no sender becomes
    // {"type":"message","data":{"k":"v"}}.
    FirebaseMessage j;
    j["type"] = "message";
    if (message.hasNotification) {
        Debug::Log("title: " + message.title);
        Debug::Log("body: " + message.body);
        if (!message.title.empty()) j["title"] = message.title;
        if (!message.body.empty()) j["body"] = message.body;
    }
    if (!message.from.empty()) {
        Debug::Log("from: " + message.from);
        j["from"] = message.from;
    }
    if (!message.data.empty()) {
        Debug::Log("data:");
        FirebaseMessage data = FirebaseMessage::object();
        for (const auto& [k, v] : message.data) {
            Debug::Log("  " + k + ": " + v);
            data[k] = v;
        }
        j["data"] = std::move(data);
    }
    return j;
}

// An empty token still produces a message, but one with "type" alone and no "token" key.
FirebaseMessage FirebaseObject::TokenJson(const std::string& token) {
    Debug::Log("Received Registration Token: " + token);
    FirebaseMessage j;
    j["type"] = "token";
    if (!token.empty()) j["token"] = token;
    return j;
}

// The "state" and "msg" values are fixed, and only "deeplink" depends on the input. An empty url
// therefore still yields a message, without that key.
FirebaseMessage FirebaseObject::LinkJson(const std::string& url) {
    FirebaseMessage j;
    j["type"] = "deeplink";
    j["state"] = "0";
    j["msg"] = "OnInviteReceived";
    if (!url.empty()) {
        Debug::Log("Invite Received: Deep Link: " + url);
        j["deeplink"] = url;  // exactly as it arrived: escapes inside it stay escapes
    }
    return j;
}

// ---- life cycle ------------------------------------------------------------------------------

void FirebaseObject::Awake() {
    // Registers this object as the one FCMHelper::Worker finds. Until this has run, the helper's
    // forwarded calls have no target.
    InstanceSlot<FirebaseObject>::Set(this);
    if (engine::Player* p = engine::Player::Current()) p->DontDestroyOnLoad(gameObject());
    // The store id from the settings is a starting value that SetAndroidAndIOSBaseParameter
    // overwrites. A missing or non-string entry leaves the member as it was.
    auto section = engine::GameSettings::Section("firebase");
    auto id = section.find("app_store_id");
    if (id != section.end() && id->is_string()) mAppStoreId = id->get<std::string>();
}

bool FirebaseObject::Editor() const {
    return Tessera::AppConst::IsEditorPlatform();
}

// Checks the SDK's dependencies and either subscribes at once or asks for a fix and finishes in
// AfterDependencyFix. In the editor it leaves before any SDK call, so no listeners are registered
// there.
void FirebaseObject::Start() {
    if (Editor()) return;
    ts::IFirebaseMessaging* m = Messaging();
    if (!m) return;  // a device without the SDK: as in the editor
    Debug::Log("FirebaseObject Start");
    dependencyStatus = m->CheckDependencies();
    // Status 0 is "Available" in DependencyStatusName; any other value takes the repair path.
    if (dependencyStatus == 0) {
        InitializeFirebase();
        return;
    }
    Debug::Log("FirebaseObject Start 1");
    // The fix ends on the SDK's thread; its continuation runs on the main thread.
    std::shared_ptr<engine::MainThreadQueue> queue =
        engine::EngineContext::Current().mainThreadQueue();
    // The fix may end after this component is gone. The SDK's thread just passes the reference
    // along, and it is resolved inside the posted task, on the main thread, where a destroyed
    // object yields null and the step is skipped.
    engine::Ref<FirebaseObject> self(this);
    m->FixDependenciesAsync([queue, self] {
        if (!queue) return;
        queue->Post([self] {
            if (FirebaseObject* f = self.get()) f->AfterDependencyFix();
        });
    });
}

// Checks the status again because the end of a fix does not by itself mean success. The new value
// also decides AnalyticsOn, so a failed fix leaves analytics switched off as well as the listeners
// unregistered.
void FirebaseObject::AfterDependencyFix() {
    Debug::Log("FirebaseObject Start 2");
    ts::IFirebaseMessaging* m = Messaging();
    if (!m) return;
    dependencyStatus = m->CheckDependencies();
    if (dependencyStatus == 0)
        InitializeFirebase();
    else
        Debug::LogError(std::string("Could not resolve all Firebase dependencies: ") +
                        Tessera::DependencyStatusName(dependencyStatus));
}

// Registers the listeners and turns analytics collection on. It is reached only with status 0,
// from Start or from AfterDependencyFix, and a missing messaging, links or analytics service is
// skipped without stopping the others.
void FirebaseObject::InitializeFirebase() {
    Debug::Log("FirebaseObject InitializeFirebase");
    // The listeners hold the inbox, never this component: they run on the SDK's thread and may
    // outlive it.
    std::shared_ptr<Inbox> inbox = m_inbox;
    // Appends one message and publishes the new queue length while still holding the lock, so the
    // count matches the list whenever the mutex is free. The lambda captures nothing, which lets
    // the listeners carry copies of it without referring to this object.
    auto push = [](Inbox& box, const FirebaseMessage& j) {
        std::lock_guard lock(box.mutex);
        box.msgList.push_back(j.dump());
        box.count.store(box.msgList.size(), std::memory_order_release);
    };
    if (ts::IFirebaseMessaging* m = Messaging()) {
        m->SetListeners(
            [inbox, push](const ts::PushMessage& message) { push(*inbox, MessageJson(message)); },
            [inbox, push](const std::string& token) {
                FirebaseMessage j = TokenJson(token);
                {
                    // This inner scope must end before push runs, because push locks the same
                    // non-recursive mutex and would otherwise deadlock. Storing the token before
                    // queueing its message also means that a script handling the "token" message
                    // can already read the value through GetToken.
                    std::lock_guard lock(inbox->mutex);
                    inbox->token = token;
                }
                push(*inbox, j);
            });
    }
    if (ts::IFirebaseLinks* l = Links()) {
        l->SetLinkListener([inbox, push](const std::string& url) {
            FirebaseMessage j = LinkJson(url);
            // An empty link does not erase the last stored one, so GetDeepLink keeps returning the
            // earlier url, although the message is queued all the same. The token listener
            // differs: it stores whatever arrives, empty or not.
            if (!url.empty()) {
                std::lock_guard lock(inbox->mutex);
                inbox->deeplink = url;
            }
            push(*inbox, j);
        });
    }
    // Marks that there are listeners to remove; OnApplicationQuit does nothing without it.
    m_subscribed = true;
    if (ts::IFirebaseAnalytics* a = Analytics()) a->SetCollectionEnabled(true);
}

// Removes the listeners once. The flag is cleared first, so the second call that comes from
// OnDestroy after a normal quit returns at the top.
void FirebaseObject::OnApplicationQuit() {
    if (!m_subscribed) return;
    m_subscribed = false;
    if (ts::IFirebaseMessaging* m = Messaging()) m->ClearListeners();
    if (ts::IFirebaseLinks* l = Links()) l->ClearLinkListener();
}

// Covers destruction without an application quit: the listeners are cleared before the instance
// slot is released.
void FirebaseObject::OnDestroy() {
    OnApplicationQuit();
    InstanceSlot<FirebaseObject>::Release(this);
}

void FirebaseObject::Update() {
    TrySendMsgToLua();
}

// ---- delivery --------------------------------------------------------------------------------

void FirebaseObject::SendMsgToLua(const std::string& msg) {
    // Script-side messages join the same queue as the SDK's, so they are delivered in arrival
    // order with them, and not before the next delivery pass.
    std::lock_guard lock(m_inbox->mutex);
    m_inbox->msgList.push_back(msg);
    m_inbox->count.store(m_inbox->msgList.size(), std::memory_order_release);
}

// Reads the atomic count without taking the mutex, so the result can be out of date as soon as an
// SDK thread adds another message.
std::size_t FirebaseObject::PendingMessages() const {
    return m_inbox->count.load(std::memory_order_acquire);
}

// Delivers queued messages to the script callback, oldest first. Without a callback nothing is
// removed, so messages that arrive early wait until one is set. The atomic count lets an idle
// frame return without locking.
void FirebaseObject::TrySendMsgToLua() {
    if (!_FCMCallback || m_inbox->count.load(std::memory_order_acquire) == 0) return;
    // What arrives while these are delivered waits for the next frame; each message leaves the
    // queue before its call, so a callback that throws or clears itself loses nothing else.
    std::size_t n = m_inbox->count.load(std::memory_order_acquire);
    // The callback may destroy this component. The local shared pointer keeps the inbox alive
    // through the loop, and the reference tells afterwards whether the members may still be
    // touched.
    std::shared_ptr<Inbox> inbox = m_inbox;
    engine::Ref<FirebaseObject> self(this);
    // The number of rounds is fixed beforehand. With 3 messages waiting and a callback that adds
    // one through SendMsgToLua, 3 are delivered now and 1 stays for the next pass, so a callback
    // that keeps adding messages cannot hold up the frame for ever.
    for (; n > 0; --n) {
        // A copy is called because the script may replace or clear _FCMCallback during the call,
        // which would destroy the function while it runs. Reading the member anew in each round
        // makes such a change take effect from the next message; once cleared, the rest stay
        // queued.
        FCMCallback callback = _FCMCallback;
        if (!callback) return;
        std::string msg;
        {
            // The lock covers the removal alone. The callback runs unlocked, since it may call
            // GetToken, GetDeepLink or SendMsgToLua, which lock the same mutex.
            std::lock_guard lock(inbox->mutex);
            // The queue can be shorter than the number taken before the loop, for instance when a
            // callback has itself run a delivery pass.
            if (inbox->msgList.empty()) break;
            msg = std::move(inbox->msgList.front());
            inbox->msgList.pop_front();
            inbox->count.store(inbox->msgList.size(), std::memory_order_release);
        }
        Debug::Log("_FCMCallback" + msg);
        try {
            callback(msg);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
        // The next round would read _FCMCallback from a destroyed object, so the loop has to stop
        // here.
        if (!self.get()) return;  // the callback destroyed this object
    }
}

void FirebaseObject::SetFCMCallback(FCMCallback callback) {
    Debug::Log("SetFCMCallback");
    _FCMCallback = std::move(callback);
}

void FirebaseObject::ClearFCMCallback() {
    Debug::Log("ClearFCMCallback");
    _FCMCallback = nullptr;
}

// Returns a copy made under the lock, because the token listener may be writing the string on the
// SDK's thread. It is empty in the editor and as long as no token has been stored.
std::string FirebaseObject::GetToken() const {
    if (Editor()) return "";
    std::lock_guard lock(m_inbox->mutex);
    return m_inbox->token;
}

std::string FirebaseObject::GetDeepLink() const {
    if (Editor()) return "";
    std::lock_guard lock(m_inbox->mutex);
    return m_inbox->deeplink;
}

void FirebaseObject::OnInvite(const std::string& message) {
    Debug::Log("Receive share message from ios:" + message);
}

// Dispatches a message by method name and returns whether the name was recognised. "OnInvite" is
// the one name handled, and its text is just logged.
bool FirebaseObject::ReceiveMessage(const std::string& method, const std::string& text) {
    if (method != "OnInvite") return false;
    OnInvite(text);
    return true;
}

// ---- topics ----------------------------------------------------------------------------------

void FirebaseObject::RegisterTopic(const std::string& topic) {
    // The request is logged before the editor check, so it can be followed in the editor too,
    // where no subscription is made.
    Debug::Log("RegisterTopic" + topic);
    if (Editor()) return;
    try {
        if (ts::IFirebaseMessaging* m = Messaging()) m->Subscribe(topic);
    } catch (const std::exception&) {
        // a refused request is the SDK's own business: neither waited for nor reported
    }
}

void FirebaseObject::UnregisterTopic(const std::string& topic) {
    Debug::Log("UnregisterTopic" + topic);
    if (Editor()) return;
    try {
        if (ts::IFirebaseMessaging* m = Messaging()) m->Unsubscribe(topic);
    } catch (const std::exception&) {
    }
}

// ---- dynamic links ---------------------------------------------------------------------------

void FirebaseObject::SetAndroidAndIOSBaseParameter(const std::string& androidIdentifier,
                                                   const std::string& iosIdentifier,
                                                   const std::string& appStoreID) {
    // Identifiers and store id are plain stored values, not staged blocks: they are kept after a
    // build and used again by later ones. Setting them alone does not make a link buildable.
    mAndroidIdentifier = androidIdentifier;
    mIosIdentifier = iosIdentifier;
    mAppStoreId = appStoreID;
}

// Stages the Android block for the next build. An empty fallbackUrl or a version of 0 means "not
// given", and the build then leaves that key out.
void FirebaseObject::SetAndroidParameters(const std::string& fallbackUrl, int mininumVersion) {
    mFallbackUrl = fallbackUrl;
    mMinimumVersion = mininumVersion;
    isInitAndroidParameters = true;
}

// Stages the iOS block; empty strings are left out of the description in the same way. Either this
// block or the Android one is enough for a build to go ahead.
void FirebaseObject::SetIOSParameters(const std::string& fallbackUrl,
                                      const std::string& customScheme,
                                      const std::string& miniVersion) {
    mIOSFallbackUrl = fallbackUrl;
    mIOSCustomScheme = customScheme;
    mIOSMinimumVersion = miniVersion;
    isInitIOSParameters = true;
}

void FirebaseObject::SetSocialMeatTagParameters(const std::string& title,
                                                const std::string& description,
                                                const std::string& imageUri) {
    mSocialTitle = title;
    mSocialDescription = description;
    mSocialImageUrl = imageUri;
    // The social block is an addition only. If neither platform block is staged, the build returns
    // before clearing the flags, and this one stays set for a later build.
    isInitSocialMetaTagParameters = true;
}

// Stages both platform blocks with empty values, so a default link carries just the identifiers
// and the store id. It overwrites platform values staged earlier but does not touch the social
// block, which still goes into the default link if it was set.
void FirebaseObject::StageDefaultBlocks() {
    SetAndroidParameters("", 0);
    SetIOSParameters("", "", "");
}

// Builds the link description from the staged blocks, or returns nullopt when no platform block is
// staged or when uri or uriPrefix is empty. A second custom build without new Set calls therefore
// gets nullopt.
std::optional<json> FirebaseObject::CreateCustomDynamicLinkComp(const std::string& uri,
                                                                const std::string& uriPrefix) {
    if (!isInitAndroidParameters && !isInitIOSParameters) return std::nullopt;
    // The flags are copied before they are cleared, as the rest of the method still needs to know
    // which blocks to write.
    const bool android = isInitAndroidParameters, ios = isInitIOSParameters,
               social = isInitSocialMetaTagParameters;
    // Every build consumes the staged blocks, also one that fails.
    isInitAndroidParameters = isInitIOSParameters = isInitSocialMetaTagParameters = false;
    if (uri.empty() || uriPrefix.empty()) return std::nullopt;
    json d;
    // Text that is not an absolute URI makes this throw std::invalid_argument, which passes to the
    // caller. The staged flags are already cleared by then, so another attempt must stage its
    // blocks again.
    d["link"] = Tessera::FacebookAbsoluteUri(uri);  // the deep link must be an absolute URI
    d["domainUriPrefix"] = uriPrefix;
    if (android) {
        json a = {{"packageName", mAndroidIdentifier}};
        if (!mFallbackUrl.empty()) a["fallbackUrl"] = mFallbackUrl;
        // With version 21 the block gets "minimumVersion": 21; with the default 0 the key is
        // absent.
        if (mMinimumVersion != 0) a["minimumVersion"] = mMinimumVersion;
        d["android"] = std::move(a);
    }
    if (ios) {
        json i = {{"bundleId", mIosIdentifier}};
        if (!mIOSFallbackUrl.empty()) i["fallbackUrl"] = mIOSFallbackUrl;
        if (!mIOSCustomScheme.empty()) i["customScheme"] = mIOSCustomScheme;
        if (!mIOSMinimumVersion.empty()) i["minimumVersion"] = mIOSMinimumVersion;
        // Written even when empty, unlike the optional iOS values above it.
        i["appStoreId"] = mAppStoreId;
        d["ios"] = std::move(i);
    }
    if (social)
        d["social"] = {{"title", mSocialTitle},
                       {"description", mSocialDescription},
                       {"imageUrl", mSocialImageUrl}};
    return d;
}

// Works synchronously and without a callback. An empty result stands for a rejected description or
// a missing links service.
std::string FirebaseObject::CreateLongLink(const std::string& uri, const std::string& uriPrefix) {
    StageDefaultBlocks();
    std::optional<json> d = CreateCustomDynamicLinkComp(uri, uriPrefix);
    ts::IFirebaseLinks* l = Links();
    if (!d || !l) return "";
    return l->LongLink(*d);
}

void FirebaseObject::CreateDefaultShortDynamicLink(const std::string& uri,
                                                   const std::string& uriPrefix,
                                                   LinkCallback callback) {
    StageDefaultBlocks();
    CreateCustomShortDynamicLink(uri, uriPrefix, std::move(callback));
}

void FirebaseObject::CreateCustomShortDynamicLink(const std::string& uri,
                                                  const std::string& uriPrefix,
                                                  LinkCallback callback) {
    std::optional<json> d = CreateCustomDynamicLinkComp(uri, uriPrefix);
    // "NotInit" covers every nullopt from the build: no platform block staged, an empty uri or an
    // empty prefix.
    if (!d) {
        Answer(callback, "NotInit");
        return;
    }
    ts::IFirebaseLinks* l = Links();
    // The long link is built here for the log, and built again by the next call for the request.
    // Without a links service the log shows an empty link and the next call answers "Faulted".
    Debug::Log("orginal link:" + (l ? l->LongLink(*d) : std::string()));
    CreateUnguessableShortLinkAsync(*d, std::move(callback));
}

// Asks the service for a short link and answers with one string: the link itself, "Canceled" or
// "Faulted". Scripts have to tell these words apart from a url. An empty long link is answered at
// once, inside this call; a completed request is answered later from the main-thread queue.
void FirebaseObject::CreateUnguessableShortLinkAsync(const json& description,
                                                     LinkCallback callback) {
    ts::IFirebaseLinks* l = Links();
    const std::string longLink = l ? l->LongLink(description) : std::string();
    if (longLink.empty()) {
        Answer(callback, "Faulted");
        return;
    }
    // The long link goes to the service as built: decoding its escapes would turn an escaped
    // "&" or "=" inside the deep link into the long link's own separators.
    std::shared_ptr<engine::MainThreadQueue> queue =
        engine::EngineContext::Current().mainThreadQueue();
    engine::Ref<FirebaseObject> self(this);
    try {
        // The completion captures copies and a reference, not this, since it may run after the
        // component is gone.
        l->GetShortLink(longLink, true, [queue, self, callback](const ts::Outcome& o) {
            // Starts from the failure word and replaces it only when a string "shortLink" is
            // present, so a successful outcome without one still ends as "Faulted".
            std::string text = o.kind == ts::OutcomeKind::Cancel ? "Canceled" : "Faulted";
            if (o.ok() && o.data.is_object() && o.data.contains("shortLink") &&
                o.data["shortLink"].is_string())
                text = o.data["shortLink"].get<std::string>();
            if (!queue) return;
            queue->Post([self, callback, text] {
                // Resolved on the main thread just before the answer: if the component has been
                // destroyed in the meantime, the script is not called.
                if (self.get()) Answer(callback, text);
            });
        });
    } catch (const std::exception&) {
        // Handles a request that fails while being started, so the script still gets an answer.
        Answer(callback, "Faulted");
    }
}

// ---- analytics -------------------------------------------------------------------------------

bool FirebaseObject::AnalyticsOn() const {
    // Gate for the event methods: it ensures that Analytics() is not null before they dereference
    // it, and that the dependency check ended with 0.
    return dependencyStatus == 0 && Analytics() != nullptr;
}

void FirebaseObject::TrackSimpleLogEvent(const std::string& eventName) {
    if (!AnalyticsOn()) return;
    Debug::Log("Firebase Analytcis TrackSimpleLogEvent:" + eventName);
    Analytics()->LogEvent(eventName, json::object());
}

// Logs the event with its parameters, then reduces them to strings and floating-point numbers. The
// table is taken by value because it is edited in place and moved to the SDK; the log line shows
// it before that reduction.
void FirebaseObject::TrackLogEvent(const std::string& eventName, json table) {
    if (!AnalyticsOn()) return;
    // Anything but an object, null included, counts as no parameters and ends in
    // TrackSimpleLogEvent.
    if (!table.is_object()) table = json::object();
    // The shared line buffer is already in use when logging leads back into this method, so the
    // inner event builds its own temporary string instead of overwriting the outer line.
    if (m_line.Busy()) {  // an event tracked from inside this one's log line
        Debug::Log("Firebase Analytcis:" + eventName + " logEventParamValues: " + table.dump());
    } else {
        std::string& line = m_line.Start("Firebase Analytcis:");
        line += eventName;
        line += " logEventParamValues: ";
        try {
            m_line.Append(table);
            Debug::Log(line);
        } catch (...) {
            // The buffer has to be released on the throwing path as well, or later events would
            // find it busy.
            m_line.Release();
            throw;
        }
        m_line.Release();
    }
    if (table.empty()) {
        TrackSimpleLogEvent(eventName);
        return;
    }
    // Strings and numbers (as floating-point parameters) stay; anything else is left out. In
    // place: the dictionary itself goes to the SDK.
    json::object_t& params = *table.get_ptr<json::object_t*>();
    // For example, {"level": 3, "ok": true, "mode": "hard"} goes out as {"level": 3.0, "mode":
    // "hard"}: the number is converted and the boolean removed.
    for (auto it = params.begin(); it != params.end();) {
        json& v = it->second;
        if (v.is_number_integer()) {
            v = static_cast<double>(v.get<std::int64_t>());
        } else if (v.is_number_unsigned()) {
            v = static_cast<double>(v.get<std::uint64_t>());
        } else if (!v.is_string() && !v.is_number_float()) {
            // erase returns the element after the removed one, so the loop continues without the
            // increment; advancing as well would skip an entry or step past the end.
            it = params.erase(it);
            continue;
        }
        ++it;
    }
    Analytics()->LogEvent(eventName, std::move(table));
}

// Variant for text parameters: the table goes through StringDictionary first, and an empty result
// is sent as a simple event. The caller's table is not changed.
void FirebaseObject::TrackLogStringEvent(const std::string& eventName, const json& table) {
    if (!AnalyticsOn()) return;
    const json dict = ts::StringDictionary(table);
    Debug::Log("Firebase Analytcis:" + eventName + " logEventParamStringValues:" + dict.dump());
    if (dict.empty()) {
        TrackSimpleLogEvent(eventName);
        return;
    }
    Analytics()->LogEvent(eventName, dict);
}

void FirebaseObject::ResetAnalyticsData() {
    Debug::Log("Firebase Analytics ResetAnalyticsData:");
    if (!AnalyticsOn()) return;
    Analytics()->ResetAnalyticsData();
}

// ---- FCMHelper -------------------------------------------------------------------------------

FCMHelper* FCMHelper::Instance() {
    return InstanceSlot<FCMHelper>::Get();
}

// May return null before the worker's Awake or after its destruction, which is why the forwarding
// methods below test it: getters then return "", and other calls do nothing or just log.
FirebaseObject* FCMHelper::Worker() {
    return InstanceSlot<FirebaseObject>::Get();
}

void FCMHelper::Awake() {
    InstanceSlot<FCMHelper>::Set(this);
    Init();
}

void FCMHelper::OnDestroy() {
    InstanceSlot<FCMHelper>::Release(this);
}

// Creates the worker at most once per helper. A FirebaseObject already in the slot is reused, so a
// second helper does not add a second set of listeners.
void FCMHelper::Init() {
    if (_isInit) return;
    if (!Worker()) {
        engine::GameObject* go = engine::GameObject::Create(GameObjectName);
        go->AddComponent<FirebaseObject>();
    }
    _isInit = true;
}

std::string FCMHelper::GetToken() {
    FirebaseObject* w = Worker();
    return w ? w->GetToken() : "";
}

std::string FCMHelper::GetDeepLink() {
    FirebaseObject* w = Worker();
    return w ? w->GetDeepLink() : "";
}

void FCMHelper::RegisterTopic(const std::string& topic) {
    if (FirebaseObject* w = Worker()) w->RegisterTopic(topic);
}

void FCMHelper::UnregisterTopic(const std::string& topic) {
    if (FirebaseObject* w = Worker()) w->UnregisterTopic(topic);
}

void FCMHelper::SetFCMCallback(FirebaseObject::FCMCallback callback) {
    if (FirebaseObject* w = Worker()) w->SetFCMCallback(std::move(callback));
}

void FCMHelper::ClearFCMCallback() {
    if (FirebaseObject* w = Worker()) w->ClearFCMCallback();
}

void FCMHelper::SendNotification(const json& parameterTable) {
    (void)ts::StringDictionary(parameterTable);
}

// Without a worker func is not called at all; with one, the answer follows the rules of
// CreateUnguessableShortLinkAsync.
void FCMHelper::CreateDefaultShortDynamicLink(const std::string& uri,
                                              const std::string& uriPrefix,
                                              FirebaseObject::LinkCallback func) {
    if (FirebaseObject* w = Worker()) w->CreateDefaultShortDynamicLink(uri, uriPrefix, func);
}

std::string FCMHelper::CreateLongDynamicLink(const std::string& uri,
                                             const std::string& uriPrefix) {
    FirebaseObject* w = Worker();
    return w ? w->CreateLongLink(uri, uriPrefix) : "";
}

void FCMHelper::CreateCustomShortDynamicLink(const std::string& uri,
                                             const std::string& uriPrefix,
                                             FirebaseObject::LinkCallback func) {
    if (FirebaseObject* w = Worker()) w->CreateCustomShortDynamicLink(uri, uriPrefix, func);
}

void FCMHelper::SetAndroidParameters(const std::string& fallbackUrl, int mininumVersion) {
    if (FirebaseObject* w = Worker()) w->SetAndroidParameters(fallbackUrl, mininumVersion);
}

void FCMHelper::SetIOSParameters(const std::string& fallbackUrl, const std::string& customScheme,
                                 const std::string& miniVersion) {
    if (FirebaseObject* w = Worker()) w->SetIOSParameters(fallbackUrl, customScheme, miniVersion);
}

void FCMHelper::SetSocialMeatTagParameters(const std::string& title,
                                           const std::string& description,
                                           const std::string& imageUri) {
    if (FirebaseObject* w = Worker()) w->SetSocialMeatTagParameters(title, description, imageUri);
}

void FCMHelper::TrackSimpleLogEvent(const std::string& eventName) {
    if (FirebaseObject* w = Worker()) w->TrackSimpleLogEvent(eventName);
}

void FCMHelper::TrackLogEvent(const std::string& eventName, json parameterTable) {
    if (FirebaseObject* w = Worker()) w->TrackLogEvent(eventName, std::move(parameterTable));
}

void FCMHelper::TrackLogStringEvent(const std::string& eventName, const json& parameterTable) {
    if (FirebaseObject* w = Worker()) w->TrackLogStringEvent(eventName, parameterTable);
}

void FCMHelper::ResetAnalyticsData() {
    if (FirebaseObject* w = Worker())
        w->ResetAnalyticsData();
    else
        Debug::Log("Firebase Analytics ResetAnalyticsData:");
}

namespace Tessera {

// Makes both components known to the registry under their type names. FirebaseObject is registered
// too, although FCMHelper::Init adds it directly by type.
void RegisterFirebase() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<FCMHelper>("FCMHelper");
    r.Register<FirebaseObject>("FirebaseObject");
}

}  // namespace Tessera
