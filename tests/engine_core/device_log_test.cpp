// The device log (the default handler on standard error) gathers its lines: none may be lost or
// written twice on the roads a process ends by, and what precedes an error is out with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

fs::path TempFile(const std::string& tag) {
    return fs::temp_directory_path() /
           ("tessera-devlog-" + std::to_string(::getpid()) + "-" + tag + ".txt");
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void StderrTo(const fs::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    ::dup2(fd, 2);
    ::close(fd);
}

// Runs `body` in a forked child whose standard error is `out`; returns the wait status.
template <class Body>
int InChild(const fs::path& out, Body body) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        StderrTo(out);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Enough lines to fill the buffer several times over, one with line breaks, one longer than
// the whole buffer; `log` false only builds the text the device log should show.
std::string ManyLines(bool log) {
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = "line " + std::to_string(i) + " of the frame's work";
        if (log) Debug::Log(text);
        expected += "[Log] " + text + "\n";
    }
    if (log) Debug::LogWarning("two\nlines\r\n");
    expected += "[Warning] two\\nlines\\n\n";
    const std::string huge(100 * 1024, 'h');
    if (log) Debug::Log(huge);
    expected += "[Log] " + huge + "\n";
    if (log) Debug::Log("last");
    expected += "[Log] last\n";
    return expected;
}

void FlushAndDie(int sig) {
    Debug::FlushDeviceLogAfterCrash();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The roads out of a process after its last lines were logged and before any frame ended.
TEST(DeviceLog, EveryLineIsOutOnceWhicheverWayTheProcessEnds) {
    Debug::SetLogHandler(nullptr);
    struct Case {
        const char* name;
        void (*end)();
        bool signalled;
    };
    const Case cases[] = {
        {"exit", [] { std::exit(0); }, false},
        {"fatal signal with the crash flush",
         [] {
             ::signal(SIGABRT, FlushAndDie);
             std::abort();
         },
         true},
    };
    const std::string expected = ManyLines(false);
    for (const Case& c : cases) {
        const fs::path out = TempFile("end");
        const int status = InChild(out, [&] {
            ManyLines(true);
            c.end();
        });
        EXPECT_EQ(WIFSIGNALED(status), c.signalled) << c.name;
        EXPECT_EQ(ReadAll(out), expected) << c.name;
        fs::remove(out);
    }
}

// An error goes out at once with everything before it; a frame's lines go out when it ends.
TEST(DeviceLog, ErrorsAndFrameEndsWriteTheGatheredLines) {
    Debug::SetLogHandler(nullptr);
    const fs::path out = TempFile("urgent");
    int status = InChild(out, [] {
        Debug::Log("before the error");
        Debug::LogError("the error");
        Debug::Log("after the error");
        ::raise(SIGKILL);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(out), "[Log] before the error\n[Error] the error\n");

    status = InChild(out, [] {
        PlayerConfig pc;
        pc.virtualClock = true;
        Player player(pc);
        Debug::Log("in the frame");
        player.Frame();
        Debug::Log("after the frame");
        ::raise(SIGKILL);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(out), "[Log] in the frame\n");
    fs::remove(out);
}

// A forked child does not write its parent's gathered lines a second time.
TEST(DeviceLog, AForkedChildDoesNotRepeatItsParentsLines) {
    Debug::SetLogHandler(nullptr);
    const fs::path out = TempFile("fork");
    int status = InChild(out, [] {
        Debug::Log("parent before the fork");
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            Debug::Log("child");
            std::exit(0);
        }
        int st = 0;
        ::waitpid(grandchild, &st, 0);
        Debug::Log("parent after the fork");
        std::exit(0);
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadAll(out),
              "[Log] parent before the fork\n[Log] child\n[Log] parent after the fork\n");
    fs::remove(out);
}

}  // namespace
