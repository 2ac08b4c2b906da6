#pragma once
// The engine's one libcurl layer. An HttpTransfer is one HTTP(S) request whose body streams
// into a Sink (memory, a file, or a callback). It runs either
//  - blocking on the calling thread: Perform(), for worker threads (downloaders); it can be
//    cancelled from any thread (RequestAbort() or an external flag), which takes effect within
//    a second even when the server stalls, because libcurl polls the progress callback at least
//    once a second; or
//  - without waiting, inside an HttpMulti that its owner pumps (WebRequest does, once per frame
//    on the main thread).
//
// Threads: one transfer is used by one thread at a time (the one calling Perform, or the one
// pumping its HttpMulti); RequestAbort() and progress() may be called from any thread. Sinks
// are called on the thread that runs the transfer.
//
// Only http and https are spoken, also after a redirect.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::http {

// Response header names in lower case; repeated headers joined by ", ".
using Headers = std::map<std::string, std::string>;

// Receives the body of the final response.
class Sink {
public:
    virtual ~Sink() = default;
    // The final response's status and headers, before its first body byte (also when the body
    // is empty). False aborts the transfer (WriteFailed).
    virtual bool Begin(long status, const Headers& headers) {
        (void)status;
        (void)headers;
        return true;
    }
    // A piece of the body. False aborts the transfer (WriteFailed).
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // The transfer ended; `complete` is false when it failed or was aborted.
    virtual void End(bool complete) { (void)complete; }
};

// Keeps the body in memory.
class MemorySink : public Sink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override;
    const std::vector<std::uint8_t>& data() const { return m_data; }
    std::vector<std::uint8_t>& data() { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

// Writes the body of a 2xx response to a file: appended to what is there (resume from a
// partial file with a Range request) or replacing it. Appending continues the file only for a
// 206 Partial Content; a server that ignores the range answers 200 with the whole body, which
// then replaces the partial file instead of being appended to it. The body of any other status
// is not written, so an error page never lands in the file. The file opens at Begin and closes
// at End.
class FileSink : public Sink {
public:
    FileSink(std::string path, bool append);
    ~FileSink() override;
    bool Begin(long status, const Headers& headers) override;
    bool Write(const std::uint8_t* data, std::size_t size) override;
    void End(bool complete) override;
    const std::string& path() const { return m_path; }
    bool append() const { return m_append; }
    // True when this transfer continued the file (append asked and the answer was a 206).
    bool appended() const { return m_appended; }
    // Bytes written to the file by this transfer.
    std::uint64_t written() const { return m_written; }
    // Why the file could not be written ("" when it could).
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    bool m_append;
    bool m_appended = false;
    int m_fd = -1;
    bool m_discard = false;
    std::uint64_t m_written = 0;
    std::string m_error;
};

// Hands every piece of the body to a callback (on the thread running the transfer); the
// callback returns false to abort.
class CallbackSink : public Sink {
public:
    using OnData = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    using OnBegin = std::function<bool(long status, const Headers& headers)>;
    explicit CallbackSink(OnData onData, OnBegin onBegin = {});
    bool Begin(long status, const Headers& headers) override;
    bool Write(const std::uint8_t* data, std::size_t size) override;

private:
    OnData m_onData;
    OnBegin m_onBegin;
};

// Bytes of the body received so far by this transfer, and the size the server announced for it
// (Content-Length of the final response; -1 when unknown).
struct Progress {
    std::uint64_t received = 0;
    std::int64_t expected = -1;
};

struct Options {
    std::string method = "GET";  // "GET" or "HEAD"
    // Request headers in order ("Range", "bytes=1000-"). A "User-Agent" replaces the default.
    std::vector<std::pair<std::string, std::string>> headers;
    long timeoutSeconds = 0;         // whole transfer; 0: none
    long connectTimeoutSeconds = 0;  // 0: libcurl's default
    // Aborts (TimedOut) when fewer than `lowSpeedLimit` bytes per second arrive for
    // `lowSpeedTimeSeconds`; 0 disables it.
    long lowSpeedLimit = 0;
    long lowSpeedTimeSeconds = 0;
    int redirectLimit = 32;  // 0 follows none
    // libcurl's receive buffer (CURLOPT_BUFFERSIZE); 0 keeps its default (16 KiB). Bulk
    // downloads use a larger one: fewer reads, writes and callbacks per megabyte.
    long receiveBufferBytes = 0;
};

enum class Outcome {
    Ok,  // a response arrived completely (whatever its status)
    Aborted,
    TimedOut,
    ResolveFailed,
    ConnectFailed,
    TooManyRedirects,
    UnsupportedProtocol,
    WriteFailed,     // the sink refused the data
    ContentFailed,   // the body could not be decoded
    TransportError,  // anything else
};

struct Result {
    Outcome outcome = Outcome::TransportError;
    long status = 0;         // HTTP status of the final response; 0 when none arrived
    std::string statusLine;  // "HTTP/1.1 206 Partial Content"
    Headers headers;         // of the final response
    Progress progress;
    std::string error;  // libcurl's message when outcome != Ok
    bool ok() const { return outcome == Outcome::Ok; }
};

class HttpMulti;

class HttpTransfer {
public:
    HttpTransfer(std::string url, Options options, std::shared_ptr<Sink> sink);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Runs the whole transfer on the calling thread. `abort`, when given, is polled along with
    // RequestAbort(); `onProgress` is called on this thread whenever bytes arrive. A transfer
    // runs once: a second call returns the first result.
    Result Perform(const std::atomic<bool>* abort = nullptr,
                   std::function<void(const Progress&)> onProgress = {});

    // Any thread: the transfer ends as Aborted at libcurl's next progress poll.
    void RequestAbort() { m_abort.store(true, std::memory_order_relaxed); }
    bool abortRequested() const { return m_abort.load(std::memory_order_relaxed); }
    // Any thread.
    Progress progress() const;

    const std::string& url() const { return m_url; }
    const Options& options() const { return m_options; }
    Sink& sink() { return *m_sink; }
    bool finished() const { return m_finished; }
    // The outcome once finished (Perform's result, or set when an HttpMulti finished it).
    const Result& result() const { return m_result; }

    // The owner's tag (WebRequest keeps its request here).
    void* userData = nullptr;

private:
    friend class HttpMulti;
    bool Prepare();               // makes and configures the easy handle
    void Complete(int curlCode);  // fills m_result and ends the sink
    static std::size_t OnBody(char* ptr, std::size_t size, std::size_t n, void* user);
    static std::size_t OnHeader(char* ptr, std::size_t size, std::size_t n, void* user);
    static int OnProgress(void* user, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t,
                          std::int64_t);
    bool BeginSink();

    std::string m_url;
    Options m_options;
    std::shared_ptr<Sink> m_sink;
    void* m_curl = nullptr;     // CURL*
    void* m_headers = nullptr;  // curl_slist*
    char m_curlError[256] = {};
    std::atomic<bool> m_abort{false};
    const std::atomic<bool>* m_externalAbort = nullptr;
    std::function<void(const Progress&)> m_onProgress;
    mutable std::mutex m_progressMutex;
    Progress m_progress;
    Result m_result;
    bool m_begun = false;
    bool m_sinkRefused = false;
    bool m_finished = false;
    HttpMulti* m_multi = nullptr;
};

// Runs many transfers on one thread without waiting (libcurl's multi interface).
class HttpMulti {
public:
    HttpMulti();
    ~HttpMulti();  // removes what is left, without finishing it
    HttpMulti(const HttpMulti&) = delete;
    HttpMulti& operator=(const HttpMulti&) = delete;

    // Starts a transfer; false (and the transfer finished with an error result) when it
    // cannot start. The transfer must stay alive until it finished or was removed.
    bool Add(HttpTransfer& transfer);
    // Stops a transfer without finishing it.
    void Remove(HttpTransfer& transfer);
    // Advances every transfer without waiting; returns those that finished (their result is
    // set, they left the multi).
    std::vector<HttpTransfer*> Perform();
    std::size_t count() const { return m_transfers.size(); }

private:
    void* m_multi = nullptr;  // CURLM*
    std::vector<HttpTransfer*> m_transfers;
};

// ---- whole files, on worker threads ---------------------------------------------------------

// One file download into `path` through "<path>.tmp", on the calling thread:
//  - resume: a partial "<path>.tmp" is continued with "Range: bytes=<have>-" and, when the answer
//    that began it named a validator (ETag, else Last-Modified, kept in "<path>.tmp.validator"),
//    "If-Range: <validator>". A 206 counts only when it starts at <have> and carries that same
//    validator; otherwise the partial file is dropped and the transfer starts over once from 0.
//    A 200 replaces the partial file; a 416 whose total equals <have> means the file is whole.
//  - only the resource's own bytes: identity is asked for and an answer with any other
//    Content-Encoding is refused (its bytes would not be the resource's);
//  - the length: the file must end exactly at the size the answer announced;
//  - the finished file is renamed into place (replacing what was there) once.
struct FileDownloadOptions {
    bool resume = true;         // false: a partial file starts over
    bool requireLength = true;  // false: a 200 without a length is read to its end
    bool keepPartial = true;    // false: the partial file goes after a failure
    Options http;
    // Before each request (at most two), with the offset asked for (0: the whole resource).
    std::function<void(std::int64_t from)> onRequest;
    // Once the answer is accepted, before its body: bytes already in the file and the
    // resource's size (-1 when unknown).
    std::function<void(std::int64_t have, std::int64_t total)> onStart;
    // After each piece written: bytes in the file and the resource's size (-1 when unknown).
    std::function<void(std::int64_t have, std::int64_t total)> onProgress;
};

struct FileDownloadResult {
    enum class Status {
        Ok,
        Failed,          // `error` says why; the partial file is kept (keepPartial)
        Aborted,         // the abort flag was set
        PartialTooLong,  // the partial file was longer than the resource; it was removed
    };
    Status status = Status::Failed;
    std::string error;
    long httpStatus = 0;
    std::int64_t size = -1;  // bytes in the finished file
    bool restarted = false;  // a resumed answer of another version made it start over
    bool ok() const { return status == Status::Ok; }
};

FileDownloadResult DownloadFile(const std::string& url, const std::string& path,
                                const FileDownloadOptions& options,
                                const std::atomic<bool>* abort = nullptr);

// "bytes <start>-<end>/<total>" or "bytes */<total>"; total < 0 for "*".
struct ContentRange {
    std::int64_t start = -1, end = -1, total = -1;
};
std::optional<ContentRange> ParseContentRange(const std::string& value);

}  // namespace engine::http
