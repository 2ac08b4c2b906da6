// The socket session over a connected socket pair: cutting, batching and the queue's counts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "NetTestSupport.h"
#include "Tessera/NetWork/NetSession.h"

using namespace Tessera::NetWork;
using nettest::Frame;

namespace {

// Both ends are non-blocking: the session works on `a` while the test plays the peer on `b`. Each
// test declares its Pair before the session, so the session is destroyed first and the descriptors
// are closed after it.
struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        a = fds[0];
        b = fds[1];
        // Asks for 1 MiB so that a whole batch, up to 60009 bytes here, can leave in one write;
        // with a tight buffer the exact counts of the batch test would not hold.
        int size = 1 << 20;
        setsockopt(a, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(b, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Pair() {
        close(a);
        close(b);
    }
};

// Counts what is queued right now. The loop ends when recv returns -1 on an empty non-blocking
// socket or 0 at the end of the stream; on a blocking socket it would hang.
size_t Drain(int fd) {
    std::vector<uint8_t> buf(1 << 20);
    size_t total = 0;
    for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return total;
        total += static_cast<size_t>(n);
    }
}

TEST(NetSession, TwoFramesAndAHalfThenTheRest) {
    Pair p;
    NetSession s(p.a);
    auto bytes = Frame(1, {1, 2, 3});
    auto second = Frame(2, {});
    auto third = Frame(3, std::vector<uint8_t>(10, 9));
    bytes.insert(bytes.end(), second.begin(), second.end());
    // The third frame has 4 + 10 = 14 bytes. Its header and 2 body bytes go out now, behind the 7
    // and 4 bytes of the complete frames; the other 8 follow below.
    bytes.insert(bytes.end(), third.begin(), third.begin() + 6);
    nettest::WriteAll(p.b, bytes);
    s.RecvReadableSocket();
    ASSERT_EQ(s.GetReceivedDataList().size(), 2u);
    EXPECT_EQ(s.GetReceivedDataList()[0].Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(s.GetReceivedDataList()[1].Data.empty());
    EXPECT_EQ(s.AlreadyRecvLength(), 6);  // the torn frame, moved to the front
    s.GetReceivedDataList().clear();
    nettest::WriteAll(p.b, std::vector<uint8_t>(third.begin() + 6, third.end()));
    s.RecvReadableSocket();
    ASSERT_EQ(s.GetReceivedDataList().size(), 1u);
    EXPECT_EQ(s.GetReceivedDataList()[0].Header.Type, 3);
    EXPECT_EQ(s.GetReceivedDataList()[0].Data, std::vector<uint8_t>(10, 9));
    EXPECT_EQ(s.AlreadyRecvLength(), 0);
    EXPECT_FALSE(s.IsClosed());
}

TEST(NetSession, TypeZeroIsSkippedAndAZeroByteReceiveCloses) {
    Pair p;
    NetSession s(p.a);
    auto bytes = Frame(0, {5, 5});
    auto kept = Frame(4, {7});
    bytes.insert(bytes.end(), kept.begin(), kept.end());
    bytes.push_back(0x10);  // one header byte of a frame that never completes
    nettest::WriteAll(p.b, bytes);
    // Closes one direction, so the queued 6 + 5 + 1 bytes still arrive before the end of the
    // stream, and p.b stays open for ~Pair.
    shutdown(p.b, SHUT_WR);
    s.RecvReadableSocket();
    ASSERT_EQ(s.GetReceivedDataList().size(), 1u);
    EXPECT_EQ(s.GetReceivedDataList()[0].Header.Type, 4);
    EXPECT_FALSE(s.IsClosed());
    s.RecvReadableSocket();  // the end of the stream
    EXPECT_TRUE(s.IsClosed());
    EXPECT_TRUE(s.PeerClosed());
}

TEST(NetSession, BatchesFillOneBufferAtATime) {
    struct Case {
        std::vector<int> bodies;
        std::vector<size_t> batches;  // bytes written by each write call
    };
    // A frame costs 4 bytes plus its body and is not split between batches. 40004 + 30004 = 70008
    // takes two writes, while 60004 + 5 = 60009 fits in one; 104 + 204 + 304 = 612 joins three
    // frames.
    const Case cases[] = {
        {{40000, 30000}, {40004, 30004}},
        {{30000, 30000}, {60008}},
        {{60000, 60000, 1}, {60004, 60009}},
        {{100, 200, 300}, {612}},
    };
    for (const Case& c : cases) {
        Pair p;
        NetSession s(p.a);
        int64_t queued = 0;
        for (int n : c.bodies) {
            ASSERT_TRUE(s.SendMessageToQueue(MessageData::Make(9, std::vector<uint8_t>(n, 1))));
            queued += 4 + n;
        }
        EXPECT_EQ(s.DataLengthInSendQueue(), queued);
        for (size_t expected : c.batches) {
            s.WriteWriteableSocket();
            EXPECT_EQ(Drain(p.b), expected);
        }
        EXPECT_FALSE(s.HasPendingSend());
        EXPECT_EQ(s.DataLengthInSendQueue(), 0);  // a long-lived session never fills up
    }
}

TEST(NetSession, PartialWriteResumesWithoutRepacking) {
    Pair p;
    int small = 4096;
    setsockopt(p.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    NetSession s(p.a);
    std::vector<uint8_t> body(50000);
    // A period of 253 does not line up with power-of-two chunk sizes, so a chunk sent twice or
    // skipped shows up in the comparison.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i % 253);
    s.SendMessageToQueue(MessageData::Make(3, body));
    s.SendMessageToQueue(MessageData::Make(4, {1}));
    std::vector<uint8_t> got;
    // The goal is 4 + 50000 and 4 + 1 bytes; the limit on turns makes a stalled session fail the
    // comparison instead of looping forever.
    for (int i = 0; i < 10000 && got.size() < 50004 + 5; ++i) {
        s.WriteWriteableSocket();
        if (s.SendDataLeft() > 0) {
            EXPECT_GT(s.SendDataPos(), 0);
        }
        std::vector<uint8_t> buf(65536);
        ssize_t n = recv(p.b, buf.data(), buf.size(), 0);
        if (n > 0) got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    auto expected = Frame(3, body);
    auto tail = Frame(4, {1});
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(got, expected);
}

TEST(NetSession, WriteToAClosedPeerMarksTheSessionClosed) {
    Pair p;
    NetSession s(p.a);
    close(p.b);
    // Without a fresh descriptor here, ~Pair would close the old number a second time, when it may
    // already belong to something else.
    p.b = socket(AF_UNIX, SOCK_STREAM, 0);  // keeps ~Pair's close harmless
    s.SendMessageToQueue(MessageData::Make(3, {1, 2}));
    s.WriteWriteableSocket();  // no SIGPIPE: MSG_NOSIGNAL
    EXPECT_TRUE(s.IsClosed());
}

}  // namespace
