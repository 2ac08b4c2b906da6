// GuestCrypto and NetworkManager.
#include <optional>

#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/net/NetworkManager.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {
luart::FunctionRef OrNone(std::optional<luart::FunctionRef> f) {
    return f ? std::move(*f) : luart::FunctionRef();
}
}  // namespace

void BindNetwork(luart::State& state) {
    luart::Module(state, "Tessera")
        .Class<GuestCrypto>("GuestCrypto")
        .Function("GetAccountId",
                  [](std::string deviceId) {
                      return GuestCrypto::GetAccountId(deviceId, AppConst::DeviceSystem());
                  })
        .Function("GetAccountToken",
                  [](std::string accountId) { return GuestCrypto::GetAccountToken(accountId); })
        .End()
        .Class<NetworkManager>("NetworkManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return NetworkManager::Instance(); })
        .Method("ConnectLobby",
                [](NetworkManager& m, std::string ip, int port, luart::FunctionRef onConnect,
                   luart::FunctionRef onData, std::optional<luart::FunctionRef> onDisconnect) {
                    m.ConnectLobby(ip, port, std::move(onConnect), std::move(onData),
                                   OrNone(std::move(onDisconnect)));
                })
        .Function("SendMsgToLobby", &NetworkManager::SendMsgToLobby)
        .Function("CloseLobby", &NetworkManager::CloseLobby)
        .Method("ConnectGame",
                [](NetworkManager& m, std::string ip, int port, luart::FunctionRef onConnect,
                   luart::FunctionRef onData, std::optional<luart::FunctionRef> onDisconnect) {
                    m.ConnectGame(ip, port, std::move(onConnect), std::move(onData),
                                  OrNone(std::move(onDisconnect)));
                })
        .Function("SendMsgToGame", &NetworkManager::SendMsgToGame)
        .Function("CloseGame", &NetworkManager::CloseGame)
        .Function("Hostname2ip",
                  [](std::string hostname) { return NetworkManager::Hostname2ip(hostname); })
        .Function("ConnectVersion", &NetworkManager::ConnectVersion)
        .Function("DisconnectVersion", &NetworkManager::DisconnectVersion)
        .Function("SendMsgToVersion", &NetworkManager::SendMsgToVersion)
        .End();
}

}  // namespace Tessera::bind
