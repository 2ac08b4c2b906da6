/*
 * Runs three TCP servers, version, lobby and game, that answer framed messages from a reply
 * script, with an optional HTTP file server and report collector beside them. ParseOptions builds
 * the Options, Bind opens the ports and starts the helper threads, and ReadyLine and Run come
 * after it because they use the ports it found. Run is one poll loop: received bytes pass through
 * a FrameReader to onFrame, and answers gather in the connection's out buffer until the socket
 * takes them. The helper threads do not touch the connections, so those need no lock.
 */
#include "tools/devserver/DevServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "Tessera/NetWork/FastXTEA.h"
#include "Tessera/NetWork/FrameReader.h"
#include "Tessera/NetWork/IPEndPoint.h"
#include "Tessera/NetWork/MessageData.h"
#include "Tessera/NetWork/ProtoPacker.h"
#include "base/Digest.h"
#include "tools/devserver/Collector.h"

namespace Tessera::DevServer {

using NetWork::FastXTEA;
using NetWork::FastXTEAKey;
using NetWork::FrameReader;
using NetWork::MessageData;

namespace {

// Frame types of the key exchange: the client sends its public key under the first, and the server
// answers with the encrypted session key under the second.
constexpr int kPublicKey = 32760;
constexpr int kSessionKey = 32761;
// Indexed by Connection::kind, in the same order as the listeners and m_ports.
const char* const kNames[3] = {"version", "lobby", "game"};

// Opens a non-blocking listening socket or throws. Port 0 lets the system choose; PortOf then
// tells which port it became.
int Listen(const std::string& host, int port) {
    NetWork::IPEndPoint ep(host, static_cast<uint16_t>(port));
    sockaddr_storage addr{};
    socklen_t length = 0;
    if (!ep.ToSockAddr(addr, length)) throw std::runtime_error("--host must be a numeric address");
    int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 64) != 0) {
        // Kept before close, which may overwrite errno, so that the message names the real cause.
        int e = errno;
        ::close(fd);
        throw std::runtime_error(
            fmt::format("cannot listen on {}: {}", ep.ToString(), std::strerror(e)));
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    auto ep = NetWork::IPEndPoint::FromSockAddr(reinterpret_cast<sockaddr*>(&addr), length);
    return ep ? ep->Port : 0;
}

// The digest is written in upper case and the login check compares strings exactly, so a token in
// lower case is refused.
std::string GuestToken(const std::string& accountId, const std::string& suffix) {
    return base::DigestHex(base::DigestKind::Sha1, accountId + suffix, base::HexCase::Upper);
}

// State of one accepted socket, used only by the thread in Run. The fd doubles as a mark: -1 means
// closed and due for removal at the end of the pass.
struct Connection {
    int fd = -1;
    int kind = 0;  // 0 version, 1 lobby, 2 game
    int id = 0;
    std::string peer;
    FrameReader reader;
    std::string out;  // bytes waiting to be written
    // Empty until the key exchange is done; from then on bodies are encrypted and decrypted with
    // it.
    std::optional<FastXTEAKey> key;
    bool crypto = false;
    // Number of the last scripted message built for this connection. Replies and pushes share it,
    // so after two replies a push carries 3.
    int seq = 0;
    bool closing = false;  // close once `out` is written
};

}  // namespace

// The collector and the HTTP handler refer to reports, so both have to be stopped before it is
// destroyed; the destructor of Server sees to that order.
struct Server::Impl {
    int listeners[3] = {-1, -1, -1};
    std::vector<std::unique_ptr<Connection>> connections;
    int nextId = 1;
    std::unique_ptr<httplib::Server> http;
    std::thread httpThread;
    std::unique_ptr<ReportFile> reports;
    std::unique_ptr<CollectorListener> collector;
};

// Reads the command line first, then the settings file, then applies --plain and --crypto. The two
// flags therefore override the file wherever they stand among the arguments. Errors are raised as
// std::runtime_error.
Options ParseOptions(int argc, char** argv) {
    Options o;
    std::string settingsPath, scriptPath;
    bool plain = false, forceCrypto = false;
    // Takes the following argument as the value and moves i onto it, so the main loop goes on
    // after the value.
    auto need = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    auto port = [&](int& i) {
        std::string v = need(i);
        size_t used = 0;
        // Stays -1 when stoi throws, which the range check turns into an error. That matters for
        // an empty value, where used and the size are both 0.
        int p = -1;
        try {
            p = std::stoi(v, &used);
        } catch (const std::exception&) {
        }
        // Comparing used with the length refuses trailing text: "80x" reads 80 but uses 2 of 3
        // characters. The option's name is argv[i - 1] here, since need has already moved i to the
        // value.
        if (used != v.size() || p < 0 || p > 65535)
            throw std::runtime_error(fmt::format("{}: not a port: \"{}\"", argv[i - 1], v));
        return p;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--host")
            o.host = need(i);
        else if (a == "--port-version")
            o.versionPort = port(i);
        else if (a == "--port-lobby")
            o.lobbyPort = port(i);
        else if (a == "--port-game")
            o.gamePort = port(i);
        else if (a == "--port-http")
            o.httpPort = port(i);
        else if (a == "--http-root")
            o.httpRoot = need(i);
        else if (a == "--settings")
            settingsPath = need(i);
        else if (a == "--script")
            scriptPath = need(i);
        else if (a == "--plain")
            plain = true;
        else if (a == "--crypto")
            forceCrypto = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--watch-stdin")
            o.watchStdin = true;
        else if (a == "--reports")
            o.reportsFile = need(i);
        else if (a == "--port-reports")
            o.reportsPort = port(i);
        else
            throw std::runtime_error("unknown option \"" + a + "\" (see --help)");
    }
    // Only numeric addresses are accepted, so nothing has to be looked up when the sockets are
    // opened.
    if (!NetWork::IsNumericAddress(o.host))
        throw std::runtime_error("--host must be a numeric address");
    if (!settingsPath.empty()) {
        std::ifstream in(settingsPath, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the settings \"" + settingsPath + "\"");
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions turned off, broken JSON comes back as a discarded value and is reported
        // together with a document that is not an object.
        auto doc = nlohmann::json::parse(text.str(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object())
            throw std::runtime_error("settings \"" + settingsPath + "\" are not a JSON object");
        // Missing entries or entries of another type are passed over and leave the option as it
        // was.
        if (doc.contains("network") && doc["network"].is_object()) {
            const auto& net = doc["network"];
            if (net.contains("guest_token_suffix") && net["guest_token_suffix"].is_string())
                o.guestTokenSuffix = net["guest_token_suffix"].get<std::string>();
            if (net.contains("crypto_message") && net["crypto_message"].is_boolean())
                o.crypto = net["crypto_message"].get<bool>();
        }
    }
    if (o.reportsPort != 0 && o.reportsFile.empty())
        throw std::runtime_error("--port-reports needs --reports FILE");
    // --crypto is applied second, so it wins if both flags are given.
    if (plain) o.crypto = false;
    if (forceCrypto) o.crypto = true;
    if (!scriptPath.empty()) o.script = ReplyScript::FromFile(scriptPath);
    return o;
}

const char* Usage() {
    return "usage: tessera-devserver [--host ADDR] [--port-version N] [--port-lobby N]\n"
           "                         [--port-game N] [--http-root DIR --port-http N]\n"
           "                         [--settings GAME/settings.json] [--script REPLIES.json]\n"
           "                         [--plain | --crypto] [--quiet] [--watch-stdin]\n"
           "                         [--reports FILE [--port-reports N]]\n"
           "Ports 0 (the default) are free ports; the bound ones are printed on one line:\n"
           "  READY version=P lobby=P game=P http=P reports=P\n"
           "--reports FILE collects client-error reports (GET /api/uploadclienterror?content=)\n"
           "as JSON lines, on a port of its own (reports=P, or --port-reports N) and, for\n"
           "short ones, on the HTTP port.\n";
}

Server::Server(Options options) : m_impl(new Impl), m_options(std::move(options)) {}

// The HTTP thread and the collector are ended first, because their handlers write to reports,
// which goes away with m_impl. Run must have returned by now, since the sockets it polls are
// closed here.
Server::~Server() {
    if (m_impl->http) m_impl->http->stop();
    if (m_impl->httpThread.joinable()) m_impl->httpThread.join();
    m_impl->collector.reset();
    for (auto& c : m_impl->connections) ::close(c->fd);
    for (int fd : m_impl->listeners)
        if (fd >= 0) ::close(fd);
    delete m_impl;
}

// Opens everything before Run, so that the ports are known and a failure reaches the caller as an
// exception. Listeners opened before a failure stay in m_impl, and the destructor closes them.
void Server::Bind() {
    int wanted[3] = {m_options.versionPort, m_options.lobbyPort, m_options.gamePort};
    for (int i = 0; i < 3; ++i) {
        m_impl->listeners[i] = Listen(m_options.host, wanted[i]);
        m_ports[i] = PortOf(m_impl->listeners[i]);
    }
    // The collector: on the HTTP server, or on a server of its own.
    auto collect = [this](httplib::Server& server) {
        // Uses the raw target rather than httplib's parsed parameters, which are already
        // unescaped, while Record needs the %XX form. Record takes its own lock, so it can run on
        // HTTP threads and collector threads at once.
        server.Get("/api/uploadclienterror",
                   [this](const httplib::Request& q, httplib::Response& r) {
                       r.status = m_impl->reports->Record(RawQueryValue(q.target, "content"));
                       r.set_content(r.status == 200 ? "ok" : "bad report", "text/plain");
                   });
    };
    if (!m_options.reportsFile.empty())
        m_impl->reports = std::make_unique<ReportFile>(m_options.reportsFile);
    if (m_impl->reports) {
        // The collector and the HTTP route write through the same ReportFile, so the line numbers
        // run on across both.
        m_impl->collector = std::make_unique<CollectorListener>(*m_impl->reports, m_options.host,
                                                                std::max(0, m_options.reportsPort));
        m_reportsPort = m_impl->collector->port();
    }
    if (!m_options.httpRoot.empty()) {
        m_impl->http = std::make_unique<httplib::Server>();
        if (m_impl->reports) collect(*m_impl->http);
        if (!m_impl->http->set_mount_point("/", m_options.httpRoot))
            throw std::runtime_error("--http-root is not a folder: " + m_options.httpRoot);
        if (!m_options.quiet) {
            m_impl->http->set_logger([](const httplib::Request& req, const httplib::Response& res) {
                std::fprintf(
                    stderr, "devserver: http %s %s%s -> %d\n", req.method.c_str(), req.path.c_str(),
                    req.has_header("Range") ? (" " + req.get_header_value("Range")).c_str() : "",
                    res.status);
            });
        }
        // Binding is done here and only the serving loop runs on the thread. That way the port is
        // known for ReadyLine, and a port in use is reported by the exception below.
        if (m_options.httpPort == 0) {
            m_httpPort = m_impl->http->bind_to_any_port(m_options.host);
        } else if (m_impl->http->bind_to_port(m_options.host, m_options.httpPort)) {
            m_httpPort = m_options.httpPort;
        } else {
            m_httpPort = -1;
        }
        if (m_httpPort <= 0) throw std::runtime_error("cannot listen for HTTP");
        m_impl->httpThread = std::thread([this] { m_impl->http->listen_after_bind(); });
    }
}

// The three game ports are always present; http and reports appear only when they have a port
// above 0.
std::string Server::ReadyLine() const {
    std::string line =
        fmt::format("READY version={} lobby={} game={}", m_ports[0], m_ports[1], m_ports[2]);
    if (m_httpPort > 0) line += fmt::format(" http={}", m_httpPort);
    if (m_reportsPort > 0) line += fmt::format(" reports={}", m_reportsPort);
    return line;
}

// Serves until m_stop is set or, with watchStdin, until standard input ends. The lambdas below
// work on one connection at a time and only fill its out buffer; the loop does the sending.
void Server::Run() {
    Impl& s = *m_impl;
    const Options& o = m_options;
    std::map<std::string, std::string> baseVars = {
        {"host", o.host},
        {"version_port", std::to_string(m_ports[0])},
        {"lobby_port", std::to_string(m_ports[1])},
        {"game_port", std::to_string(m_ports[2])},
        {"http_port", std::to_string(m_httpPort)},
        {"reports_port", std::to_string(m_reportsPort)},
    };
    auto log = [&](const std::string& line) {
        if (!o.quiet) std::fprintf(stderr, "devserver: %s\n", line.c_str());
    };
    auto script = [&](int kind) -> const ServerScript& {
        return kind == 0 ? o.script.version : kind == 1 ? o.script.lobby : o.script.game;
    };
    // Appends one frame to the output. The body is encrypted before the header is packed, so the
    // length in the header is that of the bytes really sent, while the log line shows the length
    // before encryption.
    auto queue = [&](Connection& c, int type, std::vector<uint8_t> body) {
        log(fmt::format("{}#{} > type={} len={}", kNames[c.kind], c.id, type, body.size()));
        if (c.key && !body.empty()) FastXTEA::Encrypt(body, *c.key);
        uint8_t header[4];
        NetWork::ProtoBufPacker::PackHeaderTo({static_cast<int32_t>(body.size()), type},
                                              std::span<uint8_t, 4>(header, 4));
        c.out.append(reinterpret_cast<char*>(header), 4);
        c.out.append(body.begin(), body.end());
    };
    auto sendReplies = [&](Connection& c, const std::vector<Reply>& replies,
                           const std::string& request) {
        for (const Reply& r : replies) {
            for (int n = 0; n < r.count; ++n) {
                // Each copy gets fresh variables, because seq goes up by one for each message. A
                // reply with a count of 3 on a new connection goes out with seq 1, 2 and 3; a
                // count of 0 sends nothing.
                auto vars = baseVars;
                vars["seq"] = std::to_string(++c.seq);
                vars["request"] = request;
                queue(c, r.type, ReplyBody(r, vars));
            }
        }
    };
    // Handles one complete frame. The order decides which rule applies: key exchange, then login,
    // then echo, then the scripted replies. A type listed in several of them gets only the first.
    auto onFrame = [&](Connection& c, MessageData& m) {
        int type = m.Header.Type;
        // Holds only until a key is set, so the exchange happens once per connection.
        if (c.crypto && type == kPublicKey && !c.key) {
            // Body: 2-byte little-endian modulus length, modulus, exponent (big-endian).
            const auto& b = m.Data;
            // Two length bytes and at least one more are needed before the length can be read and
            // checked.
            if (b.size() < 3) {
                log(fmt::format("{}#{} bad public key", kNames[c.kind], c.id));
                c.closing = true;
                return;
            }
            size_t mlen = static_cast<size_t>(b[0] | (b[1] << 8));
            // At least one exponent byte has to follow the modulus. For a 256-byte modulus and the
            // exponent 01 00 01 the body has 261 bytes: 00 01 gives mlen 256, 258 is below 261,
            // and 3 bytes remain for the exponent.
            if (mlen == 0 || 2 + mlen >= b.size()) {
                log(fmt::format("{}#{} bad public key", kNames[c.kind], c.id));
                c.closing = true;
                return;
            }
            std::unique_ptr<BIGNUM, decltype(&BN_free)> n(
                BN_bin2bn(b.data() + 2, static_cast<int>(mlen), nullptr), BN_free);
            std::unique_ptr<BIGNUM, decltype(&BN_free)> e(
                BN_bin2bn(b.data() + 2 + mlen, static_cast<int>(b.size() - 2 - mlen), nullptr),
                BN_free);
            std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
            uint8_t key[16];
            // The key travels as a number, and a number loses its leading zero bytes, so a key
            // starting with 0 would arrive shorter than 16 bytes. Drawing again avoids that.
            do {
                if (RAND_bytes(key, 16) != 1) throw std::runtime_error("no random bytes");
            } while (key[0] == 0);  // older clients need a full 16-byte key
            std::unique_ptr<BIGNUM, decltype(&BN_free)> k(BN_bin2bn(key, 16, nullptr), BN_free);
            std::unique_ptr<BIGNUM, decltype(&BN_free)> cipher(BN_new(), BN_free);
            // The client gets k back from k^e mod n only if k is smaller than n. A modulus of zero
            // fails this comparison as well, before the power is computed.
            if (BN_cmp(k.get(), n.get()) >= 0 ||
                BN_mod_exp(cipher.get(), k.get(), e.get(), n.get(), ctx.get()) != 1) {
                log(fmt::format("{}#{} unusable public key", kNames[c.kind], c.id));
                c.closing = true;
                return;
            }
            // BN_num_bytes counts without leading zeros, so this body can be shorter than the
            // modulus.
            std::vector<uint8_t> body(static_cast<size_t>(BN_num_bytes(cipher.get())));
            BN_bn2bin(cipher.get(), body.data());
            // Queued before c.key is set, because queue encrypts as soon as a key exists and the
            // client could not read its session key from an encrypted frame.
            queue(c, kSessionKey, std::move(body));
            c.key.emplace(std::span<const uint8_t>(key, 16));
            return;
        }
        // Decrypts in place, so both the request text and an echo below use the plain body; queue
        // encrypts the echo again.
        if (c.key && !m.Data.empty()) FastXTEA::Decrypt(m.Data, *c.key);
        std::string request(m.Data.begin(), m.Data.end());
        const ServerScript& sc = script(c.kind);
        if (sc.loginType && type == *sc.loginType) {
            auto doc = nlohmann::json::parse(request, nullptr, false);
            // Stays false for a body that is not the expected JSON object, and also when no token
            // suffix is configured, so in those cases loginFail is sent.
            bool ok = false;
            std::string account;
            if (doc.is_object() && doc.contains("account_id") && doc["account_id"].is_string() &&
                doc.contains("token") && doc["token"].is_string() && !o.guestTokenSuffix.empty()) {
                account = doc["account_id"].get<std::string>();
                ok = doc["token"].get<std::string>() == GuestToken(account, o.guestTokenSuffix);
            }
            log(fmt::format("{}#{} login {} {}", kNames[c.kind], c.id, account,
                            ok ? "ok" : "refused"));
            sendReplies(c, ok ? sc.loginOk : sc.loginFail, request);
            return;
        }
        for (int t : sc.echo) {
            if (t == type) {
                queue(c, type, m.Data);
                return;
            }
        }
        auto it = sc.on.find(type);
        // Takes the replies scripted for this type; a type without an entry is only logged and the
        // connection stays open.
        if (it != sc.on.end()) {
            sendReplies(c, it->second, request);
            return;
        }
        log(fmt::format("{}#{} no reply for type={}", kNames[c.kind], c.id, type));
    };

    using clock = std::chrono::steady_clock;
    // The first push waits one full interval, at least 1 ms.
    auto nextPush =
        clock::now() + std::chrono::milliseconds(std::max(o.script.game.pushIntervalMs, 1));
    while (!m_stop.load()) {
        std::vector<pollfd> fds;
        // The order of the entries is fixed: the listeners are 0 to 2, standard input is 3 when it
        // is watched, and the connections start at first. The index arithmetic below relies on it.
        for (int fd : s.listeners) fds.push_back({fd, POLLIN, 0});
        if (o.watchStdin) fds.push_back({0, POLLIN, 0});
        size_t first = fds.size();
        for (auto& c : s.connections)
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        // At most 100 ms, so that a change of m_stop is noticed even when no socket is active.
        int timeout = 100;
        if (o.script.game.push) {
            auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextPush - clock::now())
                    .count();
            // An overdue push gives a negative wait, which becomes 0 and makes poll return at
            // once.
            timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 100));
        }
        int rc = ::poll(fds.data(), fds.size(), timeout);
        // An interrupted poll is no error. The revents are still the zeros set above, so the pass
        // finds nothing ready and the loop goes round again.
        if (rc < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        // Input is read and thrown away; only its end matters. A parent process can thus stop the
        // server by closing the pipe.
        if (o.watchStdin && (fds[3].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) break;
        }
        // Existing connections first (the vector may grow below).
        for (size_t i = first; i < fds.size(); ++i) {
            // Entry i belongs to connection i - first only while the vector is unchanged. Closed
            // connections are therefore just marked in this loop, and removal and new connections
            // come after it.
            Connection& c = *s.connections[i - first];
            bool drop = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                auto space = c.reader.FreeSpace();
                ssize_t n = ::recv(c.fd, space.data(), space.size(), 0);
                if (n > 0) {
                    c.reader.Commit(static_cast<size_t>(n));
                    // One read can complete several frames, or none when a frame is still partly
                    // on its way.
                    for (MessageData& m : c.reader.Messages()) {
                        log(fmt::format("{}#{} < type={} len={}", kNames[c.kind], c.id,
                                        m.Header.Type, m.Header.Length));
                        // An exception from one frame is logged and the next frame is handled; it
                        // does not end the server or the connection.
                        try {
                            onFrame(c, m);
                        } catch (const std::exception& ex) {
                            log(fmt::format("{}#{} error: {}", kNames[c.kind], c.id, ex.what()));
                        }
                    }
                    // Handled messages are taken out, or the next read would go through them
                    // again.
                    c.reader.Messages().clear();
                    // After a bad length the start of the next frame is unknown, so the connection
                    // is dropped at once, without waiting for output still in the buffer.
                    if (c.reader.IsCorrupt()) {
                        log(fmt::format("{}#{} bad frame length {}", kNames[c.kind], c.id,
                                        c.reader.BadLength()));
                        drop = true;
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    drop = true;
                }
            }
            // POLLOUT was asked for only if output was waiting before poll. Replies queued in this
            // pass therefore go out in the next one.
            if (!drop && !c.out.empty() && (fds[i].revents & POLLOUT)) {
                // The socket may take only part of the buffer; what it took is erased and the rest
                // waits for the next pass.
                ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n > 0)
                    c.out.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    drop = true;
            }
            // Checked after sending, so that output queued before the refusal still leaves first.
            if (c.closing && c.out.empty()) drop = true;
            if (drop) {
                log(fmt::format("{}#{} close {}", kNames[c.kind], c.id, c.peer));
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(s.connections, [](const auto& c) { return c->fd < 0; });
        for (int k = 0; k < 3; ++k) {
            // Takes one connection per listener and pass. Others still waiting make poll report
            // the listener again straight away.
            if (!(fds[k].revents & POLLIN)) continue;
            sockaddr_storage addr{};
            socklen_t length = sizeof addr;
            // The socket has to be non-blocking, because a read or write that waited would hold up
            // all the other connections in this one thread.
            int fd = ::accept4(s.listeners[k], reinterpret_cast<sockaddr*>(&addr), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Small frames go out at once instead of being held back to be joined with later ones.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->kind = k;
            c->id = s.nextId++;
            // Version connections are always plain; the crypto option concerns lobby and game
            // only.
            c->crypto = k != 0 && o.crypto;
            auto ep = NetWork::IPEndPoint::FromSockAddr(reinterpret_cast<sockaddr*>(&addr), length);
            c->peer = ep ? ep->ToString() : "?";
            log(fmt::format("{}#{} open {}{}", kNames[k], c->id, c->peer,
                            c->crypto ? " crypto" : ""));
            s.connections.push_back(std::move(c));
        }
        if (o.script.game.push && clock::now() >= nextPush) {
            // Counted from now and not from the missed time, so a delay is not followed by a burst
            // of pushes.
            nextPush = clock::now() + std::chrono::milliseconds(o.script.game.pushIntervalMs);
            for (auto& c : s.connections) {
                // Pushes go to game connections only. One that still waits for its key exchange is
                // passed over, since its message would be sent unencrypted.
                if (c->kind != 2 || (c->crypto && !c->key)) continue;
                auto vars = baseVars;
                vars["seq"] = std::to_string(++c->seq);
                queue(*c, o.script.game.push->type, ReplyBody(*o.script.game.push, vars));
            }
        }
    }
}

}  // namespace Tessera::DevServer
