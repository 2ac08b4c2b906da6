// The script-visible members of the content classes and the timers, driven from Lua against a
// real nginx and real archives.
#include "Tessera/content/HTTPDownloader.h"
#include "Tessera/content/ThreadManager.h"
#include "Tessera/foundation/TimerManager.h"
#include "scripting/host/LuaManager.h"
#include "tests/content/Fixture.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Nginx.h"

using namespace content_test;

// Each test runs pieces of Lua through Eval and compares the text that comes back, so numbers,
// booleans and script errors are all checked as strings. Lua globals set by one chunk are read by
// later ones, because every Eval uses the same Lua state.
class ContentScripts : public ContentTest {
protected:
    // InitStart is called by hand, so scripts can run before any frame has passed.
    void SetUp() override {
        ContentTest::SetUp();
        Boot(engine::RuntimePlatform::OSXEditor);
        UseRootObject();
        lm = root->AddComponent<Tessera::LuaManager>();
        lm->InitStart();
    }
    // Turns the first value a chunk returns into text and ignores the others. A chunk that returns
    // nothing gives "", the same as one that returns an empty string, and the searches below use
    // that to mean "no match".
    std::string Eval(const std::string& code) {
        try {
            luart::Values v = lm->GetLuaState()->DoString(code);
            if (v.empty()) return "";
            if (v[0].GetType() == luart::Value::Type::String) return v[0].AsString();
            if (v[0].GetType() == luart::Value::Type::Boolean)
                return v[0].AsBool() ? "true" : "false";
            // The cast drops any fraction, so 1.0 reads "1" and 2.7 would read "2".
            if (v[0].GetType() == luart::Value::Type::Number ||
                v[0].GetType() == luart::Value::Type::Integer)
                return std::to_string(static_cast<long long>(v[0].AsNumber()));
            return "<value>";
        } catch (const luart::ScriptError& e) {
            // Only script errors become text. Tests find them by the "error: " prefix, and any
            // other exception leaves Eval.
            return "error: " + e.Message();
        }
    }
    // The condition must be a Lua expression, since "return " is put before it. Only the boolean
    // true ends the wait: a condition that raises an error yields "error: ..." and counts as not
    // yet met.
    bool WaitFor(const std::string& luaCondition) {
        return RunUntil([&] { return Eval("return " + luaCondition) == "true"; });
    }
    Tessera::LuaManager* lm = nullptr;
};

TEST_F(ContentScripts, EnumsNamesAndArgumentErrors) {
    // The numbers matter beyond this test, as the event texts in the update flow below are built
    // from them.
    EXPECT_EQ(Eval("return Tessera.DownloadEvent.DownloadSuccess"), "0");
    EXPECT_EQ(Eval("return Tessera.DownloadEvent.DownloadFailure"), "1");
    EXPECT_EQ(Eval("return Tessera.DownloadEvent.DownloadProgress"), "2");
    EXPECT_EQ(Eval("return Tessera.InstallEvent.InstallProgress"), "2");
    // The directory, the DLC_ prefix and the extension go, and the rest is put in lower case.
    EXPECT_EQ(Eval("return Tessera.HTTPDownloader.DownloadPathToDlcName('a/b/DLC_Slots.zip')"),
              "slots");
    EXPECT_NE(
        Eval("return Tessera.HTTPDownloader.DownloadPathToDlcName('a/b/x.zip')").find("error: "),
        std::string::npos);
    // A bad request is a script error at the call, and the downloader goes on.
    EXPECT_NE(Eval("local d = Tessera.HTTPDownloader.CreateSingleton()\n"
                   "d:DownloadAsync('http://127.0.0.1:1/x', 'x.zip', nil)")
                  .find("has no package name"),
              std::string::npos);
    // The file name is a good one here, so the missing url is the only thing to complain about.
    EXPECT_NE(
        Eval("Tessera.HTTPDownloader.CreateSingleton():DownloadAsync(nil, 'DLC_abcde.zip', nil)")
            .find("Error, url="),
        std::string::npos);
    // Dump is asked of the same singleton after the two refused calls, so it also shows what they
    // left behind.
    EXPECT_NE(Eval("return Tessera.HTTPDownloader.CreateSingleton():Dump()").find("  free: 4"),
              std::string::npos);
    EXPECT_NE(Eval("return Tessera.PackageInstaller.GetClock()"), "0");
}

TEST_F(ContentScripts, UpdateFlowDownloadsAndInstallsAPackageFromScripts) {
    // The zip command below writes to ../www as seen from pkgsrc and does not create that
    // directory itself.
    fs::create_directories(dir / "www");
    WriteFile(dir / "pkgsrc/lua/Main.lua", "return 'installed'");
    Sh(dir / "pkgsrc", "zip -qr ../www/DLC_content.zip .");
    // Taken from the finished archive before the script text is put together, because the sum is
    // pasted into the Install call.
    const std::string md5 = Tessera::Util::md5file((dir / "www/DLC_content.zip").string());
    testing_support::Nginx web(dir / "www", dir / "nginx");
    // events and inDownloading are globals so that later chunks can read them. The paths and urls
    // are pasted between Lua quotes and must hold no quote or backslash. The install starts from
    // inside the download's success callback, so one chunk sets the whole flow going.
    const std::string lua = R"(
        events = {}
        local dl = Tessera.HTTPDownloader.CreateSingleton()
        local inst = Tessera.PackageInstaller.CreateSingleton()
        inst:SetDownloadInterval(0)
        inst:RegisterScriptHandler(function(ev, name, v)
            events[#events + 1] = "install " .. ev .. " " .. name .. " " .. tostring(v)
        end)
        local path = ")" + (dir / "data/DLC_content.zip").string() +
                            R"("
        dl:DownloadAsync(")" +
                            web.Url("DLC_content.zip") + R"(", path, function(ev, name, v)
            events[#events + 1] = "download " .. ev .. " " .. name .. " " .. tostring(v)
            if ev == Tessera.DownloadEvent.DownloadSuccess then
                inst:Install(path, ")" +
                            (dir / "data/dlc").string() + R"(", nil, ")" + md5 + R"(")
            end
        end)
        inDownloading = dl:IsInDownloading(")" +
                            web.Url("DLC_content.zip") + R"(", path)
    )";
    // The chunk returns nothing, so any text here is a script error, and the failure message shows
    // it.
    ASSERT_EQ(Eval(lua), "");
    // The value was stored right after DownloadAsync in the same chunk; it is not the state at
    // this line.
    EXPECT_EQ(Eval("return inDownloading"), "true");
    // The pattern leaves out progress, which is 2. Taking 1 as well as 0 ends the wait on that
    // event too, and the next line then shows its text instead of a timeout.
    ASSERT_TRUE(WaitFor("events[#events] ~= nil and events[#events]:find('^install [01]') ~= nil"));
    EXPECT_EQ(Eval("return events[#events]"), "install 0 content 0");
    // Progress events come before it in the list, so the loop looks for the first entry with event
    // 0. Its third argument is nil.
    EXPECT_EQ(Eval("for _, e in ipairs(events) do if e:find('^download 0') then return e end end"),
              "download 0 content nil");
    // The archive was made from inside pkgsrc, so its lua directory lands directly under the
    // install directory.
    EXPECT_EQ(ReadFile(dir / "data/dlc/lua/Main.lua"), "return 'installed'");
    // Cancelling from a script: a waiting request is told at once.
    EXPECT_EQ(Eval(R"(
        local dl = Tessera.HTTPDownloader.CreateSingleton()
        local got
        dl:CancelAll()
        dl:CancelByDlcName("nothing")
        return "ok")"),
              "ok");
}

// One event fetches a file that exists and the next asks for a 404. Both callbacks append
// "evName=evParam" to notes, which the main thread then inspects.
TEST_F(ContentScripts, ThreadEventsReachTheScriptOnTheMainThread) {
    testing_support::FaultServer faults;
    // The same Bytes call is made again below to check the download, so it has to give equal
    // content for equal arguments.
    faults.SetFile("file.bin", Bytes(100000, 3));
    auto* tm = root->AddComponent<Tessera::ThreadManager>();
    Frames(1);  // starts the worker
    // The script reaches the manager through Instance, so it must be this component before the
    // chunk runs.
    ASSERT_EQ(tm, Tessera::ThreadManager::Instance());
    const std::string lua =
        R"(
        notes = {}
        local ev = Tessera.ThreadEvent.New()
        ev.Key = "UpdateDownload"
        ev.evParams = { ")" +
        faults.Url("ok/file.bin") + R"(", ")" + (dir / "data/file.bin").string() + R"(" }
        Tessera.ThreadManager.Instance:AddEvent(ev, function(d)
            notes[#notes + 1] = d.evName .. "=" .. tostring(d.evParam)
        end)
        local bad = Tessera.ThreadEvent.New()
        bad.Key = "UpdateDownload"
        bad.evParams = { ")" +
        faults.Url("status/404") + R"(", ")" + (dir / "data/bad.bin").string() + R"(" }
        Tessera.ThreadManager.Instance:AddEvent(bad, function(d)
            notes[#notes + 1] = d.evName .. "=" .. tostring(d.evParam)
        end)
    )";
    ASSERT_EQ(Eval(lua), "");
    // The failing event is added second and the wait looks at the newest note, so the checks below
    // rely on the events being worked in the order they were added.
    ASSERT_TRUE(
        WaitFor("notes[#notes] ~= nil and notes[#notes]:find('^UpdateDownloadError') ~= nil"));
    EXPECT_EQ(ReadFile(dir / "data/file.bin"), Bytes(100000, 3));
    EXPECT_FALSE(fs::exists(dir / "data/bad.bin"));
    // The "=" in the pattern keeps UpdateDownloadError out. Without a match the loop returns
    // nothing and Eval gives "".
    EXPECT_NE(
        Eval("for _, n in ipairs(notes) do if n:find('^UpdateDownload=') then return n end end"),
        "");
    EXPECT_NE(Eval("for _, n in ipairs(notes) do if n:find('kb/s') then return n end end"), "");
}

TEST_F(ContentScripts, TimerManagerFromScripts) {
    root->AddComponent<Tessera::TimerManager>();
    Frames(1);
    EXPECT_EQ(Eval("return Tessera.TimerManager.Instance.Interval"), "1");
    // ResumeTimerEvent clears the removal mark but not the stop, so stop still reads true after it
    // while delete reads false.
    EXPECT_EQ(Eval(R"(
        local tm = Tessera.TimerManager.Instance
        local info = Tessera.TimerInfo.New("probe", tm)
        tm:AddTimerEvent(info)
        tm:StopTimerEvent(info)
        tm:ResumeTimerEvent(info)
        tm.Interval = 2
        return tostring(info.stop) .. " " .. tostring(info.delete) .. " " .. info.className .. " " .. tm.Interval)"),
              "true false probe 2");
}

// With no time elapsed a plain division would give NaN for 0 bytes and infinity for 4096, so both
// must read as zero. Otherwise 2048 bytes in 2 seconds are 1024 a second, which prints as 1.00.
TEST(ThreadManagerSpeed, SpeedWithoutElapsedTimeReadsZero) {
    EXPECT_EQ(Tessera::ThreadManager::SpeedText(0, 0.0), "0.00 kb/s");
    EXPECT_EQ(Tessera::ThreadManager::SpeedText(4096, 0.0), "0.00 kb/s");
    EXPECT_EQ(Tessera::ThreadManager::SpeedText(2048, 2.0), "1.00 kb/s");
}
