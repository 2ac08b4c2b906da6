/*
 * Runs one client TCP connection as a state machine driven by repeated calls to Update or
 * UpdateAll; the socket is non-blocking and polls return at once. Connect starts an attempt, Step
 * notices how it ended and then moves data both ways, and failed attempts are repeated with
 * growing delays until a deadline. With CryptoMessage set, the session sends its RSA public key
 * first, holds outgoing messages until the session key arrives, and raises Connected only then.
 * m_isConnecting, m_isConnected and m_finished carry the state, and a finished session starts no
 * further attempt.
 */
#include "Tessera/NetWork/ClientSession.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "Tessera/NetWork/ClientKey.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/TraceLog.h"

namespace Tessera::NetWork {

namespace {

class SteadyClockImpl final : public IClock {
public:
    double Now() const override {
        using namespace std::chrono;
        // Seconds on a clock that is never set back, so changes to the system time do not move
        // deadlines.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// Errors of connect() that mean this attempt failed and a later one may succeed.
bool IsAttemptError(int error) {
    switch (error) {
        case ECONNREFUSED:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
        case ECONNRESET:
        case ECONNABORTED:
        case EADDRNOTAVAIL:
        case ENETDOWN:
        case EHOSTDOWN:
        case EPIPE:
        case EAGAIN:
            return true;
        // Other errors are not worth a retry: StartAttempt ends the session and throws for them.
        default:
            return false;
    }
}

// Errors that mean the socket itself is unusable (the analogue of a disposed socket): the
// attempt restarts at once with a new one, a bounded number of times.
bool IsBadSocketError(int error) {
    return error == EBADF || error == ENOTSOCK;
}

// Connect and each timed retry set the count back to zero. Once it is used up, an unusable socket
// is handled like any failed attempt, with a delay.
constexpr int MAX_IMMEDIATE_RESTARTS = 3;

}  // namespace

IClock& SteadyClock() {
    static SteadyClockImpl clock;
    return clock;
}

const SessionEventArgs SessionEventArgs::Empty{};

ClientSession::ClientSession(ClientSessionSettings clientSettings, IClock& clock)
    : m_clientSettings(std::move(clientSettings)),
      m_clock(clock),
      m_jitter(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())) {
    m_endPoint = m_clientSettings.RemoteEndPoint;
    m_endPointText = m_endPoint.ToString();
    if (!m_endPoint.IsValid())
        throw ArgumentException(fmt::format("not an IP address: \"{}\"", m_endPoint.Address));
    if (!AllockSocket())
        throw NetException(fmt::format("cannot make a socket: {}", std::strerror(errno)));
    m_netSession = std::make_unique<NetSession>(m_socketClient);
    m_netSession->SetRemoteEndPoint(m_endPoint);
}

ClientSession::~ClientSession() {
    CloseSocket();
}

// On failure errno still holds the reason, which both callers read. The results of the socket
// options are not checked, as the connection works without them; TCP_NODELAY sends small messages
// without waiting for more data.
bool ClientSession::AllockSocket() {
    int family = m_endPoint.IsV6() ? AF_INET6 : AF_INET;
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_socketClient = fd;
    return true;
}

void ClientSession::Connect() {
    if (m_finished) return;
    TraceLog::Trace("clientsession begin connect");
    m_isConnecting = true;
    m_isConnected = false;
    // Zero means not set yet. A later Connect or Reconnect keeps the first deadline and the delay
    // reached so far, so the time limit covers all attempts together.
    if (m_deadline == 0) {
        m_deadline = m_clock.Now() + m_clientSettings.ConnectTimeLimit;
        m_retryDelay = m_clientSettings.RetryDelayMin;
    }
    m_restarts = 0;
    StartAttempt();
}

void ClientSession::Reconnect() {
    m_isConnecting = true;
    m_isConnected = false;
    Connect();
}

// Goes round again only to replace an unusable socket; every other outcome leaves by return or by
// exception.
void ClientSession::StartAttempt() {
    for (;;) {
        // A negative time means no retry is scheduled; AttemptFailed sets a new one.
        m_nextAttempt = -1;
        if (m_socketClient == NetSession::INVALID_SOCKET && !AllockSocket()) {
            AttemptFailed(errno);
            return;
        }
        sockaddr_storage addr{};
        socklen_t length = 0;
        m_endPoint.ToSockAddr(addr, length);
        int rc = ::connect(m_socketClient, reinterpret_cast<sockaddr*>(&addr), length);
        // Saved at once, before another call can overwrite errno.
        int error = rc == 0 ? 0 : errno;
        // An interrupted connect goes on in the background, so EINTR counts as under way. Even an
        // immediate success is left to Step, so that there is one path into the connected state.
        if (rc == 0 || error == EINPROGRESS || error == EINTR || error == EALREADY) {
            TraceLog::Trace("connect to {0},wait connected finish SocketErrorCode {1},",
                            m_endPointText, error);
            return;  // completion is noticed by Update
        }
        if (IsBadSocketError(error) && m_restarts < MAX_IMMEDIATE_RESTARTS) {
            ++m_restarts;
            CloseSocket();
            continue;
        }
        if (IsAttemptError(error) || IsBadSocketError(error)) {
            AttemptFailed(error);
            return;
        }
        // The state is final before the exception leaves, so later updates do nothing. ConnectFail
        // is not raised on this path; the caller learns of it from the exception.
        CloseSocket();
        m_finished = true;
        m_isConnecting = false;
        throw NetException(
            fmt::format("connect to {} failed: {}", m_endPointText, std::strerror(error)));
    }
}

void ClientSession::AttemptFailed(int error) {
    TraceLog::Trace("connect to {0} failed, SocketErrorCode {1}, retry later", m_endPointText,
                    error);
    CloseSocket();  // every attempt uses a new socket
    const auto& alternates = m_clientSettings.AlternateEndPoints;
    if (!alternates.empty()) {
        // Index 0 is the main address and the alternates follow: with two alternates the order is
        // 0, 1, 2, 0.
        m_endPointIndex = (m_endPointIndex + 1) % (alternates.size() + 1);
        m_endPoint = m_endPointIndex == 0 ? m_clientSettings.RemoteEndPoint
                                          : alternates[m_endPointIndex - 1];
        m_endPointText = m_endPoint.ToString();
        m_netSession->SetRemoteEndPoint(m_endPoint);
    }
    // A delay of 1 second becomes 0.75 to 1.25, which spreads out clients that lost the same
    // server together.
    std::uniform_real_distribution<double> jitter(0.75, 1.25);
    double now = m_clock.Now();
    m_nextAttempt = now + m_retryDelay * jitter(m_jitter);
    // Doubles up to the maximum: a minimum of 1 and a maximum of 5 give 1, 2, 4, 5, 5.
    m_retryDelay = std::min(m_retryDelay * 2, m_clientSettings.RetryDelayMax);
    // Past the deadline the session finishes, and the retry time set above is never used.
    if (now >= m_deadline) OnConnectFail();
}

short ClientSession::PollEvents() const {
    if (m_finished || m_socketClient == NetSession::INVALID_SOCKET) return 0;
    // A non-blocking connect reports its end, good or bad, by making the socket writable.
    if (m_isConnecting) return POLLOUT;
    if (!m_isConnected) return 0;
    return static_cast<short>(POLLIN | (m_netSession->HasPendingSend() ? POLLOUT : 0));
}

// A timeout of zero makes poll return at once; a failed poll counts as nothing ready.
short ClientSession::PollNow(short events) const {
    if (events == 0 || m_socketClient == NetSession::INVALID_SOCKET) return 0;
    pollfd p{m_socketClient, events, 0};
    return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
}

void ClientSession::Update() {
    short events = PollEvents();
    Step(events, PollNow(events));
}

// Covers the first eight sessions with a single poll call; any beyond that poll for themselves.
// Null entries are skipped.
void ClientSession::UpdateAll(std::span<ClientSession* const> sessions) {
    constexpr size_t MAX = 8;
    pollfd fds[MAX];
    size_t n = std::min(sessions.size(), MAX);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        short events = sessions[i] ? sessions[i]->PollEvents() : 0;
        // poll ignores negative descriptors, so a session with nothing to wait for keeps its place
        // and the indexes stay aligned with `sessions`.
        fds[i] = pollfd{events ? sessions[i]->m_socketClient : -1, events, 0};
        any = any || events != 0;
    }
    if (any && ::poll(fds, n, 0) < 0)
        for (size_t i = 0; i < n; ++i) fds[i].revents = 0;
    for (size_t i = 0; i < n; ++i) {
        ClientSession* s = sessions[i];
        if (!s) continue;
        // A handler of an earlier session may have closed or changed this one: what was polled
        // then no longer applies, so it polls for itself.
        // An error of one session's step is logged and the others still run.
        try {
            if (s->m_socketClient != fds[i].fd || s->PollEvents() != fds[i].events)
                s->Update();
            else
                s->Step(fds[i].events, fds[i].revents);
        } catch (const std::exception& ex) {
            TraceLog::Exception(ex);
        }
    }
    for (size_t i = n; i < sessions.size(); ++i) {
        try {
            if (sessions[i]) sessions[i]->Update();
        } catch (const std::exception& ex) {
            TraceLog::Exception(ex);
        }
    }
}

// Moves the session on by one frame, in a fixed order: finish connecting, give up on a late
// session key, notice a closed connection, read and deliver, and write last. Handlers can close
// the session on the way, hence the repeated tests of m_finished.
void ClientSession::Step(short events, short revents) {
    if (m_finished) return;
    const double now = m_clock.Now();
    if (m_isConnecting) {
        // No socket while connecting means the last attempt failed and a retry is pending. The
        // deadline is tested first, so no attempt starts after it.
        if (m_socketClient == NetSession::INVALID_SOCKET) {
            if (now >= m_deadline) {
                OnConnectFail();
            } else if (m_nextAttempt >= 0 && now >= m_nextAttempt) {
                m_restarts = 0;
                StartAttempt();
            }
            return;
        }
        if (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) {
            int error = 0;
            socklen_t length = sizeof error;
            // Writable says only that the attempt has ended; SO_ERROR tells how.
            if (::getsockopt(m_socketClient, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error == 0 && (revents & POLLOUT) && !(revents & (POLLERR | POLLNVAL))) {
                ConnectComplated();
                if (m_finished || !m_isConnected) return;
                events = PollEvents();  // now connected: readable, and writable for the key
                revents = PollNow(events);
            } else {
                // ECONNREFUSED is used when poll signals trouble but the socket has no error
                // stored, so that the attempt is still retried.
                AttemptFailed(error != 0 ? error : ECONNREFUSED);
                return;
            }
        } else {
            if (now >= m_deadline) OnConnectFail();
            return;
        }
    }
    if (!m_isConnected || m_finished) return;
    // The deadline from Connect also covers the wait for the session key: with a limit of 10
    // seconds and a connection made after 8, the key has 2 seconds left.
    if (m_clientSettings.CryptoMessage && !m_teaKey && now >= m_deadline) {
        TraceLog::Error("clientsession no sessionkey from {0} in time", m_endPointText);
        OnConnectFail();
        return;
    }
    if (m_netSession->IsClosed()) {
        OnDisconnected();
        return;
    }
    // If POLLOUT was not asked for, its absence says nothing and the write below is tried anyway;
    // if it was asked for and not reported, the socket cannot take data now.
    const bool polledWrite = (events & POLLOUT) != 0;
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        m_netSession->RecvReadableSocket();
        // Comes before the test for a closed connection, so messages read ahead of the end still
        // reach the handlers.
        Deliver();
        if (m_finished) return;  // a handler closed this session
        if (m_netSession->IsClosed()) {
            OnDisconnected();
            return;
        }
    }
    // Messages queued by this frame's handlers go out at once when the socket takes them.
    if (m_socketClient != NetSession::INVALID_SOCKET && m_netSession->HasPendingSend() &&
        (!polledWrite || (revents & POLLOUT)))
        m_netSession->WriteWriteableSocket();
}

void ClientSession::Deliver() {
    // The loop works on a list of its own, so whatever a handler does to the NetSession's received
    // list does not disturb it.
    std::swap(m_delivering, m_netSession->GetReceivedDataList());
    for (MessageData& message : m_delivering) {
        if (m_finished) break;  // closed by a handler: nothing more is delivered
        SessionEventArgs e{m_netSession.get(), &message};
        // The key is looked up anew for each message: the session key message passes as it came,
        // and those behind it in the same batch are already deciphered.
        if (m_clientSettings.CryptoMessage && m_teaKey && !message.Data.empty()) {
            try {
                FastXTEA::Decrypt(message.Data, *m_teaKey);
            } catch (const std::exception& ex) {
                TraceLog::Exception(ex);
                // A message that cannot be deciphered is dropped and the next one is tried.
                continue;
            }
        }
        try {
            OnDataReceived(e);
        } catch (const std::exception& ex) {
            TraceLog::Exception(ex);
        }
    }
    // Must be empty by the next call, when the swap makes it the NetSession's receiving list.
    m_delivering.clear();
}

void ClientSession::ConnectComplated() {
    TraceLog::Trace("clientsession ConnectComplated");
    m_isConnecting = false;
    m_isConnected = true;
    // Closing the socket after a failed attempt unbinds the NetSession, so it is tied to the
    // socket that finally connected.
    m_netSession->Bind(m_socketClient);
    m_netSession->SetRemoteEndPoint(m_endPoint);
    SessionEventArgs e{m_netSession.get()};
    if (m_clientSettings.CryptoMessage) SendPublicKeyToRemote();
    TraceLog::Trace("clientsession connect {0} success", m_endPointText);
    if (m_clientSettings.CryptoMessage) {
        TraceLog::Trace("clientsession need cryptomessage,so wait sessionkey message");
        return;
    }
    Connected.Invoke(*this, e);
}

ClientKey& ClientSession::Key() const {
    return m_clientSettings.Key ? *m_clientSettings.Key : ClientKey::Default();
}

void ClientSession::EnsureRsaKey() {
    if (Key().HasKey()) return;
    Key().EnsureKey();
    TraceLog::Trace("clientsession RSABigIntegerUtils.GenRSAKey");
}

// The body is the modulus length in two little-endian bytes, the modulus, then the exponent up to
// the end: 128 and 4 bytes of key make 134, starting with 0x80 0x00. It goes straight to the
// NetSession's queue, because Send would hold it back until a session key exists.
void ClientSession::SendPublicKeyToRemote() {
    TraceLog::Trace("clientsession SendPublicKeyToRemote");
    EnsureRsaKey();
    // Without a key the session counts as waiting, which makes Send hold messages and
    // OnSessionKeyReceive accept a new key.
    m_teaKey.reset();
    RSAParameters params = Key().GetRSAParameters();
    TraceLog::Trace("clientsession ExportParameters");
    const auto m = static_cast<uint16_t>(params.Modulus.size());
    std::vector<uint8_t> body;
    body.reserve(2 + params.Modulus.size() + params.Exponent.size());
    body.push_back(static_cast<uint8_t>(m & 0xFF));
    body.push_back(static_cast<uint8_t>(m >> 8));
    body.insert(body.end(), params.Modulus.begin(), params.Modulus.end());
    body.insert(body.end(), params.Exponent.begin(), params.Exponent.end());
    m_netSession->SendMessageToQueue(
        MessageData::Make(static_cast<int32_t>(SpecialMessageType::PublicKey), std::move(body)));
    TraceLog::Trace("clientsession SendPublicKeyToRemote end");
}

void ClientSession::OnDataReceived(SessionEventArgs& e) {
    const MessageData& message = *e.Message;
    TraceLog::Trace("clientsession recv data, remote {0} SessionID {1} length {2}",
                    m_netSession->RemoteText(), m_netSession->SessionID(), message.Header.Length);
    // With CryptoMessage set, the key message is used up here and DataReceived handlers never see
    // it; without it, the type is passed on like any other.
    if (m_clientSettings.CryptoMessage &&
        message.Header.Type == static_cast<int32_t>(SpecialMessageType::SessionKey)) {
        OnSessionKeyReceive(message);
        return;
    }
    DataReceived.Invoke(*this, e);
}

void ClientSession::OnSessionKeyReceive(const MessageData& message) {
    TraceLog::Trace("clientsession OnSessionKeyReceive");
    // The first key stands: another one would change the cipher in the middle of the stream.
    if (!m_isConnected || m_teaKey) {
        TraceLog::Error("clientsession session key from {0} not awaited, ignored", m_endPointText);
        return;
    }
    if (!Key().HasKey()) return;
    std::vector<uint8_t> key = Key().DecryptBytesPrivite(message.Data);
    // The minimal big-endian form drops leading zero bytes of the key: put them back.
    if (key.size() < 16) key.insert(key.begin(), 16 - key.size(), 0);
    m_teaKey.emplace(key);  // raises for more than 16 bytes; the session keeps waiting
    std::vector<MessageData> held;
    // Emptied before queueing, so each held message is handed over once.
    held.swap(m_heldMessages);
    m_heldBytes = 0;
    // Queued in the order they were sent and before Connected is raised, so anything a handler
    // sends follows them.
    for (MessageData& m : held) QueueEnciphered(std::move(m));
    SessionEventArgs e{m_netSession.get()};
    Connected.Invoke(*this, e);
}

bool ClientSession::QueueEnciphered(MessageData message) {
    // Enciphers the body of the local copy in place. The header stays readable, and an empty body
    // goes out as it is.
    if (m_teaKey && !message.Data.empty()) FastXTEA::Encrypt(message.Data, *m_teaKey);
    return m_netSession->SendMessageToQueue(std::move(message));
}

bool ClientSession::Send(MessageData message) {
    NetSession::CheckMessage(message);
    if (m_finished) {
        TraceLog::Error("clientsession send on a closed session to {0} refused, type {1}",
                        m_endPointText, message.Header.Type);
        return false;
    }
    if (m_clientSettings.CryptoMessage && !m_teaKey) {
        int64_t size = 4 + static_cast<int64_t>(message.Data.size());
        // Held and queued bytes count together towards the limit. The test comes before this
        // message is added, so the last one accepted may reach past it.
        if (m_heldBytes + m_netSession->DataLengthInSendQueue() >= NetSession::BUFFER_LENGTH_MAX) {
            TraceLog::Error("send buff full drop msg type {0}, length {1} remote {2}",
                            message.Header.Type, message.Header.Length, m_endPointText);
            return false;
        }
        m_heldBytes += size;
        m_heldMessages.push_back(std::move(message));
        // True means accepted, not sent: Close throws held messages away.
        return true;
    }
    return QueueEnciphered(std::move(message));
}

bool ClientSession::Send(NetSession& socket, MessageData message) {
    // The session's own connection takes the normal path with its holding and closed tests. For
    // another NetSession the message is queued at once, enciphered with this session's key if
    // there is one.
    if (&socket == m_netSession.get()) return Send(std::move(message));
    NetSession::CheckMessage(message);
    if (m_teaKey && !message.Data.empty()) FastXTEA::Encrypt(message.Data, *m_teaKey);
    return socket.SendMessageToQueue(std::move(message));
}

// Final and silent: no event is raised. m_finished is what stops a Step or Deliver further up the
// call stack when a handler calls this.
void ClientSession::Close(const std::string& /*reason*/) {
    m_isConnected = false;
    m_isConnecting = false;
    m_finished = true;
    m_heldMessages.clear();
    m_heldBytes = 0;
    CloseSocket();
}

bool ClientSession::IsConnected() const {
    // With CryptoMessage set, the TCP connection alone is not enough; the session key must have
    // arrived too.
    return m_isConnected && (!m_clientSettings.CryptoMessage || m_teaKey.has_value());
}

std::optional<IPEndPoint> ClientSession::LocalEndPoint() const {
    if (m_socketClient == NetSession::INVALID_SOCKET) return std::nullopt;
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (getsockname(m_socketClient, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return std::nullopt;
    return IPEndPoint::FromSockAddr(reinterpret_cast<sockaddr*>(&addr), length);
}

void ClientSession::OnDisconnected() {
    if (m_finished) return;
    // Set before the handlers run, so a handler that calls Update or Close cannot cause a second
    // event.
    m_finished = true;  // raised once
    TraceLog::Trace("clientsession connection lost {0} ", m_endPointText);
    SessionEventArgs e{m_netSession.get()};
    // An exception from a handler is logged and goes no further, so the socket is still closed
    // below. The connection flags drop only afterwards, so IsConnected can still be true inside
    // the handler.
    try {
        Disconnected.Invoke(*this, e);
    } catch (const std::exception& ex) {
        TraceLog::Exception(ex);
    }
    m_isConnected = false;
    m_isConnecting = false;
    CloseSocket();
}

// Also reached with TCP already connected, when the session key does not come in time. It follows
// the pattern of OnDisconnected: finish first, tell the handlers, then close.
void ClientSession::OnConnectFail() {
    if (m_finished) return;
    m_finished = true;
    TraceLog::Error("clientsession connect {0} failed", m_endPointText);
    SessionEventArgs e{m_netSession.get()};
    try {
        ConnectFail.Invoke(*this, e);
    } catch (const std::exception& ex) {
        TraceLog::Exception(ex);
    }
    m_isConnected = false;
    m_isConnecting = false;
    CloseSocket();
}

void ClientSession::CloseSocket() {
    TraceLog::Trace("clientsession CloseSocket {0} ", m_endPointText);
    // A key belongs to one connection; the next one has to negotiate its own.
    m_teaKey.reset();
    if (m_netSession) m_netSession->Close();  // shuts down and unbinds; the socket is ours
    if (m_socketClient != NetSession::INVALID_SOCKET) {
        ::shutdown(m_socketClient, SHUT_RDWR);
        ::close(m_socketClient);
        // Makes a repeated call harmless, and tells StartAttempt to make a new socket and Step
        // that a retry is pending.
        m_socketClient = NetSession::INVALID_SOCKET;
    }
}

}  // namespace Tessera::NetWork
