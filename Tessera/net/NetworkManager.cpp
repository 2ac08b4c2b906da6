/*
 * Runs the version, lobby and game connections through one shared path. Open resolves the host,
 * drops the slot's old session, builds a new one and ties its events to the handlers kept in the
 * slot; Update then steps the sessions each frame. Every event first checks that its session still
 * occupies the slot, so a closed or replaced session cannot reach the handlers of its successor.
 * RegisterNet fills the settings and key of the framework context and should run before the
 * component's Awake, which copies the encryption choice.
 */
#include "Tessera/net/NetworkManager.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "Tessera/NetWork/CryptoSettings.h"
#include "Tessera/NetWork/HostResolver.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/TraceLog.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/platform/GameSettings.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

using engine::Debug;
using NetWork::ClientSession;
using NetWork::ClientSessionSettings;
using NetWork::IMessageTrans;
using NetWork::SessionEventArgs;

namespace {

// Returns a copy, read afresh on each call: changed time limits apply from the next Open. The
// encryption flag differs, since Awake copies it once.
NetworkSettings Settings() {
    FrameworkServices* framework = FrameworkServices::Current();
    const NetworkSettings* settings = framework ? framework->Find<NetworkSettings>() : nullptr;
    return settings ? *settings : NetworkSettings{};
}

// Unscaled time keeps the sessions' time limits independent of the game's time scale.
class EngineClock final : public NetWork::IClock {
public:
    double Now() const override { return engine::Time::unscaledTime(); }
};

// Calls a handler; an error in it is logged and goes no further (the next message is still
// delivered).
template <class F, class... A>
void CallHandler(const F& handler, const char* what, A&&... args) {
    // Handlers may be empty, as the optional disconnect handler is by default.
    if (!handler) return;
    try {
        handler(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("NetworkManager ") + what + " handler error: " + e.what());
    }
}

// Nothing is copied: the view points into the message's own buffer, so a handler that wants to
// keep the body must copy it.
std::string_view BodyView(const SessionEventArgs& e) {
    const auto& data = e.Message->Data;
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

NetworkSettings NetworkManager::Configuration() {
    return Settings();
}

std::shared_ptr<NetWork::ClientKey> NetworkManager::CurrentKey() {
    FrameworkServices* framework = FrameworkServices::Current();
    // The result shares ownership, so a session's settings keep their key alive even if the
    // framework part later gets a new one.
    if (NetworkKey* part = framework ? framework->Find<NetworkKey>() : nullptr) return part->key;
    // The default key lives as long as the process: a non-owning pointer to it.
    return std::shared_ptr<NetWork::ClientKey>(std::shared_ptr<void>(),
                                               &NetWork::ClientKey::Default());
}

void RegisterNet(FrameworkServices& framework) {
    engine::ComponentRegistry::Get().Register<NetworkManager>("NetworkManager");
    NetworkSettings& connections = framework.Get<NetworkSettings>();
    // Reset first, so that values from an earlier registration do not survive when the section or
    // one of its names is absent.
    connections = NetworkSettings{};
    // A new key per framework context: nothing of another player's carries over.
    auto& keyPart = framework.Get<NetworkKey>();
    // Made before the early return below, so the context gets its own key even without a "network"
    // section.
    keyPart.key = std::make_shared<NetWork::ClientKey>();
    NetWork::ClientKey& key = *keyPart.key;
    auto network = engine::GameSettings::Section("network");
    if (network.empty()) return;
    // An error here is caught on its own so that the time limits, version server and encryption
    // flag are still read.
    try {
        NetWork::ApplyCryptoSettings(NetWork::CryptoSettings::FromJson(network), key);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("network settings: ") + e.what());
    }
    // Overwrites out only with a positive number. For "connect_time_limit", 15 is stored; 0, -3 or
    // the string "15" logs an error and keeps the default 10; an absent name keeps it without a
    // log line.
    auto number = [&](const char* key, double& out) {
        auto it = network.find(key);
        if (it == network.end()) return;
        if (it->is_number() && it->get<double>() > 0)
            out = it->get<double>();
        else
            Debug::LogError(std::string("network settings: \"") + key +
                            "\" must be a positive number of seconds");
    };
    number("connect_time_limit", connections.connectTimeLimit);
    number("resolve_time_limit", connections.resolveTimeLimit);
    // The version server the update script asks first (AppConst.SocketAddress/SocketPort).
    auto host = network.find("version_host");
    if (host != network.end() && host->is_string())
        AppConst::SocketAddress = host->get<std::string>();
    // Only an integer in 1..65535 is taken: 8080 is stored, while 0, 70000 or the string "8080"
    // leaves AppConst::SocketPort as it was.
    auto port = network.find("version_port");
    if (port != network.end() && port->is_number_integer() && port->get<int>() > 0 &&
        port->get<int>() <= 65535)
        AppConst::SocketPort = port->get<int>();
    auto crypto = network.find("crypto_message");
    if (crypto != network.end() && crypto->is_boolean())
        connections.cryptoMessage = crypto->get<bool>();
}

void NetworkManager::Awake() {
    if (InstanceSlot<NetworkManager>::Get())
        Debug::LogError("NetworkManager is a Singleton Class!");
    InstanceSlot<NetworkManager>::Set(this);
    _needCryptoMessage = Settings().cryptoMessage;
    // Has to exist before the first Open, which dereferences it unless SetClock has supplied
    // another clock.
    m_engineClock = std::make_unique<EngineClock>();
}

// Returns at least one address or throws, which is what lets Hostname2ip and Open call front()
// without a check.
std::vector<std::string> NetworkManager::Resolve(const std::string& host) {
    auto addresses = NetWork::ResolveHost(host, Settings().resolveTimeLimit);
    if (addresses.empty()) throw NetWork::NetException("IP Address Error");
    return addresses;
}

std::string NetworkManager::Hostname2ip(const std::string& hostname) {
    return Resolve(hostname).front();
}

// Returns the member itself, so callers change the slot through the reference.
NetworkManager::Connection& NetworkManager::Of(Kind kind) {
    switch (kind) {
        case Kind::Lobby:
            return lobby;
        case Kind::Game:
            return game;
        default:
            return version;
    }
}

// Throws on a bad port or an unresolved host, before the slot is touched. Past that point the old
// session is dropped, the new one is wired and stored, and only then is the connection started.
void NetworkManager::Open(Kind kind, const std::string& host, int port, Handlers handlers) {
    // Checked and resolved first: a bad port or a host that does not resolve leaves the open
    // connection as it was.
    if (port < 0 || port > 65535)
        throw NetWork::ArgumentException("port " + std::to_string(port) + " is outside 0..65535");
    std::vector<std::string> addresses = Resolve(host);
    const bool isVersion = kind == Kind::Version;
    // The old session goes only now that the new address is known. Lobby and game are closed with
    // an empty reason; the version session has its events cleared and is disposed.
    if (kind == Kind::Lobby) CloseLobby();
    if (kind == Kind::Game) CloseGame();
    if (isVersion) DoDisconnectVersion();

    ClientSessionSettings settings(
        1024000, NetWork::IPEndPoint(addresses.front(), static_cast<uint16_t>(port)),
        !isVersion && _needCryptoMessage);
    // The first address is the main end point and the others become alternates on the same port:
    // for A, B and C, A is main and B and C are alternates.
    for (size_t i = 1; i < addresses.size(); ++i)
        settings.AlternateEndPoints.emplace_back(addresses[i], static_cast<uint16_t>(port));
    settings.ConnectTimeLimit = Settings().connectTimeLimit;
    // The key is fetched only for encrypted connections, so a version connection never carries
    // one.
    if (settings.CryptoMessage) settings.Key = CurrentKey();
    NetWork::IClock& clock = m_clock ? *m_clock : *m_engineClock;
    auto session = std::make_shared<ClientSession>(std::move(settings), clock);

    // The lambdas below are stored in the session's own events, so capturing the shared pointer
    // would make the session own itself and never be freed. The raw pointer is only compared,
    // never dereferenced.
    ClientSession* raw = session.get();
    // The slot's handlers at the time of the event, or none when the session is no longer in
    // its slot (its events are dropped). Held for the call: a handler may reopen the slot.
    auto current = [this, kind, raw]() -> std::shared_ptr<const Handlers> {
        const Connection& slot = Of(kind);
        return slot.session.get() == raw ? slot.handlers : nullptr;
    };
    session->Connected.Add([current, isVersion](IMessageTrans&, SessionEventArgs&) {
        auto h = current();
        if (!h) return;
        if (isVersion) Debug::Log("connect version server success");
        CallHandler(h->connected, isVersion ? "version connect" : "connect", true);
    });
    session->DataReceived.Add([current, isVersion](IMessageTrans&, SessionEventArgs& e) {
        auto h = current();
        if (!h) return;
        if (isVersion) Debug::Log("new version info received");
        CallHandler(h->dataReceived, isVersion ? "version data" : "data",
                    static_cast<int>(e.Message->Header.Type), BodyView(e));
    });
    // A failed version connection is reported as connected(false). Lobby and game connect handlers
    // hear of success only, so their failure goes to the lost handler instead.
    session->ConnectFail.Add([current, isVersion](IMessageTrans&, SessionEventArgs&) {
        auto h = current();
        if (!h) return;
        if (isVersion) {
            Debug::Log("connect version server failed");
            CallHandler(h->connected, "version connect", false);
        } else {
            CallHandler(h->lost, "disconnect");
        }
    });
    // ConnectVersion passes no lost handler, so for a version session this does nothing.
    session->Disconnected.Add([current](IMessageTrans&, SessionEventArgs&) {
        if (auto h = current()) CallHandler(h->lost, "disconnect");
    });
    // The slot is filled before Connect, so an event raised during that call already finds its
    // session and handlers in place.
    Connection& slot = Of(kind);
    slot.session = session;
    slot.handlers = std::make_shared<const Handlers>(std::move(handlers));
    session->Connect();
}

namespace {
// Lobby and game connect handlers are told of success only.
NetworkManager::ConnectResultHandler OnSuccess(NetworkManager::Handler handler) {
    if (!handler) return {};
    return [handler = std::move(handler)](bool connected) {
        if (connected) handler();
    };
}
}  // namespace

void NetworkManager::ConnectLobby(const std::string& lobbyIP, int lobbyPort, Handler connectHandler,
                                  DataHandler dataReceivedHandler, Handler disconnectHandler) {
    Open(Kind::Lobby, lobbyIP, lobbyPort,
         {OnSuccess(std::move(connectHandler)), std::move(dataReceivedHandler),
          std::move(disconnectHandler)});
}

void NetworkManager::ConnectGame(const std::string& gameIP, int gamePort, Handler connectHandler,
                                 DataHandler dataReceivedHandler, Handler disconnectHandler) {
    Open(Kind::Game, gameIP, gamePort,
         {OnSuccess(std::move(connectHandler)), std::move(dataReceivedHandler),
          std::move(disconnectHandler)});
}

void NetworkManager::ConnectVersion(const std::string& ipAddr, int port,
                                    ConnectResultHandler connectHandler, DataHandler dataHandler) {
    Open(Kind::Version, ipAddr, port, {std::move(connectHandler), std::move(dataHandler), {}});
}

// Closing keeps the handlers (a later reopen replaces them).
void NetworkManager::CloseLobby() {
    // The session is moved out of the slot before Close. An event raised while closing then finds
    // the slot empty and is dropped, so the owner gets no disconnect call for a close it asked
    // for.
    if (auto session = std::move(lobby.session)) session->Close("");
    lobby.session.reset();
}

void NetworkManager::CloseGame() {
    if (auto session = std::move(game.session)) session->Close("");
    game.session.reset();
}

// Returns false when the slot has no session, otherwise what Send returns. The local shared
// pointer keeps the session alive for the call even if the slot is emptied meanwhile.
bool NetworkManager::SendTo(Kind kind, int type, std::vector<uint8_t> data) {
    std::shared_ptr<ClientSession> session = Of(kind).session;
    if (!session) return false;
    // Taken before data is moved into the message, after which its size could no longer be relied
    // on.
    const auto length = static_cast<int32_t>(data.size());
    NetWork::MessageData message(length, type, std::move(data));
    return session->Send(std::move(message));
}

bool NetworkManager::SendMsgToLobby(int iMsgID, std::vector<uint8_t> data) {
    return SendTo(Kind::Lobby, iMsgID, std::move(data));
}

bool NetworkManager::SendMsgToGame(int iMsgID, std::vector<uint8_t> data) {
    return SendTo(Kind::Game, iMsgID, std::move(data));
}

bool NetworkManager::SendMsgToVersion(int msgId, std::vector<uint8_t> data) {
    Debug::Log("SendMsgToVersion:" + std::to_string(msgId));
    return SendTo(Kind::Version, msgId, std::move(data));
}

// Only records the request; Update carries it out after stepping the sessions. A version handler
// can therefore call this from within its own event without its session being torn down under it.
void NetworkManager::DisconnectVersion() {
    disconnectVersionFlag = true;
}

// Clears the events before Dispose, so disposal calls no handler, and drops the slot's handlers as
// well, unlike CloseLobby and CloseGame. Open also comes here, which cancels a pending
// DisconnectVersion: disconnecting and reconnecting within one frame keeps the new connection.
void NetworkManager::DoDisconnectVersion() {
    if (auto session = std::move(version.session)) {
        session->Connected.Clear();
        session->ConnectFail.Clear();
        session->DataReceived.Clear();
        session->Disconnected.Clear();
        session->Dispose();
    }
    version = Connection{};
    disconnectVersionFlag = false;  // the request is done
}

void NetworkManager::Update() {
    // Copies: a handler may empty a slot meanwhile, and no session is freed during its step.
    std::shared_ptr<ClientSession> lobbySession = lobby.session, gameSession = game.session,
                                   versionSession = version.session;
    // An unopened slot contributes a null entry.
    ClientSession* const sessions[3] = {lobbySession.get(), gameSession.get(),
                                        versionSession.get()};
    engine::Ref<NetworkManager> self(this);  // a handler may destroy this component
    // An exception from the step ends here, so a pending version disconnect is still carried out
    // in this frame.
    try {
        ClientSession::UpdateAll(sessions);
    } catch (const std::exception& e) {
        NetWork::TraceLog::Exception(e);
        Debug::LogError(std::string("NetworkManager: ") + e.what());
    }
    // Must come before any further member access, since the component may have gone during the
    // step.
    if (!self) return;
    if (disconnectVersionFlag) DoDisconnectVersion();
}

// Each session leaves its slot before Dispose, so events raised by disposal are dropped and
// scripts get no disconnect calls while the component goes away. Resetting the slot releases the
// handlers too.
void NetworkManager::OnDestroy() {
    for (Connection* slot : {&lobby, &game, &version}) {
        if (auto session = std::move(slot->session)) session->Dispose();
        *slot = Connection{};
    }
    InstanceSlot<NetworkManager>::Release(this);
}

}  // namespace Tessera
