/*
 * Runs HTTP requests through libcurl and hands the answer to a sink, one at a time or many at once
 * on a multi handle, and builds a resumable file download on top. A transfer sets up its easy
 * handle, gathers headers, calls the sink's Begin just before the first body block, then Write per
 * block, and closes with Complete, which maps the curl code to an outcome and calls End. The multi
 * object holds plain pointers, so a transfer detaches itself when destroyed. The download writes
 * to a temporary file, lets its sink judge the answer, and renames the file into place once the
 * checks pass.
 */
#include "engine/io/HttpTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/Text.h"

namespace engine::http {

namespace {

// Strips whitespace from both ends, including the CR LF that ends a raw header line. A string of
// nothing but spaces gives an empty one: b reaches e, so the second loop does not run.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

void GlobalInit() {
    // Both the blocking and the multi path come through here, perhaps on several threads at once;
    // the once flag lets a single curl_global_init run, and the others wait for it.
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

// End normally closes the file. A transfer destroyed before Complete gets no End, so the
// descriptor is closed here; End sets it to -1, which prevents a second close.
FileSink::~FileSink() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FileSink::Begin(long status, const Headers&) {
    if (status < 200 || status >= 300) {
        // Returning true lets the transfer run to its end with the body dropped, so the status
        // still reaches the caller and an existing file is neither opened nor truncated.
        m_discard = true;  // an error page or an unexpected response: not for the file
        return true;
    }
    // Appending needs both the option and a 206. A server that ignores the range answers 200 with
    // the whole body, which must replace the old bytes instead of following them.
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
    // write may take fewer bytes than asked, so the loop goes on from where it stopped: of 1000
    // bytes with 600 taken, the next call offers the remaining 400. An interrupted call is
    // repeated.
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, since carrying on after it could loop forever without
        // progress.
        if (n <= 0) {
            m_error = "Cannot write " + m_path + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Counted once the whole block is out; a block that fails halfway adds nothing.
    m_written += size;
    return true;
}

void FileSink::End(bool) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

CallbackSink::CallbackSink(OnData onData, OnBegin onBegin)
    : m_onData(std::move(onData)), m_onBegin(std::move(onBegin)) {}

// A callback that was not set accepts the answer, and in Write it accepts the data, so a caller
// can supply just one of the two.
bool CallbackSink::Begin(long status, const Headers& headers) {
    return m_onBegin ? m_onBegin(status, headers) : true;
}

bool CallbackSink::Write(const std::uint8_t* data, std::size_t size) {
    return m_onData ? m_onData(data, size) : true;
}

// ---- HttpTransfer -------------------------------------------------------------------------

HttpTransfer::HttpTransfer(std::string url, Options options, std::shared_ptr<Sink> sink)
    : m_url(std::move(url)), m_options(std::move(options)), m_sink(std::move(sink)) {
    // The other methods use m_sink without testing it, so it must not be null.
    if (!m_sink) m_sink = std::make_shared<MemorySink>();
}

HttpTransfer::~HttpTransfer() {
    // The order matters: the easy handle has to leave the multi handle before it is cleaned up,
    // and the header list, which libcurl does not copy, has to outlive the easy handle.
    if (m_multi) m_multi->Remove(*this);
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    if (m_headers) curl_slist_free_all(static_cast<curl_slist*>(m_headers));
}

Progress HttpTransfer::progress() const {
    // Returns a copy made under the lock, so another thread can ask while OnBody is counting.
    std::lock_guard<std::mutex> lock(m_progressMutex);
    return m_progress;
}

// Creates the easy handle and sets its options without starting anything. False means there is no
// handle, and the caller then runs Complete so that the sink still gets its End.
bool HttpTransfer::Prepare() {
    GlobalInit();
    CURL* h = curl_easy_init();
    if (!h) return false;
    m_curl = h;
    curl_easy_setopt(h, CURLOPT_URL, m_url.c_str());
    // HttpMulti::Perform reads this pointer back to find the transfer a finished handle belongs
    // to.
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    // Keeps libcurl from using signals for timeouts, which is not reliable in a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl writes into this member for as long as the handle lives, so the transfer must stay
    // at its address.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_curlError);
    // A redirect can never turn a request into a local file read or another protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With a limit of 0 redirects are not followed, and the 3xx answer itself goes to the sink.
    if (m_options.redirectLimit > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(m_options.redirectLimit));
    }
    if (m_options.timeoutSeconds > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, m_options.timeoutSeconds);
    if (m_options.connectTimeoutSeconds > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
    // Both values are needed: the transfer ends as timed out once its speed has stayed below the
    // limit for that many seconds.
    if (m_options.lowSpeedLimit > 0 && m_options.lowSpeedTimeSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_options.lowSpeedLimit);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_options.lowSpeedTimeSeconds);
    }
    // No body follows a HEAD, so OnBody does not run and Complete begins the sink instead.
    if (m_options.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (m_options.receiveBufferBytes > 0)
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, m_options.receiveBufferBytes);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // libcurl leaves the progress callback uncalled unless this is 0, and that callback is how an
    // abort gets through.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_slist* headers = nullptr;
    bool hasAgent = false;
    for (auto& [name, value] : m_options.headers) {
        // Header names ignore case, so a caller's own agent is recognised in whatever case it is
        // written.
        if (base::AsciiLower(name) == "user-agent") hasAgent = true;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    if (!hasAgent) curl_easy_setopt(h, CURLOPT_USERAGENT, "TesseraPlayer/1.0");
    // Kept as a member because the handle uses the list throughout the transfer; the destructor
    // frees it.
    m_headers = headers;
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    return true;
}

// Runs once per transfer, at the first body block or in Complete when there was none. By then the
// headers are those of the final response, not of a redirect before it.
bool HttpTransfer::BeginSink() {
    m_begun = true;
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports -1 when the length is unknown, and expected then holds -1 as well.
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        m_progress.expected = static_cast<std::int64_t>(length);
    }
    m_result.status = status;
    if (!m_sink->Begin(status, m_result.headers)) {
        // Remembered because libcurl sees just a write error, or no error at all for an empty
        // body; Complete uses the flag to tell a refusal by the sink from a transport failure.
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
    // The counters are copied under the lock and the callback runs after it is released, so the
    // callback may call progress() without a deadlock.
    Progress now;
    {
        std::lock_guard<std::mutex> lock(t->m_progressMutex);
        t->m_progress.received += bytes;
        now = t->m_progress;
    }
    if (t->m_onProgress) t->m_onProgress(now);
    return bytes;
}

// Called by libcurl with one header line at a time. Names are stored in lower case, which the
// lookups in the download code rely on.
std::size_t HttpTransfer::OnHeader(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    std::string line = Trim(std::string(ptr, size * n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or a 100 Continue) replaces the last one.
        t->m_result.statusLine = line;
        // Without this a redirect's Content-Length or ETag would mix with those of the final
        // answer.
        t->m_result.headers.clear();
    } else if (auto c = line.find(':'); c != std::string::npos && c > 0) {
        // Splits at the first colon, so a value may hold more of them: "Date: Mon 10:20:30" gives
        // "date" and "Mon 10:20:30".
        std::string name = base::AsciiLower(Trim(line.substr(0, c)));
        std::string value = Trim(line.substr(c + 1));
        auto [it, fresh] = t->m_result.headers.emplace(name, value);
        // A repeated header is joined in order of arrival: "a" and then "b" become "a, b".
        if (!fresh) it->second += ", " + value;
    }
    // Lines that were ignored count as consumed too; any other number would make libcurl fail the
    // transfer.
    return size * n;
}

int HttpTransfer::OnProgress(void* user, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    auto* t = static_cast<HttpTransfer*>(user);
    // A nonzero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK, which Complete reports as
    // Aborted. Relaxed order is enough, as the flags carry no other data with them.
    if (t->m_abort.load(std::memory_order_relaxed)) return 1;
    if (t->m_externalAbort && t->m_externalAbort->load(std::memory_order_relaxed)) return 1;
    return 0;
}

// The common end for finished transfers and for those that could not start. It releases the
// handle, marks the transfer finished and calls End, even if Begin was not called.
void HttpTransfer::Complete(int curlCode) {
    const auto code = static_cast<CURLcode>(curlCode);
    if (code == CURLE_OK && !m_begun && m_curl) BeginSink();  // an empty body
    Result& r = m_result;
    // Read again because a transfer that failed before its first body block has not stored a
    // status yet. This has to come before the handle is cleaned up below.
    if (m_curl) curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &r.status);
    r.progress = progress();
    r.error.clear();
    // Reached when the sink refuses an answer with an empty body: curl succeeded, but the outcome
    // must not be Ok.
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
        // libcurl's own message is more exact; the general text for the code stands in when the
        // buffer is empty.
        if (code != CURLE_OK)
            r.error = m_curlError[0] ? std::string(m_curlError) : curl_easy_strerror(code);
    }
    m_finished = true;
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    m_curl = nullptr;
    m_sink->End(r.outcome == Outcome::Ok);
}

// Blocks until the transfer ends. On a transfer that is finished or belongs to a multi object it
// starts nothing and returns the stored result.
Result HttpTransfer::Perform(const std::atomic<bool>* abort,
                             std::function<void(const Progress&)> onProgress) {
    if (m_finished || m_multi) return m_result;
    m_externalAbort = abort;
    m_onProgress = std::move(onProgress);
    if (!Prepare()) {
        // Complete still gives the sink its End and marks the transfer finished; its general error
        // text is then replaced.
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

// Detaches the transfers but does not destroy them, since their owners hold them. Remove clears
// their back pointer, so their destructors do not reach for this object later, and shortens the
// list, which ends the loop.
HttpMulti::~HttpMulti() {
    while (!m_transfers.empty()) Remove(*m_transfers.back());
    if (m_multi) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

// The transfer is not owned and must stay at its address while added. When starting fails it is
// already complete, with its error set, and will not appear in what Perform returns.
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

// Does nothing for a transfer that is not in this object, so it may be called twice. The transfer
// does not become finished and its sink gets no End.
void HttpMulti::Remove(HttpTransfer& t) {
    if (t.m_multi != this) return;
    if (t.m_curl)
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), static_cast<CURL*>(t.m_curl));
    t.m_multi = nullptr;
    std::erase(m_transfers, &t);
}

// Does the work that is possible now without waiting and returns the transfers that ended,
// successful or not; read their results for the outcome. Call it repeatedly to keep the transfers
// moving.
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
        // Copied out first because removing the handle from the multi handle invalidates msg.
        CURLcode code = msg->data.result;
        if (!t || t->m_multi != this) continue;
        // Remove must come before Complete, which cleans up the easy handle and clears m_curl; the
        // handle would otherwise be destroyed while still in the multi handle.
        Remove(*t);
        t->Complete(code);
        done.push_back(t);
    }
    return done;
}

// ---- whole files ----------------------------------------------------------------------------

std::optional<ContentRange> ParseContentRange(const std::string& value) {
    // bytes 0-99/1000  |  bytes */1000  |  bytes 0-99/*
    if (value.rfind("bytes ", 0) != 0) return std::nullopt;
    std::string rest = value.substr(6);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    ContentRange r;
    // Accepts a whole, nonnegative decimal number: "10x", "-5", an empty string and a value too
    // large for 64 bits all fail.
    auto num = [](const std::string& s, std::int64_t& out) {
        if (s.empty()) return false;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && p == s.data() + s.size() && out >= 0;
    };
    // For "bytes 0-99/1000" span is "0-99" and total is "1000", giving start 0, end 99 (inclusive)
    // and total 1000. A "*" leaves its fields at their defaults.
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

namespace {

namespace fs = std::filesystem;

// Takes the name in lower case, as OnHeader stores it. A missing header and an empty one look the
// same to the caller.
std::string HeaderOf(const Headers& h, const char* lowerName) {
    auto it = h.find(lowerName);
    return it == h.end() ? std::string() : it->second;
}

// The whole string must be a number: "1000" gives 1000, while "5, 5", as OnHeader joins a repeated
// header, gives nothing.
std::optional<std::int64_t> ParseLength(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

// A file that is missing or unreadable gives an empty string, and the request then goes out
// without If-Range.
std::string ReadLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s;
    std::getline(in, s);
    return s;
}

// The validator an answer names for If-Range: its ETag, else its Last-Modified.
std::string ValidatorOf(const Headers& h) {
    std::string v = HeaderOf(h, "etag");
    return v.empty() ? HeaderOf(h, "last-modified") : v;
}

// Whether a 206 belongs to the version the partial file came from: the header of the kind sent
// (an entity tag is quoted, a date is not) must be that very value.
bool SameVersion(const std::string& sent, const Headers& h) {
    const bool tag = !sent.empty() && (sent.front() == '"' || sent.rfind("W/", 0) == 0);
    return HeaderOf(h, tag ? "etag" : "last-modified") == sent;
}

// What one attempt decided about the answer, and the file it writes.
class DownloadSink : public Sink {
public:
    // Body means the answer was accepted and its data belongs in the file; Whole means the partial
    // file already has the full length. With any value but Body, Begin or Write has stopped the
    // transfer.
    enum class Verdict { Body, Whole, TooLong, OtherVersion, Refused };

    DownloadSink(const std::string& tmp, const std::string& validatorFile, std::int64_t have,
                 std::string sentValidator, const FileDownloadOptions& options)
        : m_tmp(tmp),
          m_validatorFile(validatorFile),
          m_have(have),
          m_sent(std::move(sentValidator)),
          m_options(options) {}
    ~DownloadSink() override {
        if (m_fd >= 0) ::close(m_fd);
    }

    bool Begin(long status, const Headers& headers) override {
        m_status = status;
        std::string encoding = base::AsciiLower(Trim(HeaderOf(headers, "content-encoding")));
        // Offsets and lengths here count the bytes of the plain resource, so an encoded body could
        // neither be resumed nor measured. Error answers skip this and are refused by status
        // below.
        if (!encoding.empty() && encoding != "identity" && status >= 200 && status < 300)
            return Refuse("the server sent an encoded body (Content-Encoding: " + encoding +
                          ") that was not asked for");
        auto range = ParseContentRange(HeaderOf(headers, "content-range"));
        if (status == 206) {
            if (!m_sent.empty() && !SameVersion(m_sent, headers)) {
                m_verdict = Verdict::OtherVersion;
                return false;
            }
            // Appending is right just when the answer starts where the partial file ends: with 500
            // bytes held, "bytes 500-999/1000" passes and "bytes 0-999/1000" is refused.
            if (!range || range->start != m_have || range->total < 0)
                return Refuse("the server resumed at a different offset than " +
                              std::to_string(m_have));
            m_total = range->total;
        } else if (status == 200) {
            auto length = ParseLength(HeaderOf(headers, "content-length"));
            if (!length && m_options.requireLength)
                return Refuse("the server sent no usable length");
            m_total = length ? *length : -1;
            m_have = 0;  // the whole resource: the partial file starts over
        } else if (status == 416 && m_have > 0 && range && range->total >= 0) {
            if (range->total == m_have) {
                m_total = m_have;
                m_verdict = Verdict::Whole;
            } else if (m_have > range->total) {
                m_verdict = Verdict::TooLong;
            } else {
                Refuse("HTTP error 416");
            }
            return false;
        } else {
            return Refuse("HTTP error " + std::to_string(status));
        }
        {
            std::ofstream out(m_validatorFile, std::ios::binary | std::ios::trunc);
            out << ValidatorOf(headers) << "\n";
        }
        std::error_code ec;
        fs::create_directories(fs::path(m_tmp).parent_path(), ec);
        // Just 200 and 206 get this far: the first starts the file over, the second continues it.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (status == 200 ? O_TRUNC : O_APPEND);
        m_fd = ::open(m_tmp.c_str(), flags, 0644);
        if (m_fd < 0) return Refuse(m_tmp + ": " + std::strerror(errno));
        // The range parser does not compare start with total, so "bytes 500-999/400" gets here.
        // Stopping it keeps m_total - m_have from being negative in Write.
        if (m_total >= 0 && m_have > m_total)
            return Refuse("the server sent more than " + std::to_string(m_total) + " bytes");
        if (m_options.onStart) m_options.onStart(m_have, m_total);
        return true;
    }

    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (m_fd < 0) return false;
        // Checked before writing, so the file does not grow past the announced size: with 900 of
        // 1000 bytes held, a block of 101 is refused whole.
        if (m_total >= 0 && static_cast<std::uint64_t>(m_total - m_have) < size)
            return Refuse("the server sent more than " + std::to_string(m_total) + " bytes");
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(m_fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Refuse(m_tmp + ": " + std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
        m_have += static_cast<std::int64_t>(size);
        if (m_options.onProgress) m_options.onProgress(m_have, m_total);
        return true;
    }

    // Closes the file; false (with the error) when the close reports a lost write.
    bool Close() {
        if (m_fd < 0) return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        // An earlier error is kept, as it is nearer to the cause; the verdict is then Refused
        // already, so the caller still sees the failure.
        if (rc != 0 && m_error.empty()) {
            Refuse(m_tmp + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }

    Verdict verdict() const { return m_verdict; }
    const std::string& error() const { return m_error; }
    std::int64_t have() const { return m_have; }
    std::int64_t total() const { return m_total; }
    long status() const { return m_status; }

private:
    // Returns false so that Begin and Write can end with it, which stops the transfer. The first
    // reason is the one kept.
    bool Refuse(std::string why) {
        m_verdict = Verdict::Refused;
        if (m_error.empty()) m_error = std::move(why);
        return false;
    }

    std::string m_tmp, m_validatorFile;
    // Starts as the size of the partial file and grows with each block written, so it is the
    // file's length and not the bytes of this transfer.
    std::int64_t m_have;
    std::int64_t m_total = -1;
    std::string m_sent;
    // A reference: the options given to DownloadFile must outlive the sink.
    const FileDownloadOptions& m_options;
    Verdict m_verdict = Verdict::Body;
    std::string m_error;
    long m_status = 0;
    int m_fd = -1;
};

}  // namespace

// Blocks until the file is in place or the attempt has failed. The target path is touched by the
// final rename alone, so an older file there survives a failure.
FileDownloadResult DownloadFile(const std::string& url, const std::string& path,
                                const FileDownloadOptions& options,
                                const std::atomic<bool>* abort) {
    const std::string tmp = path + ".tmp";
    const std::string validatorFile = tmp + ".validator";
    FileDownloadResult result;
    auto dropPartial = [&] {
        std::error_code ec;
        fs::remove(tmp, ec);
        fs::remove(validatorFile, ec);
    };
    auto failed = [&](FileDownloadResult::Status status, std::string error) {
        result.status = status;
        result.error = std::move(error);
        // A partial file that is too long is dropped even with keepPartial, because resuming from
        // it would get the same 416 again.
        if (!options.keepPartial || status == FileDownloadResult::Status::PartialTooLong)
            dropPartial();
        return result;
    };
    if (!options.resume) dropPartial();

    // At most two rounds: the one way back to the top is OtherVersion in round 0, after the
    // partial file has been dropped, so the second round asks for the whole resource.
    for (int attempt = 0;; ++attempt) {
        std::int64_t have = 0;
        std::error_code ec;
        if (fs::is_regular_file(tmp, ec)) have = static_cast<std::int64_t>(fs::file_size(tmp, ec));
        // A failed file_size returns -1 cast to unsigned, so after an error the size is not usable
        // and counts as nothing held.
        if (ec) have = 0;
        std::string validator = have > 0 ? ReadLine(validatorFile) : std::string();

        Options http = options.http;
        http.method = "GET";
        http.headers.emplace_back("Accept-Encoding", "identity");
        if (have > 0) {
            // Offsets start at 0, so with 500 bytes held the first one missing is byte 500:
            // "bytes=500-", open to the end.
            http.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
            // Asks for the range just if the resource is unchanged; a server holding another
            // version answers 200 with all of it, and the sink starts the file over.
            if (!validator.empty()) http.headers.emplace_back("If-Range", validator);
        }
        if (options.onRequest) options.onRequest(have);
        auto sink = std::make_shared<DownloadSink>(tmp, validatorFile, have, validator, options);
        HttpTransfer transfer(url, std::move(http), sink);
        Result r = transfer.Perform(abort);
        // Closed here and not left to the destructor, because a write error that shows up at close
        // must stop the rename.
        const bool closed = sink->Close();
        result.httpStatus = sink->status() ? sink->status() : r.status;

        // Looked at before the verdict, so an abort that arrives as the last byte does still
        // leaves the target path alone.
        if (abort && abort->load(std::memory_order_relaxed))
            return failed(FileDownloadResult::Status::Aborted, "aborted");
        using Verdict = DownloadSink::Verdict;
        // The verdict comes before the transfer's own result: when the sink stops a transfer on
        // purpose, curl reports a write error that says nothing about the reason.
        switch (sink->verdict()) {
            case Verdict::OtherVersion:
                // The partial file holds another version of the resource: never splice them.
                dropPartial();
                if (attempt == 0) {
                    result.restarted = true;
                    continue;
                }
                return failed(FileDownloadResult::Status::Failed,
                              "the resource changed while it was resumed");
            case Verdict::TooLong:
                return failed(FileDownloadResult::Status::PartialTooLong, "");
            case Verdict::Refused:
                return failed(FileDownloadResult::Status::Failed, sink->error());
            // r.ok() is false here, since Begin stopped the transfer, yet the partial file is
            // complete and goes on to the rename.
            case Verdict::Whole:
                break;
            case Verdict::Body:
                if (!closed) return failed(FileDownloadResult::Status::Failed, sink->error());
                if (!r.ok())
                    return failed(FileDownloadResult::Status::Failed,
                                  r.error.empty() ? std::string("transfer failed") : r.error);
                // A connection can end cleanly and still leave the file short, such as 900 of 1000
                // bytes. With an unknown total (-1) there is nothing to compare.
                if (sink->total() >= 0 && sink->have() != sink->total())
                    return failed(FileDownloadResult::Status::Failed,
                                  "the download holds " + std::to_string(sink->have()) + " of " +
                                      std::to_string(sink->total()) + " bytes");
                break;
        }
        // Whole: into place in one step (a rename replaces what was there).
        if (::rename(tmp.c_str(), path.c_str()) != 0)
            return failed(FileDownloadResult::Status::Failed, path + ": " + std::strerror(errno));
        fs::remove(validatorFile, ec);
        result.status = FileDownloadResult::Status::Ok;
        result.size = sink->have();
        return result;
    }
}

}  // namespace engine::http
