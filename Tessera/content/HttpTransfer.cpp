#include "Tessera/content/HttpTransfer.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <mutex>

namespace Tessera::content {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpCallbacks* cb = nullptr;
    CURL* curl = nullptr;
    HttpHead head;
    bool headDelivered = false;
    bool stoppedByUs = false;
    bool inHeaders = true;

    bool DeliverHead() {
        if (headDelivered) return true;
        headDelivered = true;
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        head.status = code;
        if (cb->onHead && !cb->onHead(head)) {
            stoppedByUs = true;
            return false;
        }
        return true;
    }
};

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        t->head.headers.clear();  // a new response (redirect or 100 Continue): start over
        return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        t->head.headers[name] = Trim(line.substr(colon + 1));
    }
    return size * n;
}

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->DeliverHead()) return 0;
    if (t->cb->shouldAbort && t->cb->shouldAbort()) {
        t->stoppedByUs = true;
        return 0;
    }
    if (t->cb->onBody && !t->cb->onBody(data, size * n)) {
        t->stoppedByUs = true;
        return 0;
    }
    return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cb->shouldAbort && t->cb->shouldAbort()) {
        t->stoppedByUs = true;
        return 1;
    }
    return 0;
}

}  // namespace

std::string HttpHead::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpResult HttpTransfer(const HttpRequest& request, const HttpCallbacks& callbacks) {
    GlobalInit();
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "cannot create an HTTP transfer";
        return result;
    }
    Transfer t;
    t.cb = &callbacks;
    t.curl = curl;
    curl_slist* headers = nullptr;
    std::string range;
    if (request.rangeFrom) {
        range = std::to_string(*request.rangeFrom) + "-";
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        if (!request.ifRange.empty())
            headers = curl_slist_append(headers, ("If-Range: " + request.ifRange).c_str());
    }
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, request.head ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        // A response without a body: its head still goes to the caller.
        if (!t.DeliverHead()) {
            result.aborted = true;
            result.error = "stopped";
        } else {
            result.ok = true;
        }
    } else if (t.stoppedByUs) {
        result.aborted = true;
        result.error = "stopped";
    } else {
        result.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    }
    if (!t.headDelivered) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        t.head.status = code;
    }
    result.head = std::move(t.head);
    if (headers) curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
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

}  // namespace Tessera::content
