// Client sessions through tessera-devserver on loopback, each against a baseline measured in
// the same run:
//   BM_Throughput_Session / BM_Throughput_Blocking: one encrypted lobby session moving bodies
//     of 1 KiB and 16 KiB (sent in batches, echoed back), the frame loop on a driven clock,
//     against a blocking socket client doing the same work through the same server: the key
//     exchange, every body enciphered and deciphered with the session's XTEA key, a batch of
//     frames in one send and the answers read through a buffer of the session's size;
//   BM_RoundTrip_Session / BM_RoundTrip_Blocking: one 64-byte message there and back;
//   the ..._BlockingUnciphered pair: the earlier baseline, for the record (bodies not
//     enciphered, one send per frame, a header read and a body read per answer);
//   BM_IdleStep_Sessions / BM_IdleStep_Poll: one frame step of 3 idle connected sessions
//     against the 3 zero-timeout polls alone;
//   the "allocs/msg" counters: allocations per echoed message on the session path.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tessera/NetWork/ClientSession.h"
#include "Tessera/NetWork/FastXTEA.h"
#include "Tessera/NetWork/NetSession.h"
#include "Tessera/NetWork/RSABigIntegerUtils.h"
#include "Tessera/NetWork/TraceLog.h"

#include "bench/support/Ratios.h"

extern char** environ;

// Allocations of the whole binary, counted by the replaced operator new (AllocCount.cpp).
long AllocationCount();

using namespace Tessera::NetWork;

namespace {

constexpr int kEcho = 5000;

struct FakeClock final : IClock {
    double t = 0;
    double Now() const override { return t; }
};

// One devserver for the whole run: lobby and game encrypted and echoing type 5000, the version
// server plain and echoing too.
class Server {
public:
    Server() {
        std::string script = "/tmp/tessera_bench_replies_" + std::to_string(getpid()) + ".json";
        std::ofstream(script) << R"({"version": {"echo": [5000]}, "lobby": {"echo": [5000]},
                                    "game": {"echo": [5000]}})";
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) throw std::runtime_error("pipe");
        std::string exe = std::string(TESSERA_BINARY_DIR) + "/tools/devserver/tessera-devserver";
        // --watch-stdin: the server ends with this process, however it ends.
        std::vector<std::string> args = {exe, "--quiet", "--watch-stdin", "--script", script};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the devserver");
        close(out[1]);
        close(in[0]);
        stdinPipe = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        std::remove(script.c_str());
        auto field = [&](const char* name) {
            auto pos = line.find(std::string(name) + "=");
            return pos == std::string::npos ? 0
                                            : std::atoi(line.c_str() + pos + std::strlen(name) + 1);
        };
        version = field("version");
        lobby = field("lobby");
        game = field("game");
        if (!lobby) throw std::runtime_error("devserver: " + line);
    }
    ~Server() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(stdinPipe);
    }
    pid_t pid = -1;
    int stdinPipe = -1;
    int version = 0, lobby = 0, game = 0;
};

Server& TheServer() {
    static Server server;
    return server;
}

struct Client {
    FakeClock clock;
    std::unique_ptr<ClientSession> session;
    long received = 0;
    Client(int port, bool crypto) {
        session = std::make_unique<ClientSession>(
            ClientSessionSettings(1024000, IPEndPoint("127.0.0.1", static_cast<uint16_t>(port)),
                                  crypto),
            clock);
        session->DataReceived.Add([this](IMessageTrans&, SessionEventArgs&) { ++received; });
        session->Connect();
        // Connecting and the key exchange: the socket is waited for, the clock stands still.
        for (int i = 0; i < 20000 && !session->IsConnected() && !session->IsClosed(); ++i) {
            pollfd p{session->Socket(), POLLIN | POLLOUT, 0};
            poll(&p, 1, 1);
            session->Update();
        }
        if (!session->IsConnected()) throw std::runtime_error("no connection");
    }
    void Step() {
        clock.t += 1.0 / 30;
        session->Update();
    }
    // Waits (polling the socket, as a frame loop that had nothing else to do) until `count`
    // messages have come back.
    void Await(long count) {
        for (;;) {
            Step();
            if (received >= count) return;
            if (session->IsClosed()) throw std::runtime_error("session lost");
            pollfd p{session->Socket(), POLLIN, 0};
            poll(&p, 1, 5);
        }
    }
};

// The baseline: blocking socket, key exchange done once, then plain send/recv of whole frames.
struct BlockingClient {
    int fd = -1;
    explicit BlockingClient(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect");
        // The public key (the session's key pair) and the server's answer.
        ClientKey::Default().EnsureKey();
        RSAParameters params = RSABigIntegerUtils::GetRSAParameters();
        std::vector<uint8_t> body = {static_cast<uint8_t>(params.Modulus.size()),
                                     static_cast<uint8_t>(params.Modulus.size() >> 8)};
        body.insert(body.end(), params.Modulus.begin(), params.Modulus.end());
        body.insert(body.end(), params.Exponent.begin(), params.Exponent.end());
        SendFrame(32760, body);
        std::vector<uint8_t> key;
        RecvFrame(key);
    }
    ~BlockingClient() { close(fd); }
    void SendAll(const uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) throw std::runtime_error("send");
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    // One send per frame: header and body in one buffer.
    void SendFrame(int type, const std::vector<uint8_t>& body) {
        frame.resize(4 + body.size());
        frame[0] = static_cast<uint8_t>(body.size());
        frame[1] = static_cast<uint8_t>(body.size() >> 8);
        frame[2] = static_cast<uint8_t>(type);
        frame[3] = static_cast<uint8_t>(type >> 8);
        std::memcpy(frame.data() + 4, body.data(), body.size());
        SendAll(frame.data(), frame.size());
    }
    std::vector<uint8_t> frame;
    void RecvAll(uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t r = recv(fd, p, n, 0);
            if (r <= 0) throw std::runtime_error("recv");
            p += r;
            n -= static_cast<size_t>(r);
        }
    }
    int RecvFrame(std::vector<uint8_t>& body) {
        uint8_t h[4];
        RecvAll(h, 4);
        body.resize(static_cast<size_t>(h[0] | (h[1] << 8)));
        RecvAll(body.data(), body.size());
        return h[2] | (h[3] << 8);
    }
};

// The fair baseline: what the session does, written plainly on a blocking socket. The key
// exchange is completed (the server's session key decrypted with the client's RSA key), bodies
// go out enciphered and come back deciphered with the same XTEA code, frames queued by one call
// leave in one send, and answers are cut from reads into a buffer of the session's size.
struct FairBlockingClient {
    int fd = -1;
    std::optional<FastXTEAKey> key;
    std::vector<uint8_t> out, in, scratch;
    size_t inBegin = 0, inEnd = 0;

    explicit FairBlockingClient(int port) : in(NetSession::BUFFER_LENGTH) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect");
        ClientKey::Default().EnsureKey();
        RSAParameters params = RSABigIntegerUtils::GetRSAParameters();
        std::vector<uint8_t> body = {static_cast<uint8_t>(params.Modulus.size()),
                                     static_cast<uint8_t>(params.Modulus.size() >> 8)};
        body.insert(body.end(), params.Modulus.begin(), params.Modulus.end());
        body.insert(body.end(), params.Exponent.begin(), params.Exponent.end());
        Queue(32760, body);
        Flush();
        std::vector<uint8_t> sessionKey;
        if (Next(sessionKey) != 32761) throw std::runtime_error("no session key");
        std::vector<uint8_t> k = RSABigIntegerUtils::DecryptBytesPrivite(sessionKey);
        if (k.size() < 16) k.insert(k.begin(), 16 - k.size(), 0);
        key.emplace(k);
    }
    ~FairBlockingClient() { close(fd); }
    // Appends one frame (header, enciphered body) to the outgoing bytes.
    void Queue(int type, const std::vector<uint8_t>& body) {
        const size_t at = out.size();
        out.resize(at + 4 + body.size());
        out[at] = static_cast<uint8_t>(body.size());
        out[at + 1] = static_cast<uint8_t>(body.size() >> 8);
        out[at + 2] = static_cast<uint8_t>(type);
        out[at + 3] = static_cast<uint8_t>(type >> 8);
        std::memcpy(out.data() + at + 4, body.data(), body.size());
        if (key && !body.empty())
            FastXTEA::Encrypt(std::span<uint8_t>(out.data() + at + 4, body.size()), *key);
    }
    void Flush() {
        const uint8_t* p = out.data();
        size_t n = out.size();
        while (n > 0) {
            ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) throw std::runtime_error("send");
            p += w;
            n -= static_cast<size_t>(w);
        }
        out.clear();
    }
    // The next answer, deciphered; reads only when the buffer holds no whole frame.
    int Next(std::vector<uint8_t>& body) {
        for (;;) {
            size_t have = inEnd - inBegin;
            if (have >= 4) {
                const uint8_t* h = in.data() + inBegin;
                size_t len = static_cast<size_t>(h[0] | (h[1] << 8));
                if (have >= 4 + len) {
                    int type = h[2] | (h[3] << 8);
                    body.assign(h + 4, h + 4 + len);
                    inBegin += 4 + len;
                    if (key && !body.empty()) FastXTEA::Decrypt(body, *key);
                    return type;
                }
            }
            if (inBegin > 0) {  // keep the partial frame at the front
                std::memmove(in.data(), in.data() + inBegin, have);
                inBegin = 0;
                inEnd = have;
            }
            ssize_t r = recv(fd, in.data() + inEnd, in.size() - inEnd, 0);
            if (r <= 0) throw std::runtime_error("recv");
            inEnd += static_cast<size_t>(r);
        }
    }
};

constexpr int kBatch = 32;

void BM_Throughput_Session(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    Client c(TheServer().lobby, true);
    std::vector<uint8_t> body(size, 0x5A);
    long sent = 0;
    long allocsBefore = AllocationCount();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) c.session->Send(MessageData::Make(kEcho, body));
        sent += kBatch;
        c.Await(sent);
    }
    long allocs = AllocationCount() - allocsBefore;
    state.SetBytesProcessed(static_cast<int64_t>(sent * size * 2));
    state.counters["allocs/msg"] = static_cast<double>(allocs) / static_cast<double>(sent);
}
BENCHMARK(BM_Throughput_Session)->Arg(1024)->Arg(16384)->UseRealTime();

void BM_Throughput_Blocking(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    FairBlockingClient c(TheServer().lobby);
    std::vector<uint8_t> body(size, 0x5A), in;
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) c.Queue(kEcho, body);
        c.Flush();
        for (int i = 0; i < kBatch; ++i) c.Next(in);
        sent += kBatch;
    }
    if (in != body) state.SkipWithError("the echo does not match");
    state.SetBytesProcessed(static_cast<int64_t>(sent * size * 2));
}
BENCHMARK(BM_Throughput_Blocking)->Arg(1024)->Arg(16384)->UseRealTime();

void BM_Throughput_BlockingUnciphered(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    BlockingClient c(TheServer().lobby);
    std::vector<uint8_t> body(size, 0x5A), in;
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) c.SendFrame(kEcho, body);
        for (int i = 0; i < kBatch; ++i) c.RecvFrame(in);
        sent += kBatch;
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent * size * 2));
}
BENCHMARK(BM_Throughput_BlockingUnciphered)->Arg(1024)->Arg(16384)->UseRealTime();

void BM_RoundTrip_Session(benchmark::State& state) {
    const bool quietTrace = state.range(0) != 0;
    if (quietTrace) TraceLog::s_logger().SetLevel(LogLevel::Error);
    Client c(TheServer().lobby, true);
    std::vector<uint8_t> body(64, 1);
    long sent = 0;
    long allocsBefore = AllocationCount();
    for (auto _ : state) {
        c.session->Send(MessageData::Make(kEcho, body));
        c.Await(++sent);
    }
    long allocs = AllocationCount() - allocsBefore;
    state.counters["allocs/msg"] = static_cast<double>(allocs) / static_cast<double>(sent);
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    TraceLog::s_logger().SetLevel(LogLevel::Trace);
}
// Argument 1: the trace logger filtered (its per-message line is then not formatted).
BENCHMARK(BM_RoundTrip_Session)->Arg(0)->Arg(1)->UseRealTime();

void BM_RoundTrip_Blocking(benchmark::State& state) {
    FairBlockingClient c(TheServer().lobby);
    std::vector<uint8_t> body(64, 1), in;
    long sent = 0;
    for (auto _ : state) {
        c.Queue(kEcho, body);
        c.Flush();
        c.Next(in);
        ++sent;
    }
    if (in != body) state.SkipWithError("the echo does not match");
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTrip_Blocking)->UseRealTime();

void BM_RoundTrip_BlockingUnciphered(benchmark::State& state) {
    BlockingClient c(TheServer().lobby);
    std::vector<uint8_t> body(64, 1), in;
    long sent = 0;
    for (auto _ : state) {
        c.SendFrame(kEcho, body);
        c.RecvFrame(in);
        ++sent;
    }
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTrip_BlockingUnciphered)->UseRealTime();

struct Idle {
    Client lobby{TheServer().lobby, true}, game{TheServer().game, true},
        version{TheServer().version, false};
};

// The network manager's frame step: one poll for the three sessions.
void BM_IdleStep_Sessions(benchmark::State& state) {
    Idle idle;
    ClientSession* const sessions[3] = {idle.lobby.session.get(), idle.game.session.get(),
                                        idle.version.session.get()};
    long allocsBefore = AllocationCount();
    for (auto _ : state) ClientSession::UpdateAll(sessions);
    state.counters["allocs/step"] = static_cast<double>(AllocationCount() - allocsBefore) /
                                    static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleStep_Sessions);

// Its baseline: the one zero-timeout poll of three descriptors alone.
void BM_IdleStep_Poll(benchmark::State& state) {
    Idle idle;
    pollfd fds[3] = {{idle.lobby.session->Socket(), POLLIN, 0},
                     {idle.game.session->Socket(), POLLIN, 0},
                     {idle.version.session->Socket(), POLLIN, 0}};
    for (auto _ : state) benchmark::DoNotOptimize(poll(fds, 3, 0));
}
BENCHMARK(BM_IdleStep_Poll);

// Each session stepped on its own (a poll each), for comparison.
void BM_IdleStep_SessionsEach(benchmark::State& state) {
    Idle idle;
    for (auto _ : state) {
        idle.lobby.session->Update();
        idle.game.session->Update();
        idle.version.session->Update();
    }
}
BENCHMARK(BM_IdleStep_SessionsEach);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& a, const std::string& b) {
        reporter.Print(a + " / " + b, a, b);
    };
    for (const char* size : {"1024", "16384"}) {
        std::string arg = std::string("/") + size + "/real_time";
        ratio("BM_Throughput_Session" + arg, "BM_Throughput_Blocking" + arg);
        ratio("BM_Throughput_Session" + arg, "BM_Throughput_BlockingUnciphered" + arg);
    }
    for (const char* trace : {"/0/real_time", "/1/real_time"}) {
        ratio(std::string("BM_RoundTrip_Session") + trace, "BM_RoundTrip_Blocking/real_time");
        ratio(std::string("BM_RoundTrip_Session") + trace,
              "BM_RoundTrip_BlockingUnciphered/real_time");
    }
    benchmark::Shutdown();
    return 0;
}
