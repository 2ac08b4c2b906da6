#pragma once
// One frame in memory: the 4-byte header's two fields and the body bytes.
#include <cstdint>
#include <vector>

namespace Tessera::NetWork {

// The two message types that the key exchange reserves; every other type is the scripts'.
enum class SpecialMessageType : int32_t {
    PublicKey = 32760,   // client -> server, plain: the client's RSA public key
    SessionKey = 32761,  // server -> client, plain: the session key, RSA-encrypted
};

struct MessageHeader {
    int32_t Length = 0;  // body length in bytes; the header itself is not counted
    int32_t Type = 0;
};

// Producers keep Header.Length == Data.size(): the sender writes exactly Data after the packed
// header, so a record that breaks this yields a frame whose header lies.
struct MessageData {
    MessageHeader Header;
    std::vector<uint8_t> Data;

    MessageData() = default;
    MessageData(int32_t length, int32_t type, std::vector<uint8_t> data)
        : Header{length, type}, Data(std::move(data)) {}
    // A record for `data`, its length taken from the body.
    static MessageData Make(int32_t type, std::vector<uint8_t> data) {
        auto length = static_cast<int32_t>(data.size());
        return MessageData(length, type, std::move(data));
    }

    // Length 0, type 0, no body.
    static const MessageData EmptyMessage;
};

}  // namespace Tessera::NetWork
