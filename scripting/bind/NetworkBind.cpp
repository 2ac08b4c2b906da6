// GuestCrypto and NetworkManager.
#include <optional>
#include <string_view>

#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/net/NetworkManager.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {
// Script functions as the manager's handlers (none for nil; a handle whose VM closed since
// does nothing); bodies reach the script as strings.
NetworkManager::Handler Plain(std::optional<luart::FunctionRef> f) {
    // The optional is tested before the handle, so IsNone is never asked of an absent argument. A
    // plain FunctionRef converts to a filled optional, so for a required argument such as
    // onConnect the second test is the one that counts.
    if (!f || f->IsNone()) return {};
    // The closure takes over the handle, because the argument it came from ends with the binding
    // call while the manager may run the handler much later.
    return [f = std::move(*f)] {
        // Tested again on each run, since the check above only covers the moment of registration.
        if (!f.IsNone()) f.Invoke<void>();
    };
}
NetworkManager::ConnectResultHandler WithResult(std::optional<luart::FunctionRef> f) {
    if (!f || f->IsNone()) return {};
    return [f = std::move(*f)](bool connected) {
        // The flag is passed on as the function's one argument, so a single script function hears
        // of both outcomes.
        if (!f.IsNone()) f.Invoke<void>(connected);
    };
}
NetworkManager::DataHandler Data(std::optional<luart::FunctionRef> f) {
    if (!f || f->IsNone()) return {};
    return [f = std::move(*f)](int type, std::string_view body) {
        // The body is only a view, so it is handed on within this call and not kept in the
        // closure.
        if (!f.IsNone()) f.Invoke<void>(type, body);
    };
}
}  // namespace

void BindNetwork(luart::State& state) {
    luart::Module(state, "Tessera")
        .Class<GuestCrypto>("GuestCrypto")
        .Constructor<>()
        .Function("GetAccountId",
                  [](std::string deviceId) {
                      // The script gives the device id alone; the system value is read from
                      // AppConst on each call.
                      return GuestCrypto::GetAccountId(deviceId, AppConst::DeviceSystem());
                  })
        .Function("GetAccountToken",
                  [](std::string accountId) {
                      // The suffix is taken from the current key at call time, and the pointer is
                      // dereferenced directly, so a current key must exist before a script asks
                      // for a token.
                      return GuestCrypto::GetAccountToken(
                          accountId, NetworkManager::CurrentKey()->guestTokenSuffix);
                  })
        .End()
        .Class<NetworkManager>("NetworkManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return NetworkManager::Instance(); })
        .Method("ConnectLobby",
                [](NetworkManager& m, std::string ip, int port, luart::FunctionRef onConnect,
                   luart::FunctionRef onData, std::optional<luart::FunctionRef> onDisconnect) {
                    // Argument order matters here: the first and last handlers take nothing, the
                    // middle one takes the type and body. Leaving out onDisconnect gives the
                    // manager an empty handler.
                    m.ConnectLobby(ip, port, Plain(std::move(onConnect)), Data(std::move(onData)),
                                   Plain(std::move(onDisconnect)));
                })
        .Function("SendMsgToLobby", &NetworkManager::SendMsgToLobby)
        .Function("CloseLobby", &NetworkManager::CloseLobby)
        .Method("ConnectGame",
                [](NetworkManager& m, std::string ip, int port, luart::FunctionRef onConnect,
                   luart::FunctionRef onData, std::optional<luart::FunctionRef> onDisconnect) {
                    // Same shape as ConnectLobby, so a script can use the same functions for
                    // either connection.
                    m.ConnectGame(ip, port, Plain(std::move(onConnect)), Data(std::move(onData)),
                                  Plain(std::move(onDisconnect)));
                })
        .Function("SendMsgToGame", &NetworkManager::SendMsgToGame)
        .Function("CloseGame", &NetworkManager::CloseGame)
        .Function("Hostname2ip",
                  [](std::string hostname) { return NetworkManager::Hostname2ip(hostname); })
        .Method("ConnectVersion",
                [](NetworkManager& m, std::string ip, int port, luart::FunctionRef onConnect,
                   luart::FunctionRef onData) {
                    // Unlike the lobby and game calls, onConnect receives a bool here, and there
                    // is no disconnect handler to pass.
                    m.ConnectVersion(ip, port, WithResult(std::move(onConnect)),
                                     Data(std::move(onData)));
                })
        .Function("DisconnectVersion", &NetworkManager::DisconnectVersion)
        .Function("SendMsgToVersion", &NetworkManager::SendMsgToVersion)
        .End();
}

}  // namespace Tessera::bind
