#include "Tessera/Framework.h"

#include "Tessera/NetWork/CryptoSettings.h"
#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/shell/AppConst.h"
#include "Tessera/shell/GameEntry.h"
#include "Tessera/shell/Logo.h"
#include "engine/core/Debug.h"
#include "engine/platform/GameSettings.h"
#include "scripting/components/LuaBehaviour.h"

namespace Tessera {

void RegisterFrameworkComponents() {
    RegisterShellComponents();
    RegisterLogoComponents();
    RegisterScriptComponents();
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
