#pragma once
// Web requests of the emulated device, shaped like the phone engine's: create a request, send
// it, and poll or await the returned operation. Transfers run on libcurl's multi interface and
// advance only inside WebRequestSystem::Pump(), which the player loop calls once per frame and
// which never waits; completion callbacks therefore always run on the main thread, inside Pump.
//
// Threads: main thread only (debug builds check sending, aborting and pumping). A worker
// thread that needs HTTP uses engine/io/HttpTransfer.h directly.
//
// Allowed schemes: http, https and file ("file:///abs/path" reads a local file). Any other
// scheme fails at send time and never reaches libcurl; redirects may only lead to http(s).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/io/HttpTransfer.h"

namespace engine {

class WebRequest;

// Receives the response body. The handler type decides where it goes: DownloadHandlerBuffer
// (memory, the default of a GET), DownloadHandlerFile (a file, replaced or appended to for a
// resumed download) or DownloadHandlerScript (a callback per piece, on the main thread inside
// WebRequestSystem::Pump).
class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;
    // The body kept in memory (empty for handlers that keep none).
    virtual const std::vector<std::uint8_t>& data() const;
    std::string text() const {
        const auto& d = data();
        return std::string(d.begin(), d.end());
    }
    bool isDone() const { return m_done; }
    const std::shared_ptr<http::Sink>& sink() const { return m_sink; }

protected:
    explicit DownloadHandler(std::shared_ptr<http::Sink> sink) : m_sink(std::move(sink)) {}

private:
    friend class WebRequest;
    friend class WebRequestSystem;
    std::shared_ptr<http::Sink> m_sink;
    bool m_done = false;
};

class DownloadHandlerBuffer : public DownloadHandler {
public:
    DownloadHandlerBuffer();
    const std::vector<std::uint8_t>& data() const override;
};

// Writes the body of a 2xx response to `path` (appended when `append`, for a resume with a
// "Range" request header); other responses leave the file alone.
class DownloadHandlerFile : public DownloadHandler {
public:
    DownloadHandlerFile(std::string path, bool append = false);
    const std::string& path() const;
    // Why the file could not be written ("" when it could).
    const std::string& error() const;
};

// Streams the body to `onData` (main thread, inside Pump); returning false aborts the request
// (a DataProcessingError).
class DownloadHandlerScript : public DownloadHandler {
public:
    using OnData = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    explicit DownloadHandlerScript(OnData onData);
};

class WebRequestAsyncOperation : public AsyncOperation {
public:
    explicit WebRequestAsyncOperation(std::shared_ptr<WebRequest> req)
        : webRequest(std::move(req)) {}
    const std::shared_ptr<WebRequest> webRequest;

private:
    friend class WebRequest;
    friend class WebRequestSystem;
    void Finish() { Complete(); }
    void Progress(float p) { SetProgress(p); }
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

    static std::shared_ptr<WebRequest> Get(const std::string& url);
    static std::shared_ptr<WebRequest> Head(const std::string& url);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& url() const { return m_url; }
    const std::string& method() const { return m_method; }
    // Whole-request time-out in seconds; 0 means none. Read when the request is sent.
    int timeout = 0;
    // Number of redirects followed before giving up; 0 follows none.
    int redirectLimit = 32;

    void SetRequestHeader(const std::string& name, const std::string& value);
    std::string GetRequestHeader(const std::string& name) const;

    // Starts the transfer. A request is sent once; a second call returns the same operation.
    std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();

    bool isDone() const { return m_finished; }
    Result result() const { return m_finished ? m_result : Result::InProgress; }
    // Empty on success; "HTTP/1.1 404 Not Found" style text for an HTTP error status.
    std::string error() const { return m_finished ? m_error : std::string(); }
    // HTTP status of the final response (after redirects); 200 for a file read; 0 when no
    // response arrived.
    long responseCode() const { return m_responseCode; }
    // Response header value by case-insensitive name, or "" when absent.
    std::string GetResponseHeader(const std::string& name) const;
    // Header names in lower case.
    const std::map<std::string, std::string>& GetResponseHeaders() const {
        return m_responseHeaders;
    }
    // Null for HEAD requests and after Dispose().
    DownloadHandler* downloadHandler() { return m_download.get(); }
    // Replaces the handler (before sending; ignored once sent). Null: the body is dropped.
    void SetDownloadHandler(std::unique_ptr<DownloadHandler> handler);
    // Body bytes received by this request, and the size the server announced for them
    // (Content-Length; -1 while unknown).
    std::uint64_t downloadedBytes() const { return m_downloadedBytes; }
    std::int64_t expectedBytes() const { return m_expectedBytes; }
    float downloadProgress() const;
    // Transfer options beyond the timeout and redirects (connect time-out, low-speed limit).
    long connectTimeout = 0;
    long lowSpeedLimit = 0, lowSpeedTime = 0;

    // Abort: ends a transfer in flight; it finishes as a ConnectionError "Request aborted" at the
    // next Pump. Dispose: aborts too and frees the response body.
    void Abort();
    void Dispose();

private:
    friend class WebRequestSystem;
    WebRequest(std::string url, std::string method);
    void Fail(Result r, std::string error);
    void Finish();

    std::string m_url;
    std::string m_method;
    std::vector<std::pair<std::string, std::string>> m_requestHeaders;
    std::unique_ptr<DownloadHandler> m_download;
    std::shared_ptr<WebRequestAsyncOperation> m_op;
    Result m_result = Result::InProgress;
    std::string m_error;
    long m_responseCode = 0;
    std::string m_statusLine;  // of the final response
    std::map<std::string, std::string> m_responseHeaders;
    std::uint64_t m_downloadedBytes = 0;
    std::int64_t m_expectedBytes = -1;
    std::unique_ptr<http::HttpTransfer> m_transfer;  // while in flight
    bool m_sent = false;
    bool m_finished = false;
    bool m_aborted = false;
};

// The multi handle and the requests in flight. Main thread only.
class WebRequestSystem {
public:
    // Advances every transfer without waiting and completes the finished ones (callbacks run
    // here, each request's under its own guard: one that throws is logged and the others still
    // complete). Called once per frame by the player loop.
    static void Pump();
    // Requests sent and not yet completed.
    static std::size_t ActiveCount();
    // Aborts everything in flight without running callbacks and frees the multi handle. The
    // requests belong to the running player's context, which does this when the player goes.
    static void Shutdown();

private:
    friend class WebRequest;
    static void Start(const std::shared_ptr<WebRequest>& req);
    static void Remove(WebRequest& req);
    static void Conclude(WebRequest& req, const http::Result& result);
};

}  // namespace engine
