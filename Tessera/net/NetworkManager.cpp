#include "Tessera/net/NetworkManager.h"

#include <exception>

#include "Tessera/NetWork/HostResolver.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/TraceLog.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"

namespace Tessera {

using engine::Debug;
using NetWork::ClientSession;
using NetWork::ClientSessionSettings;
using NetWork::IMessageTrans;
using NetWork::SessionEventArgs;

namespace {

NetworkSettings& Settings() {
    static NetworkSettings settings;
    return settings;
}

class EngineClock final : public NetWork::IClock {
public:
    double Now() const override { return engine::Time::unscaledTime(); }
};

// Calls a script handler; an error in it is logged and goes no further (the next message is
// still delivered).
template <class... A>
void CallHandler(const luart::FunctionRef& handler, const char* what, A&&... args) {
    if (handler.IsNone()) return;
    try {
        handler.Invoke<void>(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("NetworkManager ") + what + " handler error: " + e.what());
    }
}

std::string_view BodyView(const SessionEventArgs& e) {
    const auto& data = e.Message->Data;
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

void NetworkManager::Configure(const NetworkSettings& settings) {
    Settings() = settings;
}

const NetworkSettings& NetworkManager::Configuration() {
    return Settings();
}

void NetworkManager::Awake() {
    if (_instance) Debug::LogError("NetworkManager is a Singleton Class!");
    _instance = engine::Ref<NetworkManager>(this);
    _needCryptoMessage = Settings().cryptoMessage;
    m_engineClock = std::make_unique<EngineClock>();
}

std::vector<std::string> NetworkManager::Resolve(const std::string& host) {
    auto addresses = NetWork::ResolveHost(host, Settings().resolveTimeLimit);
    if (addresses.empty()) throw NetWork::NetException("IP Address Error");
    return addresses;
}

std::string NetworkManager::Hostname2ip(const std::string& hostname) {
    return Resolve(hostname).front();
}

std::shared_ptr<ClientSession>& NetworkManager::SessionOf(Slot slot) {
    switch (slot) {
        case Slot::Lobby:
            return sessionLobby;
        case Slot::Game:
            return sessionGame;
        default:
            return sessionVersion;
    }
}

std::shared_ptr<ClientSession> NetworkManager::MakeSession(
    const std::vector<std::string>& addresses, int port, bool crypto) {
    if (port < 0 || port > 65535)
        throw NetWork::ArgumentException("port " + std::to_string(port) + " is outside 0..65535");
    ClientSessionSettings settings(
        1024000, NetWork::IPEndPoint(addresses.front(), static_cast<uint16_t>(port)), crypto);
    for (size_t i = 1; i < addresses.size(); ++i)
        settings.AlternateEndPoints.emplace_back(addresses[i], static_cast<uint16_t>(port));
    settings.ConnectTimeLimit = Settings().connectTimeLimit;
    NetWork::IClock& clock = m_clock ? *m_clock : *m_engineClock;
    return std::make_shared<ClientSession>(std::move(settings), clock);
}

void NetworkManager::Open(Slot slot, const std::string& host, int port,
                          luart::FunctionRef connectHandler, luart::FunctionRef dataHandler,
                          luart::FunctionRef disconnectHandler) {
    // Checked and resolved first: a bad port or a host that does not resolve leaves the open
    // connection as it was.
    if (port < 0 || port > 65535)
        throw NetWork::ArgumentException("port " + std::to_string(port) + " is outside 0..65535");
    std::vector<std::string> addresses = Resolve(host);
    if (slot == Slot::Lobby) {
        CloseLobby();
        lobbyConnectedHandler = std::move(connectHandler);
        lobbyDataReceivedHandler = std::move(dataHandler);
        lobbyDisconnectHandler = std::move(disconnectHandler);
    } else {
        CloseGame();
        gameConnectedHandler = std::move(connectHandler);
        gameDataReceivedHandler = std::move(dataHandler);
        gameDisconnectHandler = std::move(disconnectHandler);
    }
    auto session = MakeSession(addresses, port, _needCryptoMessage);
    ClientSession* raw = session.get();
    // Events of a session that is no longer in its slot are dropped.
    auto current = [this, slot, raw] { return SessionOf(slot).get() == raw; };
    session->Connected.Add([this, slot, current](IMessageTrans&, SessionEventArgs&) {
        if (!current()) return;
        CallHandler(slot == Slot::Lobby ? lobbyConnectedHandler : gameConnectedHandler, "connect");
    });
    session->DataReceived.Add([this, slot, current](IMessageTrans&, SessionEventArgs& e) {
        if (!current()) return;
        CallHandler(slot == Slot::Lobby ? lobbyDataReceivedHandler : gameDataReceivedHandler,
                    "data", e.Message->Header.Type, BodyView(e));
    });
    auto lost = [this, slot, current](IMessageTrans&, SessionEventArgs&) {
        if (!current()) return;
        // Copied: the handler may reopen the connection and replace the stored handle.
        luart::FunctionRef handler =
            slot == Slot::Lobby ? lobbyDisconnectHandler : gameDisconnectHandler;
        CallHandler(handler, "disconnect");
    };
    session->Disconnected.Add(lost);
    session->ConnectFail.Add(lost);
    SessionOf(slot) = session;
    session->Connect();
}

void NetworkManager::ConnectLobby(const std::string& lobbyIP, int lobbyPort,
                                  luart::FunctionRef connectHandler,
                                  luart::FunctionRef dataReceivedHandler,
                                  luart::FunctionRef disconnectHandler) {
    Open(Slot::Lobby, lobbyIP, lobbyPort, std::move(connectHandler), std::move(dataReceivedHandler),
         std::move(disconnectHandler));
}

void NetworkManager::ConnectGame(const std::string& gameIP, int gamePort,
                                 luart::FunctionRef connectHandler,
                                 luart::FunctionRef dataReceivedHandler,
                                 luart::FunctionRef disconnectHandler) {
    Open(Slot::Game, gameIP, gamePort, std::move(connectHandler), std::move(dataReceivedHandler),
         std::move(disconnectHandler));
}

void NetworkManager::CloseLobby() {
    if (auto session = std::move(sessionLobby)) session->Close("");
    sessionLobby.reset();
}

void NetworkManager::CloseGame() {
    if (auto session = std::move(sessionGame)) session->Close("");
    sessionGame.reset();
}

bool NetworkManager::SendTo(Slot slot, int type, std::vector<uint8_t> data) {
    std::shared_ptr<ClientSession> session = SessionOf(slot);
    if (!session) return false;
    const auto length = static_cast<int32_t>(data.size());
    NetWork::MessageData message(length, type, std::move(data));
    return session->Send(std::move(message));
}

bool NetworkManager::SendMsgToLobby(int iMsgID, std::vector<uint8_t> data) {
    return SendTo(Slot::Lobby, iMsgID, std::move(data));
}

bool NetworkManager::SendMsgToGame(int iMsgID, std::vector<uint8_t> data) {
    return SendTo(Slot::Game, iMsgID, std::move(data));
}

bool NetworkManager::SendMsgToVersion(int msgId, std::vector<uint8_t> data) {
    Debug::Log("SendMsgToVersion:" + std::to_string(msgId));
    return SendTo(Slot::Version, msgId, std::move(data));
}

void NetworkManager::ConnectVersion(const std::string& ipAddr, int port,
                                    luart::FunctionRef connectHandler,
                                    luart::FunctionRef dataHandler) {
    if (port < 0 || port > 65535)
        throw NetWork::ArgumentException("port " + std::to_string(port) + " is outside 0..65535");
    std::vector<std::string> addresses = Resolve(ipAddr);
    DoDisconnectVersion();
    auto session = MakeSession(addresses, port, false);
    ClientSession* raw = session.get();
    auto current = [this, raw] { return sessionVersion.get() == raw; };
    session->Connected.Add([this, current](IMessageTrans&, SessionEventArgs&) {
        if (!current()) return;
        Debug::Log("connect version server success");
        CallHandler(versionConnectedHandler, "version connect", true);
    });
    session->ConnectFail.Add([this, current](IMessageTrans&, SessionEventArgs&) {
        if (!current()) return;
        Debug::Log("connect version server failed");
        luart::FunctionRef handler = versionConnectedHandler;
        CallHandler(handler, "version connect", false);
    });
    session->DataReceived.Add([this, current](IMessageTrans&, SessionEventArgs& e) {
        if (!current()) return;
        Debug::Log("new version info received");
        CallHandler(versionDataHandler, "version data", e.Message->Header.Type, BodyView(e));
    });
    sessionVersion = session;
    versionConnectedHandler = std::move(connectHandler);
    versionDataHandler = std::move(dataHandler);
    session->Connect();
}

void NetworkManager::DisconnectVersion() {
    disconnectVersionFlag = true;
}

void NetworkManager::DoDisconnectVersion() {
    if (auto session = std::move(sessionVersion)) {
        session->Connected.Clear();
        session->ConnectFail.Clear();
        session->DataReceived.Clear();
        session->Dispose();
    }
    sessionVersion.reset();
    versionConnectedHandler = luart::FunctionRef();
    versionDataHandler = luart::FunctionRef();
    disconnectVersionFlag = false;  // the request is done
}

void NetworkManager::Update() {
    // Copies: a handler may empty a slot meanwhile, and no session is freed during its step.
    std::shared_ptr<ClientSession> lobby = sessionLobby, game = sessionGame,
                                   version = sessionVersion;
    ClientSession* const sessions[3] = {lobby.get(), game.get(), version.get()};
    engine::Ref<NetworkManager> self(this);  // a handler may destroy this component
    try {
        ClientSession::UpdateAll(sessions);
    } catch (const std::exception& e) {
        NetWork::TraceLog::Exception(e);
        Debug::LogError(std::string("NetworkManager: ") + e.what());
    }
    if (!self) return;
    if (disconnectVersionFlag) DoDisconnectVersion();
}

void NetworkManager::OnDestroy() {
    for (auto* slot : {&sessionLobby, &sessionGame, &sessionVersion}) {
        if (auto session = std::move(*slot)) session->Dispose();
        slot->reset();
    }
    if (_instance.get() == this) _instance = engine::Ref<NetworkManager>();
}

}  // namespace Tessera
