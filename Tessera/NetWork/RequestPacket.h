#pragma once
// A request record kept for the scripts' bookkeeping; nothing on the wire path makes one.
#include <any>
#include <chrono>
#include <cstdint>

namespace Tessera::NetWork {

struct RequestPacket {
    int MsgID = 0;
    int SeqID = 0;
    uint32_t SessionID = 0;
    std::any Packet;
    std::chrono::system_clock::time_point ReceiveTime;

    RequestPacket(int msgId, int seqId, uint32_t sessionId)
        : MsgID(msgId),
          SeqID(seqId),
          SessionID(sessionId),
          ReceiveTime(std::chrono::system_clock::now()) {}
};

}  // namespace Tessera::NetWork
