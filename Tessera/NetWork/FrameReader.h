#pragma once
// Cutting frames out of a received byte stream. The socket session keeps the bytes in a fixed
// 64 KiB buffer; the largest accepted frame (60,004 bytes) always fits in it, so after every cut
// there is room for more input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Tessera/NetWork/MessageData.h"

namespace Tessera::NetWork {

// A body longer than this means the stream is corrupt; the connection is to be closed.
constexpr int32_t MAX_MESSAGE_LENGTH = 60000;
constexpr size_t RECV_BUFFER_LENGTH = 65536;

struct CutResult {
    size_t consumed = 0;    // bytes of whole frames taken from the front
    bool corrupt = false;   // a header announced more than MAX_MESSAGE_LENGTH
    int32_t badLength = 0;  // that header's length, when corrupt
};

// Cuts every whole frame from the front of `buffer`: frames of type 1 or more are appended to
// `out` (each body in its own, exactly sized array), type 0 frames are consumed and dropped.
// Stops at the first incomplete frame, or at a corrupt header (frames before it stay in `out`).
CutResult CutFrames(std::span<const uint8_t> buffer, std::vector<MessageData>& out);

// A receive buffer with the cutting step: bytes go in (in chunks of any size), messages come
// out in arrival order. Once corrupt it discards its bytes and ignores further input.
class FrameReader {
public:
    FrameReader();

    // The free space at the end of the buffer, to receive into directly; then Commit(n).
    std::span<uint8_t> FreeSpace();
    void Commit(size_t n);

    // Copies `bytes` in, cutting as it goes. Returns false once the stream is corrupt.
    bool Feed(std::span<const uint8_t> bytes);

    std::vector<MessageData>& Messages() { return m_messages; }
    size_t Buffered() const { return m_length; }
    bool IsCorrupt() const { return m_corrupt; }
    int32_t BadLength() const { return m_badLength; }
    void Clear() { m_length = 0; }

private:
    void Cut();

    std::vector<uint8_t> m_buffer;
    size_t m_length = 0;
    std::vector<MessageData> m_messages;
    bool m_corrupt = false;
    int32_t m_badLength = 0;
};

}  // namespace Tessera::NetWork
