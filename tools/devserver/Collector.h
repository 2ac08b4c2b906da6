#pragma once
// The client-error collector: GET /api/uploadclienterror?content=<report>, where the client
// writes every byte of the report as "%" and two upper-case hexadecimal digits. Each request is
// one JSON line in the reports file: {"n", "raw" (the content as received), "ok", "decoded" (the
// UTF-8 text, when ok), "error" (why not, when not ok)}. Decoding is strict: anything but %XX
// escapes, or bytes that are not UTF-8, are refused with 400 (and still recorded).
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Tessera::DevServer {

struct DecodedReport {
    bool ok = false;
    std::string text;   // when ok
    std::string error;  // when not
};

// Strict decoding of the raw query value.
DecodedReport DecodeReport(std::string_view raw);
// The raw value of `key` in the query of a request target ("/path?a=1&content=..."), or none.
std::optional<std::string> RawQueryValue(std::string_view target, std::string_view key);

class ReportFile {
public:
    // Appends to `path`; raises std::runtime_error when it cannot be opened.
    explicit ReportFile(const std::string& path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    // Records one request (raw value or none) and answers the HTTP status for it.
    int Record(const std::optional<std::string>& raw);

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    long long m_count = 0;
};

// The collector's own HTTP listener: a report is up to 16 KiB of text, three times that as
// escapes, more than general HTTP servers take in a request line. Answers GET requests of the
// collection path (404 for others) and closes each connection; a request has 5 s and 256 KiB.
class CollectorListener {
public:
    CollectorListener(ReportFile& file, const std::string& host, int port);  // 0: a free port
    ~CollectorListener();
    CollectorListener(const CollectorListener&) = delete;
    CollectorListener& operator=(const CollectorListener&) = delete;
    int port() const { return m_port; }
    void Stop();

private:
    void Accept();
    void Serve(int fd);
    ReportFile& m_file;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::thread> m_handlers;
};

}  // namespace Tessera::DevServer
