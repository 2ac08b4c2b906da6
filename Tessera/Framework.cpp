#include "Tessera/Framework.h"

#include "Tessera/NetWork/CryptoSettings.h"
#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/Assets.h"
#include "Tessera/assets/TextureManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/shell/GameEntry.h"
#include "Tessera/shell/Logo.h"
#include "engine/core/Debug.h"
#include "engine/platform/GameSettings.h"
#include "scripting/bind/Bindings.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/host/LuaLoader.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

void RegisterFrameworkComponents() {
    RegisterShellComponents();
    RegisterLogoComponents();
    RegisterScriptComponents();
    RegisterAssetsComponents();
    // The script host and Util reach the rest of the framework through what is wired here.
    LuaManager::SetBindingPass(RegisterBindings);
    Util::SetForwarders({
        .showLogo =
            [](bool show, const std::string* state) {
                if (LogoStay* logo = LogoStay::Instance()) logo->ShowLogoWidthState(show, state);
            },
        .collectScriptGarbage =
            [] {
                if (LuaManager* lua = LuaManager::Instance()) lua->LuaGC();
            },
        .reloadAssetBundle =
            [] {
                if (LuaManager* lua = LuaManager::Instance()) lua->UnloadLuaBundles();
                if (AssetBundleManager* abm = AssetBundleManager::Instance()) abm->CleanAndReload();
            },
        .reloadAssetBundleSync =
            [] {
                if (LuaManager* lua = LuaManager::Instance()) lua->UnloadLuaBundles();
                if (AssetBundleManager* abm = AssetBundleManager::Instance())
                    abm->CleanAndReloadSync();
            },
        .setUnReleaseAssetBundles =
            [](const std::vector<std::string>& names) {
                if (AssetBundleManager* abm = AssetBundleManager::Instance())
                    abm->SetUnReleaseAssetBundles(names);
            },
        .preLoadOneAssetBundle =
            [](const std::string& name, std::function<void()> done) {
                AssetBundleManager* abm = AssetBundleManager::Instance();
                if (!abm) return;
                abm->GetAssetBundleComponentAsync(
                    name, done ? AssetBundleManager::Callback(
                                     [done](AssetBundleManager::ComponentPtr) { done(); })
                               : AssetBundleManager::Callback());
            },
        .tryReleaseAssetBundle =
            [](const std::string& name) {
                AssetBundleManager* abm = AssetBundleManager::Instance();
                return abm && abm->TryReleaseAssetBundle(name, true);
            },
    });
    // The script host reads its bundles through the bundle manager when there is one.
    LuaLoader::SetBundleSource({
        .open = [](const std::string& name, const std::string& path) -> engine::AssetBundle* {
            if (AssetBundleManager* abm = AssetBundleManager::Instance())
                return abm->OpenAssetBundle(name);
            return engine::AssetBundle::LoadFromFile(path);
        },
        .close =
            [](const std::string& name) {
                AssetBundleManager* abm = AssetBundleManager::Instance();
                return abm && abm->CloseAssetBundle(name);
            },
    });
    // Image downloads run on the bundle manager until the timer manager hosts them.
    TextureManager::SetTaskHost(
        []() -> engine::Behaviour* { return AssetBundleManager::Instance(); });
}

void ConfigureFramework() {
    GuestCrypto::SetDeviceSystemProvider([] { return AppConst::DeviceSystem(); });
    auto network = engine::GameSettings::Section("network");
    if (!network.empty()) {
        try {
            NetWork::ApplyCryptoSettings(NetWork::CryptoSettings::FromJson(network));
        } catch (const std::exception& e) {
            engine::Debug::LogError(std::string("network settings: ") + e.what());
        }
    }
}

}  // namespace Tessera
