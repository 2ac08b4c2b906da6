#pragma once
// The scripts' only door to the servers: a component on the root object holding up to three
// client sessions (version, lobby, game), pumped once per frame on the main thread. Scripts
// open and close the connections, send (type, body) messages and get connect notices and
// messages through handlers (the binding surface adapts script functions to them).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tessera/NetWork/ClientKey.h"
#include "Tessera/NetWork/ClientSession.h"
#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"

namespace Tessera {

class FrameworkServices;

// Deployment settings of the connections ("network" section of settings.json).
struct NetworkSettings {
    bool cryptoMessage = true;     // "crypto_message": key exchange and XTEA on lobby and game
    double connectTimeLimit = 10;  // "connect_time_limit" (seconds)
    double resolveTimeLimit = 5;   // "resolve_time_limit" (seconds)
};

// The client's key of one framework context (RSA key pair, guest-token suffix), shared with the
// client sessions made for it.
struct NetworkKey {
    std::shared_ptr<NetWork::ClientKey> key = std::make_shared<NetWork::ClientKey>();
};

class NetworkManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "NetworkManager"; }
    static NetworkManager* Instance() { return InstanceSlot<NetworkManager>::Get(); }

    // The running player's settings (defaults without a framework context).
    static NetworkSettings Configuration();
    // The running player's client key; the process's default one without a framework context.
    static std::shared_ptr<NetWork::ClientKey> CurrentKey();

    // What a connection tells its owner. A handler that throws is logged and goes no further
    // (the next message is still delivered).
    using Handler = std::function<void()>;
    using ConnectResultHandler = std::function<void(bool connected)>;
    // (type, body); the body is only valid during the call.
    using DataHandler = std::function<void(int type, std::string_view body)>;

    // Lobby and game: the connect handler is called once the connection is usable, the data
    // handler per message. The optional disconnect handler is called once when the connection
    // fails or is lost.
    void ConnectLobby(const std::string& lobbyIP, int lobbyPort, Handler connectHandler,
                      DataHandler dataReceivedHandler, Handler disconnectHandler = {});
    bool SendMsgToLobby(int iMsgID, std::vector<uint8_t> data);
    void CloseLobby();
    void ConnectGame(const std::string& gameIP, int gamePort, Handler connectHandler,
                     DataHandler dataReceivedHandler, Handler disconnectHandler = {});
    bool SendMsgToGame(int iMsgID, std::vector<uint8_t> data);
    void CloseGame();

    // The version connection (never encrypted): the connect handler gets true when connected,
    // false when the connection failed; the data handler (type, body).
    void ConnectVersion(const std::string& ipAddr, int port, ConnectResultHandler connectHandler,
                        DataHandler dataHandler);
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

    // One connection: its session (none until opened) and its owner's handlers. The handlers
    // are shared so that a handler replacing them (by reopening) does not free the one running.
    struct Handlers {
        ConnectResultHandler connected;  // lobby and game: called with true only
        DataHandler dataReceived;
        Handler lost;  // lobby and game: failure or loss
    };
    struct Connection {
        std::shared_ptr<NetWork::ClientSession> session;
        std::shared_ptr<const Handlers> handlers;
    };
    bool _needCryptoMessage = true;
    Connection lobby, game, version;
    bool disconnectVersionFlag = false;

private:
    enum class Kind { Lobby, Game, Version };
    Connection& Of(Kind kind);
    // The one open path: port check, resolve, drop the old connection, new session, events.
    void Open(Kind kind, const std::string& host, int port, Handlers handlers);
    bool SendTo(Kind kind, int type, std::vector<uint8_t> data);
    void DoDisconnectVersion();
    static std::vector<std::string> Resolve(const std::string& host);

    NetWork::IClock* m_clock = nullptr;
    std::unique_ptr<NetWork::IClock> m_engineClock;
};

// The network's component type, and its settings section: "network" of the game settings, read
// into `framework` (the connection settings and a new client key with the RSA primes and the
// guest-token suffix). A bad value is one logged error; the rest still applies.
void RegisterNet(FrameworkServices& framework);

}  // namespace Tessera
