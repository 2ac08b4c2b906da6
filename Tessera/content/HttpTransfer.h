#pragma once
// The downloads' view of the engine's HTTP layer (engine/io/HttpTransfer.h), for worker threads:
// GET or HEAD with an optional byte range and If-Range validator, the response head handed over
// before the first body byte, body bytes streamed to a callback, and an abort flag polled at
// least once a second also while the server stalls. Never touches engine objects or scripts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Tessera::content {

struct HttpRequest {
    std::string url;
    bool head = false;
    std::optional<std::uint64_t> rangeFrom;  // "Range: bytes=<from>-"
    std::string ifRange;                     // validator sent with the range (ETag or date)
    long connectTimeoutMs = 10000;
    // The transfer fails when it moves fewer than lowSpeedBytes per second for lowSpeedSeconds.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 30;
};

struct HttpHead {
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names; the last value wins
    std::string Header(const std::string& lowerName) const;
};

struct HttpResult {
    HttpHead head;
    bool ok = false;       // the transfer ran to its end (any status)
    bool aborted = false;  // stopped by the abort flag, the head or the sink
    std::string error;     // why it did not run to its end
};

struct HttpCallbacks {
    // Called once with the final response head (after redirects) before any body byte; false
    // stops the transfer.
    std::function<bool(const HttpHead&)> onHead;
    // Body bytes; false stops the transfer.
    std::function<bool(const char* data, std::size_t size)> onBody;
    // Set (from any thread) to stop the transfer.
    const std::atomic<bool>* abort = nullptr;
};

HttpResult HttpTransfer(const HttpRequest& request, const HttpCallbacks& callbacks);

// Writes a chunk of body bytes to a file descriptor whole, retrying on EINTR; false (with errno
// set) on a write error.
bool WriteAll(int fd, const char* data, std::size_t size);

// "bytes <start>-<end>/<total>" or "bytes */<total>"; total < 0 when "*".
struct ContentRange {
    std::int64_t start = -1, end = -1, total = -1;
};
std::optional<ContentRange> ParseContentRange(const std::string& value);

}  // namespace Tessera::content
