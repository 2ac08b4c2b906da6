/*
 * Carries out one blocking HEAD or GET through the engine's transfer class and turns its outcome
 * into a plain result struct. The request's fields become engine options, and two lambdas pass the
 * response head and the body chunks on to the caller's callbacks, where a false from either asks
 * the engine to stop. Two independent helpers sit beside it: one parses a Content-Range value, the
 * other writes a chunk to a descriptor.
 */
#include "Tessera/content/HttpTransfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include "engine/io/HttpTransfer.h"

namespace Tessera::content {

std::string HttpHead::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpResult HttpTransfer(const HttpRequest& request, const HttpCallbacks& callbacks) {
    engine::http::Options options;
    options.method = request.head ? "HEAD" : "GET";
    if (request.rangeFrom) {
        options.headers.emplace_back("Range", "bytes=" + std::to_string(*request.rangeFrom) + "-");
        if (!request.ifRange.empty()) options.headers.emplace_back("If-Range", request.ifRange);
    }
    // Rounded up to whole seconds and never below one: 1500 ms gives (1500 + 999) / 1000 = 2, and
    // 0 ms gives 1.
    options.connectTimeoutSeconds = std::max<long>(1, (request.connectTimeoutMs + 999) / 1000);
    options.lowSpeedLimit = request.lowSpeedBytes;
    options.lowSpeedTimeSeconds = request.lowSpeedSeconds;
    options.redirectLimit = 5;

    HttpResult result;
    bool headSeen = false;
    auto sink = std::make_shared<engine::http::CallbackSink>(
        [&](const std::uint8_t* data, std::size_t size) {
            if (callbacks.abort && callbacks.abort->load()) return false;
            return !callbacks.onBody || callbacks.onBody(reinterpret_cast<const char*>(data), size);
        },
        [&](long status, const engine::http::Headers& headers) {
            headSeen = true;
            result.head.status = status;
            result.head.headers = headers;
            return !callbacks.onHead || callbacks.onHead(result.head);
        });
    engine::http::HttpTransfer transfer(request.url, options, sink);
    engine::http::Result r = transfer.Perform(callbacks.abort);
    // If the head lambda never ran, status and headers come from the engine's own result instead.
    if (!headSeen) {
        result.head.status = r.status;
        result.head.headers = r.headers;
    }
    using engine::http::Outcome;
    result.ok = r.outcome == Outcome::Ok;
    result.aborted = r.outcome == Outcome::Aborted || r.outcome == Outcome::WriteFailed;
    if (!result.ok) result.error = r.error.empty() ? std::string("transfer failed") : r.error;
    return result;
}

std::optional<ContentRange> ParseContentRange(const std::string& value) {
    // bytes 0-99/1000  |  bytes */1000  |  bytes 0-99/*
    if (value.rfind("bytes ", 0) != 0) return std::nullopt;
    std::string rest = value.substr(6);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    ContentRange r;
    auto num = [](const std::string& s, std::int64_t& out) {
        if (s.empty()) return false;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        // The number must use up the whole text: "12x" fails, and so do "+5", a negative value and
        // one too large for 64 bits.
        return ec == std::errc() && p == s.data() + s.size() && out >= 0;
    };
    std::string span = rest.substr(0, slash), total = rest.substr(slash + 1);
    if (total != "*" && !num(total, r.total)) return std::nullopt;
    if (span != "*") {
        auto dash = span.find('-');
        if (dash == std::string::npos) return std::nullopt;
        if (!num(span.substr(0, dash), r.start) || !num(span.substr(dash + 1), r.end))
            return std::nullopt;
        if (r.end < r.start) return std::nullopt;
    }
    return r;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked for, so the loop goes on from the first byte not
        // yet taken.
        ssize_t w = ::write(fd, data, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace Tessera::content
