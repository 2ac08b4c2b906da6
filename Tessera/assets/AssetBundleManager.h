#pragma once
// The one owner of the client's asset bundles: opens them (blocking, or queued one at a time),
// follows the dependency manifest of the root bundle "StreamingAssets", counts who holds what,
// and closes bundles nobody needs once they have waited more than 10 seconds. A component on
// the root object; main thread only.
//
// Bundle names are paths relative to Util.AssetsPath ("ui/hall.unity3d"); names beginning with
// "dlc/" are downloaded content under Util.AssetsDLC.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tessera/assets/AssetBundleComponent.h"
#include "Tessera/foundation/InstanceSlot.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/core/Component.h"

namespace Tessera {

class AssetBundleManager : public engine::Behaviour {
public:
    using ComponentPtr = AssetBundleComponent::Ptr;
    using Callback = std::function<void(ComponentPtr)>;

    static AssetBundleManager* Instance() { return InstanceSlot<AssetBundleManager>::Get(); }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Blocking: the cached component, else loads the bundle after its dependencies. Null when
    // it does not load, and in development mode.
    ComponentPtr GetAssetBundleComponent(const std::string& assetBundleName);
    // Queued: `callbakAction` (may be empty) gets the component, or null when the load failed;
    // at once when the bundle is cached.
    void GetAssetBundleComponentAsync(const std::string& assetBundleName, Callback callbakAction);
    bool AssetBundleComponentExist(const std::string& assetBundleNames) const;
    // Moves a bundle that only the cache holds (count exactly 1) to the pending-release list;
    // `recursive` then tries its dependencies too. False for protected, absent or shared ones.
    bool TryReleaseAssetBundle(const std::string& assetBundleName, bool recursive = false);
    void SetUnReleaseAssetBundles(const std::vector<std::string>& assetBundleNames);
    void AddUnReleaseAssetBundles(const std::vector<std::string>& assetBundleNames);
    void RemoveUnReleaseAssetBundles(const std::vector<std::string>& assetBundleNames);
    void ClearUnReleaseAssetBundles();
    // Unloads every bundle and reads the manifest again (queued / blocking). Loads still under
    // way answer null; with the queued form, new requests wait for the new manifest.
    void CleanAndReload();
    void CleanAndReloadSync();
    bool IsReleaseeAssetBundle() const { return _isReleaseeAssetBundle; }
    void PrintAssetBundleMap() {}

    // The script host's bundles ("lua/lua_ui.unity3d"): opened without the manifest, cached
    // like any other, closed at once by CloseAssetBundle.
    engine::AssetBundle* OpenAssetBundle(const std::string& assetBundleName);
    // False when the manager does not have it.
    bool CloseAssetBundle(const std::string& assetBundleName);

    static std::string AbPathToFullPath(const std::string& abPath);
    // "dlc/a/b/.../x" -> ("dlc/a_b.unity3d", "x"); false (two empty strings) for other paths;
    // throws std::runtime_error for a "dlc/" path of 3 pieces or fewer.
    static bool IsDlcPath(const std::string& resPath, std::string& abPath,
                              std::string& assetName);

    // --- what tests and tools look at ---
    const engine::AssetBundleManifest* manifest() const { return _rootAssetBundleManifest.get(); }
    ComponentPtr cached(const std::string& name) const;
    const std::vector<ComponentPtr>& pendingRelease() const { return _toReleaseAssetBundles; }
    std::size_t queuedCommands() const { return _loadCommandQueue.size(); }
    std::size_t waitingRequests() const { return _assetBundleLoadRequestMap.size(); }
    // The release pass that the release task runs every 5 seconds.
    void ReleasePass();

    static constexpr double kReleaseInterval = 5.0;

private:
    using Command = LoadCommand<engine::AssetBundle>;
    struct HoldList;

    void Initialize();
    void LoadAssetBundleManifestSync();
    void LoadAssetBundleManifest();
    engine::AssetBundle* LoadAssetBundle(const std::string& assetBundleName,
                                         bool needCheckDependence = true);
    void LoadAssetBundleAsync(const std::string& assetBundleName, bool needCheckDependence = true);
    bool LoadCommadExist(const std::string& commandName) const;
    void EnqueueCommand(std::shared_ptr<Command> command);
    engine::Task OnExecuteCommand();
    engine::Task ReleaseAssetBundleComponent();

    // The manifest's dependencies of a bundle, without the bundle itself; none without a
    // manifest.
    std::vector<std::string> Dependencies(const std::string& name);
    ComponentPtr TakePending(const std::string& name);
    // Every way into the cache: queued loads waiting for this bundle as a dependency take
    // their hold on it here.
    void PutInCache(const std::string& name, const ComponentPtr& c);
    bool IsPending(const std::string& name) const;
    // Adds every dependency found in the cache; true when all of `deps` were.
    bool MatchDependencies(const ComponentPtr& c, const std::vector<std::string>& deps,
                           const char* warning);
    void Answer(const std::string& name, ComponentPtr component, std::vector<LoadRequest> requests);
    void CleanAll(const char* what);
    void StartHeldLoads();
    void SetManifest(engine::AssetBundleManifest* manifest);

    std::string _rootAssetBundleName;
    engine::Ref<engine::AssetBundleManifest> _rootAssetBundleManifest;
    std::map<std::string, ComponentPtr> _assetBundleComponentsCache;
    std::deque<std::shared_ptr<Command>> _loadCommandQueue;
    std::map<std::string, std::vector<LoadRequest>> _assetBundleLoadRequestMap;
    std::vector<std::string> _unReleaseAssetBundles;
    std::vector<ComponentPtr> _toReleaseAssetBundles;
    bool _isReleaseeAssetBundle = false;

    // Bumped by CleanAndReload: loads of an older generation answer null.
    std::uint64_t _generation = 0;
    std::map<std::string, std::vector<LoadRequest>> _staleRequests;
    bool _manifestLoading = false;
    std::vector<std::string> _heldLoads;
    // Queued loads (their hold lists) waiting for a dependency, by the dependency's name.
    std::map<std::string, std::vector<HoldList*>> _awaitingDependents;
    bool _runnerActive = false;
    bool _warnedNoManifest = false;
    // Expires when the manager's members are gone: what runs while its tasks are torn down
    // (guards of dying tasks) checks it instead of touching a half-destroyed component.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace Tessera
