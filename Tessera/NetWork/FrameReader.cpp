/*
 * Turns a received byte stream into messages. Bytes land in the free tail of one fixed buffer,
 * through FreeSpace and Commit or through Feed, which is built on those two. Commit then runs the
 * cut, which appends finished messages to m_messages and moves the unfinished rest to the front.
 */
#include "Tessera/NetWork/FrameReader.h"

#include <algorithm>
#include <cstring>

#include "Tessera/NetWork/ProtoPacker.h"

namespace Tessera::NetWork {

CutResult CutFrames(std::span<const uint8_t> buffer, std::vector<MessageData>& out) {
    constexpr size_t header = ProtoBufPacker::HeaderLength;
    CutResult result;
    size_t offset = 0;
    // offset never passes buffer.size(), so this unsigned subtraction cannot wrap.
    while (buffer.size() - offset >= header) {
        MessageHeader h = ProtoBufPacker::UnPackHeaderAt(buffer.data() + offset);
        // Tested before waiting for the body, because an oversized frame might never fit the
        // buffer and the stream would stall.
        if (h.Length > MAX_MESSAGE_LENGTH) {
            result.corrupt = true;
            result.badLength = h.Length;
            break;
        }
        size_t frame = header + static_cast<size_t>(h.Length);
        // With 10 bytes left and a header announcing 8, the frame needs 12, so those 10 stay
        // unconsumed for the next cut.
        if (buffer.size() - offset < frame) break;
        if (h.Type != 0) {
            const uint8_t* body = buffer.data() + offset + header;
            out.emplace_back(h.Length, h.Type, std::vector<uint8_t>(body, body + h.Length));
        }
        offset += frame;
    }
    result.consumed = offset;
    return result;
}

FrameReader::FrameReader() : m_buffer(RECV_BUFFER_LENGTH) {}

std::span<uint8_t> FrameReader::FreeSpace() {
    return std::span<uint8_t>(m_buffer).subspan(m_length);
}

void FrameReader::Commit(size_t n) {
    if (m_corrupt) return;
    m_length += std::min(n, m_buffer.size() - m_length);
    Cut();
}

bool FrameReader::Feed(std::span<const uint8_t> bytes) {
    // After a cut at most 60,003 bytes of an unfinished frame remain, leaving at least 5,533 free,
    // so each pass makes progress.
    while (!bytes.empty() && !m_corrupt) {
        auto space = FreeSpace();
        size_t n = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), n);
        bytes = bytes.subspan(n);
        Commit(n);
    }
    return !m_corrupt;
}

void FrameReader::Cut() {
    CutResult r = CutFrames(std::span<const uint8_t>(m_buffer.data(), m_length), m_messages);
    if (r.corrupt) {
        m_corrupt = true;
        m_badLength = r.badLength;
        m_length = 0;
        return;
    }
    if (r.consumed > 0) {
        size_t remaining = m_length - r.consumed;
        // The two ranges can overlap, which memmove allows and memcpy does not.
        if (remaining > 0) std::memmove(m_buffer.data(), m_buffer.data() + r.consumed, remaining);
        m_length = remaining;
    }
}

}  // namespace Tessera::NetWork
