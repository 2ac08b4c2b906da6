// The package installer: counting, copying the original folder, unpacking within the frame
// budget, progress, digests, and the failures that must leave the destination as it was.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "Tessera/content/PackageInstaller.h"
#include "Tessera/foundation/Util.h"
#include "tests/content/Archives.h"

using namespace content_test;
using Tessera::InstallEvent;
using Tessera::InstallNotice;
using Tessera::PackageInstaller;

namespace {

// Keeps the notices in the order they arrive. Progress may come many times; any other event is
// taken as the end of an install. Clear the list before the next install, or Finished answers from
// the previous one.
struct Recorder {
    std::vector<InstallNotice> notices;
    Tessera::InstallHandler Handler() {
        // The handler captures this, so the recorder must stay alive and in place for as long as
        // the handler is registered.
        return [this](const InstallNotice& n) { notices.push_back(n); };
    }
    // True after the first outcome, so it cannot be used to wait for two installs; the test that
    // queues two counts successes instead.
    bool Finished() const {
        for (auto& n : notices)
            if (n.installEvent != InstallEvent::InstallProgress) return true;
        return false;
    }
    // Calling back() on an empty vector is undefined, so use this only after a successful Wait.
    const InstallNotice& Last() const { return notices.back(); }
    int Count(InstallEvent e) const {
        int c = 0;
        for (auto& n : notices) c += n.installEvent == e;
        return c;
    }
};

// Every file below `root` with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
    // Folders are listed too, with "/" as their value, so comparing two trees also notices an
    // empty folder left behind or a file that took the place of a folder.
    std::map<std::string, std::string> t;
    // A missing root gives the same empty map as an empty folder.
    if (!fs::exists(root)) return t;
    for (auto& e : fs::recursive_directory_iterator(root))
        t[fs::relative(e.path(), root).string()] = e.is_regular_file() ? ReadFile(e.path()) : "/";
    return t;
}

}  // namespace

// One installer serves all installs of a test, and its notices go to rec from SetUp on. Tests that
// install more than once clear rec.notices in between or count the outcomes.
class InstallerTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        Boot();
        installer = root->AddComponent<PackageInstaller>();
        installer->RegisterScriptHandler(rec.Handler());
    }
    // A package "DLC_<name>.zip" made by zip from the files given.
    std::string Package(const std::string& name, const std::map<std::string, std::string>& files) {
        // Each name has its own source folder, so packages made under different names never mix
        // their files. The same name used twice adds to the folder and, if the zip still exists,
        // updates it.
        fs::path src = dir / ("pkgsrc-" + name);
        for (auto& [rel, bytes] : files) WriteFile(src / rel, bytes);
        fs::path zip = dir / ("DLC_" + name + ".zip");
        // zip runs in the source folder and therefore needs the full path of the target, quoted
        // for the shell.
        Sh(src, "zip -qr " + testing_support::Quote(zip.string()) + " .");
        return zip.string();
    }
    bool Wait() {
        return RunUntil([&] { return rec.Finished(); });
    }
    PackageInstaller* installer = nullptr;
    Recorder rec;
};

TEST_F(InstallerTest, InstallsDeletesThePackageAndReportsOnlySuccessWhenQuick) {
    std::string pkg = Package("quick", {{"a.unity3d", "A"}, {"sub/b.unity3d", Bytes(100000, 1)}});
    const std::string dest = (dir / "data/patch/assets1/dlc").string();
    // The digest is computed while the package exists; the install deletes the file when it
    // succeeds without an original folder.
    installer->Install(pkg, dest, std::nullopt, Tessera::Util::md5file(pkg));
    ASSERT_TRUE(Wait());
    EXPECT_EQ(rec.Last().installEvent, InstallEvent::InstallSuccess);
    EXPECT_EQ(rec.Last().dlcName, "quick");
    EXPECT_EQ(rec.Count(InstallEvent::InstallProgress), 0);
    EXPECT_EQ(ReadFile(fs::path(dest) / "a.unity3d"), "A");
    EXPECT_EQ(ReadFile(fs::path(dest) / "sub/b.unity3d"), Bytes(100000, 1));
    EXPECT_FALSE(fs::exists(pkg));
    // The staging folder must be gone too, or it would be taken for part of the installed content.
    EXPECT_FALSE(fs::exists(fs::path(dest) / PackageInstaller::kStagingName));
    EXPECT_TRUE(Logged("install patch destination path is " + dest));
    EXPECT_TRUE(Logged("install entry name:a.unity3d"));
}

TEST_F(InstallerTest, CopiesTheOriginalFirstCountsBothAndKeepsThePackage) {
    std::map<std::string, std::string> old;
    // Odd numbers give nested files such as o1/deep/f and even ones give flat files such as o2f,
    // so the copy has to create folders as well. With a.unity3d added and o0f erased, seven files
    // remain.
    for (int i = 0; i < 7; ++i) old["o" + std::to_string(i) + (i % 2 ? "/deep/f" : "f")] = "old";
    old["a.unity3d"] = "old A";
    old.erase("o0f");
    for (auto& [rel, bytes] : old) WriteFile(dir / "v1" / rel, bytes);
    std::string pkg = Package("upgrade", {{"a.unity3d", "new A"}, {"c.unity3d", "C"}});
    // Every file finishing 1 ms after the last report causes a report and a pause.
    installer->SetDownloadInterval(0);
    installer->Install(pkg, (dir / "v2").string(), (dir / "v1").string(), std::nullopt);
    ASSERT_TRUE(Wait());
    ASSERT_EQ(rec.Last().installEvent, InstallEvent::InstallSuccess);
    auto tree = Tree(dir / "v2");
    EXPECT_EQ(tree["a.unity3d"], "new A");  // the package wins over the copy
    EXPECT_EQ(tree["c.unity3d"], "C");
    EXPECT_EQ(tree["o1/deep/f"], "old");
    EXPECT_TRUE(fs::exists(pkg));  // kept: an original folder was given
    EXPECT_TRUE(Logged("DLC >> install without a digest check: " + pkg));
    std::vector<int> progress;
    for (auto& n : rec.notices)
        if (n.installEvent == InstallEvent::InstallProgress) progress.push_back(n.value);
    // The copied files and the unpacked ones share one count, so the value must not fall back when
    // the copy ends and the unpacking begins. An empty list passes as well, since the number of
    // reports depends on timing.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (int p : progress) EXPECT_LE(p, 100);
}

TEST_F(InstallerTest, FailuresLeaveTheDestinationAsItWas) {
    fs::path dest = dir / "dest";
    WriteFile(dest / "keep.unity3d", "kept");
    struct Case {
        const char* label;
        std::function<std::string()> make;  // the package path
        std::optional<std::string> md5;
        // A part of the expected message. An empty text is found in every message, so the crc and
        // missing rows check only that the install failed.
        const char* error;
    } cases[] = {
        {"dotdot",
         [&] {
             // The harmless a.txt precedes the refused entry, so the tree comparison below also
             // proves that nothing unpacked earlier reached the destination.
             PyZip(dir / "DLC_dotdot.zip",
                   R"([("a.txt", "a", "file"), ("../evil.txt", "e", "file")])");
             return (dir / "DLC_dotdot.zip").string();
         },
         std::nullopt, "outside the archive"},
        {"symlink",
         [&] {
             PyZip(dir / "DLC_symlink.zip", R"([("a.txt", "a", "file"), ("l", "/etc", "link")])");
             return (dir / "DLC_symlink.zip").string();
         },
         std::nullopt, "link entry"},
        {"crc",
         [&] {
             PyZip(dir / "DLC_crcdmg.zip", R"([("a.bin", b"y" * 4000, "file")])", false, true);
             return (dir / "DLC_crcdmg.zip").string();
         },
         std::nullopt, ""},
        {"md5",
         [&] {
             return Package("digest", {{"a.txt", "a"}});
         },
         std::string("00000000000000000000000000000000"), "digest mismatch"},
        {"missing", [&] { return (dir / "DLC_absent.zip").string(); }, std::nullopt, ""},
        {"reserved",
         [&] {
             // The entry lies in a folder name that the installer keeps for itself, so the package
             // is refused even though the path stays inside the destination.
             PyZip(dir / "DLC_reserve.zip", R"([(".tessera-installing/x", "x", "file")])");
             return (dir / "DLC_reserve.zip").string();
         },
         std::nullopt, "reserved"},
    };
    for (const Case& c : cases) {
        // With the notices of the previous row still there, Wait would return at once and the
        // checks would read the old outcome.
        rec.notices.clear();
        std::string pkg = c.make();
        installer->Install(pkg, dest.string(), std::nullopt, c.md5);
        ASSERT_TRUE(Wait()) << c.label;
        EXPECT_EQ(rec.Last().installEvent, InstallEvent::InstallFailure) << c.label;
        EXPECT_NE(rec.Last().errorMsg.find(c.error), std::string::npos)
            << c.label << ": " << rec.Last().errorMsg;
        // The map must match exactly, so a staging folder or an empty folder left in the
        // destination fails the row as well.
        EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"keep.unity3d", "kept"}}))
            << c.label;
        EXPECT_FALSE(fs::exists(dir / "evil.txt")) << c.label;
    }
    EXPECT_TRUE(Logged("DLC >> unzip failed: dlc = "));
}

TEST_F(InstallerTest, CopyErrorsAndADestinationInsideTheOriginalAreFailures) {
    WriteFile(dir / "orig/a.txt", "a");
    std::string pkg = Package("nested", {{"b.txt", "b"}});
    // Both a folder below the original and the original itself are refused with the same message.
    // The package can be used again in each round because an install with an original folder keeps
    // it.
    for (std::string dest : {(dir / "orig/inner").string(), (dir / "orig").string()}) {
        rec.notices.clear();
        installer->Install(pkg, dest, (dir / "orig").string(), std::nullopt);
        ASSERT_TRUE(Wait()) << dest;
        EXPECT_EQ(rec.Last().installEvent, InstallEvent::InstallFailure) << dest;
        EXPECT_NE(rec.Last().errorMsg.find("inside the original"), std::string::npos);
    }
    rec.notices.clear();
    // An original that does not exist must fail the whole install; unpacking the package alone
    // would leave a destination without the old files, so b.txt must not appear.
    installer->Install(pkg, (dir / "elsewhere").string(), (dir / "no-such-folder").string(),
                       std::nullopt);
    ASSERT_TRUE(Wait());
    EXPECT_EQ(rec.Last().installEvent, InstallEvent::InstallFailure);
    EXPECT_FALSE(fs::exists(dir / "elsewhere/b.txt"));
}

TEST_F(InstallerTest, AFullDiskIsAFailureAndLeavesNothingBehind) {
    // The package is made before the limit is lowered. The file holds 3 << 20 = 3145728 bytes
    // against a limit of 1 << 20 = 1048576, so unpacking it cannot finish.
    std::string pkg = Package("bigone", {{"big.bin", Bytes(3 << 20, 2)}});
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the installer can report, much as a full disk does.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    // Only the soft limit is lowered, so it can be raised to its old value again without
    // privileges.
    lim.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    installer->Install(pkg, (dir / "full").string(), std::nullopt, std::nullopt);
    bool done = Wait();
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler belong to the whole process, so both are restored before the first
    // ASSERT, which would leave the test early on failure.
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(done);
    EXPECT_EQ(rec.Last().installEvent, InstallEvent::InstallFailure);
    EXPECT_TRUE(Tree(dir / "full").empty());
    // A failed install must not cost the package, even without an original folder.
    EXPECT_TRUE(fs::exists(pkg));
}

// Where the package has a folder the destination has a file (and the other way round), the
// install ends with the package's tree and every other file of the destination, never a mix.
TEST_F(InstallerTest, AClashWithTheDestinationEndsWhollyNew) {
    fs::path dest = dir / "clash";
    WriteFile(dest / "keep.unity3d", "kept");
    WriteFile(dest / "a.unity3d", "old A");
    // x turns from a file into a folder and y from a folder into a file. A plain file-by-file copy
    // over the old tree would fail on either, perhaps after a.unity3d had already been replaced.
    WriteFile(dest / "x", "a file where the package has a folder");
    WriteFile(dest / "y/inner.unity3d", "a folder where the package has a file");
    std::string pkg = Package(
        "clash1",
        {{"a.unity3d", "new A"}, {"x/b.unity3d", "B"}, {"y", "now a file"}, {"z.unity3d", "Z"}});
    installer->Install(pkg, dest.string(), std::nullopt, std::nullopt);
    ASSERT_TRUE(Wait());
    EXPECT_EQ(rec.Last().installEvent, InstallEvent::InstallSuccess) << rec.Last().errorMsg;
    EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"a.unity3d", "new A"},
                                                              {"keep.unity3d", "kept"},
                                                              {"x", "/"},
                                                              {"x/b.unity3d", "B"},
                                                              {"y", "now a file"},
                                                              {"z.unity3d", "Z"}}));
    // Looks beside the destination, not in it, because the installer's working trees may lie next
    // to the folder they replace.
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tessera"), std::string::npos)
            << e.path() << " left behind";
}

// A failure or a kill at each step of the commit: before the trees trade places the destination
// is wholly old, after it wholly new; the next install into it clears what was left and works.
TEST_F(InstallerTest, AFailureOrAKillMidInstallLeavesTheOldOrTheNewTreeAndTheNextInstallWorks) {
    const std::map<std::string, std::string> oldTree = {{"a.unity3d", "old A"},
                                                        {"keep.unity3d", "kept"}};
    const std::map<std::string, std::string> newTree = {
        {"a.unity3d", "new A"}, {"keep.unity3d", "kept"}, {"n.unity3d", "N"}};
    struct Case {
        const char* step;
        bool kill;  // else a thrown failure
        // True only for the swapped rows: at that step the new tree is already in place, whether
        // the process then fails or dies.
        bool endsNew;
    } cases[] = {
        {"staged", false, false}, {"merged", false, false}, {"swapped", false, true},
        {"staged", true, false},  {"merged", true, false},  {"swapped", true, true},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.step) + (c.kill ? " kill" : " failure");
        SCOPED_TRACE(label);
        const fs::path dest = dir / "mid";
        // The previous row may have left the new tree, so the old one is built from nothing.
        fs::remove_all(dest);
        for (auto& [rel, bytes] : oldTree) WriteFile(dest / rel, bytes);
        std::string pkg = Package("midway", {{"a.unity3d", "new A"}, {"n.unity3d", "N"}});
        rec.notices.clear();
        const std::string step = c.step;
        if (c.kill) {
            // The install runs in a child that dies at the step without any cleanup.
            std::fflush(nullptr);
            // Output still buffered would be copied into the child and could be printed twice,
            // hence the flush before the fork.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Set only in the child's copy of the installer. The parent's hook stays empty, so
                // its next install runs undisturbed. _exit skips destructors, which leaves the
                // working trees on disk as a kill would.
                installer->faultHook = [&](const char* at) {
                    if (step == at) ::_exit(0);
                };
                installer->Install(pkg, dest.string(), std::nullopt, std::nullopt);
                // The child has to drive the frames itself. If the install finishes or 2000 frames
                // pass without the step being reached, it ends with code 3.
                for (int i = 0; i < 2000 && !rec.Finished(); ++i) player->Frame();
                ::_exit(3);  // never reached the step
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Only the hook exits with 0, so this proves that the child died at the intended step
            // and did not crash or miss it.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            installer->faultHook = [&](const char* at) {
                if (step == at) throw std::runtime_error("injected fault at " + step);
            };
            installer->Install(pkg, dest.string(), std::nullopt, std::nullopt);
            ASSERT_TRUE(Wait());
            // Must be emptied before the next install, which passes the same step and would fail
            // there again.
            installer->faultHook = {};
            // After the swap the install has happened: the fault only costs the cleanup.
            EXPECT_EQ(rec.Last().installEvent,
                      c.endsNew ? InstallEvent::InstallSuccess : InstallEvent::InstallFailure);
        }
        EXPECT_EQ(Tree(dest), c.endsNew ? newTree : oldTree);

        // The next start: another install into the destination.
        rec.notices.clear();
        std::string next = Package("nextone", {{"n.unity3d", "N2"}});
        installer->Install(next, dest.string(), std::nullopt, std::nullopt);
        ASSERT_TRUE(Wait());
        EXPECT_EQ(rec.Last().installEvent, InstallEvent::InstallSuccess) << rec.Last().errorMsg;
        auto expected = c.endsNew ? newTree : oldTree;
        // The package holds only n.unity3d, so the rest must come from the tree that survived.
        // After staged, a.unity3d is still "old A"; after swapped it is "new A". In both cases
        // n.unity3d ends as N2.
        expected["n.unity3d"] = "N2";
        EXPECT_EQ(Tree(dest), expected);
        for (auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tessera"), std::string::npos)
                << e.path() << " left behind";
    }
}

// The old tree put aside by the two-rename fallback comes back when the process died before the
// new tree took its place.
TEST(InstallerRecoveryTest, AnOldTreePutAsideComesBack) {
    // This test has no fixture and so makes its own folder; the process id keeps runs at the same
    // time apart.
    const fs::path base =
        fs::temp_directory_path() / ("tessera_recover_" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path dest = base / "dlc";
    // The destination itself is not created. Together with the staged tree below, this is the
    // state between the two renames: old tree moved away, new one not yet in place.
    WriteFile(PackageInstaller::OldPath(dest) / "a.unity3d", "old");
    WriteFile(PackageInstaller::StagingPath(dest) / "a.unity3d", "half new");
    PackageInstaller::RecoverDestination(dest.string());
    // The old tree wins over the staged one, which may be incomplete and is deleted.
    EXPECT_EQ(ReadFile(dest / "a.unity3d"), "old");
    EXPECT_FALSE(fs::exists(PackageInstaller::OldPath(dest)));
    EXPECT_FALSE(fs::exists(PackageInstaller::StagingPath(dest)));
    fs::remove_all(base);
}

TEST_F(InstallerTest, TwoInstallsIntoOneDestinationRunOneAfterTheOther) {
    // The first package is far larger than the second. If both ran side by side, the small one
    // could finish first and then be overwritten by the large one.
    std::string first = Package("first1", {{"same.txt", std::string(300000, '1')}});
    std::string second = Package("second", {{"same.txt", "2"}});
    installer->SetDownloadInterval(0);
    installer->Install(first, (dir / "one").string(), std::nullopt, std::nullopt);
    installer->Install(second, (dir / "one").string(), std::nullopt, std::nullopt);
    // Finished would already be true after the first outcome, so the successes are counted.
    ASSERT_TRUE(RunUntil([&] { return rec.Count(InstallEvent::InstallSuccess) == 2; }));
    std::vector<std::string> order;
    for (auto& n : rec.notices)
        if (n.installEvent == InstallEvent::InstallSuccess) order.push_back(n.dlcName);
    EXPECT_EQ(order, (std::vector<std::string>{"first1", "second"}));
    // Both packages bring same.txt, so the later request must have the last word.
    EXPECT_EQ(ReadFile(dir / "one/same.txt"), "2");
}

TEST_F(InstallerTest, WithoutAHandlerTheOutcomeIsLoggedAndBadArgumentsAreErrors) {
    // Replaces the handler from SetUp with an empty one. The recorder then receives nothing and
    // Wait could not succeed, so the test waits for the log line instead.
    installer->RegisterScriptHandler({});
    std::string pkg = Package("nohand", {{"x.txt", "x"}});
    installer->Install(pkg, (dir / "nh").string(), std::nullopt, std::nullopt);
    ASSERT_TRUE(RunUntil([&] { return Logged("no handler to tell about nohand"); }));
    // Bad arguments throw from the call itself and are not reported as a notice. The absent but
    // well-named DLC_absent.zip in the failure table is reported as InstallFailure, so here it is
    // the name without DLC_ that is refused.
    EXPECT_THROW(installer->Install((dir / "x.zip").string(), (dir / "d").string(), std::nullopt),
                 std::invalid_argument);
    EXPECT_THROW(installer->Install("", (dir / "d").string(), std::nullopt), std::invalid_argument);
}

TEST(InstallerClockTest, ClockIsLocalMillisecondsSinceYearOne) {
    const std::int64_t c = PackageInstaller::GetClock();
    const std::int64_t unixMs = Tessera::Util::GetTime();
    // Within a day of the epoch offset (time zones), and in milliseconds.
    EXPECT_LT(std::llabs(c - unixMs - 62135596800000LL), 86400000LL);
}
