// The HTTP downloader against a real nginx (download, resume, byte-identical results) and our
// own misbehaving server (ignored ranges, dropped and stalled transfers, error statuses, wrong
// ranges, missing lengths, content that changes between attempts).
#include "Tessera/content/HTTPDownloader.h"
#include "engine/core/Time.h"
#include "tests/content/Fixture.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Nginx.h"

#include <httplib.h>

#include <mutex>

using namespace content_test;
using Tessera::DownloadEvent;
using Tessera::DownloadNotice;
using Tessera::HTTPDownloader;

namespace {

// Starts downloads on the component, runs player frames until a final notice arrives, and then
// checks the notices, the target file and the ".tmp" file beside it. Recorders collect the notices
// through handlers that point back at them, so a recorder must outlive its requests. nginx stands
// for a correct server, FaultServer for broken transfers, and a small server defined here for
// content that changes between requests. Tests wait for the end of a transfer before they read its
// last notice.
struct Recorder {
    std::vector<DownloadNotice> notices;
    std::vector<int> frames;
    // Taken when the recorder is created, so a recorder has to be made on the thread that runs the
    // frames.
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMain = false;
    Tessera::DownloadHandler Handler() {
        // The handler keeps the address of this recorder. Moving or copying the recorder
        // afterwards would leave the handler writing to the old one.
        return [this](const DownloadNotice& n) {
            if (std::this_thread::get_id() != mainThread) offMain = true;
            notices.push_back(n);
            frames.push_back(engine::Time::frameCount());
        };
    }
    bool Finished() const {
        for (auto& n : notices)
            if (n.downloadEvent != DownloadEvent::DownloadProgress) return true;
        return false;
    }
    // Needs at least one notice: back() on an empty vector is undefined. Wait for the end or check
    // the size first.
    const DownloadNotice& Last() const { return notices.back(); }
    std::vector<int> Progress() const {
        std::vector<int> p;
        // Values stay in the order they arrived, so a test can check that progress never goes
        // back.
        for (auto& n : notices)
            if (n.downloadEvent == DownloadEvent::DownloadProgress) p.push_back(n.value);
        return p;
    }
};

}  // namespace

class DownloaderTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        Boot();
        dl = root->AddComponent<HTTPDownloader>();
        fs::create_directories(dir / "www");
        fs::create_directories(dir / "dl");
    }
    void TearDown() override {
        // nginx works in folders under the test's own, so it stops before the base class takes the
        // device down. For a test that never started it, this does nothing.
        nginx.reset();
        ContentTest::TearDown();
    }
    testing_support::Nginx& Web() {
        // Started on first use, so tests that bring their own server don't launch nginx.
        if (!nginx) nginx = std::make_unique<testing_support::Nginx>(dir / "www", dir / "nginx");
        return *nginx;
    }
    std::string Path(const std::string& name) { return (dir / "dl" / name).string(); }
    bool Wait(Recorder& r) {
        // Gives up after 20000 frames; with 500 microseconds between them that is about 10 seconds
        // of pauses. A request that never ends thus gives false instead of a hang.
        return RunUntil([&] { return r.Finished(); });
    }
    // The root object owns the component; the test must not delete this pointer.
    HTTPDownloader* dl = nullptr;
    std::unique_ptr<testing_support::Nginx> nginx;
};

// Apart from pack.upk, the name is the last path segment without its first four and last four
// characters, in lower case. The cut goes by count and not by text: "Pack_Name.UPK" loses "Pack"
// and ".UPK" and gives "_name", and "DLC_abcd" has exactly eight characters and gives "".
TEST(DownloadPathToDlcNameTest, NamesFromPaths) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"a/b/pack.upk", "pack.upk"},     {"pack.upk", "pack.upk"}, {"a/b/DLC_Slots.zip", "slots"},
        {"a/DLC_Poker_1.zip", "poker_1"}, {"DLC_abcd", ""},         {"x/Pack_Name.UPK", "_name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTTPDownloader::DownloadPathToDlcName(c.path), c.name) << c.path;
    // The last segments have 5, 7 and 0 characters, fewer than the eight that the two cuts take
    // away.
    for (const char* bad : {"a/b/x.zip", "a/b/1234567", "dir/"})
        EXPECT_THROW(HTTPDownloader::DownloadPathToDlcName(bad), std::invalid_argument) << bad;
}

TEST_F(DownloaderTest, DownloadsFromNginxWithProgressOnTheMainThreadAFrameLater) {
    const std::string body = Bytes(3 << 20, 11);
    WriteFile(dir / "www/DLC_first.zip", body);
    Recorder r;
    dl->DownloadAsync(Web().Url("DLC_first.zip"), Path("DLC_first.zip"), r.Handler());
    // No frame has run yet: a request counts as downloading as soon as DownloadAsync returns.
    EXPECT_TRUE(dl->IsInDownloading(Web().Url("DLC_first.zip"), Path("DLC_first.zip")));
    ASSERT_TRUE(Wait(r));
    EXPECT_FALSE(r.offMain);
    EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadSuccess);
    EXPECT_EQ(r.Last().dlcName, "first");
    EXPECT_EQ(ReadFile(Path("DLC_first.zip")), body);
    // Data is collected in the ".tmp" file, which must be gone once the target exists.
    EXPECT_FALSE(fs::exists(Path("DLC_first.zip") + ".tmp"));
    auto p = r.Progress();
    ASSERT_FALSE(p.empty());
    // Equal neighbours are allowed, falling values are not, and the last value must be 100.
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), 100);
    EXPECT_FALSE(dl->IsInDownloading(Web().Url("DLC_first.zip"), Path("DLC_first.zip")));
    EXPECT_TRUE(Logged("DLC >> HTTPDownloader AddTask, downloadPath=" + Path("DLC_first.zip")));
    EXPECT_TRUE(Logged("DLC >> HTTPDownloader Success, url=" + Web().Url("DLC_first.zip")));
    EXPECT_TRUE(Logged("address is " + Web().Url("DLC_first.zip")));
    // Handlers run one frame after the frame step that noticed: never in the frame of the
    // request itself.
    EXPECT_GT(r.frames.front(), 1);
}

TEST_F(DownloaderTest, ResumesFromThePartialFileWithARangeRequest) {
    struct Case {
        std::size_t have;
        bool ok;
        bool tmpAfter;
    } cases[] = {
        {300000, true, false},    // resumed from the offset
        {1000000, true, false},   // exactly the whole resource: nothing read, moved into place
        {1000100, false, false},  // longer than the resource: dropped, failure with ""
    };
    const std::string body = Bytes(1000000, 12);
    WriteFile(dir / "www/DLC_resume.zip", body);
    for (const Case& c : cases) {
        // Up to the full size the partial file is a true prefix of the body. The 1000100-byte case
        // is the whole body plus 100 bytes of 'x'.
        std::string partial = c.have <= body.size() ? body.substr(0, c.have)
                                                    : body + std::string(c.have - body.size(), 'x');
        WriteFile(Path("DLC_resume.zip") + ".tmp", partial);
        // Removes the result of the case before, which would otherwise satisfy the content check.
        fs::remove(Path("DLC_resume.zip"));
        Recorder r;
        dl->DownloadAsync(Web().Url("DLC_resume.zip"), Path("DLC_resume.zip"), r.Handler());
        ASSERT_TRUE(Wait(r)) << c.have;
        EXPECT_EQ(r.Last().downloadEvent,
                  c.ok ? DownloadEvent::DownloadSuccess : DownloadEvent::DownloadFailure)
            << c.have;
        if (c.ok) {
            EXPECT_EQ(ReadFile(Path("DLC_resume.zip")), body) << c.have;
        } else {
            EXPECT_EQ(r.Last().errorMsg, "") << c.have;
        }
        EXPECT_EQ(fs::exists(Path("DLC_resume.zip") + ".tmp"), c.tmpAfter) << c.have;
        // The log keeps the lines of earlier cases, but each case has its own offset, so an old
        // line can't match.
        EXPECT_TRUE(Logged("request add range is " + std::to_string(c.have))) << c.have;
        // No notice for the percentage already held.
        const int held = static_cast<int>(c.have * 100 / body.size());
        for (int p : r.Progress()) EXPECT_NE(p, held) << c.have;
    }
}

TEST_F(DownloaderTest, AnInterruptedTransferFailsKeepsItsBytesAndTheNextRequestResumes) {
    testing_support::FaultServer faults;
    const std::string body = Bytes(2000000, 13);
    faults.SetFile("DLC_drops.zip", body);
    Recorder first;
    // The first part of the URL path selects how the server behaves, and the last part names the
    // file.
    dl->DownloadAsync(faults.Url("drop/DLC_drops.zip"), Path("DLC_drops.zip"), first.Handler());
    ASSERT_TRUE(Wait(first));
    EXPECT_EQ(first.Last().downloadEvent, DownloadEvent::DownloadFailure);
    EXPECT_FALSE(first.Last().errorMsg.empty());
    EXPECT_FALSE(fs::exists(Path("DLC_drops.zip")));
    // The server drops the connection half-way, so exactly 1000000 bytes must be on disk: none
    // lost and none added.
    EXPECT_EQ(fs::file_size(Path("DLC_drops.zip") + ".tmp"), body.size() / 2);
    Recorder second;
    // The URL differs from the first one but the target path is the same: the partial file belongs
    // to the path.
    dl->DownloadAsync(faults.Url("ok/DLC_drops.zip"), Path("DLC_drops.zip"), second.Handler());
    ASSERT_TRUE(Wait(second));
    EXPECT_EQ(second.Last().downloadEvent, DownloadEvent::DownloadSuccess);
    EXPECT_EQ(ReadFile(Path("DLC_drops.zip")), body);
}

TEST_F(DownloaderTest, FaultsEndInAReportedFailureOrACorrectFile) {
    testing_support::FaultServer faults;
    const std::string body = Bytes(500000, 14);
    faults.SetFile("DLC_faulty.zip", body);
    struct Case {
        const char* url;
        std::size_t partial;  // bytes of a ".tmp" left by an earlier attempt
        bool ok;
        const char* error;  // part of the failure text
    } cases[] = {
        {"ignore-range/DLC_faulty.zip", 100000, true, ""},  // 200 to a range: starts over
        {"wrong-range/DLC_faulty.zip", 100000, false, "different offset"},
        {"no-length/DLC_faulty.zip", 0, false, "no usable length"},
        {"status/404", 0, false, "HTTP error 404"},
        {"status/500", 0, false, "HTTP error 500"},
        {"ok/missing.zip", 0, false, "HTTP error 404"},
    };
    for (const Case& c : cases) {
        const std::string path = Path("DLC_faulty.zip");
        // All cases share one target, so both the file and its partial are cleared before each.
        fs::remove(path);
        fs::remove(path + ".tmp");
        // Zero means no partial file at all, not an empty one.
        if (c.partial) WriteFile(path + ".tmp", body.substr(0, c.partial));
        Recorder r;
        dl->DownloadAsync(faults.Url(c.url), path, r.Handler());
        ASSERT_TRUE(Wait(r)) << c.url;
        if (c.ok) {
            EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadSuccess) << c.url;
            EXPECT_EQ(ReadFile(path), body) << c.url;
        } else {
            EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadFailure) << c.url;
            EXPECT_NE(r.Last().errorMsg.find(c.error), std::string::npos)
                << c.url << ": " << r.Last().errorMsg;
            // A failure must leave nothing under the final name, since a file there would pass for
            // a complete download.
            EXPECT_FALSE(fs::exists(path)) << c.url;
            // The URL is part of the line and differs from case to case, so an earlier failure
            // can't satisfy this.
            EXPECT_TRUE(Logged("DLC >> HTTPDownloader Failure, url=" + faults.Url(c.url)));
        }
    }
}

TEST_F(DownloaderTest, ContentChangedBetweenAttemptsStartsOverInsteadOfMixing) {
    testing_support::FaultServer faults;
    // Both versions have 400000 bytes, so a file made of half of each would have the right size.
    // Only comparing the bytes can tell them apart.
    const std::string v1 = Bytes(400000, 15), v2 = Bytes(400000, 16);
    faults.SetFile("DLC_change.zip", v1);
    Recorder first;
    dl->DownloadAsync(faults.Url("drop/DLC_change.zip"), Path("DLC_change.zip"), first.Handler());
    ASSERT_TRUE(Wait(first));
    ASSERT_EQ(first.Last().downloadEvent, DownloadEvent::DownloadFailure);
    faults.SetFile("DLC_change.zip", v2);
    Recorder second;
    dl->DownloadAsync(faults.Url("ok/DLC_change.zip"), Path("DLC_change.zip"), second.Handler());
    ASSERT_TRUE(Wait(second));
    EXPECT_EQ(second.Last().downloadEvent, DownloadEvent::DownloadSuccess);
    EXPECT_EQ(ReadFile(Path("DLC_change.zip")), v2);
}

namespace {

// A server in front of content that changes between requests, as a careless cache or CDN is:
// it answers every range request with 206 from the current version (If-Range ignored) and
// names the current version's validator, and it can mark its bodies as gzip although nobody
// asked for that.
class CarelessServer {
public:
    CarelessServer() {
        // The first group selects the header to send. The second accepts any name, because every
        // name gets the same body.
        m_server.Get("/(etag|date|gzip)/(.+)",
                     [this](const httplib::Request& q, httplib::Response& r) {
                         // httplib would apply the parsed range to the response by itself and so
                         // cut a second time the body that is already cut below.
                         const_cast<httplib::Request&>(q).ranges.clear();
                         // Handlers run on the server's threads while the test thread calls Set
                         // and Requests, so the shared state is used under this lock.
                         std::lock_guard lock(m_mutex);
                         // A missing header reads as "", so a plain request is recorded as
                         // "||identity".
                         m_requests.push_back(q.get_header_value("Range") + "|" +
                                              q.get_header_value("If-Range") + "|" +
                                              q.get_header_value("Accept-Encoding"));
                         const std::string mode = q.matches[1];
                         if (mode == "etag")
                             r.set_header("ETag", "\"v" + std::to_string(m_version) + "\"");
                         if (mode == "date") r.set_header("Last-Modified", m_date);
                         if (mode == "gzip") r.set_header("Content-Encoding", "gzip");
                         std::size_t from = 0;
                         const std::string range = q.get_header_value("Range");
                         // Handles only an open range: from "bytes=100000-" the text "100000-" is
                         // left, and stoull stops at the dash. The start must not lie beyond the
                         // body, or substr throws.
                         if (range.rfind("bytes=", 0) == 0) from = std::stoull(range.substr(6));
                         if (from > 0) {
                             r.status = 206;
                             // The end is inclusive: for offset 100000 of 300000 bytes this sends
                             // "bytes 100000-299999/300000".
                             r.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                               std::to_string(m_body.size() - 1) +
                                                               "/" + std::to_string(m_body.size()));
                         }
                         r.set_content(m_body.substr(from), "application/octet-stream");
                     });
        // The system picks a free port. Binding before the thread starts means that the port is
        // known when the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits up to 5000 times 1 ms for the listener, so that a test's first request doesn't
        // race its start.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CarelessServer() {
        // stop() makes the listening call return, so the join can finish. Without the join,
        // destroying a running std::thread would end the process.
        m_server.stop();
        m_thread.join();
    }
    void Set(std::string body, int version, std::string date) {
        // Body, version and date change under one lock, so no request sees a new body with an old
        // validator.
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
        m_version = version;
        m_date = std::move(date);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }
    // "<Range>|<If-Range>|<Accept-Encoding>" of each request so far.
    std::vector<std::string> Requests() {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can look through it while further
        // requests come in.
        return m_requests;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_body;
    int m_version = 1;
    std::string m_date;
    std::vector<std::string> m_requests;
};

}  // namespace

TEST_F(DownloaderTest, AResumedAnswerOfAnotherVersionStartsOverInsteadOfSplicing) {
    const std::string v1 = Bytes(300000, 50), v2 = Bytes(300000, 51);
    const std::string d1 = "Mon, 01 Jun 2026 10:00:00 GMT", d2 = "Tue, 02 Jun 2026 10:00:00 GMT";
    struct Case {
        const char* mode;
        std::string sentValidator;  // what the interrupted attempt kept
    } cases[] = {{"etag", "\"v1\""}, {"date", d1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CarelessServer server;
        server.Set(v2, 2, d2);  // the resource changed since the partial file was begun
        const std::string path = Path(std::string("DLC_") + c.mode + "_pack.zip");
        // The state after an interrupted attempt is written by hand: 100000 bytes of the old
        // version and, in a second file, the validator they came with.
        WriteFile(path + ".tmp", v1.substr(0, 100000));
        WriteFile(path + ".tmp.validator", c.sentValidator + "\n");
        Recorder r;
        dl->DownloadAsync(server.Url(std::string(c.mode) + "/pack"), path, r.Handler());
        ASSERT_TRUE(Wait(r));
        EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadSuccess) << r.Last().errorMsg;
        // Comparing inside EXPECT_TRUE keeps 300000 random bytes out of the failure message.
        EXPECT_TRUE(ReadFile(path) == v2) << "the file is the new version, never a splice";
        auto requests = server.Requests();
        // Fatal, because the next lines index both requests.
        ASSERT_EQ(requests.size(), 2u);
        // The resume names the validator it kept, "v1" in the first case. The server still answers
        // 206, but with "v2", so those bytes don't belong to the partial file.
        EXPECT_EQ(requests[0], "bytes=100000-|" + c.sentValidator + "|identity");
        EXPECT_EQ(requests[1], "||identity") << "the second attempt asks for everything";
        EXPECT_FALSE(fs::exists(path + ".tmp"));
        // The validator describes the partial bytes, so it has to go together with them.
        EXPECT_FALSE(fs::exists(path + ".tmp.validator"));
    }
    // The same version resumes: one request, the partial bytes kept.
    CarelessServer same;
    // Version 1 makes the server send the tag "v1", equal to the one kept beside the partial file.
    same.Set(v1, 1, d1);
    const std::string path = Path("DLC_same_pack.zip");
    WriteFile(path + ".tmp", v1.substr(0, 100000));
    WriteFile(path + ".tmp.validator", "\"v1\"\n");
    Recorder r;
    dl->DownloadAsync(same.Url("etag/pack"), path, r.Handler());
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadSuccess) << r.Last().errorMsg;
    EXPECT_TRUE(ReadFile(path) == v1);
    // The file alone would look the same after a fresh start. The single request shows that the
    // first 100000 bytes were used.
    EXPECT_EQ(same.Requests().size(), 1u);
}

TEST_F(DownloaderTest, AnEncodedBodyNobodyAskedForIsAFailureNotAFile) {
    CarelessServer server;
    // The body is plain random bytes and only labelled as gzip, so the header alone has to cause
    // the failure, not a decoding error.
    server.Set(Bytes(50000, 52), 1, "");
    const std::string path = Path("DLC_gzipped.zip");
    Recorder r;
    dl->DownloadAsync(server.Url("gzip/pack"), path, r.Handler());
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadFailure);
    EXPECT_NE(r.Last().errorMsg.find("Content-Encoding: gzip"), std::string::npos)
        << r.Last().errorMsg;
    EXPECT_FALSE(fs::exists(path));
    // One request and no more: this failure isn't tried again.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "||identity");
}

TEST_F(DownloaderTest, CancelStopsAStalledTransferPromptly) {
    testing_support::FaultServer faults;
    faults.SetFile("DLC_stall.zip", Bytes(100000, 17));
    Recorder r;
    dl->DownloadAsync(faults.Url("stall/DLC_stall.zip"), Path("DLC_stall.zip"), r.Handler());
    // Until the first bytes arrived and the server stalls.
    ASSERT_TRUE(RunUntil([&] { return !r.Progress().empty(); }));
    // "DLC_stall.zip" without its first and last four characters is "stall", the name that
    // cancelling goes by.
    dl->CancelByDlcName("stall");
    // The abort is noticed by the transfer's progress check (about once a second at most),
    // well within this bound of frames.
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadFailure);
    EXPECT_EQ(r.Last().errorMsg, "user cancel");
    EXPECT_TRUE(fs::exists(Path("DLC_stall.zip") + ".tmp"));  // kept for a later resume
}

TEST_F(DownloaderTest, MergesRequestsQueuesTheFifthAndKeepsOnePathToOneTransfer) {
    testing_support::FaultServer faults;
    // Each file has its own seed, 20 + i, so its content tells later which URL a download came
    // from.
    for (int i = 0; i < 6; ++i)
        faults.SetFile("DLC_slot" + std::to_string(i) + ".zip", Bytes(50000, 20 + i));
    // Created at full size before any handler is taken: growing the vector later would move the
    // recorders away from their handlers.
    std::vector<Recorder> stalls(4);
    for (int i = 0; i < 4; ++i)
        dl->DownloadAsync(faults.Url("stall/DLC_slot" + std::to_string(i) + ".zip"),
                          Path("DLC_slot" + std::to_string(i) + ".zip"), stalls[i].Handler());
    // Two requests for one URL and path: one transfer, both told.
    Recorder a, b, other;
    const std::string url5 = faults.Url("ok/DLC_slot4.zip");
    dl->DownloadAsync(url5, Path("DLC_slot4.zip"), a.Handler());
    dl->DownloadAsync(url5, Path("DLC_slot4.zip"), b.Handler());
    // The same path from another URL waits for the first to finish.
    dl->DownloadAsync(faults.Url("ok/DLC_slot5.zip"), Path("DLC_slot4.zip"), other.Handler());
    EXPECT_TRUE(dl->IsInDownloading(url5, Path("DLC_slot4.zip")));
    // Three calls make two waiting entries: the merged pair and the request from the other URL.
    // The counts already hold before any frame has run.
    EXPECT_NE(dl->Dump().find("  waiting: 2\n"), std::string::npos) << dl->Dump();
    EXPECT_NE(dl->Dump().find("  downloading: 4\n"), std::string::npos) << dl->Dump();
    EXPECT_NE(dl->Dump().find("  free: 0\n"), std::string::npos) << dl->Dump();
    Frames(3);
    // With all four slots held by stalled transfers, frames alone must not start the waiting
    // request.
    EXPECT_TRUE(a.notices.empty());
    dl->CancelByDlcName("slot0");  // frees a slot: the merged request starts
    ASSERT_TRUE(Wait(a));
    ASSERT_TRUE(Wait(b));
    EXPECT_EQ(a.Last().downloadEvent, DownloadEvent::DownloadSuccess);
    EXPECT_EQ(b.Last().downloadEvent, DownloadEvent::DownloadSuccess);
    ASSERT_TRUE(Wait(other));
    EXPECT_EQ(other.Last().downloadEvent, DownloadEvent::DownloadSuccess);
    // Seed 25 is 20 + 5, the file of slot5. It replaced slot4's content because the two transfers
    // ran one after the other on the same path.
    EXPECT_EQ(ReadFile(Path("DLC_slot4.zip")), Bytes(50000, 25));  // the later URL's file
    dl->CancelAll();
    for (auto& s : stalls) ASSERT_TRUE(Wait(s));
    // Covers slot0 as well, which was cancelled by name earlier; the other three end through
    // CancelAll.
    for (auto& s : stalls) EXPECT_EQ(s.Last().errorMsg, "user cancel");
}

TEST_F(DownloaderTest, CancellingWaitingRequestsTellsThemAtOnceAndKeepsTheOthersInOrder) {
    testing_support::FaultServer faults;
    faults.SetFile("DLC_block.zip", Bytes(50000, 30));
    // Four stalled transfers take all the slots, so every later request in this test stays in the
    // queue. An empty handler is accepted.
    for (int i = 0; i < 4; ++i)
        dl->DownloadAsync(faults.Url("stall/DLC_block.zip"),
                          Path("DLC_blck" + std::to_string(i) + ".zip"), {});
    Recorder a1, b, a2, c;
    dl->DownloadAsync(faults.Url("ok/A"), Path("DLC_aaaa.zip"), a1.Handler());
    dl->DownloadAsync(faults.Url("ok/B"), Path("DLC_bbbb.zip"), b.Handler());
    // Another path but the same name "aaaa", so one cancel by name has to reach both requests,
    // although bbbb stands between them.
    dl->DownloadAsync(faults.Url("ok/A2"), Path("x/DLC_aaaa.zip"), a2.Handler());
    dl->DownloadAsync(faults.Url("ok/C"), Path("DLC_cccc.zip"), [&](const DownloadNotice&) {
        throw std::runtime_error("a handler that fails");
    });
    dl->CancelByDlcName("aaaa");
    // No frame has run since the cancel, so waiting requests are told inside the call itself, and
    // exactly once.
    ASSERT_EQ(a1.notices.size(), 1u);
    ASSERT_EQ(a2.notices.size(), 1u);
    EXPECT_EQ(a1.Last().errorMsg, "user cancel");
    EXPECT_EQ(a2.Last().dlcName, "aaaa");
    EXPECT_TRUE(b.notices.empty());
    // Two entries were taken out from around bbbb, and the remaining ones keep their order.
    EXPECT_NE(dl->Dump().find("    bbbb  cccc  \n"), std::string::npos) << dl->Dump();
    // A failing handler does not stop a cancel half-way.
    Recorder d;
    // Queued behind the request whose handler throws. If that exception escaped from CancelAll,
    // this recorder would hear nothing.
    dl->DownloadAsync(faults.Url("ok/D"), Path("DLC_dddd.zip"), d.Handler());
    dl->CancelAll();
    EXPECT_EQ(b.Last().errorMsg, "user cancel");
    EXPECT_EQ(d.Last().errorMsg, "user cancel");
    EXPECT_TRUE(Logged("a handler that fails"));
    EXPECT_NE(dl->Dump().find("  waiting: 0\n"), std::string::npos);
}

TEST_F(DownloaderTest, BadRequestsAreErrorsAndCostNoSlot) {
    EXPECT_THROW(dl->DownloadAsync("", Path("DLC_fine.zip"), {}), std::invalid_argument);
    EXPECT_THROW(dl->DownloadAsync("http://127.0.0.1:1/x", "", {}), std::invalid_argument);
    // "x.zip" has five characters, too few to give a name. All three calls throw before any
    // connection is tried.
    EXPECT_THROW(dl->DownloadAsync("http://127.0.0.1:1/x", Path("x.zip"), {}),
                 std::invalid_argument);
    EXPECT_NE(dl->Dump().find("  waiting: 0\n"), std::string::npos);
    // A rejected request must leave no trace: nothing is queued and all four slots stay free.
    EXPECT_NE(dl->Dump().find("  free: 4\n"), std::string::npos);
    // A handler that raises during normal reporting: logged, the others still told.
    WriteFile(dir / "www/DLC_later.zip", "x");
    Recorder r;
    // The throwing handler is registered first and shares its transfer with the next request, so
    // the recorder hears of the end only if the exception is caught for each handler.
    dl->DownloadAsync(Web().Url("DLC_later.zip"), Path("DLC_later.zip"),
                      [](const DownloadNotice&) { throw std::runtime_error("handler broke"); });
    dl->DownloadAsync(Web().Url("DLC_later.zip"), Path("DLC_later.zip"), r.Handler());
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(r.Last().downloadEvent, DownloadEvent::DownloadSuccess);
    EXPECT_TRUE(Logged("handler broke"));
}

TEST_F(DownloaderTest, DestroyingTheDownloaderStopsItsWorkersSafely) {
    testing_support::FaultServer faults;
    faults.SetFile("DLC_gone.zip", Bytes(50000, 40));
    Recorder r;
    // Six different paths for one URL: four transfers run and two wait, so the component is
    // destroyed with both kinds present.
    for (int i = 0; i < 6; ++i)
        dl->DownloadAsync(faults.Url("stall/DLC_gone.zip"),
                          Path("DLC_gone" + std::to_string(i) + ".zip"), r.Handler());
    Frames(5);
    engine::Object::DestroyImmediate(dl);  // joins the workers: returns once they stopped
    // These frames would deliver any notice still on its way after the component is gone.
    Frames(3);
    // Progress from before the destruction is fine, but no success or failure may arrive:
    // destroying the component doesn't report the requests as ended.
    EXPECT_TRUE(r.notices.empty() || !r.Finished());
}

TEST_F(DownloaderTest, SharedInstanceLivesOnTheRootObject) {
    // This has to come first: the shared instance is placed on the root object that the installed
    // framework returns.
    UseRootObject();
    HTTPDownloader* shared = HTTPDownloader::CreateSingleton();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->gameObject(), root);
    EXPECT_EQ(HTTPDownloader::CreateSingleton(), shared);
    HTTPDownloader* other = HTTPDownloader::Create();
    // Create makes a new instance even when the shared one exists.
    EXPECT_NE(other, shared);
}
