#include "engine/io/HttpTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/Text.h"

namespace engine::http {

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// ---- sinks --------------------------------------------------------------------------------

bool MemorySink::Write(const std::uint8_t* data, std::size_t size) {
    m_data.insert(m_data.end(), data, data + size);
    return true;
}

FileSink::FileSink(std::string path, bool append) : m_path(std::move(path)), m_append(append) {}

FileSink::~FileSink() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FileSink::Begin(long status, const Headers&) {
    if (status < 200 || status >= 300) {
        m_discard = true;  // an error page or an unexpected response: not for the file
        return true;
    }
    m_appended = m_append && status == 206;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (m_appended ? O_APPEND : O_TRUNC);
    m_fd = ::open(m_path.c_str(), flags, 0644);
    if (m_fd < 0) {
        m_error = "Cannot open " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool FileSink::Write(const std::uint8_t* data, std::size_t size) {
    if (m_discard) return true;
    if (m_fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = "Cannot write " + m_path + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_written += size;
    return true;
}

void FileSink::End(bool) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

CallbackSink::CallbackSink(OnData onData, OnBegin onBegin)
    : m_onData(std::move(onData)), m_onBegin(std::move(onBegin)) {}

bool CallbackSink::Begin(long status, const Headers& headers) {
    return m_onBegin ? m_onBegin(status, headers) : true;
}

bool CallbackSink::Write(const std::uint8_t* data, std::size_t size) {
    return m_onData ? m_onData(data, size) : true;
}

// ---- HttpTransfer -------------------------------------------------------------------------

HttpTransfer::HttpTransfer(std::string url, Options options, std::shared_ptr<Sink> sink)
    : m_url(std::move(url)), m_options(std::move(options)), m_sink(std::move(sink)) {
    if (!m_sink) m_sink = std::make_shared<MemorySink>();
}

HttpTransfer::~HttpTransfer() {
    if (m_multi) m_multi->Remove(*this);
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    if (m_headers) curl_slist_free_all(static_cast<curl_slist*>(m_headers));
}

Progress HttpTransfer::progress() const {
    std::lock_guard<std::mutex> lock(m_progressMutex);
    return m_progress;
}

bool HttpTransfer::Prepare() {
    GlobalInit();
    CURL* h = curl_easy_init();
    if (!h) return false;
    m_curl = h;
    curl_easy_setopt(h, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_curlError);
    // A redirect can never turn a request into a local file read or another protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (m_options.redirectLimit > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(m_options.redirectLimit));
    }
    if (m_options.timeoutSeconds > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, m_options.timeoutSeconds);
    if (m_options.connectTimeoutSeconds > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
    if (m_options.lowSpeedLimit > 0 && m_options.lowSpeedTimeSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_options.lowSpeedLimit);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_options.lowSpeedTimeSeconds);
    }
    if (m_options.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_slist* headers = nullptr;
    bool hasAgent = false;
    for (auto& [name, value] : m_options.headers) {
        if (base::AsciiLower(name) == "user-agent") hasAgent = true;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    if (!hasAgent) curl_easy_setopt(h, CURLOPT_USERAGENT, "TesseraPlayer/1.0");
    m_headers = headers;
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    return true;
}

bool HttpTransfer::BeginSink() {
    m_begun = true;
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        m_progress.expected = static_cast<std::int64_t>(length);
    }
    m_result.status = status;
    if (!m_sink->Begin(status, m_result.headers)) {
        m_sinkRefused = true;
        return false;
    }
    return true;
}

std::size_t HttpTransfer::OnBody(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    const std::size_t bytes = size * n;
    if (!t->m_begun && !t->BeginSink()) return 0;
    if (!t->m_sink->Write(reinterpret_cast<const std::uint8_t*>(ptr), bytes)) {
        t->m_sinkRefused = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    Progress now;
    {
        std::lock_guard<std::mutex> lock(t->m_progressMutex);
        t->m_progress.received += bytes;
        now = t->m_progress;
    }
    if (t->m_onProgress) t->m_onProgress(now);
    return bytes;
}

std::size_t HttpTransfer::OnHeader(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    std::string line = Trim(std::string(ptr, size * n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or a 100 Continue) replaces the last one.
        t->m_result.statusLine = line;
        t->m_result.headers.clear();
    } else if (auto c = line.find(':'); c != std::string::npos && c > 0) {
        std::string name = base::AsciiLower(Trim(line.substr(0, c)));
        std::string value = Trim(line.substr(c + 1));
        auto [it, fresh] = t->m_result.headers.emplace(name, value);
        if (!fresh) it->second += ", " + value;
    }
    return size * n;
}

int HttpTransfer::OnProgress(void* user, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    auto* t = static_cast<HttpTransfer*>(user);
    if (t->m_abort.load(std::memory_order_relaxed)) return 1;
    if (t->m_externalAbort && t->m_externalAbort->load(std::memory_order_relaxed)) return 1;
    return 0;
}

void HttpTransfer::Complete(int curlCode) {
    const auto code = static_cast<CURLcode>(curlCode);
    if (code == CURLE_OK && !m_begun && m_curl) BeginSink();  // an empty body
    Result& r = m_result;
    if (m_curl) curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &r.status);
    r.progress = progress();
    r.error.clear();
    if (code == CURLE_OK && m_sinkRefused) {
        r.outcome = Outcome::WriteFailed;
    } else {
        switch (code) {
            case CURLE_OK:
                r.outcome = Outcome::Ok;
                break;
            case CURLE_ABORTED_BY_CALLBACK:
                r.outcome = Outcome::Aborted;
                break;
            case CURLE_OPERATION_TIMEDOUT:
                r.outcome = Outcome::TimedOut;
                break;
            case CURLE_COULDNT_RESOLVE_HOST:
                r.outcome = Outcome::ResolveFailed;
                break;
            case CURLE_COULDNT_CONNECT:
                r.outcome = Outcome::ConnectFailed;
                break;
            case CURLE_TOO_MANY_REDIRECTS:
                r.outcome = Outcome::TooManyRedirects;
                break;
            case CURLE_UNSUPPORTED_PROTOCOL:
                r.outcome = Outcome::UnsupportedProtocol;
                break;
            case CURLE_WRITE_ERROR:
                r.outcome = m_sinkRefused ? Outcome::WriteFailed : Outcome::TransportError;
                break;
            case CURLE_BAD_CONTENT_ENCODING:
                r.outcome = Outcome::ContentFailed;
                break;
            default:
                r.outcome = Outcome::TransportError;
                break;
        }
        if (code != CURLE_OK)
            r.error = m_curlError[0] ? std::string(m_curlError) : curl_easy_strerror(code);
    }
    m_finished = true;
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    m_curl = nullptr;
    m_sink->End(r.outcome == Outcome::Ok);
}

Result HttpTransfer::Perform(const std::atomic<bool>* abort,
                             std::function<void(const Progress&)> onProgress) {
    if (m_finished || m_multi) return m_result;
    m_externalAbort = abort;
    m_onProgress = std::move(onProgress);
    if (!Prepare()) {
        Complete(CURLE_FAILED_INIT);
        m_result.error = "Cannot create the HTTP transfer";
        return m_result;
    }
    Complete(curl_easy_perform(static_cast<CURL*>(m_curl)));
    m_externalAbort = nullptr;
    m_onProgress = nullptr;
    return m_result;
}

// ---- HttpMulti ----------------------------------------------------------------------------

HttpMulti::HttpMulti() {
    GlobalInit();
    m_multi = curl_multi_init();
}

HttpMulti::~HttpMulti() {
    while (!m_transfers.empty()) Remove(*m_transfers.back());
    if (m_multi) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

bool HttpMulti::Add(HttpTransfer& t) {
    if (t.m_finished || t.m_multi) return false;
    if (!m_multi || !t.Prepare()) {
        t.Complete(CURLE_FAILED_INIT);
        t.m_result.error = "Cannot create the HTTP transfer";
        return false;
    }
    if (curl_multi_add_handle(static_cast<CURLM*>(m_multi), static_cast<CURL*>(t.m_curl)) !=
        CURLM_OK) {
        t.Complete(CURLE_FAILED_INIT);
        t.m_result.error = "Cannot start the HTTP transfer";
        return false;
    }
    t.m_multi = this;
    m_transfers.push_back(&t);
    return true;
}

void HttpMulti::Remove(HttpTransfer& t) {
    if (t.m_multi != this) return;
    if (t.m_curl)
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), static_cast<CURL*>(t.m_curl));
    t.m_multi = nullptr;
    std::erase(m_transfers, &t);
}

std::vector<HttpTransfer*> HttpMulti::Perform() {
    std::vector<HttpTransfer*> done;
    if (!m_multi || m_transfers.empty()) return done;
    int running = 0;
    curl_multi_perform(static_cast<CURLM*>(m_multi), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(static_cast<CURLM*>(m_multi), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        HttpTransfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        CURLcode code = msg->data.result;
        if (!t || t->m_multi != this) continue;
        Remove(*t);
        t->Complete(code);
        done.push_back(t);
    }
    return done;
}

}  // namespace engine::http
