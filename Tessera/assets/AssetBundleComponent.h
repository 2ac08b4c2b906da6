#pragma once
// The small types under the bundle manager: one open bundle with its reference count and the
// bundles it holds (AssetBundleComponent), the load commands that each do one asynchronous load
// as a frame-step task, and the request records. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/core/Debug.h"
#include "engine/core/Object.h"
#include "engine/core/Task.h"
#include "engine/scene/SceneLoader.h"

namespace engine {
// Untyped loads and object templates, named as the asset loaders know them.
template <>
struct AssetTypeName<Object> {
    static constexpr const char* value = "Object";
};
template <>
struct AssetTypeName<ObjectTemplate> {
    static constexpr const char* value = "ObjectTemplate";
};
}  // namespace engine

namespace Tessera {

class AssetBundleManager;

class AssetBundleComponent : public std::enable_shared_from_this<AssetBundleComponent> {
public:
    using Ptr = std::shared_ptr<AssetBundleComponent>;
    // A null bundle or an empty name logs "it is an error,the assetBundle can't be null" and
    // gives a component with count 0 that must not be used.
    AssetBundleComponent(engine::AssetBundle* assetBundle, std::string name);

    engine::AssetBundle* AssetBundle() const { return _assetBundle.get(); }
    const std::string& Name() const { return _name; }
    int ReferenceCount() const { return _referenceCount; }
    const std::vector<Ptr>& Dependencies() const { return _dependencies; }
    AssetBundleManager* Manager() const;
    void SetManager(AssetBundleManager* manager);
    double ReleaseTime() const { return _releaseTime; }

    // One more count on `component`, which joins the dependency list.
    void AddDependence(const Ptr& component);
    int DependenceCount() const { return static_cast<int>(_dependencies.size()); }
    int Retain();
    // One count less; at zero every dependency loses the count this one holds on it, the list
    // empties and the release time is stamped. Nothing at zero already.
    void Release();
    // Count 0 or less and more than 10 seconds of game time since the release.
    bool CanBeReleased() const;
    // Forgets the dependencies (without releasing them) and unloads the bundle with the assets
    // taken from it.
    void Cleanup();

    // Loads the assets one after another on the manager; `callbackAction` receives the ones
    // found, in order. The bundle is held (one count) until the load is over.
    void LoadAssets(const std::vector<std::string>& assetNames,
                    std::function<void(std::vector<engine::Object*>)> callbackAction);
    template <class T>
    void LoadAssets(const std::vector<std::string>& assetNames,
                    std::function<void(std::vector<T*>)> callbackAction);

    static constexpr double kReleaseDelay = 10.0;

private:
    friend class AssetBundleManager;
    // Releases every dependency once, then empties the list.
    void RemoveAllDependencies();
    // Starts a command's task on the manager; false when there is no manager to run it.
    bool Start(engine::Task task);
    // A count on this component given back once, when the returned handle dies.
    std::shared_ptr<void> Hold();

    engine::Ref<engine::AssetBundle> _assetBundle;
    std::string _name;
    int _referenceCount = 0;
    engine::ObjectId _manager = engine::kNoObject;
    std::vector<Ptr> _dependencies;
    double _releaseTime = 0;
};

// One asynchronous load; `Name` is its identity in the manager's queue.
template <class T>
class LoadCommand : public std::enable_shared_from_this<LoadCommand<T>> {
public:
    virtual ~LoadCommand() = default;
    std::string Name;
    std::function<void(LoadCommand<T>*)> FinishAction;
    // The task that performs the load; nothing happens until a component starts it.
    virtual engine::Task Execute() = 0;
    // Runs FinishAction the first time only: the command's task calls it when it ends, and the
    // one who started the task calls it again afterwards in case the task was stopped.
    void Finish() {
        if (m_finished) return;
        m_finished = true;
        if (!FinishAction) return;
        try {
            FinishAction(this);
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
    }
    bool finished() const { return m_finished; }

protected:
    LoadCommand() = default;

private:
    bool m_finished = false;
};

class LoadAssetBundleCommand : public LoadCommand<engine::AssetBundle> {
public:
    // A file path, or a URL (anything with "://") fetched through the web request.
    std::string AssetBundlePath;
    // Asked first: true means the bundle was dealt with and is not to be opened.
    std::function<bool()> CheckRelaseAssetBundle;
    // Receives the opened bundle, or null.
    std::function<void(engine::AssetBundle*)> LoadedAction;

    engine::Task Execute() override;

private:
    static engine::Task Run(std::shared_ptr<LoadAssetBundleCommand> self);
};

template <class T>
class LoadAssetCommand : public LoadCommand<T> {
public:
    LoadAssetCommand() { this->Name = "UnknowAsset"; }
    std::vector<std::string> AssetNames;
    engine::Ref<engine::AssetBundle> Container;
    std::function<void(std::vector<T*>)> LoadedAction;
    // Kept until the command dies (the hold on the bundle being read).
    std::shared_ptr<void> Hold;

    engine::Task Execute() override {
        return Run(std::static_pointer_cast<LoadAssetCommand<T>>(this->shared_from_this()));
    }

private:
    static engine::Task Run(std::shared_ptr<LoadAssetCommand<T>> self);
};

struct LoadRequest {
    std::string Name;
    std::function<void(AssetBundleComponent::Ptr)> CallbackAction;
};

// A request record for an object-template load (the framework itself makes none).
class LoadPrefabRequest {
public:
    std::string AssetBundleName;
    std::string PrefabName;
    void SetFinishAction(std::function<void(engine::GameObject*)> a) {
        FinishAction = std::move(a);
    }

private:
    std::function<void(engine::GameObject*)> FinishAction;
};

// ---- templates ---------------------------------------------------------------------------

template <class T>
engine::Task LoadAssetCommand<T>::Run(std::shared_ptr<LoadAssetCommand<T>> self) {
    engine::Debug::Log("LoadAssetCommand execute: " + self->Name);
    std::vector<engine::Ref<T>> found;
    for (const std::string& name : self->AssetNames) {
        T* asset = nullptr;
        if (engine::AssetBundle* b = self->Container.get()) {
            auto req = b->LoadAssetAsync(name, engine::AssetTypeName<T>::value);
            co_await engine::WaitFor(req);
            asset = dynamic_cast<T*>(req->asset());
        }
        if (asset)
            found.emplace_back(asset);
        else
            engine::Debug::LogError("Load Asset:" + name + " failed");
    }
    std::vector<T*> out;
    for (auto& r : found)
        if (T* t = r.get()) out.push_back(t);
    if (self->LoadedAction) {
        try {
            self->LoadedAction(std::move(out));
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
    }
    self->Finish();
}

template <class T>
void AssetBundleComponent::LoadAssets(const std::vector<std::string>& assetNames,
                                      std::function<void(std::vector<T*>)> callbackAction) {
    auto cmd = std::make_shared<LoadAssetCommand<T>>();
    cmd->Container = engine::Ref<engine::AssetBundle>(AssetBundle());
    std::string joined;
    for (const auto& n : assetNames) joined += (joined.empty() ? "" : ",") + n;
    cmd->Name = joined;
    cmd->AssetNames = assetNames;
    cmd->LoadedAction = std::move(callbackAction);
    cmd->Hold = Hold();
    if (!Start(cmd->Execute())) {
        engine::Debug::LogError("AssetBundle->" + _name + " has no manager to load assets on");
        if (cmd->LoadedAction) cmd->LoadedAction({});
    }
}

}  // namespace Tessera
