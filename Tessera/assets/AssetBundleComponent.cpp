/*
 * Counts the references to an opened asset bundle and runs the command that opens one. A component
 * starts with one reference and holds one on each dependency added to it. When its count falls to
 * zero it gives those back and notes the time, from which CanBeReleased measures its delay; the
 * bundle itself is unloaded only in Cleanup. The command loads from a URL or a file, passes the
 * result to LoadedAction and then finishes.
 */
#include "Tessera/assets/AssetBundleComponent.h"

#include "Tessera/assets/AssetBundleManager.h"
#include "engine/core/Time.h"
#include "engine/io/WebRequest.h"

namespace Tessera {

using engine::Debug;

AssetBundleComponent::AssetBundleComponent(engine::AssetBundle* assetBundle, std::string name) {
    if (!assetBundle || name.empty()) {
        Debug::LogError("it is an error,the assetBundle can't be null");
        // With a count of 0, a later Release on this unusable component does nothing.
        _referenceCount = 0;
        return;
    }
    _assetBundle = engine::Ref<engine::AssetBundle>(assetBundle);
    _name = std::move(name);
    _referenceCount = 1;
}

// The manager is kept as an instance id and looked up on each call, so callers must expect null,
// as Start does.
AssetBundleManager* AssetBundleComponent::Manager() const {
    return dynamic_cast<AssetBundleManager*>(engine::Object::Find(_manager));
}

void AssetBundleComponent::SetManager(AssetBundleManager* manager) {
    _manager = manager ? manager->GetInstanceID() : engine::kNoObject;
}

void AssetBundleComponent::AddDependence(const Ptr& component) {
    if (!component) return;
    // Paired with the Release in RemoveAllDependencies. A component added twice is retained twice
    // and released twice.
    component->Retain();
    _dependencies.push_back(component);
}

int AssetBundleComponent::Retain() {
    return ++_referenceCount;
}

void AssetBundleComponent::Release() {
    // An extra Release neither takes the count below zero nor restarts the delay.
    if (_referenceCount == 0) return;
    if (--_referenceCount > 0) return;
    RemoveAllDependencies();
    _releaseTime = engine::Time::time();
}

void AssetBundleComponent::RemoveAllDependencies() {
    // The list is emptied before the releases, which can cascade through further components; a
    // call that comes back here then finds nothing to iterate.
    auto deps = std::move(_dependencies);
    _dependencies.clear();
    for (auto& d : deps) d->Release();
}

bool AssetBundleComponent::CanBeReleased() const {
    // A Retain during the delay makes this false again.
    return _referenceCount <= 0 && engine::Time::time() - _releaseTime > kReleaseDelay;
}

void AssetBundleComponent::Cleanup() {
    _dependencies.clear();
    // Unloads while the reference still holds the bundle. A second Cleanup finds none and skips
    // this.
    if (engine::AssetBundle* b = _assetBundle.get()) b->Unload(true);
    _assetBundle.reset();
}

std::shared_ptr<void> AssetBundleComponent::Hold() {
    Retain();
    std::weak_ptr<AssetBundleComponent> weak = weak_from_this();
    // A component made outside a shared_ptr cannot be held past this call: give it back at once
    // rather than never.
    if (weak.expired()) {
        Release();
        return nullptr;
    }
    // The deleter runs when the last copy of the token goes, even though its pointer is null. It
    // holds the component weakly, so a token does not keep it alive. Since get() is null on
    // success too, use_count() is what tells a live token from a failed hold.
    return std::shared_ptr<void>(nullptr, [weak](void*) {
        if (auto c = weak.lock()) c->Release();
    });
}

bool AssetBundleComponent::Start(engine::Task task) {
    AssetBundleManager* m = Manager();
    if (!m) return false;
    m->StartCoroutine(std::move(task));
    return true;
}

void AssetBundleComponent::LoadAssets(
    const std::vector<std::string>& assetNames,
    std::function<void(std::vector<engine::Object*>)> callbackAction) {
    LoadAssets<engine::Object>(assetNames, std::move(callbackAction));
}

// ---- LoadAssetBundleCommand --------------------------------------------------------------

engine::Task LoadAssetBundleCommand::Execute() {
    return Run(std::static_pointer_cast<LoadAssetBundleCommand>(shared_from_this()));
}

// Taking `self` by value stores it in the coroutine frame, which keeps the command alive across
// the waits.
engine::Task LoadAssetBundleCommand::Run(std::shared_ptr<LoadAssetBundleCommand> self) {
    bool dealtWith = false;
    if (self->CheckRelaseAssetBundle) {
        try {
            // True means no load is needed, and LoadedAction is then not called. An exception is
            // logged and the load goes ahead.
            dealtWith = self->CheckRelaseAssetBundle();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
    if (!dealtWith) {
        engine::Ref<engine::AssetBundle> opened;
        if (self->AssetBundlePath.find("://") != std::string::npos) {
            auto req = engine::WebRequest::Get(self->AssetBundlePath);
            co_await engine::WaitFor(req->SendWebRequest());
            if (req->result() == engine::WebRequest::Result::Success && req->downloadHandler() &&
                !req->downloadHandler()->data().empty())
                opened = engine::AssetBundle::LoadFromMemory(req->downloadHandler()->data());
            // Must follow LoadFromMemory, which reads the data held by the request's handler.
            req->Dispose();
        } else {
            auto req = engine::AssetBundle::LoadFromFileAsync(self->AssetBundlePath);
            co_await engine::WaitFor(req);
            opened = req->assetBundle();
        }
        // Borrowed from `opened`, which drops its reference at the end of this block; a
        // LoadedAction that keeps the bundle must take its own. It gets null when the load failed.
        engine::AssetBundle* bundle = opened.get();
        if (!bundle) Debug::LogError("Load AssetBundle:" + self->AssetBundlePath + " failed");
        if (self->LoadedAction) {
            try {
                self->LoadedAction(bundle);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
    }
    // Reached after a skipped load, a failed one and a callback that threw a std::exception alike.
    self->Finish();
}

}  // namespace Tessera
