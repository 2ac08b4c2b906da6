// The socket session's receive path over a real socket pair, the stream written in pieces
// whose sizes the input chooses, against a reference parser of our own written independently
// of the session's cutter (one byte at a time, as a state machine). Both must agree on every
// delivered message, on where a corrupt length stops the stream, and on the end of the stream.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Tessera/NetWork/NetSession.h"

using Tessera::NetWork::MessageData;
using Tessera::NetWork::NetSession;

namespace {

struct RefMessage {
    int type;
    std::vector<uint8_t> body;
};

// Header: length (2 bytes LE), type (2 bytes LE); over 60,000 ends the stream; type 0 is
// consumed and not delivered.
struct Reference {
    std::vector<RefMessage> out;
    bool corrupt = false;
    uint8_t header[4] = {};
    int headerHave = 0;
    int length = 0, type = 0;
    std::vector<uint8_t> body;

    void Byte(uint8_t b) {
        if (corrupt) return;
        if (headerHave < 4) {
            header[headerHave++] = b;
            if (headerHave < 4) return;
            length = header[0] + 256 * header[1];
            type = header[2] + 256 * header[3];
            if (length > 60000) {
                corrupt = true;
                return;
            }
            body.clear();
            if (length == 0) Finish();
            return;
        }
        body.push_back(b);
        if (static_cast<int>(body.size()) == length) Finish();
    }
    void Finish() {
        if (type != 0) out.push_back({type, body});
        headerHave = 0;
    }
};

size_t Pending(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes seed the piece sizes; the rest is the stream.
    uint32_t seed = data[0] | (data[1] << 8);
    const uint8_t* stream = data + 2;
    size_t length = size - 2;

    Reference ref;
    for (size_t i = 0; i < length; ++i) ref.Byte(stream[i]);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
    int big = 1 << 21;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    std::vector<MessageData> got;
    {
        NetSession session(fds[0]);
        size_t pos = 0;
        auto drain = [&] {
            for (int guard = 0; guard < 100000 && Pending(fds[0]) > 0 && !session.IsClosed();
                 ++guard) {
                session.RecvReadableSocket();
                for (auto& m : session.GetReceivedDataList()) got.push_back(std::move(m));
                session.GetReceivedDataList().clear();
            }
        };
        while (pos < length && !session.IsClosed()) {
            seed = seed * 1103515245u + 12345u;
            size_t piece = 1 + (seed >> 16) % ((seed & 0x100) ? 7 : 70000);
            if (piece > length - pos) piece = length - pos;
            ssize_t n = send(fds[1], stream + pos, piece, MSG_NOSIGNAL);
            if (n > 0) pos += static_cast<size_t>(n);
            drain();
        }
        drain();
        if (session.IsClosed() != ref.corrupt) std::abort();
        if (!ref.corrupt) {
            // The end of the stream closes the session, whatever torn frame is left.
            shutdown(fds[1], SHUT_WR);
            session.RecvReadableSocket();
            if (!session.IsClosed() || !session.PeerClosed()) std::abort();
            if (!session.GetReceivedDataList().empty()) std::abort();
        }
    }
    close(fds[0]);
    close(fds[1]);

    if (got.size() != ref.out.size()) std::abort();
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].Header.Type != ref.out[i].type || got[i].Data != ref.out[i].body) std::abort();
        if (got[i].Header.Length != static_cast<int32_t>(got[i].Data.size())) std::abort();
    }
    return 0;
}
