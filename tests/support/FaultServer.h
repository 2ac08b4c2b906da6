#pragma once
// An HTTP server of our own on a free loopback port that misbehaves on purpose. Paths:
//   /ok/<name>           the file, with Range and If-Range (ETag) honoured
//   /ignore-range/<name> always 200 with the whole file
//   /drop/<name>         announces the whole length, sends half of what was asked, then drops
//   /stall/<name>        sends 1,000 bytes, then nothing until the server stops
//   /wrong-range/<name>  answers a range request with the bytes from offset 0 as 206
//   /no-length/<name>    a chunked body without a length
//   /status/<code>       that status, a short text body
// Every file can be replaced between requests (a new ETag each time).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class FaultServer {
public:
    FaultServer() {
        auto file = [this](const httplib::Request& q, httplib::Response& r, const char* mode) {
            // The server's own range handling is switched off: each mode answers as it pleases.
            const_cast<httplib::Request&>(q).ranges.clear();
            ++m_requests;
            std::string body, etag;
            {
                std::lock_guard lock(m_mutex);
                auto it = m_files.find(q.matches[1]);
                if (it == m_files.end()) {
                    r.status = 404;
                    r.set_content("missing", "text/plain");
                    return;
                }
                body = it->second.first;
                etag = it->second.second;
            }
            std::size_t from = 0;
            bool ranged = false;
            std::string range = q.get_header_value("Range");
            if (range.rfind("bytes=", 0) == 0) {
                from = std::stoull(range.substr(6));
                ranged = true;
                std::string ifRange = q.get_header_value("If-Range");
                if (!ifRange.empty() && ifRange != etag) ranged = false, from = 0;
            }
            std::string m = mode;
            r.set_header("ETag", etag);
            if (m == "ignore-range" || !ranged) {
                from = 0;
                ranged = false;
            }
            if (ranged && from >= body.size()) {
                r.status = 416;
                r.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
                return;
            }
            if (m == "wrong-range" && ranged) {
                r.status = 206;
                r.set_header("Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" +
                                                  std::to_string(body.size()));
                r.set_content(body, "application/octet-stream");
                return;
            }
            r.status = ranged ? 206 : 200;
            if (ranged)
                r.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                  std::to_string(body.size() - 1) + "/" +
                                                  std::to_string(body.size()));
            std::string part = body.substr(from);
            if (m == "no-length") {
                r.set_chunked_content_provider(
                    "application/octet-stream", [part](std::size_t off, httplib::DataSink& sink) {
                        if (off < part.size())
                            sink.write(part.data() + off, part.size() - off);
                        else
                            sink.done();
                        return true;
                    });
                return;
            }
            if (m == "drop" || m == "stall") {
                const std::size_t cut =
                    m == "drop" ? part.size() / 2 : std::min<std::size_t>(1000, part.size());
                r.set_content_provider(
                    part.size(), "application/octet-stream",
                    [this, part, cut, m](std::size_t off, std::size_t, httplib::DataSink& sink) {
                        if (off < cut) {
                            sink.write(part.data() + off, cut - off);
                            return true;
                        }
                        if (m == "stall") {
                            // Nothing more until the server stops (at most 30 s).
                            for (int i = 0; i < 3000 && !m_stopping; ++i)
                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                        return false;  // drops the connection
                    });
                return;
            }
            r.set_content(part, "application/octet-stream");
        };
        for (const char* mode :
             {"ok", "ignore-range", "drop", "stall", "wrong-range", "no-length"}) {
            std::string pattern = std::string("/") + mode + "/(.+)";
            m_server.Get(pattern, [file, mode](const httplib::Request& q, httplib::Response& r) {
                file(q, r, mode);
            });
        }
        m_server.Get("/status/(\\d+)", [](const httplib::Request& q, httplib::Response& r) {
            r.status = std::stoi(q.matches[1]);
            r.set_content("status", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() is lost on a server that is not yet running: wait (at most 5 s) until it runs.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FaultServer() {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    void SetFile(const std::string& name, std::string body) {
        std::lock_guard lock(m_mutex);
        m_files[name] = {std::move(body), "\"v" + std::to_string(++m_version) + "\""};
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }
    int requests() const { return m_requests; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::map<std::string, std::pair<std::string, std::string>> m_files;
    int m_version = 0;
};

}  // namespace testing_support
