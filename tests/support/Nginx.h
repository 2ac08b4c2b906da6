#pragma once
// A real nginx serving a folder on a free loopback port: started by the test in the foreground
// (no daemon, no master process, no root), with its pid, logs and temporary files inside the
// test's folder; stopped when the object goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

// A port that was free a moment ago on 127.0.0.1.
inline int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool CanConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class Nginx {
public:
    // Serves `root` from `workDir` (created; holds the configuration, pid, logs, temp folders).
    Nginx(const std::filesystem::path& root, const std::filesystem::path& workDir) {
        namespace fs = std::filesystem;
        fs::create_directories(workDir / "tmp");
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
            m_port = FreeLoopbackPort();
            const fs::path conf = workDir / "nginx.conf";
            std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                << "pid " << (workDir / "nginx.pid").string() << ";\n"
                                << "error_log " << (workDir / "error.log").string() << " warn;\n"
                                << "events { worker_connections 64; }\n"
                                << "http {\n  access_log off;\n  sendfile on;\n"
                                << "  client_body_temp_path " << (workDir / "tmp/body").string()
                                << ";\n  proxy_temp_path " << (workDir / "tmp/proxy").string()
                                << ";\n  fastcgi_temp_path " << (workDir / "tmp/fcgi").string()
                                << ";\n  uwsgi_temp_path " << (workDir / "tmp/uwsgi").string()
                                << ";\n  scgi_temp_path " << (workDir / "tmp/scgi").string()
                                << ";\n  server {\n    listen 127.0.0.1:" << m_port << ";\n"
                                << "    root " << fs::absolute(root).string() << ";\n  }\n}\n";
            pid_t pid = ::fork();
            if (pid == 0) {
                ::execlp("nginx", "nginx", "-p", workDir.c_str(), "-c", conf.c_str(), "-e",
                         (workDir / "error.log").c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // Up to 5 s for the port to open; an nginx that exits (port taken) is tried again.
            for (int i = 0; i < 500; ++i) {
                if (CanConnect(m_port)) {
                    m_pid = pid;
                    break;
                }
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (m_pid <= 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (m_pid <= 0) throw std::runtime_error("nginx did not start");
    }
    ~Nginx() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace testing_support
