// Crash and error reports end to end: CrashHelper from scripts against tessera-devserver's
// collector (a child process on a loopback port), the automatic report of script errors, and
// the failures: an error status, a server that stalls past the time limit, a closed port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "Tessera/services/crash/CrashHelper.h"
#include "tests/services/Fixture.h"
#include "tests/support/FaultServer.h"
#include "tools/devserver/Collector.h"

// Drives crash reporting from the call that makes a report to the line a collector writes for it.
// Each test of the Crash fixture gets its own collector process; most then boot the emulated
// device and point CrashHelper at that process or at a server that fails on purpose. Reports leave
// while frames run, so a test has to pump frames before it can judge what arrived or what was
// logged. The address and the pending count are read through static functions of CrashHelper,
// beside the boot's own objects. The last test feeds the decoder directly and needs neither device
// nor process.
extern char** environ;

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::CrashHelper;

// tessera-devserver with only the collector, on a port of its own.
class Collector {
public:
    // Blocks until the child has printed its first line or closed its output, so a constructed
    // object has a port to send to. The port argument 0 lets the system choose a free one, and the
    // printed line tells which.
    explicit Collector(const fs::path& file) : m_file(file) {
        int in[2], out[2];
        // Close-on-exec keeps the parent's ends out of the child. Without it the child would hold
        // a write end of its own standard input and could never see it end. The copies that
        // adddup2 makes on 0 and 1 do survive the exec.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::string exe = std::string(TESSERA_BINARY_DIR) + "/tools/devserver/tessera-devserver";
        std::vector<std::string> all = {exe,           "--watch-stdin",  "--quiet", "--reports",
                                        file.string(), "--port-reports", "0"};
        std::vector<char*> argv;
        // The pointers lead into the strings of all, so that vector must stay unchanged until
        // posix_spawn has returned.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        int rc = posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up the child's two ends. With out[1] still open here, the read loop
        // below would hang if the child died before printing a newline, because the pipe would
        // never report its end.
        close(in[0]);
        close(out[1]);
        // The write end stays open as long as this object, since the child is told to watch its
        // standard input. If the test process dies, the system closes it and the child sees the
        // end of its input.
        m_stdin = in[1];
        if (rc != 0) throw std::runtime_error("cannot start " + exe);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        auto pos = line.find(" reports=");
        if (pos == std::string::npos) throw std::runtime_error("collector did not start: " + line);
        // The 9 is the length of " reports=". With "x reports=41234" the match is at 1, so the
        // number is read from index 10, and atoi stops at the first character that is no digit.
        port = std::atoi(line.c_str() + pos + 9);
    }
    // Waiting after the signal reaps the child, so no zombie is left and nothing writes to the
    // report file once the destructor is through.
    ~Collector() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        close(m_stdin);
    }
    // Ends in an open "content=", because the encoded report is appended to the address as it
    // stands.
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port) + "/api/uploadclienterror?content=";
    }
    // The complete lines so far (the collector may be writing the next one).
    std::vector<json> Reports() const {
        std::vector<json> out;
        std::ifstream in(m_file, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only text closed by a newline is parsed: from "a\nb\nc" the loop takes a and b and
        // leaves c for a later call. A file that does not exist yet reads as empty and gives no
        // reports.
        for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(json::parse(all.substr(at, nl - at)));
        return out;
    }
    int port = 0;

private:
    fs::path m_file;
    pid_t m_pid = -1;
    int m_stdin = -1;
};

// A loopback port nobody listens on (bound, then released).
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The zeroed address has port 0, which makes bind pick a free port; getsockname then tells
    // which one it was, in network byte order.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

class Crash : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // The base class has to be set up first, because the report file goes into its dir.
        collector = std::make_unique<Collector>(dir / "reports.ndjson");
    }
    void TearDown() override {
        // The base goes down first, while the collector still listens, so a report under way at
        // that moment meets a live server.
        ServicesTest::TearDown();
        collector.reset();
    }
    // Boots, points CrashHelper at the collector.
    void Start(bool android = true, bool debugMode = false) {
        Boot(android, debugMode);
        // In the editor SetServerUrl raises an error although it has stored the address, so pcall
        // swallows the error and the check below looks at the address alone.
        Eval("pcall(Tessera.CrashHelper.SetServerUrl, '" + collector->url() + "')");
        ASSERT_EQ(CrashHelper::serverUrl(), collector->url());
    }
    // Waits for both conditions: n lines in the file and no report still pending. When the limit
    // runs out it returns what has arrived, and it can also return more than n, so callers check
    // the size themselves.
    std::vector<json> WaitReports(std::size_t n) {
        std::vector<json> got;
        RunUntil(
            [&] {
                got = collector->Reports();
                return got.size() >= n && CrashHelper::pendingReports() == 0;
            },
            20000);
        return got;
    }
    std::unique_ptr<Collector> collector;
};

TEST_F(Crash, AReportSendsEveryBytePercentEncodedAndArrivesDecoded) {
    Start();
    Eval("Tessera.CrashHelper.SetUserId(4242) Tessera.CrashHelper.SetServerIP('10.0.0.7:9000')");
    Eval("Tessera.CrashHelper.ReportError('attempt to index nil ab.c 9~ é漢')");
    auto reports = WaitReports(1);
    ASSERT_EQ(reports.size(), 1u);
    const std::string text =
        "UID:4242\nIP:10.0.0.7:9000\nLuaException:\nattempt to index nil ab.c 9~ é漢";
    EXPECT_EQ(reports[0]["ok"], true) << reports[0].dump();
    EXPECT_EQ(reports[0]["decoded"], text);
    EXPECT_EQ(reports[0]["raw"], CrashHelper::UrlEncode(text));
    // Even plain letters are encoded: 'a' is 0x61 and becomes %61. The collector refuses anything
    // left unencoded.
    EXPECT_EQ(CrashHelper::UrlEncode("ab"), "%61%62");
    EXPECT_EQ(CrashHelper::UrlEncode("\xE9\x00\xff"), "%E9");  // a C string: one byte
    // The explicit length carries the zero byte through, so all three bytes come out, with
    // upper-case hex digits as the decoder demands.
    EXPECT_EQ(CrashHelper::UrlEncode(std::string("\xE9\x00\xff", 3)), "%E9%00%FF");
    EXPECT_EQ(Eval("return Tessera.CrashHelper.errorContent"), text);
    // The crash handler got the address and the user id.
    auto calls = emu->journal().Of("CrashHandler");
    // The positions count: entry 1 is the address set by Start and entry 3 the user id set by the
    // script above.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[1].call, "setServerUrl");
    EXPECT_EQ(calls[3].call, "setUserId");
    EXPECT_EQ(calls[3].args, json::array({4242}));
}

TEST_F(Crash, EmptyTextsTheStartReportAndTwoInOneFrame) {
    Start();
    Eval(
        "Tessera.CrashHelper.ReportError('') "
        "Tessera.CrashHelper.ReportError('second') "
        "Tessera.CrashHelper.ReportGameStart('Pixel 7|Android 14')");
    auto reports = WaitReports(3);
    ASSERT_EQ(reports.size(), 3u);
    // Several reports can be under way together and arrive in any order, so the texts are compared
    // as a multiset. An empty message still sends the three header lines, while the start report
    // has a prefix of its own and no header.
    std::multiset<std::string> texts;
    for (auto& r : reports) texts.insert(r.value("decoded", "?"));
    EXPECT_EQ(texts, (std::multiset<std::string>{"UID:0\nIP:\nLuaException:\n",
                                                 "UID:0\nIP:\nLuaException:\nsecond",
                                                 "TernAppStartReport|Pixel 7|Android 14"}));
}

TEST_F(Crash, ALongReportIsCutAtACharacterBoundaryBeforeEncoding) {
    Start();
    std::string big;
    while (big.size() < 20000) big += "é";
    CrashHelper::ReportError(big);
    auto reports = WaitReports(1);
    ASSERT_EQ(reports.size(), 1u);
    // The decoder refuses a cut character, so ok also shows that the cut did not split an "é".
    ASSERT_EQ(reports[0]["ok"], true);
    std::string decoded = reports[0]["decoded"];
    EXPECT_LE(decoded.size(), CrashHelper::kMaxReportBytes);
    // The header is 24 bytes and each "é" takes 2, so a cut between characters lands on an even
    // length: the limit itself if that is even, otherwise one byte below it.
    EXPECT_GT(decoded.size(), CrashHelper::kMaxReportBytes - 2);
    EXPECT_EQ(decoded, ("UID:0\nIP:\nLuaException:\n" + big).substr(0, decoded.size()));
}

TEST_F(Crash, TheFirstLongScriptErrorOfALaunchIsReportedOnce) {
    Start();
    const std::string s100(100, 'x'), s80(80, 'y');
    // Level 0 stops Lua from putting a position before the message, so its length is exactly that
    // of the string, which decides whether it is reported.
    auto fail = [&](const std::string& message) {
        EXPECT_THROW(lm->DoString("error('" + message + "', 0)"), luart::ScriptError);
    };
    fail(s80);  // 80 characters: not reported
    fail(s100);
    // Differs from the message before it, so what holds it back is the limit of one per launch and
    // not a check for duplicates.
    fail(s100 + "z");
    Eval("Tessera.CrashHelper.ReportError('by the script')");  // the scripts' own: not limited
    auto reports = WaitReports(2);
    // Two reports are already in; the extra frames give a wrongly sent third one time to arrive
    // before the count is checked.
    Frames(10);
    reports = collector->Reports();
    ASSERT_EQ(reports.size(), 2u);
    std::multiset<std::string> texts;
    for (auto& r : reports) texts.insert(r.value("decoded", "?"));
    EXPECT_EQ(texts, (std::multiset<std::string>{"UID:0\nIP:\nLuaException:\n" + s100,
                                                 "UID:0\nIP:\nLuaException:\nby the script"}));
    EXPECT_TRUE(Logged(engine::LogType::Error, s80));  // logged, only not sent
}

TEST_F(Crash, NoAutomaticReportInTheEditorOrInDebugMode) {
    for (bool android : {false, true}) {
        SCOPED_TRACE(android ? "debug mode" : "editor");
        // One flag serves both arguments: false is the editor without debug mode, true is Android
        // with it. The 120 characters below are long enough to be reported in a normal launch, so
        // only the mode holds them back.
        Start(android, android);
        EXPECT_THROW(lm->DoString("error('" + std::string(120, 'q') + "', 0)"), luart::ScriptError);
        Frames(30);
        EXPECT_EQ(CrashHelper::pendingReports(), 0u);
        StopPlayer();
    }
    // Both passes share one collector, so a single look at the end covers them.
    EXPECT_TRUE(collector->Reports().empty());
}

TEST_F(Crash, TheEditorHasNoCrashHandlerButKeepsTheAddress) {
    Boot(false);
    EXPECT_EQ(CrashHelper::serverUrl(), "http://127.0.0.1:36000/api/uploadclienterror?content=");
    // The address is stored although the call fails on the missing Java class, and Eval hands the
    // error back as text.
    std::string e = Eval("Tessera.CrashHelper.SetServerUrl('" + collector->url() + "')");
    EXPECT_NE(e.find("ClassNotFoundException"), std::string::npos) << e;
    EXPECT_EQ(CrashHelper::serverUrl(), collector->url());
    EXPECT_NE(Eval("Tessera.CrashHelper.GetServerUrlByJava()").find("ClassNotFoundException"),
              std::string::npos);
    Eval("Tessera.CrashHelper.ReportGameStart('editor')");
    EXPECT_EQ(WaitReports(1).size(), 1u);
}

TEST_F(Crash, FailuresAreLoggedOncePerReport) {
    testing_support::FaultServer fault;
    Boot();
    // A closed port yields no status line, so for that case only the prefix of the message can be
    // checked.
    struct Case {
        std::string url, logged;
    } cases[] = {
        {fault.Url("status/500?content="), "ConnectUrl:HTTP/1.1 500"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/api/uploadclienterror?content=",
         "ConnectUrl:"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Both cases run in one boot and share its log, so each counts from what was there before.
        // The extra frames below would bring out a second message for the same report.
        const int before = CountLogged("ConnectUrl:");
        CrashHelper::SetServerUrl(c.url);
        CrashHelper::ReportError("boom");
        ASSERT_TRUE(RunUntil([&] { return CrashHelper::pendingReports() == 0; }, 20000));
        Frames(5);
        EXPECT_EQ(CountLogged("ConnectUrl:"), before + 1);
        EXPECT_TRUE(Logged(engine::LogType::Error, c.logged));
    }
}

TEST_F(Crash, AStallPastFiveSecondsTimesOutWithoutHoldingTheFrames) {
    testing_support::FaultServer fault;
    fault.SetFile("r", std::string(4000, 'r'));
    Boot();
    CrashHelper::SetServerUrl(fault.Url("stall/r?content="));
    CrashHelper::ReportError("stalled");
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    // The 15 seconds only keep a hanging test from running on for ever; the real bounds are
    // checked after the loop.
    while (CrashHelper::pendingReports() > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        auto f0 = std::chrono::steady_clock::now();
        player->Frame();
        // Measured frame by frame, because a transfer that blocked inside Frame would show as one
        // long frame while the total time still looked right.
        EXPECT_LT(std::chrono::steady_clock::now() - f0, std::chrono::milliseconds(500));
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(CrashHelper::pendingReports(), 0u);
    // The bounds leave room around the five-second limit for timers and a busy machine.
    EXPECT_GE(waited, 4.5);
    EXPECT_LT(waited, 9.0);
    EXPECT_EQ(CountLogged("ConnectUrl:"), 1);
}

TEST_F(Crash, AtMostFourInFlightTheRestWaitAndTheExitDoesNotWaitForThem) {
    testing_support::FaultServer fault;
    fault.SetFile("r", std::string(4000, 'r'));
    Boot();
    CrashHelper::SetServerUrl(fault.Url("stall/r?content="));
    for (int i = 0; i < 40; ++i) CrashHelper::ReportError("report " + std::to_string(i));
    // No frame runs between the calls, so nothing finishes meanwhile: of 40 reports 4 are in
    // flight, 32 wait and the other 4 push out the oldest waiting ones.
    EXPECT_EQ(CrashHelper::pendingReports(), 4u + CrashHelper::kMaxWaiting);
    EXPECT_EQ(CountLogged("the oldest is dropped"), 40 - 4 - 32);
    Frames(5);
    const auto start = std::chrono::steady_clock::now();
    StopPlayer();
    // Far below the five-second time limit, so stopping cannot have waited for a stalled transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The server may have seen fewer than four by now, but more would mean that waiting reports
    // were sent on the way out.
    EXPECT_LE(fault.requests(), 4);
}

}  // namespace

namespace {

// The collector's strict decoding: only %XX with upper-case hex, and UTF-8 text.
TEST(Collector, DecodesOnlyWhatTheClientWrites) {
    using Tessera::DevServer::DecodeReport;
    // The text counts only where ok is true; a refused input must carry an error message instead.
    // %C3%A9 gives the bytes C3 A9, which are "é", while %C3 alone is refused as half a character.
    struct Case {
        std::string raw;
        bool ok;
        std::string text;
    } cases[] = {
        {"", true, ""},
        {"%61%62", true, "ab"},
        {"%C3%A9%E6%BC%A2", true, "é漢"},
        {"%0A%00%7F", true, std::string("\n\0\x7f", 3)},
        {"ab", false, ""},           // plain letters
        {"%6a", false, ""},          // lower-case hex
        {"%6", false, ""},           // cut short
        {"+%61", false, ""},         // a form-encoded space
        {"%C3", false, ""},          // a cut character
        {"%ED%A0%80", false, ""},    // a surrogate
        {"%C0%AF", false, ""},       // an overlong form
        {"%F5%80%80%80", false, ""}  // past U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        auto d = DecodeReport(c.raw);
        EXPECT_EQ(d.ok, c.ok) << d.error;
        if (c.ok) {
            EXPECT_EQ(d.text, c.text);
        } else {
            EXPECT_FALSE(d.error.empty());
        }
    }
    using Tessera::DevServer::RawQueryValue;
    // The value comes back still encoded. A parameter that is present but empty gives "", one that
    // is missing gives nullopt, and "contents" does not pass for "content".
    EXPECT_EQ(RawQueryValue("/api/uploadclienterror?content=%61", "content"), "%61");
    EXPECT_EQ(RawQueryValue("/x?a=1&content=&b=2", "content"), "");
    EXPECT_EQ(RawQueryValue("/x?contents=1", "content"), std::nullopt);
    EXPECT_EQ(RawQueryValue("/x", "content"), std::nullopt);
}

}  // namespace
