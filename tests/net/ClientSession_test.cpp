// Client sessions on real loopback sockets: against tessera-devserver (key exchange, XTEA,
// echo, bulk, login) and against a scripted fault peer for every way a server can misbehave.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "Tessera/NetWork/ClientKey.h"
#include "Tessera/NetWork/ClientSession.h"
#include "Tessera/NetWork/FastXTEA.h"
#include "Tessera/NetWork/NetException.h"

using namespace Tessera::NetWork;
using nettest::Bytes;
using nettest::Frame;

namespace {

// Counts the events of a session and keeps copies of its messages, so they can be checked after
// the event is over. The handlers capture this, so a recorder must not move or die before its
// session. Assigning a fresh Recorder over it is fine, as the address stays the same.
struct Recorder {
    int connected = 0, disconnected = 0, failed = 0;
    std::vector<MessageData> messages;
    void Attach(ClientSession& s) {
        s.Connected.Add([this](IMessageTrans&, SessionEventArgs&) { ++connected; });
        s.Disconnected.Add([this](IMessageTrans&, SessionEventArgs&) { ++disconnected; });
        s.ConnectFail.Add([this](IMessageTrans&, SessionEventArgs&) { ++failed; });
        s.DataReceived.Add(
            [this](IMessageTrans&, SessionEventArgs& e) { messages.push_back(*e.Message); });
    }
};

class Sessions : public ::testing::Test {
protected:
    // Locals of a test body are destroyed before TearDown runs, so sessions, peers and servers
    // must have given back their descriptors by then; a test that leaks one fails there.
    void SetUp() override { m_fds = nettest::OpenDescriptors(); }
    void TearDown() override {
        // Every socket of the case is closed again.
        EXPECT_EQ(nettest::OpenDescriptors(), m_fds);
    }
    // Attaches rec before the session is handed out. Handlers that tests add later rely on this:
    // they look at rec.messages and expect the current message to be in it already.
    std::unique_ptr<ClientSession> Make(int port, bool crypto, const char* host = "127.0.0.1") {
        ClientSessionSettings s(1024000, IPEndPoint(host, static_cast<uint16_t>(port)), crypto);
        auto session = std::make_unique<ClientSession>(s, clock);
        rec.Attach(*session);
        return session;
    }
    nettest::FakeClock clock;
    Recorder rec;
    int m_fds = 0;
};

// Byte i is i * 7 + salt modulo 256, with the second byte forced to zero: salt 2 gives 2, 0, 16,
// 23. The salt differs per message, so bodies that are mixed up do not compare equal.
std::vector<uint8_t> Pattern(size_t n, uint8_t salt) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + salt);
    if (n > 2) out[1] = 0;  // zero bytes travel too
    return out;
}

TEST_F(Sessions, EncryptedEchoThroughTheDevServerKeepsBodiesAndOrder) {
    nettest::DevServer server(
        {"--script", std::string(TESSERA_SOURCE_DIR) + "/demo/devserver.json"});
    auto s = Make(server.game, true);
    // Queued before the connection exists: held, then sent enciphered after the key, in order.
    const std::vector<size_t> sizes = {0, 5, 8, 1024, 16384, 60000};
    // The sizes cover an empty body, one shorter than the 8-byte XTEA block, one of exactly a
    // block, and 60000, the largest body Send accepts.
    for (size_t i = 0; i < sizes.size(); ++i)
        ASSERT_TRUE(s->Send(MessageData::Make(3001, Pattern(sizes[i], static_cast<uint8_t>(i)))));
    s->Connect();
    ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return rec.messages.size() >= sizes.size(); }));
    EXPECT_EQ(rec.connected, 1);
    EXPECT_TRUE(s->IsConnected());
    EXPECT_TRUE(s->HasSessionKey());
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(rec.messages[i].Header.Type, 3001);
        EXPECT_EQ(rec.messages[i].Data, Pattern(sizes[i], static_cast<uint8_t>(i))) << sizes[i];
    }
    // Bulk bodies asked for after the connection is ready.
    ASSERT_TRUE(s->Send(MessageData::Make(3003, {})));
    // Waits for two more messages after the six echoes, but only the first of them, at index 6, is
    // checked.
    ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return rec.messages.size() >= sizes.size() + 2; }));
    EXPECT_EQ(rec.messages[sizes.size()].Header.Type, 3004);
    std::vector<uint8_t> bulk(16000);
    // The pattern repeats every 251 bytes, which is no multiple of the cipher block, so shifted or
    // swapped blocks would show up in the comparison.
    for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<uint8_t>(i % 251);
    EXPECT_EQ(rec.messages[sizes.size()].Data, bulk);
    s->Close("");
    EXPECT_EQ(rec.disconnected, 0);  // Close raises no event
}

TEST_F(Sessions, SendsAreCheckedWhenQueued) {
    // Connect is not called in this test, so the port is never used; the checks happen inside
    // Send, before any network traffic.
    auto s = Make(nettest::ClosedPort(), false);
    struct Case {
        const char* what;
        MessageData message;
    };
    // The first entry is one byte over the limit and the type entries lie just outside 0 to 65535.
    // The last one has a header that does not match its body of 3 bytes.
    const Case bad[] = {
        {"body over 60,000", MessageData::Make(5, std::vector<uint8_t>(60001))},
        {"negative type", MessageData::Make(-1, {})},
        {"type over 65535", MessageData::Make(65536, {})},
        {"header lies", MessageData(10, 5, std::vector<uint8_t>(3))},
    };
    for (const Case& c : bad) EXPECT_THROW(s->Send(c.message), ArgumentException) << c.what;
    // The largest type with the largest body, and then type 0 with an empty body, are the limits
    // themselves and must be accepted.
    EXPECT_TRUE(s->Send(MessageData::Make(65535, std::vector<uint8_t>(60000))));
    EXPECT_TRUE(s->Send(MessageData::Make(0, {})));
    s->Close("");
    EXPECT_FALSE(s->Send(MessageData::Make(5, {})));  // refused on a closed session
}

TEST_F(Sessions, LoginIsCheckedByTheLobby) {
    nettest::DevServer server({"--plain"});
    // Without a suffix in the server's settings no token is valid: the lobby refuses.
    auto s = Make(server.lobby, false);
    s->Connect();
    ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return rec.connected == 1; }));
    s->Send(MessageData::Make(2001, Bytes(R"({"account_id":"a@ANDROID","token":"00"})")));
    ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return !rec.messages.empty(); }));
    // The refusal arrives as an ordinary message, so the test waits for a message and not for a
    // disconnect.
    EXPECT_EQ(rec.messages[0].Header.Type, 2003);
    s->Close("");
}

TEST_F(Sessions, Ipv6Loopback) {
    // Binding to port 0 on ::1 only finds out whether the machine has an IPv6 loopback. The probe
    // is closed before the possible skip, as TearDown counts descriptors in that case too.
    int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool v6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (probe >= 0) close(probe);
    if (!v6) GTEST_SKIP() << "no IPv6 loopback here";
    nettest::DevServer server({"--host", "::1"});
    auto s = Make(server.game, true, "::1");
    s->Connect();
    s->Send(MessageData::Make(3001, Bytes("six")));
    ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return !rec.messages.empty(); }));
    EXPECT_EQ(rec.messages[0].Data, Bytes("six"));
    s->Close("");
}

// ---- the fault peer -----------------------------------------------------------------------

struct FaultCase {
    const char* what;
    // Takes the descriptor by reference so that a script can close the socket itself and set it to
    // -1, as the reset case does.
    std::function<void(int& fd)> peer;
    std::vector<std::vector<uint8_t>> expected;  // bodies delivered before the end (type 7)
};

void Send(int fd, const std::vector<uint8_t>& bytes) {
    nettest::WriteAll(fd, bytes);
}

// The peer waits for the client's "ack" frame before it ends the connection, so that the
// frames before the fault are surely read first.
void AwaitAck(int fd) {
    int type = 0;
    std::vector<uint8_t> body;
    // The result is ignored, so this returns after a frame as well as when the client has closed
    // the connection.
    nettest::ReadFrame(fd, type, body);
}

TEST_F(Sessions, FaultyPeersEndInOneDisconnectAfterTheEarlierFrames) {
    // Builds a bare 4-byte header: the length in two bytes, low byte first, then the type, which
    // must fit in one byte here. Length 60001 with type 7 becomes 61 EA 07 00.
    auto header = [](int length, int type) {
        return std::vector<uint8_t>{static_cast<uint8_t>(length & 0xFF),
                                    static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(type),
                                    0};
    };
    std::vector<FaultCase> cases;
    // Cuts the 4-byte header after 1, 2 and 3 bytes. The lambda copies k, since it runs only after
    // this loop has ended.
    for (int k = 1; k <= 3; ++k) {
        cases.push_back({"close inside a header",
                         [=](int& fd) {
                             Send(fd, Frame(7, Bytes("abc")));
                             AwaitAck(fd);
                             auto h = header(10, 7);
                             Send(fd, std::vector<uint8_t>(h.begin(), h.begin() + k));
                         },
                         {Bytes("abc")}});
    }
    cases.push_back({"close mid-body",
                     [=](int& fd) {
                         auto bytes = Frame(7, Bytes("first"));
                         auto torn = Frame(7, Bytes("0123456789"));
                         // Nine bytes are the 4-byte header and 5 of the 10 body bytes. They go
                         // out in the same write as the whole first frame, so the client must
                         // deliver that one and hold back the torn rest.
                         bytes.insert(bytes.end(), torn.begin(), torn.begin() + 9);
                         Send(fd, bytes);
                         AwaitAck(fd);
                     },
                     {Bytes("first")}});
    cases.push_back({"drip one byte at a time",
                     [=](int& fd) {
                         auto bytes = Frame(7, Bytes("drip-drip"));
                         auto second = Frame(7, {});
                         bytes.insert(bytes.end(), second.begin(), second.end());
                         // The first frame is 4 + 9 = 13 bytes long, so index 12 is its last byte;
                         // waiting for the ack any earlier would block both sides. The second
                         // frame is a header alone, and its empty body must still be delivered.
                         for (size_t i = 0; i < bytes.size(); ++i) {
                             Send(fd, {bytes[i]});
                             // The ack of the first body is read before the close, so that
                             // the close is a FIN and not a reset.
                             if (i == 12) AwaitAck(fd);
                             // The pause makes it likely that the bytes reach the client in
                             // separate reads.
                             usleep(300);
                         }
                     },
                     {Bytes("drip-drip"), {}}});
    // 60001 is one above the allowed body size and 65535 is the most the two length bytes can
    // hold.
    for (int bad : {60001, 65535}) {
        cases.push_back({"over-long length",
                         [=](int& fd) {
                             Send(fd, Frame(7, Bytes("ok")));
                             auto bytes = header(bad, 7);
                             // Only 100 body bytes follow the header, so the client has to refuse
                             // on the length alone; waiting for the full body would never end.
                             bytes.resize(4 + 100, 0xAB);
                             Send(fd, bytes);
                             AwaitAck(fd);  // the client closes; this returns
                         },
                         {Bytes("ok")}});
    }
    cases.push_back({"reset",
                     [=](int& fd) {
                         Send(fd, Frame(7, Bytes("before reset")));
                         AwaitAck(fd);
                         // Lingering switched on with a timeout of zero makes close drop the
                         // connection with a reset instead of the normal FIN.
                         linger l{1, 0};
                         setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                         close(fd);  // RST
                         // Marks the descriptor as gone, because its number may soon belong to
                         // another socket of this process and must not be closed a second time.
                         fd = -1;
                     },
                     {Bytes("before reset")}});

    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        rec = Recorder();
        nettest::FaultPeer peer(c.peer);
        auto s = Make(peer.port(), false);
        // Acknowledge the first message so the peers that wait for it go on.
        s->DataReceived.Add([&](IMessageTrans&, SessionEventArgs&) {
            // Only the first message is acknowledged. A second ack would lie unread at the peer,
            // and closing a socket with unread data sends a reset in place of a FIN.
            if (rec.messages.size() == 1) s->Send(MessageData::Make(8, Bytes("ack")));
        });
        s->Connect();
        ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return rec.disconnected > 0; }));
        // A few more frames: nothing else is raised.
        nettest::Pump(
            *s, clock, [] { return false; }, 20);
        EXPECT_EQ(rec.connected, 1);
        EXPECT_EQ(rec.disconnected, 1);
        EXPECT_EQ(rec.failed, 0);
        ASSERT_EQ(rec.messages.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(rec.messages[i].Data, c.expected[i]);
        EXPECT_TRUE(s->IsClosed());
        EXPECT_EQ(s->Socket(), -1);
        // The session goes first: closing its socket releases a peer that is still blocked in a
        // read, and Join could otherwise hang.
        s.reset();
        peer.Join();
    }
}

TEST_F(Sessions, GarbageNeverCrashesAndEndsTheSession) {
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing round can be repeated with the same bytes.
    std::mt19937 random(1234);
    for (int round = 0; round < 8; ++round) {
        rec = Recorder();
        std::vector<uint8_t> garbage(4096 + round * 1000);
        for (auto& b : garbage) b = static_cast<uint8_t>(random());
        nettest::FaultPeer peer([&](int& fd) { Send(fd, garbage); });
        // Odd rounds use encryption, so the garbage arrives where the key answer is expected; even
        // rounds feed it straight to the frame reader.
        auto s = Make(peer.port(), round % 2 == 1);
        s->Connect();
        // Whether the session counts as connected before the garbage ends it depends on the round,
        // so either event will do, but there must be exactly one in total.
        ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return rec.disconnected + rec.failed > 0; }));
        EXPECT_EQ(rec.disconnected + rec.failed, 1);
        s.reset();
        peer.Join();
    }
}

TEST_F(Sessions, RefusedServerBacksOffThenFailsOnce) {
    auto s = Make(nettest::ClosedPort(), false);
    s->Connect();
    // The start value -2 is no descriptor and also differs from the -1 of a closed session, so the
    // first socket seen is counted.
    int sockets = 0, last = -2;
    ASSERT_TRUE(nettest::Pump(
        *s, clock,
        [&] {
            // A new descriptor means a new attempt. If a later attempt gets the same number, it is
            // still counted when a step without a socket was seen in between.
            if (s->Socket() >= 0 && s->Socket() != last) ++sockets;
            last = s->Socket();
            return rec.failed > 0;
        },
        20000, 0.01));
    EXPECT_EQ(rec.failed, 1);
    EXPECT_EQ(rec.connected, 0);
    EXPECT_EQ(rec.disconnected, 0);
    // About 100 ms doubling to 2 s within 10 s: a handful of attempts, not one per frame.
    EXPECT_GE(sockets, 3);
    // With waits of 0.1, 0.2, 0.4, 0.8 and 1.6 s and then 2 s each, attempts start at about 0,
    // 0.1, 0.3, 0.7, 1.5, 3.1, 5.1, 7.1 and 9.1 s, which makes nine. The bounds leave room on both
    // sides.
    EXPECT_LE(sockets, 12);
    EXPECT_GE(clock.t, 1000.0 + 10.0);
}

TEST_F(Sessions, AcceptedButNeverAnsweredEncryptedSessionFails) {
    nettest::FaultPeer peer([](int& fd) {
        int type = 0;
        std::vector<uint8_t> body;
        nettest::ReadFrame(fd, type, body);  // the public key, never answered
        char c;
        // Keeps the connection open, so that the session ends by its own time limit and not
        // because the peer hung up.
        recv(fd, &c, 1, 0);  // until the client gives up
    });
    auto s = Make(peer.port(), true);
    s->Connect();
    ASSERT_TRUE(nettest::Pump(
        *s, clock, [&] { return rec.failed > 0; }, 20000, 0.01));
    // An encrypted session is not connected when the TCP connection stands but only once it has a
    // key, so giving up here counts as a failed connect and not as a disconnect.
    EXPECT_EQ(rec.connected, 0);
    EXPECT_EQ(rec.failed, 1);
    EXPECT_EQ(rec.disconnected, 0);
    s.reset();
    peer.Join();
}

// The server half of the key exchange, for peers that send unusual keys.
std::vector<uint8_t> EncryptKey(const std::vector<uint8_t>& publicKey,
                                const std::vector<uint8_t>& key) {
    // The public key is a two-byte modulus length, low byte first, then the modulus, then the
    // exponent in all remaining bytes. With a modulus of 128 bytes the exponent would start at
    // offset 130.
    size_t m = publicKey[0] | (publicKey[1] << 8);
    BIGNUM* n = BN_bin2bn(publicKey.data() + 2, static_cast<int>(m), nullptr);
    BIGNUM* e =
        BN_bin2bn(publicKey.data() + 2 + m, static_cast<int>(publicKey.size() - 2 - m), nullptr);
    BIGNUM* k = BN_bin2bn(key.data(), static_cast<int>(key.size()), nullptr);
    BIGNUM* c = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    // Plain modular exponentiation without padding. The key is treated as a number, so its leading
    // zero bytes are lost, which is what the "leading zero byte" case needs.
    BN_mod_exp(c, k, e, n, ctx);
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(c)));
    BN_bn2bin(c, out.data());
    BN_free(n), BN_free(e), BN_free(k), BN_free(c), BN_CTX_free(ctx);
    return out;
}

TEST_F(Sessions, SessionKeysShortSecondAndLong) {
    struct Case {
        const char* what;
        std::vector<uint8_t> first, second;  // second empty: not sent
        bool ready;
    };
    // key and other share no byte, so using the wrong one cannot go unnoticed. longKey starts with
    // 1 and not 0, so it still has 17 bytes after decryption.
    std::vector<uint8_t> key(16), other(16), shortKey(16), longKey(17);
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<uint8_t>(0x10 + i), other[i] = static_cast<uint8_t>(0x90 + i);
    shortKey = key;
    shortKey[0] = 0;  // decrypts to 15 bytes: padded back to 16
    for (int i = 0; i < 17; ++i) longKey[i] = static_cast<uint8_t>(i + 1);
    const Case cases[] = {
        {"second key ignored", key, other, true},
        {"leading zero byte", shortKey, {}, true},
        {"17 bytes", longKey, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec = Recorder();
        nettest::FaultPeer peer([&](int& fd) {
            int type = 0;
            std::vector<uint8_t> pub;
            // Type 32760 carries the client's public key and type 32761 the answer with the
            // session key enciphered under it.
            if (!nettest::ReadFrame(fd, type, pub) || type != 32760) return;
            Send(fd, Frame(32761, EncryptKey(pub, c.first)));
            if (!c.second.empty()) Send(fd, Frame(32761, EncryptKey(pub, c.second)));
            std::vector<uint8_t> body = Bytes("enciphered under the first key");
            // Encrypts in place with the first key even when a second one was sent, so the body
            // only comes out right if the client kept the first. In the 17-byte case the body goes
            // out as it is.
            if (c.ready) FastXTEA::Encrypt(body, FastXTEAKey(c.first));
            Send(fd, Frame(7, body));
            AwaitAck(fd);
        });
        auto s = Make(peer.port(), true);
        // The peer is waiting in AwaitAck; closing from the handler ends that wait, since no ack
        // is sent in this test.
        s->DataReceived.Add([&](IMessageTrans&, SessionEventArgs&) { s->Close(""); });
        s->Connect();
        ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return !rec.messages.empty(); }));
        EXPECT_EQ(rec.connected, c.ready ? 1 : 0);
        EXPECT_EQ(rec.messages[0].Data, Bytes("enciphered under the first key"));
        s.reset();
        peer.Join();
    }
}

// A session given its own key sends that key's public half and deciphers the session key with
// it; the process's default key is left as it was.
TEST_F(Sessions, SessionExchangesWithTheKeyItIsGiven) {
    // Taken before the session is created and compared at the very end, which covers both a
    // default key that exists already and one that does not.
    const std::optional<BigInteger> defaultBefore = ClientKey::Default().bi_n();
    // The peer fills received while the test runs, so it is read only after Join.
    std::vector<uint8_t> key(16), received;
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0x31 + i);
    nettest::FaultPeer peer([&](int& fd) {
        int type = 0;
        if (!nettest::ReadFrame(fd, type, received) || type != 32760) return;
        Send(fd, Frame(32761, EncryptKey(received, key)));
        std::vector<uint8_t> body = Bytes("under the own key");
        FastXTEA::Encrypt(body, FastXTEAKey(key));
        Send(fd, Frame(7, body));
        AwaitAck(fd);
    });
    auto own = std::make_shared<ClientKey>();
    // Make has no parameter for a key, so the settings are built by hand. rec is again attached
    // before the handler that closes the session.
    ClientSessionSettings settings(
        1024000, IPEndPoint("127.0.0.1", static_cast<uint16_t>(peer.port())), true);
    settings.Key = own;
    auto s = std::make_unique<ClientSession>(settings, clock);
    rec.Attach(*s);
    s->DataReceived.Add([&](IMessageTrans&, SessionEventArgs&) { s->Close(""); });
    s->Connect();
    ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return !rec.messages.empty(); }));
    EXPECT_EQ(rec.connected, 1);
    EXPECT_EQ(rec.messages[0].Data, Bytes("under the own key"));
    s.reset();
    peer.Join();

    ASSERT_TRUE(own->HasKey());
    RSAParameters params = own->GetRSAParameters();
    // The same layout that EncryptKey takes apart: modulus length with the low byte first,
    // modulus, exponent.
    std::vector<uint8_t> expected = {static_cast<uint8_t>(params.Modulus.size()),
                                     static_cast<uint8_t>(params.Modulus.size() >> 8)};
    expected.insert(expected.end(), params.Modulus.begin(), params.Modulus.end());
    expected.insert(expected.end(), params.Exponent.begin(), params.Exponent.end());
    EXPECT_EQ(received, expected);
    EXPECT_EQ(ClientKey::Default().bi_n(), defaultBefore);
}

TEST_F(Sessions, HandlerThatClosesStopsTheDelivery) {
    nettest::FaultPeer peer([](int& fd) {
        std::vector<uint8_t> bytes;
        // All five frames go out in one write and can reach the client in a single read, so the
        // session must notice the close between two messages of the same batch.
        for (int i = 0; i < 5; ++i) {
            auto f = Frame(7, {static_cast<uint8_t>(i)});
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        Send(fd, bytes);
        char c;
        // Holds the connection open until the client closes it, so that the handler is the only
        // cause of the session's end.
        recv(fd, &c, 1, 0);
    });
    auto s = Make(peer.port(), false);
    s->DataReceived.Add([&](IMessageTrans&, SessionEventArgs&) {
        if (rec.messages.size() == 2) s->Close("");
    });
    s->Connect();
    ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return s->IsClosed(); }));
    EXPECT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.disconnected, 0);
    s.reset();
    peer.Join();
}

TEST_F(Sessions, ServerRestartedInALoopTheNextConnectionWorks) {
    int port = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        rec = Recorder();
        std::vector<std::string> args;
        // The first round lets the server choose its port; later rounds ask for the same one, so
        // each new server has to take over a port that was in use a moment ago.
        if (port) args = {"--port-game", std::to_string(port)};
        nettest::DevServer server(args);
        port = server.game;
        auto s = Make(port, true);
        s->Connect();
        s->Send(MessageData::Make(3001, Bytes("round " + std::to_string(round))));
        // The echo must be in before the server is stopped, otherwise the disconnect could
        // overtake it.
        ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return !rec.messages.empty(); }));
        EXPECT_EQ(rec.messages[0].Data, Bytes("round " + std::to_string(round)));
        server.Stop();
        ASSERT_TRUE(nettest::Pump(*s, clock, [&] { return rec.disconnected > 0; }));
        EXPECT_EQ(rec.disconnected, 1);
        EXPECT_EQ(rec.connected, 1);
    }
}

}  // namespace

namespace {

// Stepped together with one poll: a handler of the first session that closes the second one
// leaves it inert for the rest of the step, with its already received messages undelivered.
TEST_F(Sessions, StepAllSurvivesAHandlerClosingTheNextSession) {
    nettest::DevServer server;
    auto a = Make(server.game, false);
    // Make reports to rec, which belongs to the first session here. The second session gets its
    // own recorder, so that messages delivered to it can be told apart.
    Recorder second;
    ClientSessionSettings settings(0, IPEndPoint("127.0.0.1", static_cast<uint16_t>(server.game)),
                                   false);
    auto b = std::make_unique<ClientSession>(settings, clock);
    second.Attach(*b);
    a->Connect();
    b->Connect();
    // The order matters: the first session has its turn before the second, so its handler can
    // close the other while that one's data is still waiting. The array does not own the sessions.
    ClientSession* const both[2] = {a.get(), b.get()};
    auto stepAll = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            ClientSession::UpdateAll(both);
            usleep(200);
        }
        return done();
    };
    ASSERT_TRUE(stepAll([&] { return rec.connected == 1 && second.connected == 1; }));
    a->DataReceived.Add([&](IMessageTrans&, SessionEventArgs&) { b->Close(""); });
    // Both echoes are on their way before either is read.
    b->Send(MessageData::Make(3001, Bytes("to b")));
    a->Send(MessageData::Make(3001, Bytes("to a")));
    ClientSession::UpdateAll(both);  // writes both (a read comes before the write in a step)
    // Asks the kernel how many bytes can be read without taking them out. A failed call leaves n
    // at 0 and counts as nothing waiting.
    auto waiting = [](int fd) {
        int n = 0;
        ioctl(fd, FIONREAD, &n);
        return n;
    };
    // Only sleeps and does not step the sessions, because a step could read one echo before the
    // other has arrived. Both must be ready for the same poll.
    for (int i = 0; i < 4000 && (waiting(a->Socket()) == 0 || waiting(b->Socket()) == 0); ++i)
        usleep(200);
    // Without this check the test could pass for the wrong reason: the second session would also
    // have no messages if its echo had not arrived yet.
    ASSERT_GT(waiting(b->Socket()), 0);
    ClientSession::UpdateAll(both);
    ASSERT_EQ(rec.messages.size(), 1u);
    // The closed session stays in the array for these steps and must neither deliver its waiting
    // echo nor raise an event.
    for (int i = 0; i < 20; ++i) ClientSession::UpdateAll(both);
    EXPECT_TRUE(b->IsClosed());
    EXPECT_TRUE(second.messages.empty());
    EXPECT_EQ(second.disconnected, 0);
    a->Close("");
}

}  // namespace
