// The zip layer of the content components: hostile and damaged archives from real tools,
// streamed entries, the archive inside a package, and write failures.
#include <sys/resource.h>

#include <csignal>

#include "Tessera/content/ContentArchive.h"
#include "tests/content/Archives.h"

using namespace content_test;
using Tessera::content::ArchiveError;
using Tessera::content::ArchiveSource;
using Tessera::content::ArchiveUnpacker;
using Tessera::content::ScanArchive;

class ArchiveTest : public ContentTest {};

TEST_F(ArchiveTest, HostileArchivesFailAsAWholeBeforeAnythingIsWritten) {
    struct Case {
        const char* label;
        const char* entries;
    } cases[] = {
        {"dotdot", R"([("good.txt", "g", "file"), ("../evil.txt", "e", "file")])"},
        {"nested", R"([("good.txt", "g", "file"), ("a/../../evil.txt", "e", "file")])"},
        {"absolute", R"([("good.txt", "g", "file"), ("/tmp/tessera-evil.txt", "e", "file")])"},
        {"backslash", R"([("good.txt", "g", "file"), ("..\\evil.txt", "e", "file")])"},
        {"drive", R"([("good.txt", "g", "file"), ("C:/evil.txt", "e", "file")])"},
        {"symlink", R"([("good.txt", "g", "file"), ("link", "/etc/passwd", "link")])"},
        {"device", R"([("good.txt", "g", "file"), ("dev", "", "chr")])"},
    };
    for (const Case& c : cases) {
        fs::path zip = dir / (std::string(c.label) + ".zip");
        PyZip(zip, c.entries);
        EXPECT_THROW(ScanArchive({zip.string(), {}}), ArchiveError) << c.label;
    }
    EXPECT_FALSE(fs::exists("/tmp/tessera-evil.txt"));
}

TEST_F(ArchiveTest, ArchivesFromZipBsdtarAndStreamedZipfileUnpackByteIdentical) {
    fs::path src = dir / "src";
    WriteFile(src / "a.txt", "alpha");
    WriteFile(src / "sub/deep/b.bin", Bytes(300000, 7));
    fs::create_directories(src / "empty");
    Sh(src, "zip -qr ../by-zip.zip .");
    Sh(src, "bsdtar --format zip -cf ../by-bsdtar.zip a.txt sub empty");
    PyZip(dir / "streamed.zip",
          R"([("a.txt", "alpha", "file"), ("sub/", "", "dir"), ("sub/deep/b.bin", open(")" +
              (src / "sub/deep/b.bin").string() +
              R"(", "rb").read(), "file"), ("empty/", "", "dir")])",
          true);
    for (const char* name : {"by-zip.zip", "by-bsdtar.zip", "streamed.zip"}) {
        fs::path out = dir / (std::string("out-") + name);
        ArchiveUnpacker u({(dir / name).string(), {}}, out);
        const std::int64_t count = ScanArchive({(dir / name).string(), {}});
        while (!u.Step(ArchiveUnpacker::Clock::now() + std::chrono::milliseconds(5))) {
        }
        EXPECT_EQ(u.finished(), count) << name;
        EXPECT_EQ(ReadFile(out / "a.txt"), "alpha") << name;
        EXPECT_EQ(ReadFile(out / "sub/deep/b.bin"), ReadFile(src / "sub/deep/b.bin")) << name;
        EXPECT_TRUE(fs::is_directory(out / "empty")) << name;
    }
}

TEST_F(ArchiveTest, DamagedDataAndMissingArchivesAreErrors) {
    PyZip(dir / "crc.zip", R"([("a.bin", b"x" * 5000, "file")])", false, true);
    ArchiveUnpacker u({(dir / "crc.zip").string(), {}}, dir / "out");
    EXPECT_THROW(while (!u.Step(ArchiveUnpacker::Clock::now() + std::chrono::seconds(5))){},
                 ArchiveError);
    WriteFile(dir / "garbage.zip", "this is not a zip archive at all");
    EXPECT_THROW(ScanArchive({(dir / "garbage.zip").string(), {}}), ArchiveError);
    EXPECT_THROW(ScanArchive({(dir / "missing.zip").string(), {}}), ArchiveError);
    // Truncated in the middle of its data.
    WriteFile(dir / "whole.bin", Bytes(200000, 3));
    Sh(dir, "zip -q -0 whole.zip whole.bin && head -c 100000 whole.zip > cut.zip");
    ArchiveUnpacker cut({(dir / "cut.zip").string(), {}}, dir / "out-cut");
    EXPECT_THROW(while (!cut.Step(ArchiveUnpacker::Clock::now() + std::chrono::seconds(5))){},
                 ArchiveError);
}

TEST_F(ArchiveTest, AnEntryOfAnOuterArchiveIsReadAsAnArchive) {
    fs::path src = dir / "src";
    WriteFile(src / "lua/lua.unity3d", Bytes(70000, 5));
    Sh(src, "zip -qr ../streamingassets.zip lua");
    fs::create_directories(dir / "pkg/assets");
    fs::rename(dir / "streamingassets.zip", dir / "pkg/assets/streamingassets.zip");
    Sh(dir / "pkg", "zip -qr ../base.apk assets");
    ArchiveSource inner = Tessera::content::Materialize(
        {(dir / "base.apk").string(), "assets/streamingassets.zip"}, dir / "scratch/inner.zip");
    EXPECT_EQ(ScanArchive(inner), 2);  // the folder and the file
    ArchiveUnpacker u(inner, dir / "out");
    while (!u.Step(ArchiveUnpacker::Clock::now() + std::chrono::seconds(1))) {
    }
    EXPECT_EQ(ReadFile(dir / "out/lua/lua.unity3d"), ReadFile(src / "lua/lua.unity3d"));
    EXPECT_THROW(Tessera::content::Materialize({(dir / "base.apk").string(), "assets/none.zip"},
                                               dir / "scratch/none.zip"),
                 ArchiveError);
}

TEST_F(ArchiveTest, AFullDiskIsAnErrorNotATruncatedSuccess) {
    WriteFile(dir / "src/big.bin", Bytes(3 << 20, 9));
    Sh(dir / "src", "zip -q ../big.zip big.bin");
    // File size limit of 1 MiB for this process (the full-disk stand-in); SIGXFSZ ignored so
    // the write reports EFBIG.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string error;
    try {
        ArchiveUnpacker u({(dir / "big.zip").string(), {}}, dir / "out");
        while (!u.Step(ArchiveUnpacker::Clock::now() + std::chrono::seconds(5))) {
        }
    } catch (const ArchiveError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
}
