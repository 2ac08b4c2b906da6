// ArchiveReader on archives made by the usual tools (zip, bsdtar, Python's zipfile), hostile
// ones included.
#include "engine/io/Archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/engine_io/TestSupport.h"
#include "tests/support/Process.h"

namespace fs = std::filesystem;
using engine::ArchiveEntry;
using engine::ArchiveError;
using engine::ArchiveReader;
using engine_io_test::TempDir;
using engine_io_test::WriteFile;
using nlohmann::json;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::Slurp;

namespace {

// Zip archives are made on the spot, by command-line tools or by a Python script fed with a JSON
// description, and then read back through ArchiveReader. The tools give archives as users have
// them; the script gives those the tools would not write, such as wrong sizes or checksums. Tables
// of cases pair an archive with a part of the expected error text, while the good archives are
// compared as a map from path to contents. The later tests read and extract in small steps under a
// budget, where the reader keeps its place between calls. A temporary folder per test holds the
// inputs and results.
const std::string kMakeZip = std::string(TESSERA_SOURCE_DIR) + "/tests/support/make_zip.py";

// Runs `script` with sh in `dir`; the test fails when it does.
void Sh(const std::string& dir, const std::string& script) {
    // Quoted twice because two shells are involved: the inner Quote protects the folder name
    // inside the script, the outer one hands the whole script to `sh -c` as one argument.
    auto r = RunCommand("sh -c " + Quote("cd " + Quote(dir) + " && " + script));
    // A failed ASSERT returns from this helper alone. The test is marked as failed, but its caller
    // goes on.
    ASSERT_EQ(r.status, 0) << script << "\n" << r.err;
}

// Describes an archive in a JSON file next to it, lets the script build it and returns its path.
// `extra` carries settings of the archive as a whole, such as "stream"; `entries` has one object
// per entry.
std::string PyZip(const TempDir& t, const std::string& name, json entries, json extra = {}) {
    if (extra.is_null()) extra = json::object();
    extra["out"] = t / name;
    extra["entries"] = std::move(entries);
    WriteFile(t / (name + ".json"), extra.dump());
    auto r = RunCommand("python3 " + Quote(kMakeZip) + " " + Quote(t / (name + ".json")));
    // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(r.status, 0) << r.err;
    return t / name;
}

std::map<std::string, std::string> FilesBelow(const std::string& root) {
    std::map<std::string, std::string> out;
    // Folders are walked but not listed, so an empty folder does not show in the result and needs
    // a check of its own.
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Slurp(e.path());
    return out;
}

TEST(ArchiveReader, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
    TempDir t;
    WriteFile(t / "src/a.txt", "a");
    WriteFile(t / "src/b.txt", std::string(5000, 'b'));
    struct Case {
        std::string label;
        // Called when the case's turn comes, not while the table is built; `t` is captured by
        // reference and must outlive the table.
        std::function<std::string()> make;  // returns the archive path
        std::string reason;
    };
    std::vector<Case> cases = {
        {"symlink by zip -y",
         [&] {
             // With -y zip stores the link itself instead of following it.
             Sh(t / "src", "ln -sf /etc link && zip -qy ../zl.zip a.txt link");
             return t / "zl.zip";
         },
         "link entry: link"},
        {"symlink by bsdtar",
         [&] {
             Sh(t / "src", "ln -sf /etc link2 && bsdtar --format zip -cf ../bl.zip a.txt link2");
             return t / "bl.zip";
         },
         "link entry: link2"},
        {"escaping entry after good ones",
         [&] {
             return PyZip(
                 t, "esc.zip",
                 {{{"name", "a.txt"}, {"text", "a"}}, {{"name", "../../x.txt"}, {"text", "x"}}});
         },
         "entry outside the archive: ../../x.txt"},
        {"device entry",
         [&] {
             return PyZip(t, "dev.zip", {{{"name", "dev"}, {"kind", "chr"}}});
         },
         "not a file or folder"},
        {"damaged last entry",
         [&] {
             // The good entry comes first, so the damage turns up after a.txt has been passed;
             // even then the target must not remain.
             return PyZip(
                 t, "crc.zip",
                 {{{"name", "a.txt"}, {"text", "a"}},
                  {{"name", "b.txt"}, {"text", std::string(5000, 'b')}, {"crc_damage", true}}});
         },
         "corrupt entry b.txt"},
        {"damaged compressed entry",
         [&] {
             return PyZip(t, "crcd.zip",
                          {{{"name", "b.txt"},
                            {"text", std::string(5000, 'b')},
                            {"deflate", true},
                            {"crc_damage", true}}});
         },
         "corrupt entry b.txt"},
        {"header smaller than the data",
         [&] {
             // The header claims 1000 bytes but the data inflates to 200000. The expected text is
             // just the entry's name, which leaves the wording of the error open.
             return PyZip(
                 t, "small.zip",
                 {{{"name", "z.bin"}, {"zeros", 200000}, {"deflate", true}, {"claim_size", 1000}}});
         },
         "z.bin"},
        {"header larger than the data",
         [&] {
             return PyZip(
                 t, "large.zip",
                 {{{"name", "z.bin"}, {"zeros", 2000}, {"deflate", true}, {"claim_size", 100000}}});
         },
         "z.bin"},
        {"streamed entry lying about its size",
         [&] {
             return PyZip(
                 t, "slie.zip",
                 {{{"name", "z.bin"}, {"zeros", 200000}, {"deflate", true}, {"claim_size", 1000}}},
                 {{"stream", true}});
         },
         "z.bin"},
        {"not a zip",
         [&] {
             WriteFile(t / "text.zip", "hello");
             return t / "text.zip";
         },
         "not a zip archive"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string zip = c.make();
        // The position in the table numbers the target, out-0 to out-9; this works because `c` is
        // a reference into the vector.
        std::string target = t / ("out-" + std::to_string(&c - cases.data()));
        // Constructed outside the try, so even a file that is no zip must not throw here: the
        // error is expected from ExtractTo.
        ArchiveReader reader(zip);
        try {
            reader.ExtractTo(target);
            ADD_FAILURE() << "extracted";
        } catch (const ArchiveError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            // rfind from position 0 matches at the very start or not at all, so this is a "starts
            // with" check.
            EXPECT_EQ(what.rfind(zip + ": ", 0), 0u) << "names the archive: " << what;
        }
        // The reader is still alive here, so the clean-up must be done by the time ExtractTo
        // throws and cannot be left to the destructor.
        EXPECT_FALSE(fs::exists(target)) << "nothing left behind";
        EXPECT_FALSE(fs::exists(t / "x.txt"));
    }
}

TEST(ArchiveReader, ToolMadeArchivesExtractWholeWithUtf8NamesInTheCLocale) {
    TempDir t;
    WriteFile(t / "src/dir/ünï 名.txt", "utf8");
    WriteFile(t / "src/big.bin", std::string(300000, 'q'));
    WriteFile(t / "src/empty.txt", "");
    const std::map<std::string, std::string> want = {
        {"dir/ünï 名.txt", "utf8"}, {"big.bin", std::string(300000, 'q')}, {"empty.txt", ""}};
    struct Case {
        std::string label, script;  // run in src/, writes ../out.zip
    } cases[] = {
        {"zip", "zip -qr ../out.zip dir big.bin empty.txt"},
        {"zip to a pipe (data descriptors)", "zip -qr - dir big.bin empty.txt | cat > ../out.zip"},
        {"bsdtar", "LC_ALL=C.UTF-8 bsdtar --format zip -cf ../out.zip dir big.bin empty.txt"},
        {"bsdtar stored",
         "LC_ALL=C.UTF-8 bsdtar --format zip --options zip:compression=store -cf ../out.zip dir "
         "big.bin empty.txt"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both leftovers of the previous case would interfere: zip adds to an archive that exists,
        // and extraction refuses a folder that exists.
        fs::remove(t / "out.zip");
        fs::remove_all(t / "out");
        Sh(t / "src", c.script);
        ArchiveReader reader(t / "out.zip");
        std::uint64_t total = 0;
        for (const ArchiveEntry& e : reader.Entries()) total += e.size;
        EXPECT_EQ(reader.ExpandedSize(), total);
        // 4 bytes of "utf8", 300000 of big.bin and 0 of empty.txt; the folder entry adds nothing.
        EXPECT_EQ(total, 300004u);
        reader.ExtractTo(t / "out");
        EXPECT_EQ(FilesBelow(t / "out"), want);
    }
}

TEST(ArchiveReader, NameClashesDuplicatesAndLimits) {
    TempDir t;
    struct Case {
        std::string label;
        json entries;
        std::string reason;
        engine::ArchiveLimits limits = {};
    };
    engine::ArchiveLimits fewEntries;
    fewEntries.maxEntries = 2;
    engine::ArchiveLimits smallSize;
    // Each entry of 600 bytes fits by itself, but together they make 1200, so the limit is on the
    // sum.
    smallSize.maxExpandedBytes = 1000;
    // A clash between a file and a folder is refused in either order. Names are compared after
    // tidying: "d" and "d/" are the same folder, and "./" leaves no name at all.
    std::vector<Case> cases = {
        {"file then below it",
         {{{"name", "x"}, {"text", "1"}}, {{"name", "x/y"}, {"text", "2"}}},
         "entry x/y lies below the file x"},
        {"below it then file",
         {{{"name", "x/y"}, {"text", "2"}}, {{"name", "x"}, {"text", "1"}}},
         "entry x is both a file and a folder"},
        {"duplicate",
         {{{"name", "a"}, {"text", "1"}}, {{"name", "a"}, {"text", "2"}}},
         "duplicate entry: a"},
        {"duplicate folder",
         {{{"name", "d"}, {"kind", "dir"}}, {{"name", "d/"}, {"kind", "dir"}}},
         "duplicate entry: d"},
        {"long component", {{{"name", std::string(256, 'n')}, {"text", "1"}}}, "over 255 bytes"},
        {"empty name after dots", {{{"name", "./"}, {"kind", "dir"}}}, "own folder"},
        {"too many entries",
         {{{"name", "a"}, {"text", "1"}},
          {{"name", "b"}, {"text", "1"}},
          {{"name", "c"}, {"text", "1"}}},
         "more than 2 entries",
         fewEntries},
        {"too large",
         {{{"name", "a"}, {"zeros", 600}}, {{"name", "b"}, {"zeros", 600}}},
         "expands to more than the limit of 1000 bytes",
         smallSize},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string zip = PyZip(t, "c.zip", c.entries);
        ArchiveReader reader(zip, c.limits);
        try {
            // Listing alone must raise the error: names and limits are judged before any
            // extraction is asked for.
            reader.Entries();
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // A 255-byte component is the largest allowed.
    ArchiveReader ok(PyZip(t, "ok.zip", {{{"name", "d/" + std::string(255, 'n')}, {"text", "1"}}}));
    ok.ExtractTo(t / "ok");
    EXPECT_EQ(Slurp(t / ("ok/d/" + std::string(255, 'n'))), "1");
}

TEST(ArchiveReader, ReadsEntryByEntryWithinABudget) {
    TempDir t;
    const std::string a(200000, 'a'), b(150000, 'b');
    std::string zip = PyZip(t, "s.zip",
                            {{{"name", "one/a.bin"}, {"text", a}, {"deflate", true}},
                             {{"name", "skip.bin"}, {"text", "skipped"}},
                             {{"name", "two"}, {"kind", "dir"}},
                             {{"name", "b.bin"}, {"text", b}}});
    std::vector<std::uint8_t> bytes;
    {
        std::string s = Slurp(zip);
        bytes.assign(s.begin(), s.end());
    }
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "in memory" : "file");
        auto reader = memory ? std::make_unique<ArchiveReader>(bytes, "mem.zip")
                             : std::make_unique<ArchiveReader>(zip);
        std::map<std::string, std::string> got;
        std::vector<std::string> events;
        engine::ArchiveVisitor v;
        // Returning false skips the entry: it gets neither data nor done, which is why the
        // expected events hold "entry skip.bin" without a matching "done".
        v.entry = [&](const ArchiveEntry& e) {
            events.push_back("entry " + e.path);
            return e.path != "skip.bin";
        };
        v.data = [&](const ArchiveEntry& e, std::span<const std::uint8_t> block) {
            EXPECT_LE(block.size(), ArchiveReader::kBufferSize);
            got[e.path].append(block.begin(), block.end());
        };
        v.done = [&](const ArchiveEntry& e) { events.push_back("done " + e.path); };
        engine::ArchiveBudget budget;
        budget.bytes = 64 * 1024;
        int calls = 0;
        // ReadSome returns false when the budget stopped it and true once the archive is finished,
        // so `calls` leaves out the last, successful call.
        while (!reader->ReadSome(v, budget)) {
            ++calls;
            ASSERT_LT(calls, 100);
            std::size_t sum = 0;
            for (auto& [k, s] : got) sum += s.size();
            // A call may overrun its budget, but by no more than one block.
            EXPECT_LE(
                sum, static_cast<std::size_t>(calls) * (budget.bytes + ArchiveReader::kBufferSize));
        }
        // Five steps of 65536 bytes give 327680; the remaining 22320 come with the final call,
        // which is not counted.
        EXPECT_GE(calls, 5) << "350 kB in steps of 64 KiB";
        EXPECT_EQ(got, (std::map<std::string, std::string>{{"one/a.bin", a}, {"b.bin", b}}));
        EXPECT_EQ(events,
                  (std::vector<std::string>{"entry one/a.bin", "done one/a.bin", "entry skip.bin",
                                            "entry two", "done two", "entry b.bin", "done b.bin"}));
        EXPECT_TRUE(reader->ReadSome(v, budget)) << "stays finished";

        // A deadline already past still reads one block per call.
        reader->Rewind();
        // The visitor appends, so without this the second reading would double the contents.
        got.clear();
        engine::ArchiveBudget late;
        // Already past when ReadSome looks at it. If a late call read nothing, the loop below
        // would never end.
        late.deadline = std::chrono::steady_clock::now();
        // Starts at 1 to include the call that returns true: 350000 / 65536 is a little over 5,
        // hence at least 6.
        int lateCalls = 1;
        while (!reader->ReadSome(v, late)) ++lateCalls;
        EXPECT_EQ(got, (std::map<std::string, std::string>{{"one/a.bin", a}, {"b.bin", b}}));
        EXPECT_GE(lateCalls, 6) << "350 kB in blocks of 64 KiB at most";

        // Extraction in steps: a file appears under its name only once it is whole.
        std::string out = t / (memory ? "mem-out" : "file-out");
        engine::ArchiveBudget small;
        small.bytes = 1;
        // One byte of budget still lets a block through, but not the 200000 bytes of a.bin.
        // Extraction starts at the first entry without a Rewind, although the reader has just been
        // read to its end.
        EXPECT_FALSE(reader->ExtractSome(out, small));
        EXPECT_FALSE(fs::exists(out + "/one/a.bin"));
        while (!reader->ExtractSome(out, small)) {
        }
        // skip.bin is here too: the visitor's choice applies to ReadSome, not to extraction.
        EXPECT_EQ(FilesBelow(out), (std::map<std::string, std::string>{
                                       {"one/a.bin", a}, {"skip.bin", "skipped"}, {"b.bin", b}}));
        EXPECT_TRUE(fs::is_directory(out + "/two"));
    }
}

TEST(ArchiveReader, ExtractionNeedsANewFolderAndAnAbandonedOneIsRemoved) {
    TempDir t;
    std::string zip = PyZip(t, "s.zip", {{{"name", "a.bin"}, {"zeros", 300000}}});
    // Even an empty folder counts as existing and is refused.
    fs::create_directories(t / "exists");
    try {
        ArchiveReader(zip).ExtractTo(t / "exists");
        ADD_FAILURE() << "extracted into an existing folder";
    } catch (const ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("exists already"), std::string::npos) << e.what();
    }
    {
        ArchiveReader reader(zip);
        engine::ArchiveBudget small;
        small.bytes = 1;
        // The 300000 bytes cannot be done in this step, so the reader is destroyed at the closing
        // brace with its extraction half finished.
        EXPECT_FALSE(reader.ExtractSome(t / "partial", small));
        EXPECT_TRUE(fs::exists(t / "partial"));
    }
    EXPECT_FALSE(fs::exists(t / "partial")) << "an unfinished extraction goes with its reader";
}

}  // namespace
