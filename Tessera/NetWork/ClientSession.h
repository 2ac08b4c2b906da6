#pragma once
// One outgoing TCP connection to a server: owns the socket, connects it without blocking, drives
// its socket session once per frame, performs the key exchange on encrypted connections,
// enciphers outgoing and deciphers incoming bodies, and raises events for its owner. A client
// session serves one connection; a new connection gets a new client session.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "Tessera/NetWork/FastXTEA.h"
#include "Tessera/NetWork/IPEndPoint.h"
#include "Tessera/NetWork/MessageData.h"
#include "Tessera/NetWork/NetSession.h"
#include "base/SubscriberList.h"

namespace Tessera::NetWork {

// Where the sessions read the time (seconds, monotonic). The frame loop passes its own clock so
// that tests can drive it; the default is the process's steady clock.
class IClock {
public:
    virtual ~IClock() = default;
    virtual double Now() const = 0;
};
IClock& SteadyClock();

class ClientKey;

struct ClientSessionSettings {
    int BufferSize = 0;  // carried for the owner; the buffers are fixed at 64 KiB
    IPEndPoint RemoteEndPoint;
    bool CryptoMessage = false;
    // Further addresses of the same host, tried in turn when an attempt fails.
    std::vector<IPEndPoint> AlternateEndPoints;
    // How long a connection may take (connect retries and, on encrypted sessions, the wait for
    // the session key) before it fails through ConnectFail.
    double ConnectTimeLimit = 10.0;
    // The first retry delay after a refused or failed attempt, doubled up to RetryDelayMax.
    double RetryDelayMin = 0.1;
    double RetryDelayMax = 2.0;
    // The key pair of the key exchange, shared with the owner that made it; none: the
    // process's default key.
    std::shared_ptr<ClientKey> Key;

    ClientSessionSettings() = default;
    ClientSessionSettings(int bufferSize, IPEndPoint remoteEndPoint, bool cryptoMessage)
        : BufferSize(bufferSize),
          RemoteEndPoint(std::move(remoteEndPoint)),
          CryptoMessage(cryptoMessage) {}
};

class ClientSession;

struct SessionEventArgs {
    NetSession* Session = nullptr;
    const MessageData* Message = &MessageData::EmptyMessage;
    static const SessionEventArgs Empty;
};

class IMessageTrans {
public:
    virtual ~IMessageTrans() = default;
    virtual bool Send(NetSession& socket, MessageData message) = 0;
};

using NetEventHandler = std::function<void(IMessageTrans& messageTrans, SessionEventArgs& e)>;

// A session's handlers, called in subscription order; a handler may subscribe or unsubscribe
// (itself or others) while the event runs.
using NetEvent = base::SubscriberList<IMessageTrans&, SessionEventArgs&>;

class ClientSession final : public IMessageTrans {
public:
    explicit ClientSession(ClientSessionSettings clientSettings, IClock& clock = SteadyClock());
    ~ClientSession() override;
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    void Connect();
    void Reconnect();
    // The per-frame step: one poll with a zero timeout, at most one read and one write.
    void Update();
    // The per-frame step of several sessions with one poll for all of them (the owner of the
    // version, lobby and game sessions steps them this way, in the given order).
    static void UpdateAll(std::span<ClientSession* const> sessions);

    // Queues a message (the body is enciphered in this record's own bytes when a key is held).
    // On an encrypted session waiting for its key the message is held and goes out enciphered,
    // in order, once the key is installed. Raises ArgumentException for a bad message; returns
    // false when the session is closed or its queue is full.
    bool Send(MessageData message);
    bool Send(NetSession& socket, MessageData message) override;

    // Closes the socket; no event.
    void Close(const std::string& reason);
    void Dispose() { Close(""); }

    bool IsConnected() const;
    bool IsConnecting() const { return m_isConnecting; }
    // No socket and no further attempt: the session is inert.
    bool IsClosed() const { return m_finished; }
    const ClientSessionSettings& Settings() const { return m_clientSettings; }
    std::optional<IPEndPoint> LocalEndPoint() const;
    NetSession& GetNetSession() { return *m_netSession; }
    int Socket() const { return m_socketClient; }
    bool HasSessionKey() const { return m_teaKey.has_value(); }
    // The current attempt's end point.
    const IPEndPoint& CurrentEndPoint() const { return m_endPoint; }

    NetEvent DataReceived;
    NetEvent Connected;
    NetEvent ConnectFail;
    NetEvent Disconnected;

    // The key of the key exchange (the settings' Key, else the default one).
    ClientKey& Key() const;
    // Makes that key's pair when none exists (from the configured primes, or from primes the
    // key makes once when none are configured).
    void EnsureRsaKey();

private:
    short PollEvents() const;
    short PollNow(short events) const;
    void Step(short events, short revents);
    bool AllockSocket();
    void CloseSocket();
    void StartAttempt();
    void AttemptFailed(int error);
    void ConnectComplated();
    void SendPublicKeyToRemote();
    void OnDataReceived(SessionEventArgs& e);
    void OnSessionKeyReceive(const MessageData& message);
    void OnDisconnected();
    void OnConnectFail();
    void Deliver();
    bool QueueEnciphered(MessageData message);

    ClientSessionSettings m_clientSettings;
    IClock& m_clock;
    std::unique_ptr<NetSession> m_netSession;
    int m_socketClient = NetSession::INVALID_SOCKET;
    bool m_isConnecting = false;
    bool m_isConnected = false;
    bool m_finished = false;  // closed, failed or lost: nothing more happens
    std::optional<FastXTEAKey> m_teaKey;
    IPEndPoint m_endPoint;
    std::string m_endPointText;
    size_t m_endPointIndex = 0;
    double m_deadline = 0;      // the connection fails when it is not ready by then
    double m_nextAttempt = -1;  // >= 0: waiting to retry at this time
    double m_retryDelay = 0;
    int m_restarts = 0;  // immediate restarts after a bad socket in this attempt
    std::vector<MessageData> m_heldMessages;  // queued before an encrypted session's key
    int64_t m_heldBytes = 0;
    std::vector<MessageData> m_delivering;
    std::minstd_rand m_jitter;
};

}  // namespace Tessera::NetWork
