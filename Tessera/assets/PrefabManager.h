#pragma once
// Object templates by the names scripts use ("UI/Lobby/MainPanel"): mapped to a bundle and an
// asset, loaded through the bundle manager and instantiated, one template at a time and in the
// order asked. Also preloads (kept through the unused-asset pass), releases a template's bundle
// and runs the engine's unused-asset pass without overlapping loads or release passes.
// In development mode templates come from the built-in resources ("prefab/<name>").
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Task.h"

namespace Tessera {

class PrefabManager : public engine::Behaviour {
public:
    static inline const std::string PrefabDirName = "prefab";
    static inline const std::string EmojDirName = "emoj";
    // Receives the new instance, or null when the template could not be loaded.
    using PrefabCallback = std::function<void(engine::GameObject*)>;

    static PrefabManager* Instance() { return InstanceSlot<PrefabManager>::Get(); }
    void Awake() override;
    void OnDestroy() override;

    void LoadPrefab(const std::string& prefabName, PrefabCallback callbackAction);
    // `finishAction(found)`; the template stays in memory, flagged to survive the unused-asset
    // pass.
    void PreloadPrefab(const std::string& prefabName, std::function<void(bool)> finishAction);
    void UnloadPrefabAssetBundle(const std::string& prefabName);
    void UnloadUnusedAssets();
    bool LoadingorUnloading() const { return _isUnloadingUnusedAssets || _loadingPrefabCount > 0; }

    // The template-name mapping; true for downloaded content (a name containing "dlc").
    static bool MapPrefabName(const std::string& prefabName, std::string& assetBundleName,
                              std::string& assetName);
    // Where a template lies in the built-in resources.
    static std::string ResourcePath(const std::string& prefabName);

    int loadingPrefabCount() const { return _loadingPrefabCount; }
    std::size_t waitingLoads() const { return _waitingLoads.size(); }

    struct LoadJob;

    // A template name as the load mapping turns it into a bundle and an asset; kept per name,
    // since scripts load the same few templates again and again.
    struct Mapped {
        std::string bundle;
        std::string asset;
        bool dlc = false;
    };

private:
    // The remembered mapping (never dropped, so the reference stays good), or, once the memo
    // is full, the mapping made into `spare`.
    const Mapped& MapForLoad(const std::string& prefabName, Mapped& spare);
    bool CanLoadFromResource() const;
    bool Busy() const;
    engine::Task LoadPrefabTask(std::shared_ptr<LoadJob> job, std::uint64_t ticket);
    // The load from the moment it has its turn (the task's steps 2 to 4).
    void RunLoad(std::shared_ptr<LoadJob> job);
    engine::Task UnloadUnusedAssetsTask();

    bool _isUnloadingUnusedAssets = false;
    int _loadingPrefabCount = 0;
    // Loads waiting for their turn, in the order asked.
    std::deque<std::uint64_t> _waitingLoads;
    std::uint64_t _nextTicket = 1;
    std::unordered_map<std::string, Mapped> _mapped;
    // Expires with the manager's members (see AssetBundleManager::_alive).
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace Tessera
