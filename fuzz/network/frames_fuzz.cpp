// Frame cutting over a byte stream: the input is received in chunks whose sizes the input also
// chooses. Whatever the chunking, the reader must produce exactly the messages that cutting the
// whole stream at once gives, and must never read outside its buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "Tessera/NetWork/FrameReader.h"
#include "Tessera/NetWork/ProtoPacker.h"

using namespace Tessera::NetWork;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the chunking pattern; the rest is the stream.
    const uint8_t pattern = data[0];
    std::span<const uint8_t> stream(data + 1, size - 1);

    // One-shot reference: cut, drop the consumed prefix, repeat, as a socket session does.
    std::vector<MessageData> expected;
    bool expectCorrupt = false;
    {
        std::vector<uint8_t> buf;
        size_t pos = 0;
        while (pos < stream.size() && !expectCorrupt) {
            size_t n = std::min(RECV_BUFFER_LENGTH - buf.size(), stream.size() - pos);
            buf.insert(buf.end(), stream.begin() + pos, stream.begin() + pos + n);
            pos += n;
            CutResult r = CutFrames(buf, expected);
            if (r.corrupt) expectCorrupt = true;
            buf.erase(buf.begin(), buf.begin() + static_cast<long>(r.consumed));
        }
    }

    FrameReader reader;
    size_t pos = 0, step = 0;
    while (pos < stream.size() && !reader.IsCorrupt()) {
        auto space = reader.FreeSpace();
        if (space.empty()) std::abort();  // a cut must always leave room
        size_t want = 1 + ((pattern * 31 + step * 17) % (pattern % 8 == 0 ? 4096 : 64));
        size_t n = std::min({want, space.size(), stream.size() - pos});
        std::memcpy(space.data(), stream.data() + pos, n);
        reader.Commit(n);
        pos += n;
        ++step;
    }

    // Chunking can only change where a corrupt stream is noticed, not what came before it.
    const auto& got = reader.Messages();
    if (reader.IsCorrupt() != expectCorrupt) std::abort();
    if (got.size() != expected.size()) std::abort();
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].Header.Type == 0 || got[i].Header.Length > MAX_MESSAGE_LENGTH) std::abort();
        if (static_cast<size_t>(got[i].Header.Length) != got[i].Data.size()) std::abort();
        if (got[i].Header.Type != expected[i].Header.Type || got[i].Data != expected[i].Data)
            std::abort();
    }

    // The packer round-trips every header it reads.
    IProtoPacker& packer = ProtoPackerFactory::Instance().GetProtoPacker();
    if (stream.size() >= 4) {
        MessageHeader h = packer.UnPackHeader(stream, 0);
        auto again = packer.PackHeader(h);
        if (std::memcmp(again.data(), stream.data(), 4) != 0) std::abort();
    }
    return 0;
}
