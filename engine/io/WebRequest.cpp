/*
 * Sends http, https and file requests and brings them to their end on the main thread. Start
 * records every sent operation in `active`; network requests then join one multi handle, while
 * file reads and requests that were rejected or aborted wait in `local`. Pump works through both
 * sources, stores the outcome in the request, takes the operation out of `active` and only then
 * calls Finish, which completes the operation. Until then request and operation hold each other
 * alive, so Finish or Shutdown has to cut that link. The state belongs to the player context that
 * is current during the call.
 */
#include "engine/io/WebRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/Text.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/core/ThreadCheck.h"

namespace engine {

namespace {

// Used by Conclude when a status line carries no reason of its own. A status not listed here, such
// as 418, gives "Unknown Error".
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

// Answers 0 to 15, or -1 for a character that is no hex digit, which PercentDecode tests for.
// Example: 'c' gives 2 + 10 = 12.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits after it is copied as it stands, so "100%" and "%zz" come out
// unchanged. A '+' is not turned into a space.
std::string PercentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist before they are read: in "%41" the last one is at index 2, which
        // is below the size 3.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the byte 'A'. The loop's own ++i then steps past
                // the last digit.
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
    // "://x" has an empty scheme and counts as having none, like a URL without "://".
    if (p == std::string::npos || p == 0) return "";
    for (std::size_t i = 0; i < p; ++i) {
        char c = url[i];
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // above 127 may have.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return "";
    }
    return base::AsciiLower(url.substr(0, p));
}

// The web requests of one player (its context's service).
struct System : EngineContext::Service {
    // The static Shutdown finds its System through the current context, so the context that owns
    // this service must be the current one when this runs.
    void Shutdown() override { WebRequestSystem::Shutdown(); }
    std::unique_ptr<http::HttpMulti> multi;
    // Every operation sent and not yet completed; the entry keeps operation and request alive.
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> active;
    // Requests that finish without libcurl (file reads, rejected URLs, aborts): completed at the
    // next Pump so that completion always happens inside Pump.
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> local;
};

// Looked up anew on every call, since the answer depends on which context is current.
System& sys() {
    return EngineContext::Current().Get<System>();
}

}  // namespace

// ---- WebRequest ---------------------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string method)
    : m_url(std::move(url)), m_method(std::move(method)) {
    // A HEAD response has no body, so no handler is made. The comparison is case-sensitive, which
    // fits the upper-case names passed by Get and Head.
    if (m_method != "HEAD") m_download = std::make_unique<DownloadHandlerBuffer>();
}

WebRequest::~WebRequest() = default;

// ---- download handlers --------------------------------------------------------------------

const std::vector<std::uint8_t>& DownloadHandler::data() const {
    // A static vector, because the caller receives a reference that must outlive this call.
    static const std::vector<std::uint8_t> none;
    return none;
}

DownloadHandlerBuffer::DownloadHandlerBuffer()
    : DownloadHandler(std::make_shared<http::MemorySink>()) {}

const std::vector<std::uint8_t>& DownloadHandlerBuffer::data() const {
    // The cast holds because the constructor creates a MemorySink and the sink pointer is private
    // and not replaced later.
    return static_cast<const http::MemorySink&>(*sink()).data();
}

DownloadHandlerFile::DownloadHandlerFile(std::string path, bool append)
    : DownloadHandler(std::make_shared<http::FileSink>(std::move(path), append)) {}

const std::string& DownloadHandlerFile::path() const {
    // As with the buffer handler, the constructor fixes the sink's type, here to FileSink; error()
    // relies on the same rule.
    return static_cast<const http::FileSink&>(*sink()).path();
}

const std::string& DownloadHandlerFile::error() const {
    return static_cast<const http::FileSink&>(*sink()).error();
}

DownloadHandlerScript::DownloadHandlerScript(OnData onData)
    : DownloadHandler(std::make_shared<http::CallbackSink>(std::move(onData))) {}

void WebRequest::SetDownloadHandler(std::unique_ptr<DownloadHandler> handler) {
    // Start has already taken the sink from the old handler by now, so a swap would leave the
    // caller looking at a handler that receives nothing.
    if (m_sent) return;
    m_download = std::move(handler);
}

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url) {
    return std::shared_ptr<WebRequest>(new WebRequest(url, "GET"));
}

std::shared_ptr<WebRequest> WebRequest::Head(const std::string& url) {
    return std::shared_ptr<WebRequest>(new WebRequest(url, "HEAD"));
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    // A name is stored once, whatever its case. Setting "Accept" and then "accept" keeps the first
    // spelling and takes the second value.
    for (auto& h : m_requestHeaders) {
        if (base::AsciiLower(h.first) == base::AsciiLower(name)) {
            h.second = value;
            return;
        }
    }
    m_requestHeaders.emplace_back(name, value);
}

std::string WebRequest::GetRequestHeader(const std::string& name) const {
    for (auto& h : m_requestHeaders)
        if (base::AsciiLower(h.first) == base::AsciiLower(name)) return h.second;
    return "";
}

std::string WebRequest::GetResponseHeader(const std::string& name) const {
    // The map is keyed by lower-case names, so the name asked for has to be lowered first.
    auto it = m_responseHeaders.find(base::AsciiLower(name));
    return it == m_responseHeaders.end() ? "" : it->second;
}

// A finished request reports 1 even when it failed. With the size unknown (-1) or zero the answer
// stays 0 until then; 50 of 200 bytes gives 0.25. The upper bound covers a body longer than
// announced.
float WebRequest::downloadProgress() const {
    if (isDone()) return 1.0f;
    if (m_expectedBytes <= 0) return 0.0f;
    return std::min(1.0f,
                    static_cast<float>(m_downloadedBytes) / static_cast<float>(m_expectedBytes));
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    TESSERA_CHECK_MAIN_THREAD("WebRequest::SendWebRequest");
    // `m_op` is set from sending until Finish, so repeated calls in that span share one operation.
    if (m_op) return m_op;
    auto op = std::make_shared<WebRequestAsyncOperation>(shared_from_this());
    if (m_sent) {
        // Already finished: hand out an operation that is complete at once.
        op->Finish();
        return op;
    }
    // Both fields are set before Start runs, because Start reads `m_op` to queue the operation.
    m_sent = true;
    m_op = op;
    WebRequestSystem::Start(shared_from_this());
    return op;
}

// Only records the outcome. Callers still see InProgress and an empty error until Finish sets
// `m_finished`.
void WebRequest::Fail(Result r, std::string error) {
    m_result = r;
    m_error = std::move(error);
}

void WebRequest::Finish() {
    // Success is never set elsewhere: a result that no Fail has touched by this point means that
    // nothing went wrong.
    if (m_result == Result::InProgress) m_result = Result::Success;
    // The flags are set before the operation completes, so that a completion callback already sees
    // a finished request.
    m_finished = true;
    if (m_download) m_download->m_done = true;
    m_transfer.reset();
    // Moved to a local first, so the operation stays alive while its callbacks run although the
    // request no longer refers to it.
    auto op = std::move(m_op);
    m_op.reset();
    // The operation stays reachable by its holders; the request forgets it to break the cycle.
    if (op) op->Finish();
}

// Does not complete the request itself; it leaves that to Pump, so callbacks are not run from
// inside the caller's Abort.
void WebRequest::Abort() {
    TESSERA_CHECK_MAIN_THREAD("WebRequest::Abort");
    if (m_finished || m_aborted) return;
    m_aborted = true;
    if (!m_op) return;  // not sent: it fails as aborted when it is
    // Without a transfer, a sent request is already waiting in `local` (a file read or a rejected
    // URL). Queueing it again would finish it twice.
    if (m_transfer) {
        // Takes the transfer off the multi handle, after which Perform no longer reports it. The
        // entry in `local` is then the only way left to complete it.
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
    // Comes before the handler is freed, so that no running transfer or pending file read still
    // delivers into it. On a finished request Abort does nothing and only the body is released.
    Abort();
    m_download.reset();
}

// ---- WebRequestSystem ---------------------------------------------------------------------

void WebRequestSystem::Start(const std::shared_ptr<WebRequest>& req) {
    System& s = sys();
    auto op = req->m_op;
    // Requests that end without a transfer are listed here too, so ActiveCount includes them and
    // they stay alive until Pump.
    s.active.push_back(op);

    // Abort was called before sending, so the failure is stored now and delivered by Pump like any
    // other.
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

    // Created at the first network request, so file reads alone need no multi handle.
    if (!s.multi) s.multi = std::make_unique<http::HttpMulti>();
    WebRequest* raw = req.get();
    http::Options o;
    o.method = raw->m_method;
    o.headers = raw->m_requestHeaders;
    // A negative time-out is treated as 0, meaning none.
    o.timeoutSeconds = raw->timeout > 0 ? raw->timeout : 0;
    o.connectTimeoutSeconds = raw->connectTimeout;
    o.lowSpeedLimit = raw->lowSpeedLimit;
    o.lowSpeedTimeSeconds = raw->lowSpeedTime;
    o.redirectLimit = raw->redirectLimit;
    // No handler (HEAD, or one set to null): the body goes nowhere.
    std::shared_ptr<http::Sink> sink =
        raw->m_download ? raw->m_download->sink()
                        : std::make_shared<http::CallbackSink>(
                              [](const std::uint8_t*, std::size_t) { return true; });
    raw->m_transfer = std::make_unique<http::HttpTransfer>(raw->m_url, std::move(o), sink);
    // The way back from a finished transfer to its request in Pump. The raw pointer holds as long
    // as the entry in `active` keeps the request alive.
    raw->m_transfer->userData = raw;
    // The error text is read before the transfer that owns it is reset. Clearing the transfer also
    // makes a later Abort leave the queue alone.
    if (!s.multi->Add(*raw->m_transfer)) {
        req->Fail(WebRequest::Result::ConnectionError, raw->m_transfer->result().error);
        raw->m_transfer.reset();
        s.local.push_back(op);
    }
}

void WebRequestSystem::Remove(WebRequest& req) {
    System& s = sys();
    // Nothing to detach for file reads and rejected requests, so Shutdown may call this for every
    // active entry.
    if (!req.m_transfer) return;
    // The transfer leaves the multi handle before it is destroyed, so the handle is not left with
    // a dangling one.
    if (s.multi) s.multi->Remove(*req.m_transfer);
    req.m_transfer.reset();
}

// Translates a transfer's outcome into the request's result and error text. An Ok outcome below
// status 400 sets no result, which Finish later turns into Success.
void WebRequestSystem::Conclude(WebRequest& req, const http::Result& res) {
    using R = WebRequest::Result;
    using O = http::Outcome;
    // Copied for every outcome, so a failed request still shows the status, headers and byte
    // counts that the transfer reports.
    req.m_responseCode = res.status;
    req.m_statusLine = res.statusLine;
    req.m_responseHeaders = res.headers;
    req.m_downloadedBytes = res.progress.received;
    req.m_expectedBytes = res.progress.expected;
    switch (res.outcome) {
        case O::Ok:
            if (res.status >= 400) {
                // "HTTP/2 404" has one space and becomes "HTTP/2 404 Not Found"; "HTTP/1.1 404 Not
                // Found" has three and is kept. An empty line is built up from the status.
                std::string line = res.statusLine;
                // "HTTP/1.1 404" (HTTP/2 has no reason phrase): add the standard one.
                if (std::count(line.begin(), line.end(), ' ') < 2)
                    line = (line.empty() ? "HTTP/1.1 " + std::to_string(res.status) : line) + " " +
                           ReasonPhrase(res.status);
                req.Fail(R::ProtocolError, line);
            }
            break;
        case O::TimedOut:
            req.Fail(R::ConnectionError, "Request timeout");
            break;
        case O::ResolveFailed:
            req.Fail(R::ConnectionError, "Cannot resolve destination host");
            break;
        case O::ConnectFailed:
            req.Fail(R::ConnectionError, "Cannot connect to destination host");
            break;
        case O::UnsupportedProtocol:
            req.Fail(R::ConnectionError, "Unsupported protocol");
            break;
        case O::TooManyRedirects:
            req.Fail(R::ConnectionError, "Redirect limit exceeded");
            break;
        case O::Aborted:
            req.Fail(R::ConnectionError, "Request aborted");
            break;
        case O::WriteFailed:
        case O::ContentFailed:
            req.Fail(R::DataProcessingError, "Data processing error: " + res.error);
            break;
        case O::TransportError:
            req.Fail(R::ConnectionError, res.error);
            break;
    }
}

namespace {

// Reads a "file://" URL into the request. Only absolute paths ("file:///abs" or
// "file://localhost/abs") are accepted.
void ReadLocalFile(WebRequest& req, std::string& error, long& code, http::Sink* body,
                   std::uint64_t& bytes, std::map<std::string, std::string>& headers) {
    std::string rest = req.url().substr(req.url().find("://") + 3);
    // Drops the nine letters of "localhost" but keeps the slash, so the path stays absolute.
    if (base::AsciiLower(rest.substr(0, 10)) == "localhost/") rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') {
        error = "Malformed file URL (needs an absolute path): " + req.url();
        return;
    }
    // The query or fragment is cut off before decoding, so an encoded "%3F" or "%23" remains part
    // of the file name.
    auto cut = rest.find_first_of("?#");
    std::string path = PercentDecode(rest.substr(0, cut));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot read file " + path + ": " + std::strerror(errno);
        return;
    }
    struct stat st {};
    // A directory can be opened read-only as well, so the type is checked before the size is used.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "Cannot read file " + path + ": not a regular file";
        return;
    }
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    headers["content-length"] = std::to_string(size);
    if (body) {
        if (!body->Begin(200, headers)) {
            ::close(fd);
            error = "Data processing error: the download handler refused the file";
            return;
        }
        // Pieces of at most 1 MiB keep memory bounded: a file of 2.5 MiB takes three reads when
        // each is filled. An empty file skips the loop and ends as complete.
        std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(size, 1u << 20));
        std::uint64_t done = 0;
        bool refused = false;
        while (done < size) {
            std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
            ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(done));
            // A read interrupted by a signal is tried again; other errors and an early end of file
            // leave the loop with `done` below `size`.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (!body->Write(chunk.data(), static_cast<std::size_t>(n))) {
                refused = true;
                break;
            }
            done += static_cast<std::uint64_t>(n);
        }
        bytes = done;
        // The sink is told whether the whole body arrived, and hears it before either error return
        // below.
        body->End(!refused && done == size);
        if (refused) {
            ::close(fd);
            error = "Data processing error: the download handler refused the data";
            return;
        }
        if (done != size) {
            ::close(fd);
            error = "Cannot read file " + path + ": short read";
            return;
        }
    }
    ::close(fd);
    // Reached only after a full read or when there is no handler, so a failed read leaves the code
    // as it was.
    code = 200;
}

}  // namespace

void WebRequestSystem::Pump() {
    TESSERA_CHECK_MAIN_THREAD("WebRequestSystem::Pump");
    System& s = sys();
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> finished;

    // Requests that finish without libcurl.
    auto local = std::move(s.local);
    // Guarantees an empty list after the move. Whatever is queued while the loop runs waits for
    // the next Pump.
    s.local.clear();
    for (auto& op : local) {
        WebRequest& r = *op->webRequest;
        // Tested before the file is read, so an aborted read never touches its handler. A failure
        // stored earlier, such as a malformed URL, is kept because the result is no longer
        // InProgress.
        if (r.m_aborted && r.m_result == WebRequest::Result::InProgress) {
            r.Fail(WebRequest::Result::ConnectionError, "Request aborted");
        } else if (r.m_result == WebRequest::Result::InProgress) {
            std::string error;
            http::Sink* body = r.m_download ? r.m_download->sink().get() : nullptr;
            ReadLocalFile(r, error, r.m_responseCode, body, r.m_downloadedBytes,
                          r.m_responseHeaders);
            // The start of the text decides the kind of failure, so the "Data processing" prefix
            // in ReadLocalFile must stay in step with this test.
            if (!error.empty())
                r.Fail(error.rfind("Data processing", 0) == 0
                           ? WebRequest::Result::DataProcessingError
                           : WebRequest::Result::ConnectionError,
                       error);
        }
        finished.push_back(op);
    }

    if (s.multi) {
        for (http::HttpTransfer* t : s.multi->Perform()) {
            auto* r = static_cast<WebRequest*>(t->userData);
            if (!r) continue;
            Conclude(*r, t->result());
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
            // Finished transfers already got their final numbers from Conclude.
            if (!r.m_transfer || r.m_transfer->finished()) continue;
            http::Progress p = r.m_transfer->progress();
            r.m_downloadedBytes = p.received;
            r.m_expectedBytes = p.expected;
            op->Progress(r.downloadProgress());
        }
    }

    // Bookkeeping first, callbacks last: a callback may send or abort other requests.
    for (auto& op : finished) {
        // `finished` holds its own references, so erasing the entry here does not destroy the
        // request before Finish runs.
        auto it = std::find(s.active.begin(), s.active.end(), op);
        if (it != s.active.end()) s.active.erase(it);
    }
    // Each completion under its own guard: one that throws does not strand the others.
    for (auto& op : finished) {
        try {
            op->webRequest->Finish();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            Debug::LogError("web request completion ended by an unknown exception");
        }
    }
}

std::size_t WebRequestSystem::ActiveCount() {
    return sys().active.size();
}

void WebRequestSystem::Shutdown() {
    System& s = sys();
    for (auto& op : s.active) {
        // `active` itself is not changed in this loop. Finish will not run for these requests, so
        // the link from request to operation is cut by hand; otherwise the two would keep each
        // other alive.
        Remove(*op->webRequest);
        op->webRequest->m_op.reset();
    }
    s.active.clear();
    s.local.clear();
    // Freed last, once every transfer has been detached from it.
    s.multi.reset();
}

}  // namespace engine
