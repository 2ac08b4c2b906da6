#include "Tessera/Framework.h"

#include "Tessera/NetWork/CryptoSettings.h"
#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/Assets.h"
#include "Tessera/assets/TextureManager.h"
#include "Tessera/content/Extractor.h"
#include "Tessera/content/HTTPDownloader.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/TimerManager.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/net/NetworkManager.h"
#include "Tessera/services/Register.h"
#include "Tessera/services/crash/CrashHelper.h"
#include "Tessera/shell/GameEntry.h"
#include "Tessera/shell/Logo.h"
#include "engine/assets/BundleCache.h"
#include "engine/core/Debug.h"
#include "engine/platform/GameSettings.h"
#include "engine/scene/FieldRegistry.h"
#include "scripting/bind/Bindings.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/host/LuaLoader.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

void RegisterFrameworkComponents() {
    RegisterShellComponents();
    RegisterLogoComponents();
    RegisterTimerComponents();
    RegisterContentComponents();
    // The shared downloader and installer live on the boot component's object; the extraction
    // screen shows the boot component's replacement background.
    HTTPDownloader::SetRootObjectProvider([]() -> engine::GameObject* {
        GameEntry* entry = GameEntry::Instance();
        return entry ? entry->gameObject() : nullptr;
    });
    Extractor::SetBackgroundProvider([]() -> engine::Texture2D* {
        GameEntry* entry = GameEntry::Instance();
        return entry ? entry->newBackground.get() : nullptr;
    });
    RegisterScriptComponents();
    RegisterAssetsComponents();
    engine::ComponentRegistry::Get().Register<NetworkManager>("NetworkManager");
    // The script host and Util reach the rest of the framework through what is wired here.
    LuaManager::SetBindingPass(RegisterBindings);
    LuaManager::SetScriptErrorReporter(CrashHelper::ReportScriptError);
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
            return engine::BundleCache::OpenOrGet(path);
        },
        .close =
            [](const std::string& name) {
                AssetBundleManager* abm = AssetBundleManager::Instance();
                return abm && abm->CloseAssetBundle(name);
            },
    });
    // Image downloads and cache reads run on the timer manager (the bundle manager without one).
    TextureManager::SetTaskHost([]() -> engine::Behaviour* {
        if (TimerManager* timers = TimerManager::Instance()) return timers;
        return AssetBundleManager::Instance();
    });
}

void ConfigureFramework() {
    GuestCrypto::SetDeviceSystemProvider([] { return AppConst::DeviceSystem(); });
    auto network = engine::GameSettings::Section("network");
    NetworkSettings connections;
    if (!network.empty()) {
        try {
            NetWork::ApplyCryptoSettings(NetWork::CryptoSettings::FromJson(network));
        } catch (const std::exception& e) {
            engine::Debug::LogError(std::string("network settings: ") + e.what());
        }
        auto number = [&](const char* key, double& out) {
            auto it = network.find(key);
            if (it == network.end()) return;
            if (it->is_number() && it->get<double>() > 0)
                out = it->get<double>();
            else
                engine::Debug::LogError(std::string("network settings: \"") + key +
                                        "\" must be a positive number of seconds");
        };
        number("connect_time_limit", connections.connectTimeLimit);
        number("resolve_time_limit", connections.resolveTimeLimit);
        // The version server the update script asks first (AppConst.SocketAddress/SocketPort).
        auto host = network.find("version_host");
        if (host != network.end() && host->is_string())
            AppConst::SocketAddress = host->get<std::string>();
        auto port = network.find("version_port");
        if (port != network.end() && port->is_number_integer() && port->get<int>() > 0 &&
            port->get<int>() <= 65535)
            AppConst::SocketPort = port->get<int>();
        auto crypto = network.find("crypto_message");
        if (crypto != network.end() && crypto->is_boolean())
            connections.cryptoMessage = crypto->get<bool>();
    }
    NetworkManager::Configure(connections);
    RegisterServices();
}

}  // namespace Tessera
