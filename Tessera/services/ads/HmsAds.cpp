/*
 * Carries rewarded-ad calls over the Java bridge and turns the plug-in's text answers into result
 * ids for a script. The outgoing side is a per-context service that also creates the scene object
 * for the answers. The incoming side parses each answer, queues its id and leaves the script call
 * to Update, so a handler never runs inside the plug-in's message. The two sides meet only through
 * the manager's instance slot: an answer that finds no manager there is logged and dropped.
 */
#include "Tessera/services/ads/HmsAds.h"

#include <nlohmann/json.hpp>

#include "Tessera/services/Services.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"

namespace Tessera {

using engine::Debug;

namespace {

services::IJavaBridge* Bridge() {
    return services::Services::Of().java.get();
}

// The Huawei result id of a plug-in answer: the integer under "resultID", 0 when absent.
// Throws std::invalid_argument for an answer that is not a JSON object.
int ResultId(const std::string& result) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object. Broken text and valid JSON such as [1] therefore fail in the same way below.
    nlohmann::json j = nlohmann::json::parse(result, nullptr, false);
    if (!j.is_object()) throw std::invalid_argument("not a JSON object: " + result);
    auto id = j.find("resultID");
    if (id == j.end()) return 0;
    if (id->is_number_integer()) return id->get<int>();
    // An id may come as text: "3" gives 3, just as the number 3 does. std::stoi throws when the
    // text does not start with a number or the number does not fit an int; Push catches that too.
    if (id->is_string()) return std::stoi(id->get<std::string>());
    throw std::invalid_argument("resultID is not an integer: " + result);
}

}  // namespace

// ---- HmsAds ------------------------------------------------------------------------------------

HmsAds& HmsAds::Instance() {
    engine::EngineContext& ctx = engine::EngineContext::Current();
    // Looked up first because Get makes the service when there is none, and only a new one needs
    // Init here.
    if (HmsAds* made = ctx.Find<HmsAds>()) return *made;
    HmsAds& ads = ctx.Get<HmsAds>();
    ads.Init();
    return ads;
}

void HmsAds::Init() {
    // Without a bridge _isInit stays false, so a later call can still do the set-up.
    if (_isInit || !Bridge()) return;
    if (!_hmsAdsGameObject) {
        engine::GameObject* go = engine::GameObject::Create(GameObejctName);
        go->AddComponent<HmsAdsObject>();
        // Keeps the object through scene loads, as an answer may arrive after the scene has
        // changed.
        if (engine::Player* p = engine::Player::Current()) p->DontDestroyOnLoad(go);
        _hmsAdsGameObject = engine::Ref<engine::GameObject>(go);
    }
    _isInit = true;
}

void HmsAds::SetAdsID(const std::string& adsId) {
    Debug::LogError("SetAds");
    services::IJavaBridge* java = Bridge();
    if (!java) return;
    Debug::Log("InitSet");
    java->CallStatic(JAVA_NAME, "InitAdsID", {adsId});
}

void HmsAds::HmsInitReward() {
    Debug::Log("InitReward");
    if (services::IJavaBridge* java = Bridge()) java->CallStatic(JAVA_NAME, "InitReward", {});
}

void HmsAds::HmsRewardShow() {
    Debug::Log("RewardShow");
    if (services::IJavaBridge* java = Bridge()) java->CallStatic(JAVA_NAME, "RewardAdShow", {});
}

bool HmsAds::IsLoaded() {
    services::IJavaBridge* java = Bridge();
    return java && services::JavaBool(java->CallStatic(JAVA_NAME, "IsLoaded", {}),
                                      "HmsAdsRewardVideo.IsLoaded");
}

// ---- HmsAdsObject ------------------------------------------------------------------------------

void HmsAdsObject::OnRewardInitMsg(const std::string& result) {
    Debug::LogError("ReceiveInitMsg:" + result);
    if (HmsAdsManager* m = HmsAdsManager::Instance()) m->OnRewardInitMsg(result);
}

void HmsAdsObject::OnRewardShowMsg(const std::string& result) {
    Debug::LogError("ReceiveShowMsg:" + result);
    if (HmsAdsManager* m = HmsAdsManager::Instance()) m->OnRewardShowMsg(result);
}

// True means that the method name was known, even if there was no manager to take the text.
bool HmsAdsObject::ReceiveMessage(const std::string& method, const std::string& text) {
    if (method == "OnRewardInitMsg")
        OnRewardInitMsg(text);
    else if (method == "OnRewardShowMsg")
        OnRewardShowMsg(text);
    else
        return false;
    return true;
}

// ---- HmsAdsManager -----------------------------------------------------------------------------

HmsAdsManager* HmsAdsManager::Instance() {
    return InstanceSlot<HmsAdsManager>::Get();
}

void HmsAdsManager::Awake() {
    Init();
}

void HmsAdsManager::Init() {
    InstanceSlot<HmsAdsManager>::Set(this);
    // Instance initialises a service only when it makes it. The explicit Init covers one made
    // earlier without a bridge and does nothing if the set-up is done.
    if (Bridge()) HmsAds::Instance().Init();
}

void HmsAdsManager::OnDestroy() {
    callbackQueue.SetHandled(false);
    luaFunc = nullptr;
    InstanceSlot<HmsAdsManager>::Release(this);
}

void HmsAdsManager::SetAdsID(const std::string& adsId) {
    HmsAds::Instance().SetAdsID(adsId);
}

void HmsAdsManager::Store(LuaFunc func) {
    // An empty func keeps the handle of an earlier call.
    if (!func) return;
    luaFunc = std::move(func);
    callbackQueue.SetHandled(true);
}

void HmsAdsManager::LoadRewardedVideo(LuaFunc func) {
    if (!Bridge()) return;
    // Stored before the plug-in is called, since the queue drops an answer that arrives while no
    // handle is stored.
    Store(std::move(func));
    HmsAds::Instance().HmsInitReward();
}

void HmsAdsManager::ShowRewardedVideo(LuaFunc func) {
    if (!Bridge()) return;
    HmsAds& ads = HmsAds::Instance();
    const bool loaded = ads.IsLoaded();
    Debug::Log(std::string("HmsRewardAd.IsLoaded：") + (loaded ? "True" : "False"));
    Store(std::move(func));
    if (loaded) ads.HmsRewardShow();
}

void HmsAdsManager::Push(const char* what, const std::string& result) {
    int id = 0;
    try {
        id = ResultId(result);
    } catch (const std::exception& e) {
        // An unreadable answer stops here and never reaches the script, whereas an object without
        // "resultID" goes on as 0.
        Debug::LogError(std::string(what) + " " + e.what());
        return;
    }
    Debug::Log(what + std::to_string(id));
    callbackQueue.Push(id);
}

void HmsAdsManager::OnRewardInitMsg(const std::string& result) {
    Push("ShowInitMsg:", result);
}

void HmsAdsManager::OnRewardShowMsg(const std::string& result) {
    Push("ShowRewardMsg:", result);
}

void HmsAdsManager::Update() {
    callbackQueue.Drain([this](int id) {
        if (!luaFunc) return;
        // Running a copy keeps the function alive if it stores a new handle during the call.
        LuaFunc f = luaFunc;
        try {
            f(id);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    });
}

}  // namespace Tessera
