#include "engine/io/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/core/ThreadCheck.h"

namespace engine {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

const char* ReasonPhrase(long code) {
    switch (code) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Unknown Error";
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Scheme of a URL in lower case, or "" when it has none.
std::string SchemeOf(const std::string& url) {
    auto p = url.find("://");
    if (p == std::string::npos || p == 0) return "";
    for (std::size_t i = 0; i < p; ++i) {
        char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return "";
    }
    return Lower(url.substr(0, p));
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct System {
    CURLM* multi = nullptr;
    // Every operation sent and not yet completed; the entry keeps operation and request alive.
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> active;
    // Requests that finish without libcurl (file reads, rejected URLs, aborts): completed at the
    // next Pump so that completion always happens inside Pump.
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> local;
};

System& sys() {
    static System s;
    return s;
}

}  // namespace

// ---- WebRequest ---------------------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string method)
    : m_url(std::move(url)), m_method(std::move(method)) {
    if (m_method != "HEAD") m_download = std::make_unique<DownloadHandler>();
}

WebRequest::~WebRequest() {
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    if (m_headers) curl_slist_free_all(static_cast<curl_slist*>(m_headers));
}

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url) {
    return std::shared_ptr<WebRequest>(new WebRequest(url, "GET"));
}

std::shared_ptr<WebRequest> WebRequest::Head(const std::string& url) {
    return std::shared_ptr<WebRequest>(new WebRequest(url, "HEAD"));
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    for (auto& h : m_requestHeaders) {
        if (Lower(h.first) == Lower(name)) {
            h.second = value;
            return;
        }
    }
    m_requestHeaders.emplace_back(name, value);
}

std::string WebRequest::GetRequestHeader(const std::string& name) const {
    for (auto& h : m_requestHeaders)
        if (Lower(h.first) == Lower(name)) return h.second;
    return "";
}

std::string WebRequest::GetResponseHeader(const std::string& name) const {
    auto it = m_responseHeaders.find(Lower(name));
    return it == m_responseHeaders.end() ? "" : it->second;
}

float WebRequest::downloadProgress() const {
    if (isDone()) return 1.0f;
    if (m_expectedBytes <= 0) return 0.0f;
    return std::min(1.0f,
                    static_cast<float>(m_downloadedBytes) / static_cast<float>(m_expectedBytes));
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    TESSERA_CHECK_MAIN_THREAD("WebRequest::SendWebRequest");
    if (m_op) return m_op;
    auto op = std::make_shared<WebRequestAsyncOperation>(shared_from_this());
    if (m_sent) {
        // Already finished: hand out an operation that is complete at once.
        op->Finish();
        return op;
    }
    m_sent = true;
    m_op = op;
    WebRequestSystem::Start(shared_from_this());
    return op;
}

void WebRequest::Fail(Result r, std::string error) {
    m_result = r;
    m_error = std::move(error);
}

void WebRequest::Finish() {
    if (m_result == Result::InProgress) m_result = Result::Success;
    m_finished = true;
    if (m_download) m_download->m_done = true;
    auto op = std::move(m_op);
    m_op.reset();
    // The operation stays reachable by its holders; the request forgets it to break the cycle.
    if (op) op->Finish();
}

void WebRequest::Abort() {
    TESSERA_CHECK_MAIN_THREAD("WebRequest::Abort");
    if (m_finished || m_aborted) return;
    m_aborted = true;
    if (!m_op) return;  // not sent: it fails as aborted when it is
    if (m_curl) {
        WebRequestSystem::Remove(*this);
        auto& s = sys();
        for (auto it = s.active.begin(); it != s.active.end(); ++it) {
            if ((*it)->webRequest.get() == this) {
                s.local.push_back(*it);
                break;
            }
        }
    }
}

void WebRequest::Dispose() {
    Abort();
    m_download.reset();
}

// ---- WebRequestSystem ---------------------------------------------------------------------

void WebRequestSystem::Start(const std::shared_ptr<WebRequest>& req) {
    GlobalInit();
    System& s = sys();
    auto op = req->m_op;
    s.active.push_back(op);

    if (req->m_aborted) {
        req->Fail(WebRequest::Result::ConnectionError, "Request aborted");
        s.local.push_back(op);
        return;
    }
    std::string scheme = SchemeOf(req->m_url);
    if (scheme == "file") {
        s.local.push_back(op);  // read at the next Pump
        return;
    }
    if (scheme != "http" && scheme != "https") {
        req->Fail(WebRequest::Result::ConnectionError,
                  scheme.empty() ? "Malformed URL: " + req->m_url
                                 : "Unsupported protocol '" + scheme + "' in URL " + req->m_url);
        s.local.push_back(op);
        return;
    }

    if (!s.multi) s.multi = curl_multi_init();
    CURL* h = curl_easy_init();
    if (!h || !s.multi) {
        if (h) curl_easy_cleanup(h);
        req->Fail(WebRequest::Result::ConnectionError, "Cannot create the HTTP transfer");
        s.local.push_back(op);
        return;
    }
    req->m_curl = h;
    WebRequest* raw = req.get();
    curl_easy_setopt(h, CURLOPT_URL, raw->m_url.c_str());
    curl_easy_setopt(h, CURLOPT_PRIVATE, raw);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, raw->m_curlError);
    // Defence in depth: the scheme check above is the gate, libcurl refuses the rest too, and a
    // redirect can never turn a web request into a local file read.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (raw->redirectLimit > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(raw->redirectLimit));
    }
    if (raw->timeout > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(raw->timeout));
    if (raw->m_method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WebRequestSystem::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, raw);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &WebRequestSystem::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, raw);
    curl_slist* headers = nullptr;
    bool hasAgent = false;
    for (auto& [name, value] : raw->m_requestHeaders) {
        if (Lower(name) == "user-agent") hasAgent = true;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    if (!hasAgent) curl_easy_setopt(h, CURLOPT_USERAGENT, "TesseraPlayer/1.0");
    raw->m_headers = headers;
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    if (curl_multi_add_handle(s.multi, h) != CURLM_OK) {
        curl_easy_cleanup(h);
        raw->m_curl = nullptr;
        req->Fail(WebRequest::Result::ConnectionError, "Cannot start the HTTP transfer");
        s.local.push_back(op);
    }
}

std::size_t WebRequestSystem::OnBody(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* r = static_cast<WebRequest*>(user);
    if (r->m_download) {
        auto* p = reinterpret_cast<const std::uint8_t*>(ptr);
        r->m_download->m_data.insert(r->m_download->m_data.end(), p, p + size * n);
    }
    r->m_downloadedBytes += size * n;
    return size * n;
}

std::size_t WebRequestSystem::OnHeader(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* r = static_cast<WebRequest*>(user);
    std::string line = Trim(std::string(ptr, size * n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or a 100 Continue) replaces the last one.
        r->m_statusLine = line;
        r->m_responseHeaders.clear();
    } else if (auto c = line.find(':'); c != std::string::npos && c > 0) {
        std::string name = Lower(Trim(line.substr(0, c)));
        std::string value = Trim(line.substr(c + 1));
        auto [it, fresh] = r->m_responseHeaders.emplace(name, value);
        if (!fresh) it->second += ", " + value;
    }
    return size * n;
}

void WebRequestSystem::Remove(WebRequest& req) {
    System& s = sys();
    if (!req.m_curl) return;
    if (s.multi) curl_multi_remove_handle(s.multi, static_cast<CURL*>(req.m_curl));
    curl_easy_cleanup(static_cast<CURL*>(req.m_curl));
    req.m_curl = nullptr;
}

namespace {

// Reads a "file://" URL into the request. Only absolute paths ("file:///abs" or
// "file://localhost/abs") are accepted.
void ReadLocalFile(WebRequest& req, std::string& error, long& code, std::vector<std::uint8_t>* body,
                   std::uint64_t& bytes, std::map<std::string, std::string>& headers) {
    std::string rest = req.url().substr(req.url().find("://") + 3);
    if (Lower(rest.substr(0, 10)) == "localhost/") rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') {
        error = "Malformed file URL (needs an absolute path): " + req.url();
        return;
    }
    auto cut = rest.find_first_of("?#");
    std::string path = PercentDecode(rest.substr(0, cut));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot read file " + path + ": " + std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "Cannot read file " + path + ": not a regular file";
        return;
    }
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (body) {
        body->resize(size);
        std::uint64_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(fd, body->data() + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::uint64_t>(n);
        }
        body->resize(done);
        bytes = done;
        if (done != size) {
            ::close(fd);
            error = "Cannot read file " + path + ": short read";
            return;
        }
    }
    ::close(fd);
    headers["content-length"] = std::to_string(size);
    code = 200;
}

}  // namespace

void WebRequestSystem::Pump() {
    TESSERA_CHECK_MAIN_THREAD("WebRequestSystem::Pump");
    System& s = sys();
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> finished;

    // Requests that finish without libcurl.
    auto local = std::move(s.local);
    s.local.clear();
    for (auto& op : local) {
        WebRequest& r = *op->webRequest;
        if (r.m_aborted && r.m_result == WebRequest::Result::InProgress) {
            r.Fail(WebRequest::Result::ConnectionError, "Request aborted");
        } else if (r.m_result == WebRequest::Result::InProgress) {
            std::string error;
            std::vector<std::uint8_t>* body = r.m_download ? &r.m_download->m_data : nullptr;
            ReadLocalFile(r, error, r.m_responseCode, body, r.m_downloadedBytes,
                          r.m_responseHeaders);
            if (!error.empty()) r.Fail(WebRequest::Result::ConnectionError, error);
        }
        finished.push_back(op);
    }

    if (s.multi) {
        int running = 0;
        curl_multi_perform(s.multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(s.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* h = msg->easy_handle;
            CURLcode code = msg->data.result;
            WebRequest* r = nullptr;
            curl_easy_getinfo(h, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
            if (!r) continue;
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            r->m_responseCode = status;
            using R = WebRequest::Result;
            switch (code) {
                case CURLE_OK:
                    if (status >= 400) {
                        std::string line = r->m_statusLine;
                        // "HTTP/1.1 404" (HTTP/2 has no reason phrase): add the standard one.
                        if (std::count(line.begin(), line.end(), ' ') < 2)
                            line = (line.empty() ? "HTTP/1.1 " + std::to_string(status) : line) +
                                   " " + ReasonPhrase(status);
                        r->Fail(R::ProtocolError, line);
                    }
                    break;
                case CURLE_OPERATION_TIMEDOUT:
                    r->Fail(R::ConnectionError, "Request timeout");
                    break;
                case CURLE_COULDNT_RESOLVE_HOST:
                    r->Fail(R::ConnectionError, "Cannot resolve destination host");
                    break;
                case CURLE_COULDNT_CONNECT:
                    r->Fail(R::ConnectionError, "Cannot connect to destination host");
                    break;
                case CURLE_UNSUPPORTED_PROTOCOL:
                    r->Fail(R::ConnectionError, "Unsupported protocol");
                    break;
                case CURLE_TOO_MANY_REDIRECTS:
                    r->Fail(R::ConnectionError, "Redirect limit exceeded");
                    break;
                case CURLE_WRITE_ERROR:
                case CURLE_BAD_CONTENT_ENCODING:
                    r->Fail(R::DataProcessingError,
                            std::string("Data processing error: ") + curl_easy_strerror(code));
                    break;
                default:
                    r->Fail(R::ConnectionError, r->m_curlError[0] ? std::string(r->m_curlError)
                                                                  : curl_easy_strerror(code));
                    break;
            }
            Remove(*r);
            for (auto& op : s.active) {
                if (op->webRequest.get() == r) {
                    finished.push_back(op);
                    break;
                }
            }
        }
        // Progress of the transfers still running.
        for (auto& op : s.active) {
            WebRequest& r = *op->webRequest;
            if (!r.m_curl) continue;
            curl_off_t total = -1;
            curl_easy_getinfo(static_cast<CURL*>(r.m_curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                              &total);
            r.m_expectedBytes = total;
            op->Progress(r.downloadProgress());
        }
    }

    // Bookkeeping first, callbacks last: a callback may send or abort other requests.
    for (auto& op : finished) {
        auto it = std::find(s.active.begin(), s.active.end(), op);
        if (it != s.active.end()) s.active.erase(it);
    }
    for (auto& op : finished) {
        WebRequest& r = *op->webRequest;
        r.Finish();
    }
}

std::size_t WebRequestSystem::ActiveCount() {
    return sys().active.size();
}

void WebRequestSystem::Shutdown() {
    System& s = sys();
    for (auto& op : s.active) {
        Remove(*op->webRequest);
        op->webRequest->m_op.reset();
    }
    s.active.clear();
    s.local.clear();
    if (s.multi) curl_multi_cleanup(s.multi);
    s.multi = nullptr;
}

}  // namespace engine
