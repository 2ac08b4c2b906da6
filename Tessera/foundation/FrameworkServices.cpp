/*
 * Ties one FrameworkServices object to an engine context through a private service that owns it.
 * The virtual lookups here are the answers of a plain base object: no root, no task host, no
 * background, and bundles opened through the engine's cache.
 */
#include "Tessera/foundation/FrameworkServices.h"

#include "engine/assets/BundleCache.h"
#include "engine/core/EngineContext.h"

namespace Tessera {

namespace {
// The context's hold on its framework.
struct Installed final : engine::EngineContext::Service {
    std::unique_ptr<FrameworkServices> services;
};
}  // namespace

FrameworkServices::~FrameworkServices() = default;

engine::GameObject* FrameworkServices::RootObject() {
    return nullptr;
}

engine::Behaviour* FrameworkServices::TaskHost() {
    return nullptr;
}

engine::Texture2D* FrameworkServices::Background() {
    return nullptr;
}

engine::AssetBundle* FrameworkServices::OpenBundle(const std::string&, const std::string& path) {
    return engine::BundleCache::OpenOrGet(path);
}

bool FrameworkServices::CloseBundle(const std::string&) {
    return false;
}

FrameworkServices* FrameworkServices::Of(engine::EngineContext& context) {
    // Find leaves the context unchanged, so asking for a framework does not install one.
    Installed* installed = context.Find<Installed>();
    return installed ? installed->services.get() : nullptr;
}

FrameworkServices* FrameworkServices::Current() {
    return Of(engine::EngineContext::Current());
}

FrameworkServices& FrameworkServices::Install(engine::EngineContext& context,
                                              std::unique_ptr<FrameworkServices> services) {
    Installed& installed = context.Get<Installed>();
    // A null argument installs the base class with its default answers. Assigning destroys the
    // previous framework, so pointers and references to it or its parts must not be used
    // afterwards.
    installed.services = services ? std::move(services) : std::make_unique<FrameworkServices>();
    return *installed.services;
}

}  // namespace Tessera
