#pragma once
// Helpers of the session tests: a driven clock, the development server as a child process, a
// scripted fault peer on a loopback port, and descriptor counting.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Tessera/NetWork/ClientSession.h"

namespace nettest {

struct FakeClock final : Tessera::NetWork::IClock {
    double t = 1000.0;
    double Now() const override { return t; }
};

// Open descriptors of this process.
int OpenDescriptors();

// Builds one frame: 4-byte header and body.
std::vector<uint8_t> Frame(int type, const std::vector<uint8_t>& body);
std::vector<uint8_t> Bytes(const std::string& text);

// tessera-devserver started with `args` (plus --watch-stdin); the ports come from its READY line.
class DevServer {
public:
    explicit DevServer(std::vector<std::string> args = {});
    ~DevServer();
    void Stop();
    int version = 0, lobby = 0, game = 0, http = 0;

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

// Accepts connections on 127.0.0.1 (one at a time) and runs `behaviour` on each accepted,
// blocking socket; the descriptor is closed after the behaviour returns unless it set it to -1.
class FaultPeer {
public:
    using Behaviour = std::function<void(int& fd)>;
    explicit FaultPeer(Behaviour behaviour, int connections = 1);
    ~FaultPeer();
    int port() const { return m_port; }
    void Join();

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Reads exactly n bytes (false on close or error).
bool ReadFull(int fd, uint8_t* out, size_t n);
bool WriteAll(int fd, const std::vector<uint8_t>& bytes);
// Reads one frame (false on close).
bool ReadFrame(int fd, int& type, std::vector<uint8_t>& body);

// Calls session.Update() (the clock advancing `step` each time, with a short pause for the
// sockets) until `done` holds or `maxSteps` have run. Returns whether `done` held.
bool Pump(Tessera::NetWork::ClientSession& session, FakeClock& clock,
          const std::function<bool()>& done, int maxSteps = 4000, double step = 0.005);

// A port with nothing listening on it (bound, then released).
int ClosedPort();

}  // namespace nettest
