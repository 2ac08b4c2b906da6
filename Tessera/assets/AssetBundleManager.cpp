/*
 * Opens asset bundles with their dependencies, shares them through a name-keyed cache and closes
 * them some time after their last release. The blocking path opens files on the spot, while the
 * asynchronous path records a request, queues a load command per bundle and lets one runner
 * coroutine work through the queue in order, dependencies ahead of the bundle that needs them. A
 * released bundle moves from the cache to a pending list, where a new load can revive it before
 * the periodic release pass unloads it. A cached component at count 1 is held only by the cache;
 * dependents and loads in progress add counts on top. A generation number, raised by each reload,
 * tells work begun for the old cache from work for the new one.
 */
#include "Tessera/assets/AssetBundleManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Tessera/assets/AssetNames.h"
#include "Tessera/assets/PrefabManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "base/Text.h"

namespace Tessera {

using engine::Debug;

namespace {

using base::AsciiLower;

const char* kNotValid =
    "current runtime platform or mode the AssetBundle is not valid,please check";
// MatchDependencies fills both of these texts at run time, with the dependent bundle as {0} and
// the missing one as {1}. They are not checked at compile time, so a changed text must keep to
// those two arguments.
const char* kBlockingMissing =
    "AssetBundle->{0} direct dependence assetBundle->{1} missing maybe error";
const char* kAsyncMissing = "AssetBundle->{0}  dependence assetBundle->{1} missing maybe error";

bool StartsWith(const std::string& s, const std::string& prefix) {
    // A string shorter than the prefix compares unequal, so no length check is needed first.
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A caller's callback: whatever it throws is dropped, the other callers are still served.
void Call(const AssetBundleManager::Callback& cb, const AssetBundleManager::ComponentPtr& c) {
    if (!cb) return;
    try {
        cb(c);
    } catch (...) {
    }
}

// A queued bundle load, with the generation of the cache it was made for.
struct QueuedLoad : LoadAssetBundleCommand {
    // Compared with the manager's _generation. A difference means CleanAll ran after the load was
    // queued, so its result must not enter the cache.
    std::uint64_t generation = 0;
};

}  // namespace

// Counts taken on dependencies while a bundle loads: given back exactly once, on whichever path
// comes first (revival, opened, failed, skipped, or the command dying).
// A dependency that the queue still has to load is held the moment it enters the cache (see
// PutInCache), so that nobody can release it between its own command and the dependent's.
struct AssetBundleManager::HoldList {
    // Set by Await only, and to be followed only while `alive` has not expired, because a command
    // can outlive the manager.
    AssetBundleManager* manager = nullptr;
    std::weak_ptr<bool> alive;
    std::vector<ComponentPtr> held;
    std::vector<std::string> awaited;

    void Await(AssetBundleManager* m, const std::string& name) {
        manager = m;
        alive = m->_alive;
        awaited.push_back(name);
        // The map keeps a raw pointer to this list, so the list has to take itself out again
        // before it dies. StopAwaiting does that, and the destructor reaches it through
        // ReleaseAll.
        m->_awaitingDependents[name].push_back(this);
    }
    void StopAwaiting() {
        if (awaited.empty()) return;
        if (!alive.expired())
            for (const std::string& name : awaited) {
                auto it = manager->_awaitingDependents.find(name);
                // PutInCache removes the whole entry when the dependency arrives but leaves the
                // name in `awaited`, so finding no entry here is normal.
                if (it == manager->_awaitingDependents.end()) continue;
                std::erase(it->second, this);
                if (it->second.empty()) manager->_awaitingDependents.erase(it);
            }
        awaited.clear();
    }
    void ReleaseAll() {
        StopAwaiting();
        // The list is emptied before the first Release, so a second call, from the finish action
        // or the destructor, finds nothing left to give back.
        auto h = std::move(held);
        held.clear();
        for (auto& c : h) c->Release();
    }
    // Used after a reload. CleanAll has already cleaned up the old components, so the counts are
    // dropped without calling Release on them.
    void Forget() {
        StopAwaiting();
        held.clear();
    }
    ~HoldList() { ReleaseAll(); }
};

// ---- life cycle --------------------------------------------------------------------------

void AssetBundleManager::Awake() {
    Debug::Log("AssetBundleManager Awake");
    if (InstanceSlot<AssetBundleManager>::Get())
        Debug::LogError("AssetBundleManager is a Singleton Class!");
    InstanceSlot<AssetBundleManager>::Set(this);
    Initialize();
}

void AssetBundleManager::Initialize() {
    Debug::Log("AssetBundleManager initialize");
    // Has to be set before the manifest is read at the end, since the path of the root bundle is
    // built from it.
    _rootAssetBundleName = "StreamingAssets";
    _assetBundleComponentsCache.clear();
    _loadCommandQueue.clear();
    _assetBundleLoadRequestMap.clear();
    _unReleaseAssetBundles.clear();
    _toReleaseAssetBundles.clear();
    LoadAssetBundleManifestSync();
}

void AssetBundleManager::Start() {
    StartCoroutine(ReleaseAssetBundleComponent());
}

void AssetBundleManager::OnDestroy() {
    // Nothing outlives the manager: close every bundle and break dependency cycles.
    for (auto& [name, c] : _assetBundleComponentsCache) c->Cleanup();
    for (auto& c : _toReleaseAssetBundles) c->Cleanup();
    _assetBundleComponentsCache.clear();
    _toReleaseAssetBundles.clear();
    // Requests still waiting are dropped here without a callback. A command that finishes later
    // finds no entry for its name and answers nobody.
    _loadCommandQueue.clear();
    _assetBundleLoadRequestMap.clear();
    _staleRequests.clear();
    _awaitingDependents.clear();
    SetManifest(nullptr);
    InstanceSlot<AssetBundleManager>::Release(this);
}

// The manager owns the manifest: replacing it destroys the previous one. Passing the current
// manifest again changes nothing, which keeps it from being destroyed while in use.
void AssetBundleManager::SetManifest(engine::AssetBundleManifest* manifest) {
    engine::AssetBundleManifest* old = _rootAssetBundleManifest.get();
    if (old == manifest) return;
    _rootAssetBundleManifest = engine::Ref<engine::AssetBundleManifest>(manifest);
    if (old) engine::Object::DestroyImmediate(old);
    if (manifest) _warnedNoManifest = false;
}

// ---- the manifest ------------------------------------------------------------------------

void AssetBundleManager::LoadAssetBundleManifestSync() {
    if (AppConst::IsDevelopmentMode()) return;
    // The old manifest goes first, so a failed read leaves none at all and Dependencies then
    // returns empty lists.
    SetManifest(nullptr);
    engine::AssetBundleManifest* manifest = nullptr;
    engine::AssetBundle* root =
        engine::AssetBundle::LoadFromFile(PathJoin(Util::AssetsPath(), _rootAssetBundleName));
    if (root) {
        manifest = root->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
        // Unload(false) closes the bundle but leaves the manifest object taken from it, which is
        // stored just below.
        root->Unload(false);
    }
    SetManifest(manifest);
    Debug::Log(manifest ? "LoadAssetBundleManifest success" : "LoadAssetBundleManifest failed");
}

// Reads the manifest in two asynchronous steps, first the root bundle and then the asset inside
// it. The old manifest stays in place until the second step ends, and also when the root bundle
// cannot be opened. The command is started directly, not through the queue, so it does not wait
// behind bundle loads.
void AssetBundleManager::LoadAssetBundleManifest() {
    if (AppConst::IsDevelopmentMode()) return;
    auto started = std::chrono::steady_clock::now();
    auto cmd = std::make_shared<LoadAssetBundleCommand>();
    cmd->Name = _rootAssetBundleName;
    cmd->AssetBundlePath = PathJoin(Util::AssetsPath(), _rootAssetBundleName);
    engine::Ref<AssetBundleManager> self(this);
    const std::uint64_t generation = _generation;
    _manifestLoading = true;
    // Whichever way the read ends, the requests held for the new manifest go ahead.
    std::weak_ptr<bool> alive = _alive;
    AssetBundleManager* raw = this;
    // A shared_ptr built on null still runs its deleter when the last copy dies. The copies live
    // in the two callbacks below, so the held loads start once both are gone, whether the read
    // succeeded, failed or was stopped. The generation test keeps an old read from ending the wait
    // for a newer one.
    auto release = std::shared_ptr<void>(nullptr, [alive, raw, generation](void*) {
        if (alive.expired()) return;
        AssetBundleManager* m = raw;
        if (m->_generation == generation && m->_manifestLoading) {
            m->_manifestLoading = false;
            m->StartHeldLoads();
        }
    });
    cmd->LoadedAction = [self, started, release, generation](engine::AssetBundle* bundle) {
        AssetBundleManager* m = self.get();
        if (!bundle) return;
        if (!m || m->_generation != generation) {
            bundle->Unload(true);
            return;
        }
        // This component is not cached. The callback below captures it, which keeps it alive until
        // the manifest has been read.
        auto root = std::make_shared<AssetBundleComponent>(bundle, m->_rootAssetBundleName);
        root->SetManager(m);
        Debug::Log("LoadAssetBundleManifest success");
        root->LoadAssets({"AssetBundleManifest"}, [self, started, release, root, generation](
                                                      std::vector<engine::Object*> objects) {
            auto* manifest = objects.empty()
                                 ? nullptr
                                 : dynamic_cast<engine::AssetBundleManifest*>(objects.front());
            AssetBundleManager* m = self.get();
            if (m && m->_generation == generation) m->SetManifest(manifest);
            double secs =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            Debug::Log(" load assetmanifest cost " + fmt::format("{:.3f}", secs));
            if (engine::AssetBundle* b = root->AssetBundle()) b->Unload(false);
        });
    };
    StartCoroutine(cmd->Execute());
}

// Returns the names the manifest lists for a bundle, or an empty list without a manifest. The
// warning is given once and is armed again when a manifest is set.
std::vector<std::string> AssetBundleManager::Dependencies(const std::string& name) {
    engine::AssetBundleManifest* manifest = _rootAssetBundleManifest.get();
    if (!manifest) {
        if (!_warnedNoManifest) {
            Debug::LogWarning("no AssetBundleManifest: bundles load without their dependencies");
            _warnedNoManifest = true;
        }
        return {};
    }
    std::vector<std::string> deps = manifest->GetAllDependencies(name);
    // Left in, the bundle's own name would make the load loops load it as a dependency of itself.
    if (std::erase(deps, name) > 0)
        Debug::LogWarning(fmt::format("the asset bundle {0} depend on self", name));
    return deps;
}

// ---- path rules --------------------------------------------------------------------------

std::string AssetBundleManager::AbPathToFullPath(const std::string& abPath) {
    // The four characters of "dlc/" are cut off, so "dlc/a_b" becomes "a_b" under the DLC folder.
    // The test is case-sensitive and nothing is lowered here, unlike in IsDlcPath.
    if (StartsWith(abPath, "dlc/")) return PathJoin(Util::AssetsDLC(), abPath.substr(4));
    return PathJoin(Util::AssetsPath(), abPath);
}

// Splits a DLC resource path into bundle path and asset name, both in lower case.
// "DLC/Pack/UI/Main/Login" gives "dlc/pack_ui" plus the extension and "login"; the pieces between
// the third and the last are ignored. Other paths clear both outputs and return false.
bool AssetBundleManager::IsDlcPath(const std::string& resPath, std::string& abPath,
                                       std::string& assetName) {
    const std::string p = AsciiLower(resPath);
    if (!StartsWith(p, "dlc/")) {
        abPath.clear();
        assetName.clear();
        return false;
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = p.find('/', start);
        pieces.push_back(p.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // At least four pieces are needed: "dlc/pack/ui/login" passes, while "dlc/pack/ui" has three
    // and throws.
    if (pieces.size() > 3) {
        abPath = pieces[0] + "/" + pieces[1] + "_" + pieces[2] + AppConst::ExtName;
        assetName = pieces.back();
        return true;
    }
    throw std::runtime_error("DLC ResPath Error: splits.Length = " + std::to_string(pieces.size()) +
                             ", resPath = " + p);
}

// ---- lookups -----------------------------------------------------------------------------

AssetBundleManager::ComponentPtr AssetBundleManager::cached(const std::string& name) const {
    auto it = _assetBundleComponentsCache.find(name);
    return it == _assetBundleComponentsCache.end() ? nullptr : it->second;
}

bool AssetBundleManager::AssetBundleComponentExist(const std::string& assetBundleNames) const {
    return _assetBundleComponentsCache.count(assetBundleNames) > 0;
}

// Stores the component and gives one count to each load that was waiting for this name. Bundles
// have to enter the cache through here, or those loads would go without their hold.
void AssetBundleManager::PutInCache(const std::string& name, const ComponentPtr& c) {
    _assetBundleComponentsCache[name] = c;
    auto it = _awaitingDependents.find(name);
    if (it == _awaitingDependents.end()) return;
    // The waiting list is moved out and its entry erased first, so each load is served once per
    // registration.
    auto waiting = std::move(it->second);
    _awaitingDependents.erase(it);
    for (HoldList* h : waiting) {
        c->Retain();
        h->held.push_back(c);
    }
}

bool AssetBundleManager::IsPending(const std::string& name) const {
    return std::any_of(_toReleaseAssetBundles.begin(), _toReleaseAssetBundles.end(),
                       [&](const ComponentPtr& c) { return c->Name() == name; });
}

// The caller takes over the component and must either cache it, put it back on the list or close
// it. Otherwise the release pass will not see it again.
AssetBundleManager::ComponentPtr AssetBundleManager::TakePending(const std::string& name) {
    auto it = std::find_if(_toReleaseAssetBundles.begin(), _toReleaseAssetBundles.end(),
                           [&](const ComponentPtr& c) { return c->Name() == name; });
    if (it == _toReleaseAssetBundles.end()) return nullptr;
    ComponentPtr c = *it;
    _toReleaseAssetBundles.erase(it);
    return c;
}

// Links the cached dependencies to the component, taking a count on each, and tells whether all
// were found. The component must come in with an empty list, because its total is compared: with
// two names and one missing, 1 differs from 2 and the result is false. Links already made stay, so
// the caller has to undo them on failure.
bool AssetBundleManager::MatchDependencies(const ComponentPtr& c,
                                           const std::vector<std::string>& deps,
                                           const char* warning) {
    for (const std::string& d : deps) {
        if (ComponentPtr dc = cached(d))
            c->AddDependence(dc);
        else
            Debug::LogWarning(fmt::format(fmt::runtime(warning), c->Name(), d));
    }
    return c->DependenceCount() == static_cast<int>(deps.size());
}

// The cache carries the result: a failed load leaves no entry and gives null. No count is taken
// for the caller, who must call Retain to keep the bundle from being released.
AssetBundleManager::ComponentPtr AssetBundleManager::GetAssetBundleComponent(
    const std::string& assetBundleName) {
    if (AppConst::IsDevelopmentMode()) {
        Debug::LogWarning(kNotValid);
        return nullptr;
    }
    if (ComponentPtr c = cached(assetBundleName)) return c;
    LoadAssetBundle(assetBundleName, true);
    return cached(assetBundleName);
}

engine::AssetBundle* AssetBundleManager::LoadAssetBundle(const std::string& name,
                                                         bool needCheckDependence) {
    Debug::Log(fmt::format("AssetBundle->{0} start load. needCheckDependence ={1}", name,
                           needCheckDependence ? "True" : "False"));
    const std::vector<std::string> deps =
        needCheckDependence ? Dependencies(name) : std::vector<std::string>{};
    for (const std::string& d : deps) {
        if (cached(d)) continue;
        if (ComponentPtr p = TakePending(d)) {
            // A pending component has been released to zero, so this restores the one count that a
            // cached component carries.
            p->Retain();
            PutInCache(d, p);
        } else {
            // Passing false keeps the recursion one level deep. The dependency gets no links of
            // its own; the bundle asked for holds everything on its list directly.
            LoadAssetBundle(d, false);
        }
    }
    if (IsPending(name)) {
        ComponentPtr p = cached(name) ? nullptr : TakePending(name);
        if (p) {
            if (MatchDependencies(p, deps, kBlockingMissing)) {
                p->Retain();
                PutInCache(name, p);
                return p->AssetBundle();
            }
            // Not revived: give back what the match took and leave it waiting.
            p->RemoveAllDependencies();
            _toReleaseAssetBundles.push_back(p);
            return nullptr;
        }
    }
    Debug::Log("try to LoadAssetBundle :" + name);
    if (engine::AssetBundle* bundle =
            engine::AssetBundle::LoadFromFile(AbPathToFullPath(name))) {
        Debug::Log(fmt::format("AssetBundle->{0} loaded success", name));
        auto c = std::make_shared<AssetBundleComponent>(bundle, name);
        c->SetManager(this);
        if (MatchDependencies(c, deps, kBlockingMissing)) {
            PutInCache(name, c);
            return bundle;
        }
        // Drops the component to zero, which also gives back the dependencies it did find. It then
        // waits on the pending list, where a later load can revive it once the missing ones are
        // there.
        c->Release();
        _toReleaseAssetBundles.push_back(c);
    }
    Debug::LogError("Load AssetBundle:" + name + " failed");
    return nullptr;
}

// Calls back with the component, or with null on failure. The callback can run before this
// returns, as it does for a cached bundle. Requests for a name already being asked for join its
// list, so one load answers them all in the order they came.
void AssetBundleManager::GetAssetBundleComponentAsync(const std::string& assetBundleName,
                                                      Callback callbakAction) {
    if (AppConst::IsDevelopmentMode()) {
        Call(callbakAction, nullptr);
        Debug::LogWarning(kNotValid);
        return;
    }
    if (ComponentPtr c = cached(assetBundleName)) {
        Call(callbakAction, c);
        return;
    }
    LoadRequest req{assetBundleName, std::move(callbakAction)};
    if (auto it = _assetBundleLoadRequestMap.find(assetBundleName);
        it != _assetBundleLoadRequestMap.end()) {
        it->second.push_back(std::move(req));
        return;
    }
    // The request is recorded before the load starts, so the command finds it even if it finishes
    // immediately.
    _assetBundleLoadRequestMap[assetBundleName].push_back(std::move(req));
    if (_manifestLoading)
        _heldLoads.push_back(assetBundleName);
    else
        LoadAssetBundleAsync(assetBundleName, true);
}

void AssetBundleManager::StartHeldLoads() {
    auto held = std::move(_heldLoads);
    _heldLoads.clear();
    for (const std::string& name : held) {
        // The bundle may have been cached by a blocking load while it was held. No command would
        // then run for it, so its callers are answered here.
        if (ComponentPtr c = cached(name)) {
            auto it = _assetBundleLoadRequestMap.find(name);
            if (it == _assetBundleLoadRequestMap.end()) continue;
            auto requests = std::move(it->second);
            _assetBundleLoadRequestMap.erase(it);
            Answer(name, c, std::move(requests));
            continue;
        }
        LoadAssetBundleAsync(name, true);
    }
}

bool AssetBundleManager::LoadCommadExist(const std::string& commandName) const {
    return std::any_of(_loadCommandQueue.begin(), _loadCommandQueue.end(), [&](const auto& c) {
        auto* q = dynamic_cast<const QueuedLoad*>(c.get());
        // A finished command at the head has answered its callers already.
        return c->Name == commandName && !c->finished() && (!q || q->generation == _generation);
    });
}

void AssetBundleManager::LoadAssetBundleAsync(const std::string& name, bool needCheckDependence) {
    // The command already queued serves new callers too, since its finish action looks up requests
    // by name when it ends.
    if (LoadCommadExist(name)) {
        Debug::LogWarning(fmt::format("{0} AssetBundle in async loading progress", name));
        return;
    }
    const std::vector<std::string> deps =
        needCheckDependence ? Dependencies(name) : std::vector<std::string>{};
    auto holds = std::make_shared<HoldList>();
    for (const std::string& d : deps) {
        if (ComponentPtr c = cached(d)) {
            c->Retain();
            holds->held.push_back(c);
        } else if (ComponentPtr p = TakePending(d)) {
            p->Retain();
            PutInCache(d, p);
            // The second count belongs to this load, the first to the cache: the revived component
            // goes from 0 to 1 to 2.
            p->Retain();
            holds->held.push_back(p);
        } else {
            // Registered before the dependency is queued, so its arrival in the cache cannot be
            // missed. The dependency's command also stands ahead of this bundle's own, which is
            // only queued at the end.
            holds->Await(this, d);
            LoadAssetBundleAsync(d, false);
        }
    }
    Debug::Log("try to LoadAssetBundleAsync :" + name);
    auto cmd = std::make_shared<QueuedLoad>();
    cmd->generation = _generation;
    cmd->Name = name;
    cmd->AssetBundlePath = AbPathToFullPath(name);
    engine::Ref<AssetBundleManager> self(this);
    const std::uint64_t generation = _generation;
    // Gives the manager only while it exists and still has the cache this load was made for, and
    // null otherwise.
    auto current = [self, generation]() -> AssetBundleManager* {
        AssetBundleManager* m = self.get();
        return m && m->_generation == generation ? m : nullptr;
    };
    // Revives the bundle from the pending list instead of opening its file again. If dependencies
    // are missing it goes back on the list, and true is still returned, so the callers get null.
    cmd->CheckRelaseAssetBundle = [current, name, deps, holds]() -> bool {
        AssetBundleManager* m = current();
        if (!m) {
            holds->Forget();  // cleaned up by the reload: nothing to give back
            return true;
        }
        if (!m->IsPending(name) || m->cached(name)) return false;
        ComponentPtr p = m->TakePending(name);
        holds->ReleaseAll();
        if (m->MatchDependencies(p, deps, kAsyncMissing)) {
            p->Retain();
            m->PutInCache(name, p);
        } else {
            Debug::LogWarning(fmt::format("AssetBundle->{0} async load failed", name));
            p->RemoveAllDependencies();
            m->_toReleaseAssetBundles.push_back(p);
        }
        return true;
    };
    cmd->LoadedAction = [current, name, deps, holds](engine::AssetBundle* bundle) {
        AssetBundleManager* m = current();
        if (!m) {
            holds->Forget();
            if (bundle) bundle->Unload(true);
            return;
        }
        // A blocking load can have cached the same name while this one ran. That component stays,
        // and the bundle just opened is closed unless both are the same object.
        if (m->cached(name)) {
            Debug::Log(fmt::format("async load AssetBundle->{0},AssetBundleComponent exist", name));
            holds->ReleaseAll();
            if (bundle && bundle != m->cached(name)->AssetBundle()) bundle->Unload(true);
            return;
        }
        if (!bundle) {
            Debug::LogWarning(fmt::format("AssetBundle->{0} async loaded failed", name));
            holds->ReleaseAll();
            return;
        }
        Debug::Log(fmt::format("AssetBundle->{0} async loaded success", name));
        auto c = std::make_shared<AssetBundleComponent>(bundle, name);
        c->SetManager(m);
        // The temporary holds give way to lasting links. A dependency at 2, one from the cache and
        // one from the hold, drops to 1 and returns to 2 in MatchDependencies. There is no
        // suspension in between, so no release can slip in.
        holds->ReleaseAll();
        if (m->MatchDependencies(c, deps, kAsyncMissing)) {
            m->PutInCache(name, c);
        } else {
            Debug::LogWarning(fmt::format("AssetBundle->{0} async load failed", name));
            c->Release();
            m->_toReleaseAssetBundles.push_back(c);
        }
    };
    // Runs once however the command ends, and is where the waiting callers get their answer. After
    // a reload they are looked up among the stale requests and receive null.
    cmd->FinishAction = [self, generation, name, holds](Command*) {
        AssetBundleManager* m = self.get();
        if (!m) return;
        if (m->_generation != generation) {
            holds->Forget();
            auto it = m->_staleRequests.find(name);
            if (it == m->_staleRequests.end()) return;
            auto requests = std::move(it->second);
            m->_staleRequests.erase(it);
            m->Answer(name, nullptr, std::move(requests));
            return;
        }
        holds->ReleaseAll();
        auto it = m->_assetBundleLoadRequestMap.find(name);
        if (it == m->_assetBundleLoadRequestMap.end()) return;
        // Taken out before anyone is called: a caller that asks again starts a new load.
        auto requests = std::move(it->second);
        m->_assetBundleLoadRequestMap.erase(it);
        m->Answer(name, m->cached(name), std::move(requests));
    };
    EnqueueCommand(cmd);
}

void AssetBundleManager::Answer(const std::string& /*name*/, ComponentPtr component,
                                std::vector<LoadRequest> requests) {
    for (auto& r : requests) Call(r.CallbackAction, component);
}

// ---- the command queue -------------------------------------------------------------------

void AssetBundleManager::EnqueueCommand(std::shared_ptr<Command> command) {
    _loadCommandQueue.push_back(std::move(command));
    if (!_runnerActive) {
        // Set before the coroutine starts, so a command queued from inside it does not start a
        // second runner.
        _runnerActive = true;
        StartCoroutine(OnExecuteCommand());
    }
}

engine::Task AssetBundleManager::OnExecuteCommand() {
    // Clears the flag however the coroutine ends, even when it is stopped while waiting. Otherwise
    // no later command would start a runner.
    struct Active {
        AssetBundleManager* m;
        std::weak_ptr<bool> alive;
        ~Active() {
            if (!alive.expired()) m->_runnerActive = false;
        }
    } active{this, _alive};
    while (!_loadCommandQueue.empty()) {
        // The head stays in the queue while it runs, so LoadCommadExist still sees it and a second
        // load of the same name is refused.
        std::shared_ptr<Command> head = _loadCommandQueue.front();
        auto* q = dynamic_cast<QueuedLoad*>(head.get());
        const bool stale = q && q->generation != _generation;
        // An earlier command or a blocking load may have cached the bundle already, so it is
        // enough to answer the callers. A stale load does not take this way, because the cached
        // bundle belongs to the newer generation.
        if (!stale && AssetBundleComponentExist(head->Name)) {
            head->Finish();
        } else {
            engine::TaskHandle h = StartCoroutine(head->Execute());
            if (h.IsRunning()) co_await engine::WaitFor(h);
            // A command stopped before its end still answers its callers.
            head->Finish();
        }
        // The queue may have been cleared during the wait, so the front is removed only if it is
        // still this command.
        if (!_loadCommandQueue.empty() && _loadCommandQueue.front() == head)
            _loadCommandQueue.pop_front();
    }
}

// ---- releasing ---------------------------------------------------------------------------

bool AssetBundleManager::TryReleaseAssetBundle(const std::string& assetBundleName, bool recursive) {
    Debug::Log("TryReleaseAssetBundleComponent " + assetBundleName);
    if (std::find(_unReleaseAssetBundles.begin(), _unReleaseAssetBundles.end(), assetBundleName) !=
        _unReleaseAssetBundles.end())
        return false;
    ComponentPtr c = cached(assetBundleName);
    if (!c || c->ReferenceCount() != 1) return false;
    _assetBundleComponentsCache.erase(assetBundleName);
    if (recursive) {
        // Copied first because Release empties the list. A dependency at 2, one from the cache and
        // one from this bundle, drops to 1 and can then be released in turn; one with other users
        // stays cached.
        auto deps = c->Dependencies();
        c->Release();
        for (auto& d : deps) TryReleaseAssetBundle(d->Name(), false);
    } else {
        c->Release();
    }
    _toReleaseAssetBundles.push_back(c);
    return true;
}

void AssetBundleManager::SetUnReleaseAssetBundles(const std::vector<std::string>& names) {
    _unReleaseAssetBundles = names;
}

void AssetBundleManager::AddUnReleaseAssetBundles(const std::vector<std::string>& names) {
    // Duplicates are kept, and RemoveUnReleaseAssetBundles takes out one entry per name given. A
    // name added twice stays protected after a single removal.
    _unReleaseAssetBundles.insert(_unReleaseAssetBundles.end(), names.begin(), names.end());
}

void AssetBundleManager::RemoveUnReleaseAssetBundles(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        auto it = std::find(_unReleaseAssetBundles.begin(), _unReleaseAssetBundles.end(), n);
        if (it != _unReleaseAssetBundles.end()) _unReleaseAssetBundles.erase(it);
    }
}

void AssetBundleManager::ClearUnReleaseAssetBundles() {
    _unReleaseAssetBundles.clear();
}

engine::Task AssetBundleManager::ReleaseAssetBundleComponent() {
    for (;;) {
        co_await engine::WaitForSeconds(kReleaseInterval);
        // Polled every frame, so that a time scale of 0 cannot hold it.
        while (PrefabManager* pm = PrefabManager::Instance()) {
            if (!pm->LoadingorUnloading()) break;
            co_await engine::NextFrame();
        }
        ReleasePass();
    }
}

void AssetBundleManager::ReleasePass() {
    _isReleaseeAssetBundle = true;
    // Walks backwards so that erasing an entry does not shift those still to be visited.
    for (std::size_t i = _toReleaseAssetBundles.size(); i-- > 0;) {
        ComponentPtr c = _toReleaseAssetBundles[i];
        // Someone is asking for this bundle again, so it is left for the queued load to revive.
        if (_assetBundleLoadRequestMap.count(c->Name())) {
            Debug::Log(" ReleaseAssetBundleComponent  Requesting " + c->Name());
            continue;
        }
        if (c->CanBeReleased()) {
            Debug::Log(" ReleaseAssetBundleComponent Cleanup " + c->Name());
            c->Cleanup();
            _toReleaseAssetBundles.erase(_toReleaseAssetBundles.begin() +
                                         static_cast<std::ptrdiff_t>(i));
        }
    }
    _isReleaseeAssetBundle = false;
}

// ---- reloading ---------------------------------------------------------------------------

void AssetBundleManager::CleanAll(const char* what) {
    Debug::Log(what);
    if (!_loadCommandQueue.empty()) Debug::LogWarning("there are unfinish load command");
    if (!_assetBundleLoadRequestMap.empty()) Debug::LogWarning("there are unfinish loadRequest");
    // Loads under way belong to the old cache: they answer their callers with null.
    ++_generation;
    for (auto& [name, list] : _assetBundleLoadRequestMap) {
        auto& stale = _staleRequests[name];
        // Appended and not assigned, since an earlier reload may have left requests for the same
        // name that are still unanswered.
        for (auto& r : list) stale.push_back(std::move(r));
    }
    _assetBundleLoadRequestMap.clear();
    // Their holds die with the old cache.
    _awaitingDependents.clear();
    // Requests held for a manifest that is now being read again stay held.
    for (const std::string& name : _heldLoads) {
        auto it = _staleRequests.find(name);
        if (it != _staleRequests.end()) {
            _assetBundleLoadRequestMap[name] = std::move(it->second);
            _staleRequests.erase(it);
        }
    }
    // Cleanup ignores reference counts, so bundles still in use are closed too.
    for (auto& [name, c] : _assetBundleComponentsCache) c->Cleanup();
    _assetBundleComponentsCache.clear();
    _unReleaseAssetBundles.clear();
    for (auto& c : _toReleaseAssetBundles) c->Cleanup();
    _toReleaseAssetBundles.clear();
    _manifestLoading = false;
}

void AssetBundleManager::CleanAndReload() {
    CleanAll("CleanAndReload");
    LoadAssetBundleManifest();
    // In development mode no read is started, so nothing else would let the held loads go.
    if (!_manifestLoading) StartHeldLoads();
}

void AssetBundleManager::CleanAndReloadSync() {
    CleanAll("CleanAndReloadSync");
    LoadAssetBundleManifestSync();
    StartHeldLoads();
}

// ---- the script host's bundles -----------------------------------------------------------

engine::AssetBundle* AssetBundleManager::OpenAssetBundle(const std::string& assetBundleName) {
    if (ComponentPtr c = cached(assetBundleName)) return c->AssetBundle();
    if (ComponentPtr p = TakePending(assetBundleName)) {
        p->Retain();
        PutInCache(assetBundleName, p);
        return p->AssetBundle();
    }
    return LoadAssetBundle(assetBundleName, false);
}

// Closes the bundle at once, whatever its count and without the release delay. Returns false when
// it is neither cached nor pending.
bool AssetBundleManager::CloseAssetBundle(const std::string& assetBundleName) {
    ComponentPtr c = cached(assetBundleName);
    if (!c) c = TakePending(assetBundleName);
    _assetBundleComponentsCache.erase(assetBundleName);
    if (!c) return false;
    // Has to come before Cleanup, which forgets the links without releasing them; the dependencies
    // would keep a count that nobody gives back and could not be released.
    c->RemoveAllDependencies();
    c->Cleanup();
    return true;
}

}  // namespace Tessera
