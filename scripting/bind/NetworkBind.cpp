// GuestCrypto.
#include "Tessera/NetWork/GuestCrypto.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

void BindNetwork(luart::State& state) {
    luart::Module(state, "Tessera")
        .Class<GuestCrypto>("GuestCrypto")
        .Function("GetAccountId",
                  [](std::string deviceId) { return GuestCrypto::GetAccountId(deviceId); })
        .Function("GetAccountToken",
                  [](std::string accountId) { return GuestCrypto::GetAccountToken(accountId); })
        .End();
}

}  // namespace Tessera::bind
