#pragma once
// The frame header packer behind its interface, and the process-wide factory that hands out the
// one instance every socket session uses.
#include <cstdint>
#include <span>
#include <vector>

#include "Tessera/NetWork/MessageData.h"

namespace Tessera::NetWork {

class IProtoPacker {
public:
    virtual ~IProtoPacker() = default;
    virtual int GetHeaderLength() const = 0;
    // A new array of GetHeaderLength() bytes.
    virtual std::vector<uint8_t> PackHeader(const MessageHeader& header) const = 0;
    // Reads the header starting at `offset`; throws IndexOutOfRangeException when fewer than
    // GetHeaderLength() bytes are there.
    virtual MessageHeader UnPackHeader(std::span<const uint8_t> data, int offset) const = 0;
};

// Little-endian 16-bit body length, then little-endian 16-bit type. Values above 65535 lose
// their high bits when packed; unpacked fields are always 0..65535. Stateless.
class ProtoBufPacker final : public IProtoPacker {
public:
    static constexpr int HeaderLength = 4;

    int GetHeaderLength() const override { return HeaderLength; }
    std::vector<uint8_t> PackHeader(const MessageHeader& header) const override;
    MessageHeader UnPackHeader(std::span<const uint8_t> data, int offset) const override;

    // Allocation-free forms for the hot paths.
    static void PackHeaderTo(const MessageHeader& header, std::span<uint8_t, 4> out);
    static MessageHeader UnPackHeaderAt(const uint8_t* p) {
        return MessageHeader{p[0] | (p[1] << 8), p[2] | (p[3] << 8)};
    }
};

class ProtoPackerFactory {
public:
    // Created on first use, lives for the process.
    static ProtoPackerFactory& Instance();
    IProtoPacker& GetProtoPacker() { return m_protoBufPacker; }

private:
    ProtoPackerFactory() = default;
    ProtoBufPacker m_protoBufPacker;
};

}  // namespace Tessera::NetWork
