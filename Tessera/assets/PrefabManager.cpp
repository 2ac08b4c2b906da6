#include "Tessera/assets/PrefabManager.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/AssetNames.h"
#include "Tessera/foundation/AppConst.h"
#include "base/Text.h"
#include "engine/assets/Resources.h"
#include "engine/core/Debug.h"
#include "engine/scene/SceneLoader.h"

namespace Tessera {

using engine::Debug;

namespace {

using base::AsciiLower;
using assets::Slashes;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The loading count of one template load: taken when the load starts, given back once, when
// the load is over or when whatever carries it is dropped unanswered.
class LoadingHold {
public:
    LoadingHold(int& count, std::weak_ptr<bool> alive) : m_count(count), m_alive(std::move(alive)) {
        ++m_count;
    }
    ~LoadingHold() { Done(); }
    void Done() {
        if (m_done) return;
        m_done = true;
        if (!m_alive.expired()) --m_count;
    }

private:
    int& m_count;
    std::weak_ptr<bool> m_alive;
    bool m_done = false;
};

void Deliver(const PrefabManager::PrefabCallback& cb, engine::GameObject* go) {
    if (!cb) return;
    try {
        cb(go);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("exception ") + e.what());
    }
}

void DeliverBool(const std::function<void(bool)>& cb, bool found) {
    if (!cb) return;
    try {
        cb(found);
    } catch (...) {
    }
}

constexpr std::uint32_t kDontUnloadUnusedAsset = 32;

}  // namespace

void PrefabManager::Awake() {
    Debug::Log("PrefabManager awake");
    if (InstanceSlot<PrefabManager>::Get()) Debug::LogError("PrefabManager must singleton class!");
    InstanceSlot<PrefabManager>::Set(this);
}

void PrefabManager::OnDestroy() {
    InstanceSlot<PrefabManager>::Release(this);
}

bool PrefabManager::CanLoadFromResource() const {
    return AppConst::IsDevelopmentMode();
}

bool PrefabManager::MapPrefabName(const std::string& prefabName, std::string& assetBundleName,
                                  std::string& assetName) {
    const bool dlc = prefabName.find("dlc") != std::string::npos;
    std::string n;
    if (dlc) {
        std::string stripped = prefabName;
        for (std::size_t p; (p = stripped.find("dlc/")) != std::string::npos;) stripped.erase(p, 4);
        n = AsciiLower(stripped);
    } else {
        n = AsciiLower(prefabName);
    }
    // Positions are taken in the name being mapped, so that the asset is what follows its last
    // "/".
    const std::size_t slash = n.rfind('/');
    const bool folder = slash != std::string::npos && slash > 0;
    if (!folder) {
        assetName = slash == 0 ? n.substr(1) : n;
        assetBundleName = dlc ? n + AppConst::ExtName : PrefabDirName + "/" + n + AppConst::ExtName;
        return dlc;
    }
    assetName = n.substr(slash + 1);
    std::string d = n.find(EmojDirName) != std::string::npos ? n : n.substr(0, slash);
    if (dlc) {
        const std::size_t last = d.rfind('/');
        if (last != std::string::npos && last > 0) d = d.substr(0, last);
        assetBundleName = "dlc/" + Slashes(d) + AppConst::ExtName;
    } else {
        assetBundleName = PrefabDirName + "/" + Slashes(d) + AppConst::ExtName;
    }
    return dlc;
}

std::string PrefabManager::ResourcePath(const std::string& prefabName) {
    if (prefabName.find("dlc") != std::string::npos) return prefabName;
    return PrefabDirName + "/" + prefabName;
}

bool PrefabManager::Busy() const {
    AssetBundleManager* abm = AssetBundleManager::Instance();
    return (abm && abm->IsReleaseeAssetBundle()) || _isUnloadingUnusedAssets ||
           _loadingPrefabCount > 0;
}

void PrefabManager::LoadPrefab(const std::string& prefabName, PrefabCallback callbackAction) {
    Debug::Log("try load prefab " + prefabName);
    const std::uint64_t ticket = _nextTicket++;
    _waitingLoads.push_back(ticket);
    StartCoroutine(LoadPrefabTask(prefabName, std::move(callbackAction), ticket));
}

engine::Task PrefabManager::LoadPrefabTask(std::string prefabName, PrefabCallback callback,
                                           std::uint64_t ticket) {
    // A task that dies while waiting gives up its place in the line.
    struct Place {
        PrefabManager* m;
        std::weak_ptr<bool> alive;
        std::uint64_t ticket;
        bool taken = false;
        ~Place() {
            if (taken || alive.expired()) return;
            std::erase(m->_waitingLoads, ticket);
        }
    } place{this, _alive, ticket};
    // Polled every frame (not every fixed step): a time scale of 0 must not hold loads.
    while (Busy() || _waitingLoads.empty() || _waitingLoads.front() != ticket)
        co_await engine::NextFrame();
    _waitingLoads.pop_front();
    place.taken = true;

    Debug::Log("will load Prefab " + prefabName);
    auto hold = std::make_shared<LoadingHold>(_loadingPrefabCount, _alive);

    if (CanLoadFromResource()) {
        engine::GameObject* instance = nullptr;
        try {
            auto* tpl = dynamic_cast<engine::ObjectTemplate*>(
                engine::Resources::Load(ResourcePath(prefabName), "ObjectTemplate"));
            if (tpl) instance = engine::Instantiate(tpl);
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
        hold->Done();
        Deliver(callback, instance);
        co_return;
    }

    std::string bundle, asset;
    const bool dlc = MapPrefabName(prefabName, bundle, asset);
    Debug::Log(fmt::format(fmt::runtime(dlc ? "load DLC prefab {0} in assetBundle {1}"
                                            : "load prefab {0} in assetBundle {1}"),
                           asset, bundle));
    AssetBundleManager* abm = AssetBundleManager::Instance();
    if (!abm) {
        hold->Done();
        Deliver(callback, nullptr);
        co_return;
    }
    // One record carries the load through both callbacks.
    struct Job {
        std::shared_ptr<LoadingHold> hold;
        PrefabCallback callback;
        std::string asset;
        std::chrono::steady_clock::time_point started;
    };
    auto job = std::make_shared<Job>(Job{std::move(hold), std::move(callback), asset, {}});
    abm->GetAssetBundleComponentAsync(bundle, [job](AssetBundleManager::ComponentPtr c) {
        if (!c) {
            job->hold->Done();
            Deliver(job->callback, nullptr);
            return;
        }
        job->started = std::chrono::steady_clock::now();
        c->LoadAssets<engine::ObjectTemplate>(
            {job->asset}, [job](std::vector<engine::ObjectTemplate*> ts) {
                Debug::Log("load asset cost time is " + fmt::format("{:.3f}", Since(job->started)));
                engine::GameObject* instance = nullptr;
                if (!ts.empty()) {
                    try {
                        auto t0 = std::chrono::steady_clock::now();
                        instance = engine::Instantiate(ts.front());
                        instance->set_name(job->asset);
                        Debug::Log("initial object cost time is " +
                                   fmt::format("{:.3f}", Since(t0)));
                    } catch (const std::exception& e) {
                        Debug::LogError(std::string("exception ") + e.what());
                        instance = nullptr;
                    }
                }
                job->hold->Done();
                Deliver(job->callback, instance);
                Debug::Log("finish load prefab " + job->asset);
            });
    });
}

void PrefabManager::PreloadPrefab(const std::string& prefabName,
                                  std::function<void(bool)> finishAction) {
    if (CanLoadFromResource()) {
        engine::Object* tpl = nullptr;
        try {
            tpl = engine::Resources::Load(ResourcePath(prefabName), "ObjectTemplate");
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
        if (tpl) tpl->hideFlags |= kDontUnloadUnusedAsset;
        DeliverBool(finishAction, tpl != nullptr);
        return;
    }
    std::string bundle, asset;
    MapPrefabName(prefabName, bundle, asset);
    Debug::Log(fmt::format(" preload prefab {0} in assetBundle {1}", asset, bundle));
    AssetBundleManager* abm = AssetBundleManager::Instance();
    if (!abm) {
        DeliverBool(finishAction, false);
        return;
    }
    abm->GetAssetBundleComponentAsync(
        bundle, [finishAction, asset](AssetBundleManager::ComponentPtr c) {
            if (!c) {
                DeliverBool(finishAction, false);
                return;
            }
            c->LoadAssets<engine::ObjectTemplate>(
                {asset}, [finishAction](std::vector<engine::ObjectTemplate*> ts) {
                    if (!ts.empty()) ts.front()->hideFlags |= kDontUnloadUnusedAsset;
                    DeliverBool(finishAction, !ts.empty());
                });
        });
}

void PrefabManager::UnloadPrefabAssetBundle(const std::string& prefabName) {
    if (CanLoadFromResource()) return;
    std::string bundle, asset;
    const bool dlc = MapPrefabName(prefabName, bundle, asset);
    Debug::Log(fmt::format(fmt::runtime(dlc ? "unload DLC prefab {0} assetBundle {1}"
                                            : "unload prefab {0} assetBundle {1}"),
                           asset, bundle));
    if (AssetBundleManager* abm = AssetBundleManager::Instance())
        abm->TryReleaseAssetBundle(bundle, true);
}

void PrefabManager::UnloadUnusedAssets() {
    StartCoroutine(UnloadUnusedAssetsTask());
}

engine::Task PrefabManager::UnloadUnusedAssetsTask() {
    Debug::Log("will unloading unused Assets");
    for (;;) {
        AssetBundleManager* abm = AssetBundleManager::Instance();
        if (!(abm && abm->IsReleaseeAssetBundle()) && _loadingPrefabCount == 0) break;
        co_await engine::NextFrame();
    }
    Debug::Log("begin unloading unused Assets");
    struct Flag {
        PrefabManager* m;
        std::weak_ptr<bool> alive;
        ~Flag() {
            if (!alive.expired()) m->_isUnloadingUnusedAssets = false;
        }
    } flag{this, _alive};
    _isUnloadingUnusedAssets = true;
    auto started = std::chrono::steady_clock::now();
    co_await engine::WaitFor(engine::Resources::UnloadUnusedAssets());
    Debug::Log("finish unloading unused Assets");
    Debug::Log(fmt::format("unload unused asset cost {0}", fmt::format("{:.3f}", Since(started))));
}

}  // namespace Tessera
