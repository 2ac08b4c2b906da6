/*
 * Moves messages between one non-blocking socket and its owner. Incoming bytes are appended to the
 * receive buffer, whole frames are cut from it into the received list, and a partial frame stays
 * at the front for the next receive. Outgoing messages are checked, queued, packed into the send
 * buffer in batches and sent from there; a batch must drain before the next is packed. Once
 * m_isClosed is set, neither the receive nor the send step touches the socket.
 */
#include "Tessera/NetWork/NetSession.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "Tessera/NetWork/FrameReader.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/TraceLog.h"

namespace Tessera::NetWork {

void MessageQueue::push(MessageData&& m) {
    if (m_count == m_ring.size()) {
        std::vector<MessageData> bigger(m_ring.empty() ? 16 : m_ring.size() * 2);
        // Moving in queue order puts the oldest message at slot 0, so m_head can restart there.
        // With a head of 5 in a ring of 16, i = 11 reads slot 0.
        for (size_t i = 0; i < m_count; ++i)
            bigger[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
        m_ring.swap(bigger);
        m_head = 0;
    }
    // Must come after the growth: the modulus needs a non-empty ring and the slot must be free.
    m_ring[(m_head + m_count) % m_ring.size()] = std::move(m);
    ++m_count;
}

void MessageQueue::pop() {
    // Overwriting the slot lets go of the message's contents now instead of when the slot is
    // reused. The queue must not be empty; the callers here test empty() first.
    m_ring[m_head] = MessageData();
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
}

void MessageQueue::clear() {
    while (!empty()) pop();
}

namespace {

// Errors that leave the connection usable: nothing ready, an interrupting signal or a connect
// still under way. The caller returns and a later poll tries again.
bool IsLater(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == EINPROGRESS;
}

}  // namespace

NetSession::NetSession(int socket)
    : m_recvBuffer(BUFFER_LENGTH),
      m_sendBuffer(BUFFER_LENGTH),
      m_protoPacker(&ProtoPackerFactory::Instance().GetProtoPacker()) {
    m_messageHeaderLength = m_protoPacker->GetHeaderLength();
    m_recvMessageList.reserve(64);
    m_socket = socket;
    if (socket != INVALID_SOCKET) {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        // Fails while the socket is not yet connected; the end point then stays unset until
        // SetRemoteEndPoint is called.
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
            if (auto ep = IPEndPoint::FromSockAddr(reinterpret_cast<sockaddr*>(&addr), length))
                SetRemoteEndPoint(*ep);
        }
    }
}

void NetSession::SetRemoteEndPoint(const IPEndPoint& endPoint) {
    m_remoteEndPoint = endPoint;
    m_remoteText = endPoint.ToString();
}

void NetSession::Bind(int socket) {
    m_socket = socket;
    // Drops the unsent rest of the old batch, which may begin in the middle of a frame and would
    // misalign the new stream. Its messages have already left the queue.
    m_sendDataLeft = 0;
    m_sendDataPos = 0;
}

// Asks the system instead of a flag, so the answer does not depend on m_isClosed.
bool NetSession::Connected() const {
    if (m_socket == INVALID_SOCKET) return false;
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    return getpeername(m_socket, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
}

void NetSession::Close() {
    // Keeps the bytes of a torn frame from being joined to those of a socket bound later.
    m_alreadyRecvLength = 0;
    if (m_socket != INVALID_SOCKET) {
        ::shutdown(m_socket, SHUT_RDWR);  // an error here changes nothing
        m_socket = INVALID_SOCKET;
    }
}

// Marks the session closed but neither shuts the socket down nor clears m_socket; Close does that.
void NetSession::Fail(const char* what, int error) {
    TraceLog::Error("socket session {0} {1} erro, message {2}", m_sessionID, what,
                    std::strerror(error));
    m_isClosed = true;
    m_alreadyRecvLength = 0;
}

void NetSession::RecvReadableSocket() {
    if (m_socket == INVALID_SOCKET || m_isClosed) return;
    // A room of 0 would make recv return 0, which reads as a peer close, so cutting after each
    // receive has to free space.
    size_t room = static_cast<size_t>(BUFFER_LENGTH - m_alreadyRecvLength);
    ssize_t n = ::recv(m_socket, m_recvBuffer.data() + m_alreadyRecvLength, room, 0);
    if (n > 0) {
        m_alreadyRecvLength += static_cast<int>(n);
        TryReadMessageFromBuffer();
        return;
    }
    if (n == 0) {
        // The peer closed its side: the whole frames are already cut; what is left is a torn
        // frame that can never complete.
        m_peerClosed = true;
        m_isClosed = true;
        m_alreadyRecvLength = 0;
        return;
    }
    // Copied at once because later calls, logging included, may change errno.
    int error = errno;
    if (IsLater(error)) return;
    TraceLog::Error("socket session {0} receive erro, message {1}", m_sessionID,
                    std::strerror(error));
    m_isClosed = true;
    m_alreadyRecvLength = 0;
}

void NetSession::TryReadMessageFromBuffer() {
    std::span<const uint8_t> valid(m_recvBuffer.data(), static_cast<size_t>(m_alreadyRecvLength));
    CutResult cut = CutFrames(valid, m_recvMessageList);
    // After a bad length the start of the next frame cannot be found, so the stream is given up.
    if (cut.corrupt) {
        m_messageLength = cut.badLength;
        TraceLog::Error("recv a invalid length {0} packet,close session {1}, remote {2}",
                        cut.badLength, m_sessionID, m_remoteText);
        m_isClosed = true;
        Close();
        return;
    }
    // With 100 valid bytes and 70 consumed, the last 30 move to offset 0 and the next receive
    // appends at 30. The ranges may overlap, hence memmove.
    size_t remaining = valid.size() - cut.consumed;
    if (cut.consumed > 0 && remaining > 0)
        std::memmove(m_recvBuffer.data(), m_recvBuffer.data() + cut.consumed, remaining);
    // The length can be read only once all the header bytes of the partial frame have arrived.
    if (remaining >= static_cast<size_t>(m_messageHeaderLength))
        m_messageLength = ProtoBufPacker::UnPackHeaderAt(m_recvBuffer.data()).Length;
    m_alreadyRecvLength = static_cast<int>(remaining);
}

void NetSession::CheckMessage(const MessageData& message) {
    const MessageHeader& h = message.Header;
    // The wire header has 16 bits for the type, so 65536 would arrive as 0.
    if (h.Type < 0 || h.Type > 65535)
        throw ArgumentException(fmt::format("message type {} is outside 0..65535", h.Type));
    if (message.Data.size() > static_cast<size_t>(MAX_MESSAGE_LENGTH))
        throw ArgumentException(fmt::format("message body of {} bytes is over {} bytes",
                                            message.Data.size(), MAX_MESSAGE_LENGTH));
    // The sign is tested before the cast, which would turn a negative length into a huge one. A
    // length that differs from the body would shift the start of every later frame for the
    // receiver.
    if (h.Length < 0 || static_cast<size_t>(h.Length) != message.Data.size())
        throw ArgumentException(
            fmt::format("message header length {} differs from its body of {} bytes", h.Length,
                        message.Data.size()));
}

bool NetSession::SendMessageToQueue(MessageData message) {
    CheckMessage(message);
    // The test looks at the total before this message, so the last one accepted may carry it past
    // the limit.
    if (m_dataLengthInSendQueue >= BUFFER_LENGTH_MAX) {
        TraceLog::Error("send buff full drop msg type {0}, length {1} remote {2}",
                        message.Header.Type, message.Header.Length, m_remoteText);
        return false;
    }
    // Counted before the message is moved away; CopySendBuffer subtracts the same amount when it
    // packs the message.
    m_dataLengthInSendQueue += m_messageHeaderLength + message.Header.Length;
    m_sendMessageQueue.push(std::move(message));
    return true;
}

void NetSession::CopySendBuffer() {
    if (m_sendDataLeft > 0) return;
    m_sendDataPos = 0;
    const int header = m_messageHeaderLength;
    while (!m_sendMessageQueue.empty()) {
        // A reference into the ring: everything needed from it is copied before pop() overwrites
        // the slot.
        MessageData& m = m_sendMessageQueue.front();
        int length = static_cast<int>(m.Data.size());
        if (m_sendDataLeft + header + length > BUFFER_LENGTH) break;  // waits for the next batch
        ProtoBufPacker::PackHeaderTo(m.Header, std::span<uint8_t, 4>(m_lengthBytes, 4));
        std::memcpy(m_sendBuffer.data() + m_sendDataLeft, m_lengthBytes, 4);
        if (length > 0)
            std::memcpy(m_sendBuffer.data() + m_sendDataLeft + header, m.Data.data(),
                        static_cast<size_t>(length));
        m_sendDataLeft += header + length;
        m_dataLengthInSendQueue -= header + length;
        m_sendMessageQueue.pop();
        // Looks ahead and ends the batch if the next message would fill the buffer or overflow it.
        // With 40,004 bytes packed, another 40,000-byte body would make 80,008, over 65,536.
        if (!m_sendMessageQueue.empty() &&
            m_sendDataLeft + header + static_cast<int>(m_sendMessageQueue.front().Data.size()) >=
                BUFFER_LENGTH)
            break;
    }
}

void NetSession::WriteWriteableSocket() {
    if (m_socket == INVALID_SOCKET || m_isClosed) return;
    if (m_sendDataLeft == 0) CopySendBuffer();
    if (m_sendDataLeft == 0) return;
    // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    ssize_t n = ::send(m_socket, m_sendBuffer.data() + m_sendDataPos,
                       static_cast<size_t>(m_sendDataLeft), MSG_NOSIGNAL);
    if (n > 0) {
        // A send may take only part: if 600 of 1,000 bytes go out, 400 remain from position 600
        // and the next call resumes there without packing more.
        m_sendDataLeft -= static_cast<int>(n);
        m_sendDataPos += static_cast<int>(n);
        if (m_sendDataLeft == 0) m_sendDataPos = 0;
        return;
    }
    if (n < 0 && IsLater(errno)) return;
    // A return of 0 sets no errno, so EPIPE is reported in its place.
    Fail("send", n < 0 ? errno : EPIPE);
}

}  // namespace Tessera::NetWork
