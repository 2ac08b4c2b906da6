#pragma once
// The scripts' only door to the servers: a component on the root object holding up to three
// client sessions (version, lobby, game), pumped once per frame on the main thread. Scripts
// open and close the connections, send (type, body) messages and get connect notices and
// messages through their function handles.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tessera/NetWork/ClientSession.h"
#include "engine/core/Component.h"
#include "scripting/runtime/Luart.h"

namespace Tessera {

class FrameworkServices;

// Deployment settings of the connections ("network" section of settings.json).
struct NetworkSettings {
    bool cryptoMessage = true;     // "crypto_message": key exchange and XTEA on lobby and game
    double connectTimeLimit = 10;  // "connect_time_limit" (seconds)
    double resolveTimeLimit = 5;   // "resolve_time_limit" (seconds)
};

class NetworkManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "NetworkManager"; }
    static NetworkManager* Instance() { return _instance.get(); }

    // The running player's settings (defaults without a framework context).
    static NetworkSettings Configuration();

    // Lobby and game: the connect handler gets no arguments (called once the connection is
    // usable), the data handler (type, body). The optional disconnect handler is called once,
    // without arguments, when the connection fails or is lost.
    void ConnectLobby(const std::string& lobbyIP, int lobbyPort, luart::FunctionRef connectHandler,
                      luart::FunctionRef dataReceivedHandler,
                      luart::FunctionRef disconnectHandler = {});
    bool SendMsgToLobby(int iMsgID, std::vector<uint8_t> data);
    void CloseLobby();
    void ConnectGame(const std::string& gameIP, int gamePort, luart::FunctionRef connectHandler,
                     luart::FunctionRef dataReceivedHandler,
                     luart::FunctionRef disconnectHandler = {});
    bool SendMsgToGame(int iMsgID, std::vector<uint8_t> data);
    void CloseGame();

    // The version connection (never encrypted): the connect handler gets true when connected,
    // false when the connection failed; the data handler (type, body).
    void ConnectVersion(const std::string& ipAddr, int port, luart::FunctionRef connectHandler,
                        luart::FunctionRef dataHandler);
    void DisconnectVersion();
    bool SendMsgToVersion(int msgId, std::vector<uint8_t> data);

    // A numeric address as it is; a name resolved to its first address. Raises
    // NetWork::NetException("IP Address Error") when it cannot be resolved in time.
    static std::string Hostname2ip(const std::string& hostname);

    // The clock the sessions read; the engine's unscaled game time unless a test sets one.
    void SetClock(NetWork::IClock* clock) { m_clock = clock; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    bool _needCryptoMessage = true;
    std::shared_ptr<NetWork::ClientSession> sessionLobby;
    luart::FunctionRef lobbyConnectedHandler, lobbyDataReceivedHandler, lobbyDisconnectHandler;
    std::shared_ptr<NetWork::ClientSession> sessionGame;
    luart::FunctionRef gameConnectedHandler, gameDataReceivedHandler, gameDisconnectHandler;
    std::shared_ptr<NetWork::ClientSession> sessionVersion;
    luart::FunctionRef versionConnectedHandler, versionDataHandler;
    bool disconnectVersionFlag = false;

private:
    enum class Slot { Lobby, Game, Version };
    std::shared_ptr<NetWork::ClientSession> MakeSession(const std::vector<std::string>& addresses,
                                                        int port, bool crypto);
    void Open(Slot slot, const std::string& host, int port, luart::FunctionRef connectHandler,
              luart::FunctionRef dataHandler, luart::FunctionRef disconnectHandler);
    std::shared_ptr<NetWork::ClientSession>& SessionOf(Slot slot);
    bool SendTo(Slot slot, int type, std::vector<uint8_t> data);
    void DoDisconnectVersion();
    static std::vector<std::string> Resolve(const std::string& host);

    static inline engine::Ref<NetworkManager> _instance;
    NetWork::IClock* m_clock = nullptr;
    std::unique_ptr<NetWork::IClock> m_engineClock;
};

// The network's component type, and its settings section: "network" of the game settings, read
// into `framework` (the connection settings) and into the ciphers (RSA primes, guest-token
// suffix). A bad value is one logged error; the rest still applies.
void RegisterNet(FrameworkServices& framework);

}  // namespace Tessera
