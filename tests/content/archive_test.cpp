// The zip layer as the content components use it (the engine's reader with the content limits,
// and the extractor's unpack job): hostile and damaged archives from real tools, streamed
// entries, the archive inside a package, and write failures.
#include <sys/resource.h>

#include <csignal>

#include "Tessera/content/Unpacking.h"
#include "engine/io/Archive.h"
#include "tests/content/Archives.h"

using namespace content_test;
using engine::ArchiveError;
using Tessera::content::ArchiveSource;
using Tessera::content::Unpacking;

namespace {

using Clock = std::chrono::steady_clock;

// Feeds the zip reader and the unpack job archives that real tools build on the spot, and checks
// that each one either unpacks completely or ends in ArchiveError. One helper opens an archive
// under the content limits and counts its entries without writing anything; the other extracts in
// time-limited slices, and the tests call its Step until it returns true. Archives, sources and
// output share the fixture's per-test folder, so each output gets a name of its own.
std::int64_t ScanArchive(const ArchiveSource& source) {
    engine::ArchiveReader reader(source.file, Tessera::content::ContentLimits());
    return static_cast<std::int64_t>(reader.Entries().size());
}

// The package installer's way: into an existing folder, a slice at a time, counting entries.
struct Unpacker {
    Unpacker(const ArchiveSource& source, fs::path root)
        : reader(source.file, Tessera::content::ContentLimits()), root(std::move(root)) {}
    // Callers repeat this until it returns true. The deadline ends one slice, not the job: the
    // reader keeps its place between calls, and `done` adds up over all of them although the
    // options are built anew each time.
    bool Step(Clock::time_point deadline) {
        engine::ArchiveExtractOptions options;
        options.intoExisting = true;
        options.onEntryDone = [this](const engine::ArchiveEntry&) { ++done; };
        engine::ArchiveBudget budget;
        budget.deadline = deadline;
        return reader.ExtractSome(root.string(), budget, options);
    }
    engine::ArchiveReader reader;
    fs::path root;
    std::int64_t done = 0;
};

}  // namespace

class ArchiveTest : public ContentTest {};

TEST_F(ArchiveTest, HostileArchivesFailAsAWholeBeforeAnythingIsWritten) {
    struct Case {
        const char* label;
        // Python source, so escapes are read twice: the raw C++ literal keeps both backslashes of
        // "..\\evil.txt" and Python turns them into one.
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
    // Every list starts with a harmless good.txt, so a reader that judged entries one by one would
    // accept the first. The throw has to come while listing, which is before any extraction could
    // start.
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
    // The commands run inside src, and the archive is written beside it, so that it can't pack
    // itself.
    Sh(src, "zip -qr ../by-zip.zip .");
    Sh(src, "bsdtar --format zip -cf ../by-bsdtar.zip a.txt sub empty");
    // The Python source opens b.bin itself, so all three archives hold the same 300000 bytes. This
    // one lists no entry for sub/deep: that folder has to be made on the way to its file.
    PyZip(dir / "streamed.zip",
          R"([("a.txt", "alpha", "file"), ("sub/", "", "dir"), ("sub/deep/b.bin", open(")" +
              (src / "sub/deep/b.bin").string() +
              R"(", "rb").read(), "file"), ("empty/", "", "dir")])",
          true);
    for (const char* name : {"by-zip.zip", "by-bsdtar.zip", "streamed.zip"}) {
        fs::path out = dir / (std::string("out-") + name);
        Unpacker u({(dir / name).string(), {}}, out);
        const std::int64_t count = ScanArchive({(dir / name).string(), {}});
        // Slices of 5 ms let the work stop and go on between Step calls; how many are needed
        // depends on the machine.
        while (!u.Step(Clock::now() + std::chrono::milliseconds(5))) {
        }
        // The callback's count and the reader's own must both equal the number of listed entries,
        // folders included, so an entry that is skipped or reported twice shows up here.
        EXPECT_EQ(u.done, count) << name;
        EXPECT_EQ(static_cast<std::int64_t>(u.reader.extractedEntries()), count) << name;
        EXPECT_EQ(ReadFile(out / "a.txt"), "alpha") << name;
        EXPECT_EQ(ReadFile(out / "sub/deep/b.bin"), ReadFile(src / "sub/deep/b.bin")) << name;
        EXPECT_TRUE(fs::is_directory(out / "empty")) << name;
    }
}

TEST_F(ArchiveTest, DamagedDataAndMissingArchivesAreErrors) {
    // Stored, not deflated, so the flipped byte is plain data: with the five-letter name and no
    // extra field it lies at 30 + 5 + 0 + 5 = 40. The directory stays readable and only the
    // checksum disagrees.
    PyZip(dir / "crc.zip", R"([("a.bin", b"x" * 5000, "file")])", false, true);
    Unpacker u({(dir / "crc.zip").string(), {}}, dir / "out");
    // The whole loop is the statement under test, because the error may come in a later slice.
    EXPECT_THROW(while (!u.Step(Clock::now() + std::chrono::seconds(5))){}, ArchiveError);
    WriteFile(dir / "garbage.zip", "this is not a zip archive at all");
    EXPECT_THROW(ScanArchive({(dir / "garbage.zip").string(), {}}), ArchiveError);
    EXPECT_THROW(ScanArchive({(dir / "missing.zip").string(), {}}), ArchiveError);
    // Truncated in the middle of its data.
    WriteFile(dir / "whole.bin", Bytes(200000, 3));
    // -0 stores the 200000 bytes unpacked, so a cut at 100000 falls inside them and also removes
    // the central directory, which a zip keeps at its end.
    Sh(dir, "zip -q -0 whole.zip whole.bin && head -c 100000 whole.zip > cut.zip");
    // Built outside EXPECT_THROW: opening the cut archive must succeed, and the error has to come
    // from Step.
    Unpacker cut({(dir / "cut.zip").string(), {}}, dir / "out-cut");
    EXPECT_THROW(while (!cut.Step(Clock::now() + std::chrono::seconds(5))){}, ArchiveError);
}

TEST_F(ArchiveTest, AnEntryOfAnOuterArchiveIsReadAsAnArchive) {
    fs::path src = dir / "src";
    WriteFile(src / "lua/lua.unity3d", Bytes(70000, 5));
    Sh(src, "zip -qr ../streamingassets.zip lua");
    fs::create_directories(dir / "pkg/assets");
    fs::rename(dir / "streamingassets.zip", dir / "pkg/assets/streamingassets.zip");
    Sh(dir / "pkg", "zip -qr ../base.apk assets");
    // The extractor's job copies the inner archive out, checks it and unpacks it.
    {
        // The braces end the job before the files are checked, so the checks see what remains
        // after its destructor.
        Unpacking job({(dir / "base.apk").string(), "assets/streamingassets.zip"}, dir / "out",
                      dir / "scratch/inner.zip");
        std::vector<std::string> begun;
        job.onEntryBegin = [&](const engine::ArchiveEntry& e) { begun.push_back(e.path); };
        while (!job.Step(Clock::now() + std::chrono::seconds(1))) {
        }
        EXPECT_EQ(job.count(), 2u);  // the folder and the file
        EXPECT_EQ(job.finished(), 2u);
        // The folder comes before the file in it, and its path has no trailing slash.
        EXPECT_EQ(begun, (std::vector<std::string>{"lua", "lua/lua.unity3d"}));
    }
    EXPECT_EQ(ReadFile(dir / "out/lua/lua.unity3d"), ReadFile(src / "lua/lua.unity3d"));
    EXPECT_FALSE(fs::exists(dir / "scratch/inner.zip")) << "the copy goes once unpacked";
    EXPECT_FALSE(fs::exists(dir / "out.partial"));
    Unpacking none({(dir / "base.apk").string(), "assets/none.zip"}, dir / "out2",
                   dir / "scratch/none.zip");
    // A missing inner archive is reported by Step and not by the constructor, and leaves no output
    // folder.
    EXPECT_THROW(none.Step(Clock::now() + std::chrono::seconds(1)), ArchiveError);
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

TEST_F(ArchiveTest, AFullDiskIsAnErrorNotATruncatedSuccess) {
    WriteFile(dir / "src/big.bin", Bytes(3 << 20, 9));
    // Zipped before the limit is set: random bytes keep big.zip itself above 1 MiB, and child
    // processes inherit the limit.
    Sh(dir / "src", "zip -q ../big.zip big.bin");
    // File size limit of 1 MiB for this process (the full-disk stand-in); SIGXFSZ ignored so
    // the write reports EFBIG.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process, and the whole test run with it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    // Only the soft limit drops; the hard one stays, so the old value can be put back without
    // privileges.
    lim.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string error;
    // The exception is caught here so that the limit and the signal handler are restored before
    // anything is checked. If nothing is thrown, `error` stays empty and the check below fails.
    try {
        Unpacker u({(dir / "big.zip").string(), {}}, dir / "out");
        while (!u.Step(Clock::now() + std::chrono::seconds(5))) {
        }
    } catch (const ArchiveError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
}
