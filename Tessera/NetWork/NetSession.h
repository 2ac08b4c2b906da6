#pragma once
// The buffered reader and writer of one non-blocking TCP socket: cuts received bytes into
// frames, queues outgoing messages and writes them in batches through one 64 KiB send buffer.
// It never waits and owns no thread; its owner polls the socket once per frame and calls
// RecvReadableSocket / WriteWriteableSocket. It does not own the descriptor either: the owner
// (the client session) alone closes it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tessera/NetWork/IPEndPoint.h"
#include "Tessera/NetWork/MessageData.h"
#include "Tessera/NetWork/ProtoPacker.h"

namespace Tessera::NetWork {

// A first-in first-out queue of messages in one ring that grows by doubling and is never
// shrunk: queueing and taking a message allocate nothing once the ring has its size.
class MessageQueue {
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    void push(MessageData&& m);
    MessageData& front() { return m_ring[m_head]; }
    void pop();
    void clear();

private:
    std::vector<MessageData> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
};

class NetSession {
public:
    // The most bytes (headers and bodies) that may wait in the send queue: 100 MiB.
    static constexpr int BUFFER_LENGTH_MAX = 104857600;
    static constexpr int BUFFER_LENGTH = 65536;
    static constexpr int INVALID_SOCKET = -1;

    // `socket` is a descriptor or INVALID_SOCKET; the remote end point is read when the socket
    // is already connected.
    explicit NetSession(int socket);
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // Serves `socket` from now on (INVALID_SOCKET allowed) and empties the send buffer; the
    // receive buffer, the received list and the send queue are kept.
    void Bind(int socket);
    bool Connected() const;
    int WorkSocket() const { return m_socket; }
    const std::optional<IPEndPoint>& RemoteEndPoint() const { return m_remoteEndPoint; }
    // The remote end point as text for log lines ("" when none).
    const std::string& RemoteText() const { return m_remoteText; }
    void SetRemoteEndPoint(const IPEndPoint& endPoint);

    void Reset(int id) { m_sessionID = id; }
    int SessionID() const { return m_sessionID; }
    bool IsClosed() const { return m_isClosed; }
    // Whether the peer closed its side (a zero-byte receive).
    bool PeerClosed() const { return m_peerClosed; }

    // Empties the receive buffer, shuts the socket down and stops serving it (the descriptor
    // itself is closed by its owner).
    void Close();

    // One receive into the free end of the receive buffer, then the cutting of frames. A
    // zero-byte receive (the peer closed) marks the session closed after the frames already
    // buffered have been cut.
    void RecvReadableSocket();
    std::vector<MessageData>& GetReceivedDataList() { return m_recvMessageList; }

    // Fills the send buffer when it is empty, then one send of what is left in it.
    void WriteWriteableSocket();
    // Whether anything waits to be written (in the send buffer or the queue).
    bool HasPendingSend() const { return m_sendDataLeft > 0 || !m_sendMessageQueue.empty(); }

    // Queues one message. Raises ArgumentException for a body over 60,000 bytes, a type outside
    // 0..65535 or a header length that differs from the body; returns false (and logs) when the
    // queue already holds BUFFER_LENGTH_MAX bytes.
    bool SendMessageToQueue(MessageData message);
    bool IsFull() const { return m_dataLengthInSendQueue >= BUFFER_LENGTH_MAX; }
    int64_t DataLengthInSendQueue() const { return m_dataLengthInSendQueue; }
    int SendDataLeft() const { return m_sendDataLeft; }
    int SendDataPos() const { return m_sendDataPos; }
    int AlreadyRecvLength() const { return m_alreadyRecvLength; }

    // Checks a message the way SendMessageToQueue does; raises ArgumentException.
    static void CheckMessage(const MessageData& message);

private:
    void TryReadMessageFromBuffer();
    void CopySendBuffer();
    void Fail(const char* what, int error);

    int m_socket = INVALID_SOCKET;
    std::optional<IPEndPoint> m_remoteEndPoint;
    std::string m_remoteText;
    std::vector<uint8_t> m_recvBuffer;
    int m_alreadyRecvLength = 0;
    int m_messageLength = 0;
    std::vector<MessageData> m_recvMessageList;
    MessageQueue m_sendMessageQueue;
    int64_t m_dataLengthInSendQueue = 0;
    std::vector<uint8_t> m_sendBuffer;
    int m_sendDataLeft = 0;
    int m_sendDataPos = 0;
    uint8_t m_lengthBytes[4] = {};
    int m_messageHeaderLength = 4;
    IProtoPacker* m_protoPacker = nullptr;
    int m_sessionID = 0;
    bool m_isClosed = false;
    bool m_peerClosed = false;
};

}  // namespace Tessera::NetWork
