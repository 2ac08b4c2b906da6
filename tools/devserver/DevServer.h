#pragma once
// The development server: a version server (plain), a lobby and a game server (encrypted or
// plain) of the client's wire protocol on one poll loop, and optionally static HTTP content
// with byte ranges (cpp-httplib, on its own thread).
#include <atomic>
#include <cstdint>
#include <string>

#include "tools/devserver/ReplyScript.h"

namespace Tessera::DevServer {

struct Options {
    std::string host = "127.0.0.1";
    int versionPort = 0, lobbyPort = 0, gamePort = 0, httpPort = 0;  // 0: a free port
    std::string httpRoot;                                            // empty: no HTTP server
    bool crypto = true;            // lobby and game use the key exchange and XTEA bodies
    std::string guestTokenSuffix;  // from the game's settings.json
    ReplyScript script = ReplyScript::Default();
    bool quiet = false;       // no per-frame log lines
    bool watchStdin = false;  // stop when standard input reaches its end
    std::string reportsFile;  // the client-error collector's NDJSON file; empty: no collector
    int reportsPort = 0;      // the collector's own port (0: a free one)
};

// Parses the command line (see --help); raises std::runtime_error.
Options ParseOptions(int argc, char** argv);
const char* Usage();

class Server {
public:
    explicit Server(Options options);
    ~Server();
    // Binds every port; raises std::runtime_error.
    void Bind();
    int VersionPort() const { return m_ports[0]; }
    int LobbyPort() const { return m_ports[1]; }
    int GamePort() const { return m_ports[2]; }
    int HttpPort() const { return m_httpPort; }
    // The collector's own port; 0 without a collector.
    int ReportsPort() const { return m_reportsPort; }
    // "READY version=… lobby=… game=… http=… reports=…".
    std::string ReadyLine() const;
    // Runs until Stop() (callable from any thread or a signal handler).
    void Run();
    void Stop() { m_stop.store(true); }

private:
    struct Impl;
    Impl* m_impl;
    Options m_options;
    int m_ports[3] = {0, 0, 0};
    int m_httpPort = 0;
    int m_reportsPort = 0;
    std::atomic<bool> m_stop{false};
};

}  // namespace Tessera::DevServer
