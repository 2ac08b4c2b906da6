/*
 * Converts message headers to and from their 4 wire bytes. The allocating PackHeader and the
 * bounds-checked UnPackHeader both go through the static forms, so each direction has its byte
 * layout in one place.
 */
#include "Tessera/NetWork/ProtoPacker.h"

#include <fmt/format.h>

#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

const MessageData MessageData::EmptyMessage{};

void ProtoBufPacker::PackHeaderTo(const MessageHeader& header, std::span<uint8_t, 4> out) {
    // Written as low byte / (value / 256) so negative inputs truncate the same way as positive.
    out[0] = static_cast<uint8_t>(header.Length & 0xFF);
    // A length of 300 is written as 44 and then 1, since 300 = 1 * 256 + 44.
    out[1] = static_cast<uint8_t>((header.Length / 256) & 0xFF);
    out[2] = static_cast<uint8_t>(header.Type & 0xFF);
    out[3] = static_cast<uint8_t>((header.Type / 256) & 0xFF);
}

std::vector<uint8_t> ProtoBufPacker::PackHeader(const MessageHeader& header) const {
    std::vector<uint8_t> out(HeaderLength);
    PackHeaderTo(header, std::span<uint8_t, 4>(out.data(), 4));
    return out;
}

MessageHeader ProtoBufPacker::UnPackHeader(std::span<const uint8_t> data, int offset) const {
    // In a span of 10 bytes the last offset that passes is 6.
    if (offset < 0 || static_cast<size_t>(offset) + HeaderLength > data.size()) {
        throw IndexOutOfRangeException(
            fmt::format("header at offset {} is past the end of {} bytes", offset, data.size()));
    }
    return UnPackHeaderAt(data.data() + offset);
}

ProtoPackerFactory& ProtoPackerFactory::Instance() {
    // A function-local static is initialised once, even when threads make the first call together.
    static ProtoPackerFactory instance;
    return instance;
}

}  // namespace Tessera::NetWork
