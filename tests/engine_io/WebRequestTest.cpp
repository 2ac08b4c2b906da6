/*
 * Exercises WebRequest end to end against an in-process HTTP server, local files, a port without a
 * listener and URLs that must be refused. A request is made by Get or Head, started with
 * SendWebRequest, and is expected to finish only while WebRequestSystem::Pump runs. Tests drive
 * that pump directly, through PumpUntilDone or through a player frame, then check the result,
 * error text and received bytes. The request system is static state shared between tests, so the
 * fixture shuts it down after each one, and LoopbackServer does so before stopping its own thread.
 */
#include "engine/io/WebRequest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "engine/Engine.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/Player.h"

#include "tests/engine_io/TestSupport.h"

using engine::WebRequest;
using engine::WebRequestSystem;
using Result = engine::WebRequest::Result;
using namespace engine_io_test;

namespace {

// cpp-httplib on a loopback port picked by the kernel, served from a thread of the test and
// stopped by the destructor. Stalling handlers give up when the server stops.
class LoopbackServer {
public:
    // Routes are registered before the serving thread starts, so the handler tables do not change
    // while requests are matched. Binding happens on the constructing thread, which makes port
    // usable by Url as soon as the constructor returns; a failed bind leaves -1 there.
    LoopbackServer() {
        server.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Served-By", "loopback");
            // Without an X-Token header the value is empty and the body is "hello " with its
            // trailing space, which the redirect check expects.
            res.set_content("hello " + req.get_header_value("X-Token"), "text/plain");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // 3 * 1024 * 1024 + 17 = 3145745 bytes. Byte i is i * 31 modulo 256: 0, 31, 62 and so
            // on. As 31 is odd, 256 consecutive bytes are all different, so shifted data shows up
            // unless the shift is a multiple of 256.
            std::string body(3 * 1024 * 1024 + 17, '\0');
            for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
            res.set_content(body, "application/octet-stream");
        });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello");
        });
        server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // Holds the request for up to 1000 * 10 ms, ten seconds, but looks at stopping in each
            // step, so shutting down waits for about one step and not for the whole stall.
            for (int i = 0; i < 1000 && !stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits up to about a second (500 * 2 ms) for the accept loop. Without this a short test
        // could reach server.stop() before the loop has begun.
        for (int i = 0; i < 500 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~LoopbackServer() {
        // Closes the connections that libcurl keeps for reuse, so that the server's keep-alive
        // threads end at once.
        WebRequestSystem::Shutdown();
        // Must be set before the join: a /stall handler may still be sleeping on a server thread,
        // and the server cannot finish until that handler has left its loop.
        stopping = true;
        server.stop();
        thread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    httplib::Server server;
    std::atomic<bool> stopping{false};
    int port = -1;
    std::thread thread;
};

// Pumps until the request is done; bounded so that a broken transfer fails the test instead of
// hanging it.
bool PumpUntilDone(const std::shared_ptr<WebRequest>& req, int maxMillis = 10000) {
    // The steady clock keeps the limit independent of changes to the system time. The default is
    // about as long as /stall can hold a request, so tests on that route need a timeout or Abort
    // to end sooner.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMillis);
    while (!req->isDone() && std::chrono::steady_clock::now() < end) {
        WebRequestSystem::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return req->isDone();
}

class WebRequestTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed. With a LoopbackServer this is
    // therefore a second Shutdown in a row, which has to be harmless.
    void TearDown() override { WebRequestSystem::Shutdown(); }
};

TEST_F(WebRequestTest, GetDeliversBodyHeadersAndRunsCallbackInPump) {
    LoopbackServer srv;
    ASSERT_GT(srv.port, 0);
    auto req = WebRequest::Get(srv.Url("/hello"));
    req->SetRequestHeader("X-Token", "abc");
    int calls = 0;
    bool doneInCallback = false;
    auto op = req->SendWebRequest();
    op->OnCompleted([&](engine::AsyncOperation& o) {
        ++calls;
        // Both objects must already report completion when the callback runs, so that a callback
        // can read the response without waiting for another pump.
        doneInCallback = o.isDone() && req->isDone();
    });
    // SendWebRequest only starts the transfer. Nothing completes before the first Pump, which is
    // why a callback attached after sending is not missed.
    EXPECT_FALSE(op->isDone());
    ASSERT_TRUE(PumpUntilDone(req));
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(doneInCallback);
    EXPECT_EQ(req->result(), Result::Success);
    EXPECT_EQ(req->error(), "");
    EXPECT_EQ(req->responseCode(), 200);
    ASSERT_NE(req->downloadHandler(), nullptr);
    EXPECT_EQ(req->downloadHandler()->text(), "hello abc");
    EXPECT_EQ(req->downloadedBytes(), 9u);
    // The server sends X-Served-By and the lookup uses lower case: header names match regardless
    // of case.
    EXPECT_EQ(req->GetResponseHeader("x-served-by"), "loopback");
    EXPECT_EQ(req->GetResponseHeader("Content-Type"), "text/plain");
    EXPECT_EQ(WebRequestSystem::ActiveCount(), 0u);

    // A redirect is followed; the final response is what the request reports.
    auto redirected = WebRequest::Get(srv.Url("/redirect"));
    redirected->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(redirected));
    EXPECT_EQ(redirected->responseCode(), 200);
    EXPECT_EQ(redirected->downloadHandler()->text(), "hello ");
}

TEST_F(WebRequestTest, ManyTransfersInParallelKeepTheirBytes) {
    LoopbackServer srv;
    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (int i = 0; i < 4; ++i) {
        reqs.push_back(WebRequest::Get(srv.Url("/big")));
        reqs.back()->SendWebRequest();
    }
    // Pump serves the whole system, so waiting for the first request also advances the other
    // three; later calls may find theirs already done.
    for (auto& r : reqs) ASSERT_TRUE(PumpUntilDone(r));
    for (auto& r : reqs) {
        ASSERT_EQ(r->result(), Result::Success) << r->error();
        const auto& d = r->downloadHandler()->data();
        ASSERT_EQ(d.size(), 3u * 1024 * 1024 + 17);
        bool same = true;
        // Samples every 4099th byte, 768 per body. 4099 is 16 * 256 + 3, so successive samples
        // move through the repeating pattern (0, 93, 186, 23) and do not hit one value again and
        // again. The size check above covers lost blocks of 256 bytes, which the pattern would
        // hide. The casts mirror those of the /big handler.
        for (std::size_t i = 0; i < d.size() && same; i += 4099)
            same = d[i] == static_cast<std::uint8_t>(static_cast<char>(i * 31));
        EXPECT_TRUE(same);
        EXPECT_EQ(r->GetResponseHeader("content-length"), std::to_string(d.size()));
    }
}

TEST_F(WebRequestTest, HeadReportsHeadersWithoutBody) {
    LoopbackServer srv;
    auto req = WebRequest::Head(srv.Url("/big"));
    req->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(req));
    EXPECT_EQ(req->result(), Result::Success);
    EXPECT_EQ(req->responseCode(), 200);
    EXPECT_EQ(req->GetResponseHeader("Content-Length"), std::to_string(3 * 1024 * 1024 + 17));
    // A Head request has no download handler, so callers must test for null. A Get request keeps
    // its handler even after a failure, until Dispose.
    EXPECT_EQ(req->downloadHandler(), nullptr);
    EXPECT_EQ(req->downloadedBytes(), 0u);
}

TEST_F(WebRequestTest, HttpErrorStatusIsProtocolError) {
    LoopbackServer srv;
    auto req = WebRequest::Get(srv.Url("/missing"));
    req->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(req));
    EXPECT_EQ(req->result(), Result::ProtocolError);
    EXPECT_EQ(req->responseCode(), 404);
    // For a protocol error the text is the status line as received. The server has no route for
    // /missing and answers 404 by itself.
    EXPECT_EQ(req->error(), "HTTP/1.1 404 Not Found");
}

TEST_F(WebRequestTest, StalledServerTimesOut) {
    LoopbackServer srv;
    auto req = WebRequest::Get(srv.Url("/stall"));
    // Far below both the ten seconds of /stall and the limit of PumpUntilDone, so the timeout is
    // what ends the transfer.
    req->timeout = 1;
    req->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(req));
    EXPECT_EQ(req->result(), Result::ConnectionError);
    EXPECT_EQ(req->error(), "Request timeout");
    // The handler fills in its response only after the stall, so no status has arrived: the code
    // stays 0 and the result is a connection error, not a protocol error.
    EXPECT_EQ(req->responseCode(), 0);
}

TEST_F(WebRequestTest, AbortEndsTransferAtNextPump) {
    LoopbackServer srv;
    auto req = WebRequest::Get(srv.Url("/stall"));
    int calls = 0;
    auto op = req->SendWebRequest();
    op->OnCompleted([&](engine::AsyncOperation&) { ++calls; });
    for (int i = 0; i < 20; ++i) WebRequestSystem::Pump();  // transfer under way
    EXPECT_FALSE(req->isDone());
    req->Abort();
    // Abort by itself completes nothing. The request becomes done, and its callback runs, in the
    // next Pump, the same place as for a normal finish.
    EXPECT_FALSE(req->isDone());
    WebRequestSystem::Pump();
    EXPECT_TRUE(req->isDone());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(req->result(), Result::ConnectionError);
    EXPECT_EQ(req->error(), "Request aborted");
    req->Dispose();
    EXPECT_EQ(req->downloadHandler(), nullptr);
    WebRequestSystem::Pump();
    EXPECT_EQ(calls, 1);
}

TEST_F(WebRequestTest, RefusedConnectionIsConnectionError) {
    // A port that was free a moment ago and has no listener now.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel for a free one, and getsockname reads back which it chose.
    // The socket never listens and is closed before the request starts, so the connection is
    // refused at once and not left waiting.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    auto req = WebRequest::Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    req->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(req));
    EXPECT_EQ(req->result(), Result::ConnectionError);
    EXPECT_EQ(req->error(), "Cannot connect to destination host");
}

TEST_F(WebRequestTest, FileUrlsReadLocalFiles) {
    TempDir dir;
    // The explicit length is needed because of the zero byte: built from the literal alone, the
    // string would end after four bytes. The space in the folder name is %20 in the URL, so the
    // path has to be percent-decoded.
    WriteFile(dir / "image cache/abc", std::string("\x89PNG\0data", 9));
    auto req = WebRequest::Get("file://" + dir.path() + "/image%20cache/abc");
    req->SendWebRequest();
    EXPECT_FALSE(req->isDone());  // completes inside Pump, never inside Send
    WebRequestSystem::Pump();
    ASSERT_TRUE(req->isDone());
    EXPECT_EQ(req->result(), Result::Success) << req->error();
    EXPECT_EQ(req->downloadHandler()->text(), std::string("\x89PNG\0data", 9));
    EXPECT_EQ(req->downloadedBytes(), 9u);

    struct Case {
        std::string url, errorPart;
    };
    // dir.path() begins with a slash, so the first two URLs have an empty host part. In the third,
    // "relative" stands where the host would be, and the URL is rejected.
    const std::vector<Case> failures = {
        {"file://" + dir.path() + "/nothing-here", "No such file or directory"},
        {"file://" + dir.path(), "not a regular file"},
        {"file://relative/path", "absolute path"},
    };
    for (auto& c : failures) {
        auto bad = WebRequest::Get(c.url);
        bad->SendWebRequest();
        WebRequestSystem::Pump();
        ASSERT_TRUE(bad->isDone()) << c.url;
        EXPECT_EQ(bad->result(), Result::ConnectionError) << c.url;
        EXPECT_NE(bad->error().find(c.errorPart), std::string::npos) << bad->error();
        EXPECT_TRUE(bad->downloadHandler()->data().empty());
    }
}

TEST_F(WebRequestTest, OtherSchemesNeverReachTheNetwork) {
    // A listener that would see the connection if any request got through.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Once the socket listens, the kernel completes connections into the backlog even though
    // accept is not called, so a stray attempt stays visible until the poll at the end.
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string hostPort = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    struct Case {
        std::string url, errorPart;
    };
    // Both spellings of ftp must give the same message, with the scheme in lower case. The last
    // entry has no "://", so the text before its colon must not be reported as an unknown scheme.
    const std::vector<Case> cases = {
        {"ftp://" + hostPort + "/file", "Unsupported protocol 'ftp'"},
        {"FTP://" + hostPort + "/file", "Unsupported protocol 'ftp'"},
        {"gopher://" + hostPort + "/", "Unsupported protocol 'gopher'"},
        {"telnet://" + hostPort, "Unsupported protocol 'telnet'"},
        {hostPort + "/no-scheme", "Malformed URL"},
    };
    for (auto& c : cases) {
        auto req = WebRequest::Get(c.url);
        req->SendWebRequest();
        WebRequestSystem::Pump();
        ASSERT_TRUE(req->isDone()) << c.url;
        EXPECT_EQ(req->result(), Result::ConnectionError) << c.url;
        EXPECT_NE(req->error().find(c.errorPart), std::string::npos) << req->error();
    }
    pollfd p{fd, POLLIN, 0};
    // poll returns 0 when 50 ms pass without an event; a pending connection would make the
    // listening socket readable and return 1.
    EXPECT_EQ(poll(&p, 1, 50), 0) << "a rejected request opened a connection";
    close(fd);
}

TEST_F(WebRequestTest, RedirectCannotLeadToALocalFile) {
    LoopbackServer srv;
    // The request's own URL is plain http and is accepted, so the redirect target has to be
    // checked separately, during the transfer. The message then lacks the quoted scheme that a
    // refused starting URL gives.
    auto req = WebRequest::Get(srv.Url("/to-file"));
    req->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(req));
    EXPECT_EQ(req->result(), Result::ConnectionError);
    EXPECT_EQ(req->error(), "Unsupported protocol");
    EXPECT_TRUE(req->downloadHandler()->data().empty());
}

}  // namespace

namespace {

// Must produce the same bytes as the /big handler, because downloads from that route are compared
// with it.
std::string BigBody() {
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
    return body;
}

TEST_F(WebRequestTest, DownloadHandlersStreamToAFileOrACallback) {
    LoopbackServer srv;
    TempDir dir;
    const std::string body = BigBody();
    // Leaves 3145745 - 1000000 = 2145745 bytes to fetch. The range end in the reply is inclusive:
    // "bytes 1000000-3145744/3145745".
    const std::size_t have = 1000000;

    // Resume into a partial file: Range request, the rest appended.
    const std::string part = dir / "big.tmp";
    WriteFile(part, body.substr(0, have));
    auto resumed = WebRequest::Get(srv.Url("/big"));
    resumed->SetRequestHeader("Range", "bytes=" + std::to_string(have) + "-");
    // With true the handler appends. The offset in the Range header must equal the current file
    // size, or the joined file would have missing or repeated bytes.
    resumed->SetDownloadHandler(std::make_unique<engine::DownloadHandlerFile>(part, true));
    resumed->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(resumed));
    EXPECT_EQ(resumed->result(), Result::Success) << resumed->error();
    EXPECT_EQ(resumed->responseCode(), 206);
    EXPECT_EQ(resumed->GetResponseHeader("Content-Range"), "bytes " + std::to_string(have) + "-" +
                                                               std::to_string(body.size() - 1) +
                                                               "/" + std::to_string(body.size()));
    EXPECT_EQ(resumed->downloadedBytes(), body.size() - have);
    EXPECT_EQ(resumed->expectedBytes(), static_cast<std::int64_t>(body.size() - have));
    EXPECT_TRUE(resumed->downloadHandler()->data().empty());  // nothing kept in memory
    // The file is read while resumed still owns its handler, so the data must be in the file when
    // the request is done, not when the handler is destroyed. Comparing inside EXPECT_TRUE keeps a
    // mismatch from printing two 3 MB strings.
    std::ifstream in(part, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == body);

    // A streaming handler sees every piece, on this thread, inside Pump.
    std::size_t pieces = 0, bytes = 0;
    // inPump is raised only around the Pump call below, which is why this test has its own loop.
    // One piece delivered outside it turns allInPump false for good.
    bool inPump = false, allInPump = true;
    auto streamed = WebRequest::Get(srv.Url("/big"));
    streamed->SetDownloadHandler(
        std::make_unique<engine::DownloadHandlerScript>([&](const std::uint8_t*, std::size_t n) {
            allInPump = allInPump && inPump;
            ++pieces;
            bytes += n;
            return true;
        }));
    streamed->SendWebRequest();
    for (int i = 0; i < 10000 && !streamed->isDone(); ++i) {
        inPump = true;
        WebRequestSystem::Pump();
        inPump = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(streamed->isDone());
    EXPECT_EQ(streamed->result(), Result::Success);
    EXPECT_EQ(bytes, body.size());
    EXPECT_GT(pieces, 1u);
    EXPECT_TRUE(allInPump);

    // A handler that refuses the data ends the request as a data processing error.
    auto refused = WebRequest::Get(srv.Url("/big"));
    refused->SetDownloadHandler(std::make_unique<engine::DownloadHandlerScript>(
        [](const std::uint8_t*, std::size_t) { return false; }));
    refused->SendWebRequest();
    ASSERT_TRUE(PumpUntilDone(refused));
    EXPECT_EQ(refused->result(), Result::DataProcessingError);
}

// One request's throwing completion neither strands its other callbacks, nor the other requests
// finishing in the same pump, nor the asset jobs of that frame.
TEST_F(WebRequestTest, ThrowingCompletionDoesNotStrandOtherRequestsOrTheAssetPump) {
    LogCatcher log;
    engine::PlayerConfig cfg;
    cfg.virtualClock = true;
    engine::Player player(cfg);
    engine::InstallFrameServices(player);
    // Only completion is checked, not the result; a file request finishes in a single pump whether
    // or not the read succeeds.
    const std::string file = "/etc/hostname";
    auto first = WebRequest::Get("file://" + file);
    auto second = WebRequest::Get("file://" + file);
    int secondDone = 0, assetJobs = 0;
    int firstOthers = 0;
    auto firstOp = first->SendWebRequest();
    // The throwing callback is registered first: an exception that escaped the callback loop would
    // skip the counting callback after it, the second request and the asset job.
    firstOp->OnCompleted(
        [](engine::AsyncOperation&) { throw std::runtime_error("handler blew up"); });
    firstOp->OnCompleted([&](engine::AsyncOperation&) { ++firstOthers; });
    second->SendWebRequest()->OnCompleted([&](engine::AsyncOperation&) { ++secondDone; });
    engine::AssetSystem::Enqueue([&] { ++assetJobs; });
    player.Frame();
    EXPECT_TRUE(first->isDone());
    EXPECT_EQ(firstOthers, 1);  // the same request's other callbacks still ran
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(assetJobs, 1);
    EXPECT_EQ(WebRequestSystem::ActiveCount(), 0u);
    EXPECT_EQ(log.Count(engine::LogType::Exception, "handler blew up"), 1);
}

}  // namespace
