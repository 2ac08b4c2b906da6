// tessera-devserver: see DevServer.h and the README for the command line and the reply script.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/devserver/DevServer.h"

namespace {
Tessera::DevServer::Server* g_server = nullptr;
// The handler only sets the server's atomic stop flag; Run() then returns on the main thread,
// which does the rest.
void OnSignal(int) {
    if (g_server) g_server->Stop();
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(Tessera::DevServer::Usage(), stdout);
            return 0;
        }
    }
    try {
        Tessera::DevServer::Server server(Tessera::DevServer::ParseOptions(argc, argv));
        server.Bind();
        // Set before the handlers are installed, so a signal that arrives at once finds the
        // server.
        g_server = &server;
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGPIPE, SIG_IGN);
        // Printed after Bind(), when the ports are known; without the flush, a parent reading
        // through a pipe could wait on buffered text.
        std::printf("%s\n", server.ReadyLine().c_str());
        std::fflush(stdout);
        server.Run();
        g_server = nullptr;
        std::fprintf(stderr, "devserver: stopped\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessera-devserver: %s\n", e.what());
        return 2;
    }
}
