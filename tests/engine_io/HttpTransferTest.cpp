// The libcurl layer against a real HTTP server on loopback: ranges, resume into a file,
// streaming, cancellation of a stalled transfer, and the non-blocking multi runner.
#include "engine/io/HttpTransfer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine_io/TestSupport.h"

namespace {

using namespace engine::http;
using engine_io_test::TempDir;
using engine_io_test::WriteFile;

// Builds 102400 bytes whose values depend on the position: index 0 gives 0, index 1 gives 131 >> 3
// = 16, index 2 gives 32. The pattern repeats only every 2048 bytes, so a slice taken at a
// slightly wrong offset does not compare equal.
std::string Payload() {
    std::string body(100 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 3);
    return body;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a missing file and an empty one look the same here.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// cpp-httplib on a loopback port picked by the kernel; the stall handler gives up when the
// server stops.
class Server {
public:
    // The handlers capture this and run on the server's own threads. They read payload without a
    // lock, which works because it is const and is built before the routes are registered.
    Server() : payload(Payload()) {
        server.Get("/data", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload, "application/octet-stream");  // honours Range with 206
        });
        // The body is not empty, so a client that stored the error page would visibly change its
        // file.
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
        });
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                1000, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The provider is called again with the offset moved on by what was written:
                    // offset 0 sends ten of the 1000 declared bytes, and the next call, at offset
                    // 10, blocks.
                    if (offset == 0) {
                        sink.write("0123456789", 10);
                        return true;
                    }
                    stalled = true;  // ten bytes out, nothing more until the server stops
                    // The wait is capped at 3000 x 10 ms, about 30 seconds. Returning false then
                    // ends the response short of its declared length.
                    for (int i = 0; i < 3000 && !stopping; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
        });
        // The chunked response carries no Content-Length. The first call sends the whole payload;
        // the second comes with offset 102400 and closes the stream with done().
        server.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < payload.size())
                        sink.write(payload.data() + offset, payload.size() - offset);
                    else
                        sink.done();
                    return true;
                });
        });
        // Binding happens before the thread starts, so the port is known to the test at once and
        // is not written while another thread may read it.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits at most about one second for the accept loop, so that a test does not begin before
        // the server is running.
        for (int i = 0; i < 500 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Server() {
        // The flag has to be set before the join: the listening thread waits for its handlers, and
        // a stalled one would otherwise hold it for up to 30 seconds.
        stopping = true;
        server.stop();
        thread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Bounded wait for the stall handler to be reached.
    bool WaitForStall() const {
        // Gives up after about ten seconds and returns the flag as it stands, so the caller must
        // check the result.
        for (int i = 0; i < 5000 && !stalled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return stalled;
    }

    const std::string payload;
    httplib::Server server;
    // Atomic because the test thread and the handler threads share them. Once set, stalled is not
    // reset, so a new stall needs a new Server.
    std::atomic<bool> stopping{false}, stalled{false};
    int port = -1;
    std::thread thread;
};

// An empty range adds no header at all, which makes the request a plain one for the whole
// resource.
Options WithRange(const std::string& range) {
    Options o;
    if (!range.empty()) o.headers.emplace_back("Range", range);
    return o;
}

TEST(HttpTransferTest, RangeRequestsGetPartialContentWithItsHeaders) {
    Server srv;
    ASSERT_GT(srv.port, 0);
    const std::size_t n = srv.payload.size();
    struct Case {
        std::string range;
        long status;
        // The slice is half-open while HTTP ranges include their last byte: bytes=0-9 becomes from
        // 0, to 10.
        std::size_t from, to;  // expected slice of the payload
        std::string contentRange;
    };
    // The payload has 102400 bytes, so its last index is 102399. The open range from 40000 must
    // therefore bring 62400 bytes, and the one from 102399 a single byte.
    const std::vector<Case> cases = {
        {"", 200, 0, n, ""},
        {"bytes=40000-", 206, 40000, n, "bytes 40000-102399/102400"},
        {"bytes=0-9", 206, 0, 10, "bytes 0-9/102400"},
        {"bytes=102399-", 206, n - 1, n, "bytes 102399-102399/102400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto sink = std::make_shared<MemorySink>();
        HttpTransfer t(srv.Url("/data"), WithRange(c.range), sink);
        std::vector<Progress> seen;
        // The first argument is the optional abort flag; null means that this transfer has none.
        Result r = t.Perform(nullptr, [&](const Progress& p) { seen.push_back(p); });
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::string(sink->data().begin(), sink->data().end()),
                  srv.payload.substr(c.from, c.to - c.from));
        // Header names are looked up in lower case. A missing content-range compares as an empty
        // string, which is what the case without a range expects.
        EXPECT_EQ(r.headers.count("content-range") ? r.headers.at("content-range") : "",
                  c.contentRange);
        EXPECT_EQ(r.headers.at("content-length"), std::to_string(c.to - c.from));
        EXPECT_EQ(r.progress.received, c.to - c.from);
        EXPECT_EQ(r.progress.expected, static_cast<std::int64_t>(c.to - c.from));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().received, c.to - c.from);
        // Strict growth means that progress is reported only when new bytes have arrived, without
        // a repeated or a zero first step hidden in between.
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_GT(seen[i].received, seen[i - 1].received);
    }
}

TEST(HttpTransferTest, FileSinkResumesByAppendingAndNeverStoresAnErrorPage) {
    Server srv;
    TempDir dir;
    const std::string part = dir / "bundle.tmp";
    const std::size_t have = 40000;

    // Resume: the first part is on disk; the rest comes with a range request.
    WriteFile(part, srv.payload.substr(0, have));
    auto resume = std::make_shared<FileSink>(part, true);
    HttpTransfer t(srv.Url("/data"), WithRange("bytes=" + std::to_string(have) + "-"), resume);
    Result r = t.Perform();
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 206);
    // The count covers this transfer only: 102400 - 40000 = 62400 bytes, not the size of the
    // finished file.
    EXPECT_EQ(resume->written(), srv.payload.size() - have);
    EXPECT_TRUE(resume->appended());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 100 KB binary strings.
    EXPECT_TRUE(ReadAll(part) == srv.payload);

    // Without append the file is replaced.
    WriteFile(part, std::string(5000, 'x'));
    // The transfer and its sink are still alive when the file is read back, so the content has to
    // be on disk by the time Perform returns.
    HttpTransfer fresh(srv.Url("/data"), Options{}, std::make_shared<FileSink>(part, false));
    ASSERT_TRUE(fresh.Perform().ok());
    EXPECT_TRUE(ReadAll(part) == srv.payload);

    // A server that ignores the range answers 200 with the whole file: it replaces the partial
    // one instead of being appended to it.
    WriteFile(part, srv.payload.substr(0, have));
    // The sink is driven by hand in the order a transfer uses, Begin, Write, End, because the test
    // server honours ranges and would not answer 200 here.
    FileSink ignored(part, true);
    ASSERT_TRUE(ignored.Begin(200, {}));
    ASSERT_TRUE(ignored.Write(reinterpret_cast<const std::uint8_t*>(srv.payload.data()),
                              srv.payload.size()));
    ignored.End(true);
    // The sink was created with append set, so appended() tells what was really done with the
    // file, not what was asked for.
    EXPECT_FALSE(ignored.appended());
    EXPECT_TRUE(ReadAll(part) == srv.payload);

    // An error status leaves the partial file as it was.
    WriteFile(part, "partial");
    HttpTransfer missing(srv.Url("/missing"), WithRange("bytes=7-"),
                         std::make_shared<FileSink>(part, true));
    Result m = missing.Perform();
    // ok() speaks of the transfer, not of the HTTP status: a 404 that arrived completely is still
    // ok, and callers must look at status as well.
    EXPECT_TRUE(m.ok());
    EXPECT_EQ(m.status, 404);
    EXPECT_EQ(ReadAll(part), "partial");

    // A file that cannot be opened fails the transfer as a write failure.
    HttpTransfer blocked(srv.Url("/data"), Options{},
                         std::make_shared<FileSink>(dir / "no/such/folder/file", false));
    Result b = blocked.Perform();
    EXPECT_EQ(b.outcome, Outcome::WriteFailed);
}

TEST(HttpTransferTest, StreamingCallbackSeesEveryPieceAndCanStopTheTransfer) {
    Server srv;
    std::string streamed;
    long begunWith = 0;
    // The callbacks hold references to locals. That is enough because Perform blocks and they run
    // before it returns.
    auto sink = std::make_shared<CallbackSink>(
        [&](const std::uint8_t* d, std::size_t n) {
            streamed.append(reinterpret_cast<const char*>(d), n);
            return true;
        },
        [&](long status, const Headers& h) {
            begunWith = status;
            return h.count("content-length") == 1;
        });
    HttpTransfer t(srv.Url("/data"), Options{}, sink);
    ASSERT_TRUE(t.Perform().ok());
    EXPECT_EQ(begunWith, 200);
    EXPECT_EQ(streamed, srv.payload);

    // Refusing a piece ends the transfer.
    std::size_t got = 0;
    HttpTransfer stopped(srv.Url("/data"), Options{},
                         std::make_shared<CallbackSink>([&](const std::uint8_t*, std::size_t n) {
                             // The refused piece is counted too, so got is not zero; staying below
                             // 102400 shows that the rest was not delivered.
                             got += n;
                             return false;
                         }));
    Result r = stopped.Perform();
    EXPECT_EQ(r.outcome, Outcome::WriteFailed);
    EXPECT_LT(got, srv.payload.size());
}

// A worker blocked on a stalled server is cancelled from another thread, by the caller's flag
// or by RequestAbort, without waiting for any time-out; with a low-speed limit set, libcurl
// gives up on its own.
TEST(HttpTransferTest, StalledTransferIsCancelledFromAnotherThread) {
    enum class Stop { Flag, RequestAbort, LowSpeedLimit };
    struct Case {
        const char* name;
        Stop stop;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"abort flag", Stop::Flag, Outcome::Aborted},
        {"RequestAbort", Stop::RequestAbort, Outcome::Aborted},
        {"low-speed limit", Stop::LowSpeedLimit, Outcome::TimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server srv;
        std::atomic<bool> abort{false};
        Options o;
        o.connectTimeoutSeconds = 5;
        if (c.stop == Stop::LowSpeedLimit) {
            // Fewer than 1000 bytes per second for one second counts as stalled. Ten bytes
            // followed by silence meets that condition, so this case needs no action from the test
            // thread.
            o.lowSpeedLimit = 1000;
            o.lowSpeedTimeSeconds = 1;
        }
        HttpTransfer t(srv.Url("/stall"), o, std::make_shared<MemorySink>());
        // The worker writes r and the test reads it only after the join, so it needs no lock;
        // arrived is polled while the worker runs and has to be atomic.
        Result r;
        // The ten bytes must have reached the client before it is stopped (the server marks
        // the stall when it has sent them, which is not when they arrive).
        std::atomic<bool> arrived{false};
        std::thread worker([&] {
            r = t.Perform(&abort, [&](const Progress& p) {
                if (p.received >= 10) arrived = true;
            });
        });
        ASSERT_TRUE(srv.WaitForStall());
        for (int i = 0; i < 5000 && !arrived; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(arrived);
        // In the low-speed case neither line applies, and the join simply waits until libcurl ends
        // the transfer.
        if (c.stop == Stop::Flag) abort = true;
        if (c.stop == Stop::RequestAbort) t.RequestAbort();
        worker.join();
        EXPECT_EQ(r.outcome, c.outcome) << r.error;
        // A stopped transfer keeps what it had learned: the status, the ten received bytes and the
        // 1000 announced by Content-Length.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.progress.received, 10u);
        EXPECT_EQ(r.progress.expected, 1000);
        // The cast is valid only because this transfer was given a MemorySink above.
        EXPECT_EQ(static_cast<MemorySink&>(t.sink()).data().size(), 10u);
    }
}

TEST(HttpTransferTest, ConnectionFailuresAndRefusedSchemesAreReported) {
    // A port nobody listens on: bind one, then close it.
    int freePort = 0;
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which asks the kernel for a free one; getsockname then
        // reads back the number it chose, in network byte order.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        freePort = ntohs(addr.sin_port);
        ::close(fd);  // bound, never listening, now closed: connections are refused
    }
    struct Case {
        std::string url;
        Outcome outcome;
    };
    // libcurl itself knows the file and ftp schemes, so these two cases check that the layer
    // restricts what it accepts.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(freePort) + "/x", Outcome::ConnectFailed},
        {"file:///etc/hostname", Outcome::UnsupportedProtocol},
        {"ftp://127.0.0.1/x", Outcome::UnsupportedProtocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Options o;
        o.connectTimeoutSeconds = 5;
        HttpTransfer t(c.url, o, nullptr);
        Result r = t.Perform();
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(r.error.empty());
        // No HTTP response was received, so the status stays 0 and the outcome carries the reason.
        EXPECT_EQ(r.status, 0);
    }
}

TEST(HttpTransferTest, MultiRunsTransfersWithoutBlockingAndReportsEachOnce) {
    Server srv;
    // Declared before the transfers, so it is destroyed after them; a transfer still running when
    // the test ends early can then leave a multi that exists.
    HttpMulti multi;
    auto a = std::make_shared<MemorySink>();
    auto b = std::make_shared<MemorySink>();
    HttpTransfer ta(srv.Url("/data"), WithRange("bytes=0-99"), a);
    HttpTransfer tb(srv.Url("/missing"), Options{}, b);
    ASSERT_TRUE(multi.Add(ta));
    ASSERT_TRUE(multi.Add(tb));
    EXPECT_FALSE(multi.Add(ta));  // already running
    EXPECT_EQ(multi.count(), 2u);
    std::vector<HttpTransfer*> done;
    // Each Perform call returns at once with the transfers that finished during it, so the test
    // polls, for roughly ten seconds at least before giving up.
    for (int i = 0; i < 10000 && done.size() < 2; ++i) {
        for (HttpTransfer* t : multi.Perform()) done.push_back(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(multi.count(), 0u);
    // Two entries could also be one transfer reported twice; requiring both to be finished and the
    // count to be 0 rules that out.
    EXPECT_TRUE(ta.finished() && tb.finished());
    EXPECT_EQ(ta.result().status, 206);
    EXPECT_EQ(std::string(a->data().begin(), a->data().end()), srv.payload.substr(0, 100));
    EXPECT_EQ(tb.result().status, 404);
    EXPECT_TRUE(multi.Perform().empty());

    // A transfer destroyed while running leaves the multi.
    {
        // Perform is not called between Add and the end of the scope, so it is the destructor
        // alone that must take the transfer out.
        HttpTransfer gone(srv.Url("/stall"), Options{}, nullptr);
        ASSERT_TRUE(multi.Add(gone));
    }
    EXPECT_EQ(multi.count(), 0u);
}

}  // namespace

// The whole-file download of the worker threads, by its options: resume or not, a length
// required or not, the partial file kept or not; an existing file is replaced only by a
// complete download.
TEST(HttpTransferTest, DownloadFileResumesReplacesAndKeepsWhatItIsTold) {
    Server srv;
    struct Case {
        const char* label;
        const char* route;
        std::optional<std::string> partial;  // "<path>.tmp" before the download
        bool resume, requireLength, keepPartial;
        bool ok;
        // With resume on, this is the size of the partial file: 1000 for head, 3 for "abc". With
        // resume off it is 0, whatever the partial file holds.
        std::int64_t askedFrom;  // the offset of the first request
        const char* error;       // part of the failure text
        std::optional<std::string> tmpAfter;
    };
    const std::string head = srv.payload.substr(0, 1000);
    // Both chunked cases get the same response and differ only in requireLength. The refused one
    // leaves no partial file even though keepPartial is set.
    const Case cases[] = {
        {"fresh", "/data", std::nullopt, true, true, true, true, 0, "", std::nullopt},
        {"resumed", "/data", head, true, true, true, true, 1000, "", std::nullopt},
        {"no resume", "/data", std::string("garbage"), false, true, true, true, 0, "",
         std::nullopt},
        {"no length refused", "/chunked", std::nullopt, true, true, true, false, 0,
         "no usable length", std::nullopt},
        {"no length accepted", "/chunked", std::nullopt, true, false, true, true, 0, "",
         std::nullopt},
        {"error keeps the partial file", "/missing", std::string("abc"), true, true, true, false, 3,
         "HTTP error 404", std::string("abc")},
        {"error drops the partial file", "/missing", std::string("abc"), true, true, false, false,
         3, "HTTP error 404", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir / "file.bin";
        // The target exists beforehand in every case, so a success has to replace it and a failure
        // has to leave it alone.
        WriteFile(path, "the old file");
        if (c.partial) WriteFile(path + ".tmp", *c.partial);
        FileDownloadOptions options;
        options.resume = c.resume;
        options.requireLength = c.requireLength;
        options.keepPartial = c.keepPartial;
        std::vector<std::int64_t> asked;
        options.onRequest = [&](std::int64_t from) { asked.push_back(from); };
        // Starting at -1 tells a callback that was not called from one that reported 0 bytes.
        std::int64_t lastHave = -1;
        options.onProgress = [&](std::int64_t have, std::int64_t) { lastHave = have; };
        FileDownloadResult r = DownloadFile(srv.Url(c.route), path, options);
        EXPECT_EQ(r.ok(), c.ok) << r.error;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), c.askedFrom);
        if (c.ok) {
            EXPECT_TRUE(ReadAll(path) == srv.payload);
            EXPECT_EQ(r.size, static_cast<std::int64_t>(srv.payload.size()));
            // Progress includes the resumed part: after continuing from 1000 the last value is
            // 102400, not the 101400 bytes fetched.
            EXPECT_EQ(lastHave, r.size);
        } else {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
            EXPECT_EQ(ReadAll(path), "the old file");
        }
        // On success the temporary file must be gone; after a failure it remains only where the
        // case expects its old content.
        EXPECT_EQ(std::filesystem::exists(path + ".tmp"), c.tmpAfter.has_value());
        if (c.tmpAfter) {
            EXPECT_EQ(ReadAll(path + ".tmp"), *c.tmpAfter);
        }
    }
}

TEST(HttpTransferTest, ContentRangeHeadersParse) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t start, end, total;
    } cases[] = {
        {"bytes 0-99/1000", true, 0, 99, 1000}, {"bytes */1000", true, -1, -1, 1000},
        {"bytes 5-9/*", true, 5, 9, -1},        {"bytes 9-5/10", false, 0, 0, 0},
        {"items 0-1/2", false, 0, 0, 0},        {"bytes 0-x/10", false, 0, 0, 0},
        {"bytes 0-1", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto r = ParseContentRange(c.text);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        // The zeros in the rejected rows are only fillers and are not compared.
        if (!r) continue;
        EXPECT_EQ(r->start, c.start) << c.text;
        EXPECT_EQ(r->end, c.end) << c.text;
        EXPECT_EQ(r->total, c.total) << c.text;
    }
}
