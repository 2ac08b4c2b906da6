/*
 * Gives the session tests real peers to talk to, and builds and reads frames byte by byte without
 * going through the session code. DevServer starts a child process and blocks until its first
 * output line names the ports; FaultPeer runs a scripted behaviour on its own thread, which can
 * use ReadFrame and WriteAll on the socket it is handed. The test thread meanwhile drives its
 * client session through Pump. Both peers end what they started in their destructors, so
 * descriptor counts taken before and after can be compared.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace nettest {

// The count includes ".", ".." and the descriptor opendir itself holds, so a process with 3 open
// files gets 6. Compare two results rather than reading one as an exact number.
int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// Length and type are little-endian 16-bit fields, and the length leaves out the header: type 3001
// with 16 body bytes starts 10 00 B9 0B in hex. A body must stay within 65535 bytes for its length
// to fit.
std::vector<uint8_t> Frame(int type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(4 + body.size());
    out[0] = static_cast<uint8_t>(body.size() & 0xFF);
    out[1] = static_cast<uint8_t>((body.size() >> 8) & 0xFF);
    out[2] = static_cast<uint8_t>(type & 0xFF);
    out[3] = static_cast<uint8_t>((type >> 8) & 0xFF);
    for (size_t i = 0; i < body.size(); ++i) out[4 + i] = body[i];
    return out;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

DevServer::DevServer(std::vector<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps these four descriptors out of the child; the copies made by adddup2 on 0
    // and 1 survive, since dup2 clears the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string exe = std::string(TESSERA_BINARY_DIR) + "/tools/devserver/tessera-devserver";
    std::vector<std::string> all = {exe, "--watch-stdin", "--quiet"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + exe);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // While this process held the write end, the read loop below would never see end of file if
    // the child died before printing its line.
    close(out[1]);
    m_stdin = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("READY ", 0) != 0) {
        // The destructor does not run when a constructor throws, so the child has to be ended and
        // reaped here.
        Stop();
        throw std::runtime_error("tessera-devserver did not start: " + line);
    }
    auto field = [&](const char* name) {
        // Searches for " lobby=", for instance, and skips the name plus 2 characters (the space
        // and the equals sign) to reach the digits. A field that is absent gives 0.
        auto pos = line.find(std::string(" ") + name + "=");
        return pos == std::string::npos ? 0 : std::atoi(line.c_str() + pos + std::strlen(name) + 2);
    };
    version = field("version");
    lobby = field("lobby");
    game = field("game");
    http = field("http");
}

void DevServer::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
}

DevServer::~DevServer() {
    Stop();
}

FaultPeer::FaultPeer(Behaviour behaviour, int connections) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 8) != 0)
        throw std::runtime_error("fault peer cannot listen");
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // The socket already listens and m_port is set before the thread starts, so a client may
    // connect as soon as the constructor returns.
    m_thread = std::thread([this, behaviour, connections] {
        for (int i = 0; i < connections; ++i) {
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            behaviour(fd);
            if (fd >= 0) close(fd);
        }
    });
}

// Waits until the planned number of connections has been served, so calling it before the clients
// have connected blocks.
void FaultPeer::Join() {
    if (m_thread.joinable()) m_thread.join();
}

FaultPeer::~FaultPeer() {
    // The order matters: the thread uses m_listen until it is joined, so the close comes last. A
    // behaviour that is still running is not interrupted and has to return by itself.
    shutdown(m_listen, SHUT_RDWR);  // wakes a pending accept
    Join();
    close(m_listen);
}

bool ReadFull(int fd, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// An empty body skips the second read. On false, `type` and `body` may already have been changed.
bool ReadFrame(int fd, int& type, std::vector<uint8_t>& body) {
    uint8_t h[4];
    if (!ReadFull(fd, h, 4)) return false;
    int length = h[0] | (h[1] << 8);
    type = h[2] | (h[3] << 8);
    body.resize(static_cast<size_t>(length));
    return length == 0 || ReadFull(fd, body.data(), body.size());
}

bool Pump(Tessera::NetWork::ClientSession& session, FakeClock& clock,
          const std::function<bool()>& done, int maxSteps, double step) {
    // The defaults allow 4000 * 0.005 = 20 s of fake time. The clock moves after the check, so
    // `done` sees the state at the time Update used.
    for (int i = 0; i < maxSteps; ++i) {
        session.Update();
        if (done()) return true;
        clock.t += step;
        int fd = session.Socket();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 1);  // lets the peer's bytes arrive; the bound is the step count
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return done();
}

// The kernel picks the number because port 0 is bound. Nothing reserves it after the close, so it
// should be used soon.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace nettest
