// First-run extraction: the version check, the unpacking into the data folder, the version file,
// and failures that are reported instead of leaving the client on the extraction screen.
#include "Tessera/content/Extractor.h"
#include "Tessera/foundation/TimerManager.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/shell/GameEntry.h"
#include "engine/io/PlayerPrefs.h"
#include "tests/content/Archives.h"
#include "tests/support/FrameworkLogCapture.h"

using namespace content_test;
using Tessera::Extractor;

// Each test boots a player before it calls MakeExtractor, since that helper dereferences player
// and root. The player is replaced inside some tests, so an Extractor pointer must not be used
// after player.reset().
class ExtractorTest : public ContentTest {
protected:
    // The component is added between BeginBuild and EndBuild, the same bracket in which the boot
    // test wires its components to each other. Every call adds another Extractor to the root,
    // which is how a later start is imitated without a new player.
    Extractor* MakeExtractor() {
        player->BeginBuild();
        auto* ex = root->AddComponent<Extractor>();
        player->EndBuild();
        return ex;
    }
    fs::path Patch() const { return dir / "data/patch"; }
    // The archive of the streaming assets, made by zip.
    void StreamingArchive(const std::map<std::string, std::string>& files) {
        // This folder is not emptied between calls, so a second archive also carries the files of
        // the first, with those of the same name overwritten.
        fs::path src = dir / "sasrc";
        for (auto& [rel, bytes] : files) WriteFile(src / rel, bytes);
        // Running zip inside the source folder makes the entry names relative, such as
        // lua/lua.unity3d. An existing archive would be updated instead of replaced, so the tests
        // remove the old one first.
        Sh(src, "zip -qr ../assets/streamingassets.zip .");
    }
    // Checks and, when needed, extracts; the callback's answer.
    std::optional<bool> Check(Extractor* ex) {
        // Empty means that the callback never came. Comparing the result with true or false
        // therefore also fails when the wait ran out.
        std::optional<bool> result;
        ex->CheckExtract([&](bool ok) { result = ok; });
        RunUntil([&] { return result.has_value(); });
        return result;
    }
};

TEST_F(ExtractorTest, VersionFileDecidesWhetherToExtract) {
    struct Case {
        const char* app;
        const char* file;     // version.json text; nullptr: none
        const char* preFile;  // preVersion.json text; nullptr: none
        bool need;
        // Also empty for a file that is accepted although its assetsPath is no string, as in the
        // row with 5.
        std::optional<std::string> assets;  // the assets path afterwards (when not needed)
    } cases[] = {
        {"1.0.13", R"({"version":"1.0.12","assetsPath":"/x"})", nullptr, true, {}},
        {"1.0.12", R"({"version":"1.1","assetsPath":"/x"})", nullptr, false, "/x"},
        {"1.0", R"({"version":"1.0.5","assetsPath":"/y"})", nullptr, false, "/y"},
        {"1.0.12", R"({"version":"1.0.12","assetsPath":"/z","other":1})", nullptr, false, "/z"},
        // Another archive than the one extracted (here: none at all) extracts again.
        {"1.0.12",
         R"({"version":"1.0.12","assetsPath":"/a","archive":"12:34"})",
         nullptr,
         true,
         {}},
        {"1.0.12", R"({"version":"1.0.12","assetsPath":"/a","archive":"none"})", nullptr, false,
         "/a"},
        {"1.0.12", R"({"version":"1.0.12","assetsPath":5})", nullptr, false, std::nullopt},
        {"1.0.12", nullptr, R"({"version":"1.0.12","assetsPath":"/pre"})", false, "/pre"},
        {"1.0.12", nullptr, nullptr, true, {}},
        {"1.0.12", "not json", nullptr, true, {}},
        {"1.0.12", "[1,2]", nullptr, true, {}},
        {"1.0.12", R"({"assetsPath":"/x"})", nullptr, true, {}},
        {"1.0.12", R"({"version":"1.x","assetsPath":"/x"})", nullptr, true, {}},
        {"1.0.12", R"({"version":12,"assetsPath":"/x"})", nullptr, true, {}},
    };
    // The version files are written before the boot, so each row is judged from what a start would
    // find on disk. App 1.0.13 against file 1.0.12 extracts, while 1.0.12 against 1.1 does not: a
    // file newer than the app is accepted.
    for (const Case& c : cases) {
        // Without this, a version.json of the previous row would still be there for the rows that
        // have none.
        fs::remove_all(Patch());
        if (c.file) WriteFile(Patch() / "version.json", c.file);
        if (c.preFile) WriteFile(Patch() / "preVersion.json", c.preFile);
        player.reset();
        engine::PlayerPrefs::Close();
        Boot(engine::RuntimePlatform::Android, c.app);
        Extractor* ex = MakeExtractor();
        EXPECT_EQ(ex->NeedExtract(), c.need) << c.app << " " << (c.file ? c.file : "-");
        if (!c.need) {
            // A row with need == false must give at least one of the two texts, because the
            // message streams preFile when file is null.
            EXPECT_EQ(ex->GetAssetsPath(), c.assets) << (c.file ? c.file : c.preFile);
        }
        // The loop removed the whole patch folder, so assets1 was made again during this row, even
        // where nothing needs extracting.
        EXPECT_TRUE(fs::is_directory(Patch() / "assets1"));
    }
}

TEST_F(ExtractorTest, DevelopmentModeNeverExtractsAndReadsTheStreamingAssets) {
    Boot(engine::RuntimePlatform::OSXEditor);
    EXPECT_FALSE(MakeExtractor()->NeedExtract());
    player.reset();
    engine::PlayerPrefs::Close();
    Boot(engine::RuntimePlatform::Android);
    // The table above shows that Android with neither version file needs an extraction, so the
    // false answer below comes from this flag.
    Tessera::AppConst::DebugMode = true;
    Extractor* ex = MakeExtractor();
    EXPECT_FALSE(ex->NeedExtract());
    EXPECT_EQ(ex->GetAssetsPath(), (dir / "assets").string());
}

TEST_F(ExtractorTest, FirstRunExtractsWritesTheVersionFileLastAndTheNextRunDoesNot) {
    StreamingArchive({{"lua/lua.unity3d", Bytes(200000, 1)},
                      {"streamingassets", "manifest"},
                      {"ui/panel.unity3d", "panel"}});
    Boot(engine::RuntimePlatform::Android, "1.2.3");
    // A leftover of earlier downloads, which a successful extraction must clear away together with
    // its folder.
    WriteFile(dir / "data/download/stale.bin", "old");
    Extractor* ex = MakeExtractor();
    int progressEvents = 0;
    ex->OnExtractProgressChanged.Add([&](int) { ++progressEvents; });
    EXPECT_EQ(Check(ex), true);
    const std::string assets = (Patch() / "assets1").string();
    EXPECT_EQ(ReadFile(Patch() / "assets1/lua/lua.unity3d"), Bytes(200000, 1));
    EXPECT_EQ(ReadFile(Patch() / "assets1/ui/panel.unity3d"), "panel");
    const std::string version = ReadFile(Patch() / "version.json");
    // rfind with position 0 can only match at the start, so this is a prefix test. The archive
    // value is left open because it depends on the zip made in this run.
    EXPECT_EQ(
        version.rfind(R"({"version":"1.2.3","assetsPath":")" + assets + R"(","archive":")", 0), 0u)
        << version;
    EXPECT_FALSE(fs::exists(dir / "data/download"));
    EXPECT_FALSE(fs::exists(Patch() / "assets1.partial"));
    EXPECT_EQ(Tessera::Util::AssetsPath(), assets);
    EXPECT_NE(Tessera::Util::GetApkInstallTime(), "0");
    EXPECT_EQ(progressEvents, 0);  // all within one budget: only the completion
    EXPECT_TRUE(Logged("extract zip path :" + (dir / "assets/streamingassets.zip").string()));
    EXPECT_TRUE(Logged("entry name lua/lua.unity3d"));

    // The next start of the same version finds the version file and extracts nothing.
    Tessera::Util::SetAssetsPath(std::nullopt);
    // The assets path was cleared just before, so finding it set again below proves that the
    // second check restored it from the version file and that it is no remnant of the first.
    Extractor* again = MakeExtractor();
    EXPECT_FALSE(again->NeedExtract());
    EXPECT_EQ(Check(again), true);
    EXPECT_EQ(Tessera::Util::AssetsPath(), assets);
    // A package installed anew with the same version brings another archive: extracted again.
    fs::remove(dir / "assets/streamingassets.zip");
    StreamingArchive({{"lua/lua.unity3d", "second"}});
    Extractor* reinstalled = MakeExtractor();
    // The app version is still 1.2.3, so the changed archive alone has to cause this answer.
    EXPECT_TRUE(reinstalled->NeedExtract());
    EXPECT_EQ(Check(reinstalled), true);
    EXPECT_EQ(ReadFile(Patch() / "assets1/lua/lua.unity3d"), "second");
}

TEST_F(ExtractorTest, AFailedExtractionIsReportedAndWritesNoVersionFile) {
    struct Case {
        const char* label;
        std::function<void()> make;
    } cases[] = {
        {"hostile",
         [&] {
             // The acceptable entry comes first, so that an extractor writing straight into
             // assets1 would leave a file there and fail the emptiness check below.
             PyZip(dir / "assets/streamingassets.zip",
                   R"([("lua/a.unity3d", "a", "file"), ("../../escaped.txt", "e", "file")])");
         }},
        {"damaged",
         [&] {
             PyZip(dir / "assets/streamingassets.zip", R"([("a.bin", b"z" * 3000, "file")])", false,
                   true);
         }},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "assets/streamingassets.zip");
        fs::remove_all(Patch());
        c.make();
        player.reset();
        engine::PlayerPrefs::Close();
        Boot();
        Extractor* ex = MakeExtractor();
        EXPECT_EQ(Check(ex), false) << c.label;
        // With no version file the next start needs an extraction again, so a failed one is
        // retried and not taken for complete.
        EXPECT_FALSE(fs::exists(Patch() / "version.json")) << c.label;
        // is_empty throws for a missing path, so this also demands that the folder itself exists.
        EXPECT_TRUE(fs::is_empty(Patch() / "assets1")) << c.label;
        EXPECT_FALSE(fs::exists(Patch() / "assets1.partial")) << c.label;
        EXPECT_FALSE(fs::exists(dir / "escaped.txt")) << c.label;
        EXPECT_TRUE(Logged("Extract resource failed")) << c.label;
    }
}

TEST_F(ExtractorTest, APackageWithoutTheArchiveUsesItsStreamingAssetsInPlace) {
    WriteFile(dir / "assets/lua/lua.unity3d", "loose");
    Boot();
    Extractor* ex = MakeExtractor();
    EXPECT_EQ(Check(ex), true);
    EXPECT_EQ(Tessera::Util::AssetsPath(), (dir / "assets").string());
    // The whole text can be compared here because the archive value is the fixed word none.
    EXPECT_EQ(ReadFile(Patch() / "version.json"), R"({"version":"1.0.0","assetsPath":")" +
                                                      (dir / "assets").string() +
                                                      R"(","archive":"none"})");
    // The recorded none still agrees with the absent archive, so the next start accepts the file.
    EXPECT_FALSE(MakeExtractor()->NeedExtract());
}

TEST_F(ExtractorTest, OnAndroidThePackageEntryIsExtractedFromBaseApk) {
    fs::path pkg = dir / "pkg";
    WriteFile(pkg / "sasrc/lua/lua.unity3d", "bundle");
    Sh(pkg / "sasrc", "zip -qr ../streamingassets.zip .");
    fs::create_directories(pkg / "assets");
    // The inner zip is moved under assets before the outer one is made, which gives it the entry
    // name assets/streamingassets.zip inside base.apk. Only the assets folder is packed, so sasrc
    // stays out.
    fs::rename(pkg / "streamingassets.zip", pkg / "assets/streamingassets.zip");
    Sh(pkg, "zip -qr ../base.apk assets");  // beside the application data path (dir/app)
    Boot();
    Extractor* ex = MakeExtractor();
    EXPECT_EQ(ex->ArchiveLocation().Describe(),
              (dir / "base.apk").string() + "!/assets/streamingassets.zip");
    EXPECT_EQ(Check(ex), true);
    EXPECT_EQ(ReadFile(Patch() / "assets1/lua/lua.unity3d"), "bundle");
}

TEST_F(ExtractorTest, TheBootComponentWaitsForTheExtractorAndStopsOnItsFailure) {
    struct Case {
        bool archiveOk;
        bool managers;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        fs::remove_all(Patch());
        fs::remove(dir / "assets/streamingassets.zip");
        if (c.archiveOk)
            StreamingArchive({{"lua/lua.unity3d", "bundle"}});
        else
            PyZip(dir / "assets/streamingassets.zip", R"([("../x", "x", "file")])");
        player.reset();
        engine::PlayerPrefs::Close();
        Boot();
        // A new capture for each row keeps the success message of the first from ending the wait
        // of the second.
        testing_support::FrameworkLogCapture framework;  // GameEntry installs the log handler
        player->BeginBuild();
        auto* entry = root->AddComponent<Tessera::GameEntry>();
        auto* ex = root->AddComponent<Extractor>();
        // The reference is set before EndBuild, so the entry already knows its extractor when the
        // build is closed.
        entry->extractor = engine::Ref<Tessera::ResourceExtractor>(ex);
        player->EndBuild();
        // Either message ends the wait, so the failing row does not have to run out its limit. The
        // wait's own result is not needed: without a message one of the two checks below fails.
        RunUntil(
            [&] {
                return framework.Contains("StartGame success") ||
                       framework.Contains("Extrat error");
            },
            100);
        EXPECT_EQ(framework.Contains("StartGame success"), c.managers);
        EXPECT_EQ(framework.Contains("Extrat error, StartGame failed"), !c.managers);
        // The timer manager joins the root object with the other managers and hosts Util's
        // long-lived tasks from then on.
        EXPECT_EQ(Tessera::TimerManager::Instance() != nullptr, c.managers);
        // In the failing row the instance is null and must not be dereferenced. That row comes
        // second, so its null also shows that the manager of the first row went away with its
        // player.
        if (c.managers) {
            EXPECT_EQ(Tessera::TimerManager::Instance()->gameObject(), root);
            EXPECT_EQ(Tessera::Util::AssetsPath(), (Patch() / "assets1").string());
        }
    }
}
