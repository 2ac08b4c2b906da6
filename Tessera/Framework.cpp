#include "Tessera/Framework.h"

#include "Tessera/NetWork/CryptoSettings.h"
#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/shell/GameEntry.h"
#include "Tessera/shell/Logo.h"
#include "engine/core/Debug.h"
#include "engine/platform/GameSettings.h"
#include "scripting/bind/Bindings.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

void RegisterFrameworkComponents() {
    RegisterShellComponents();
    RegisterLogoComponents();
    RegisterScriptComponents();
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
    });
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
