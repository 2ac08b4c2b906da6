// Installation packages, data folders and boot scenes that the host must refuse or survive:
// real packages, real folders, the built `tessera` binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/host/HostFixture.h"
#include "tests/support/Process.h"
#include "tools/pack/Pack.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::Slurp;

namespace {

using host_test::kDemo;
using host_test::kTessera;
// Builds zips from a JSON description, so that the tests can ask for links, devices, false sizes
// and damaged checksums.
const std::string kMakeZip = std::string(TESSERA_SOURCE_DIR) + "/tests/support/make_zip.py";

// A scene without objects has no GameEntry, so no script starts. That is enough for tests that
// look only at whether a package installs and its scene loads.
const char* kEmptyScene = R"({"name":"Boot","objects":[]})";

// The entries of a small package that boots: a manifest and an empty boot scene.
json BaseEntries(
    const std::string& manifest = R"({"identifier":"t.pkg","scenes":["scenes/Boot.json"]})") {
    // The JSON library turns a braced list of pairs whose first items are strings into an object,
    // so each inner list here is one entry with named fields. The explicit array call keeps the
    // outer list an array.
    return json::array({{{"name", "app.json"}, {"text", manifest}},
                        {{"name", "scenes/Boot.json"}, {"text", kEmptyScene}}});
}

// Counts line breaks, not pieces of text: "abc" gives 0 and "abc\n" gives 1.
int Lines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Keys are paths relative to `root`, so an install and a reference copy in different places
    // can compare equal. A folder without files leaves no trace in the map.
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Slurp(e.path());
    return out;
}

// Root keeps every permission; this runs a command without the capabilities that bypass file
// permissions, so that a folder without write permission is read-only to it as to a user.
std::string AsUser(const std::string& command) {
    // An ordinary user is already bound by the permission bits, so the command is returned
    // unchanged.
    if (::geteuid() != 0) return command;
    // The bounding set caps the capabilities that root gains when a program is started. The host
    // keeps user id 0 and still owns its files, but has to obey their mode bits. The prefix
    // reaches only the first command in the string.
    return "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner -- " + command;
}

// Runs a command whose writes to files may not exceed `kib` KiB each (with SIGXFSZ at its
// default); what it prints goes through pipes, which the limit does not cover.
std::string WithFileSizeLimit(int kib, const std::string& command) {
    // The limit is set in the inner group, which runs in its own subshell, so the two cats are not
    // bound by it. Order matters in `2>&1 1>&3`: stderr first takes the inner pipe, then stdout
    // moves to descriptor 3, the outer pipe, and so the two streams stay apart. pipefail passes on
    // the host's status, which the final cat would otherwise hide with its 0. Because of exec,
    // `command` has to be one simple command.
    return "bash -c " + Quote("set -o pipefail; { { ulimit -f " + std::to_string(kib) + "; exec " +
                              command + "; } 2>&1 1>&3 | cat >&2; } 3>&1 | cat");
}

class Install : public host_test::HostFixture {
protected:
    // The install folder is a sibling of the data folder. A test that wants a first install has to
    // remove both, since removing Data() alone leaves the package in place.
    std::string App() const { return Data() + ".app"; }
    // Writes the description to zip.json, has the script build the archive and returns its path.
    // `extra` carries options for the whole archive, such as "stream" or "base"; "out" and
    // "entries" are set afterwards and replace any values given there. A script failure is
    // recorded without ending the test, so the path is returned even then.
    std::string Zip(const std::string& name, json entries, json extra = json::object()) {
        std::string out = (dir / name).string();
        extra["out"] = out;
        extra["entries"] = std::move(entries);
        // The temporary stream closes at the end of this statement, so the script finds the
        // complete description.
        std::ofstream(dir / "zip.json") << extra.dump();
        auto r =
            RunCommand("python3 " + Quote(kMakeZip) + " " + Quote((dir / "zip.json").string()));
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
};

// Takes `entries` by value and appends in the given order. The order counts, because some cases
// differ only in which of two clashing entries comes first.
json With(json entries, std::initializer_list<json> more) {
    for (auto& m : more) entries.push_back(m);
    return entries;
}

// Entries whose headers together claim more than the free space of the temporary folder.
json ClaimsOverFreeSpace() {
    struct statvfs sv;
    EXPECT_EQ(::statvfs(fs::temp_directory_path().c_str(), &sv), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
    const std::uint64_t free = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
    // Well over what is free now: other processes may free space while the case runs.
    const std::uint64_t over = 2 * free + (std::uint64_t{16} << 30);
    json e = BaseEntries();
    // Each entry really holds one byte but claims 0xFFFFFFFF, the most a 32-bit size field can
    // state. With 10 GiB free, `over` is 2 * 10 + 16 = 36 GiB, and the loop adds ten entries that
    // together claim just under 40 GiB. The archive itself stays tiny.
    for (std::uint64_t claimed = 0, i = 0; claimed <= over; claimed += 0xFFFFFFFFu, ++i)
        e.push_back(
            {{"name", "big" + std::to_string(i)}, {"text", "x"}, {"claim_size", 0xFFFFFFFFu}});
    return e;
}

// Every case adds one flaw to a package that otherwise boots, so the reason on stderr can be tied
// to that flaw. All of them must be found before the install folder appears under its final name.
TEST_F(Install, UnusablePackagesAreRefusedWithOneLineAndNothingInstalled) {
    // 300 bytes is over the limit of 255 for one path component, while the whole path is still
    // short.
    const std::string longName(300, 'n');
    struct Case {
        std::string label;
        json entries;
        std::string reason;
        json options = json::object();
        // Two cases set the expansion limit here. One allows 1048576 bytes against an entry of 4
        // << 20 = 4194304 zeros. The other raises the limit to the largest 64-bit value, so that
        // only the free space can stop the package.
        std::string settings = "";  // DATA/settings.json
    };
    // Names are expected in the form the host reports: backslashes appear as slashes, a dot
    // component is dropped, and a line break is shown as \x0a, which keeps the message on one
    // line. The path a/../../x.txt goes down one level and up two, so it ends one folder above the
    // install. The file and folder clash is tried in both orders, because the second entry is the
    // one that meets the conflict.
    std::vector<Case> cases = {
        {"file then a file below it",
         With(BaseEntries(), {{{"name", "x"}, {"text", "1"}}, {{"name", "x/y"}, {"text", "2"}}}),
         "lies below the file x"},
        {"link then a file below it",
         With(BaseEntries(), {{{"name", "link"}, {"kind", "symlink"}, {"target", "/tmp"}},
                              {{"name", "link/x"}, {"text", "2"}}}),
         "link entry: link"},
        {"component over 255 bytes",
         With(BaseEntries(), {{{"name", "resources/" + longName}, {"text", "1"}}}),
         "component over 255 bytes"},
        {"folder and file of one name",
         With(BaseEntries(), {{{"name", "x"}, {"kind", "dir"}}, {{"name", "x"}, {"text", "1"}}}),
         "x is both a file and a folder"},
        {"file and folder of one name",
         With(BaseEntries(), {{{"name", "x"}, {"text", "1"}}, {{"name", "x"}, {"kind", "dir"}}}),
         "x is both a file and a folder"},
        {"duplicate boot scene",
         With(BaseEntries(), {{{"name", "scenes/Boot.json"}, {"text", "{}"}}}),
         "duplicate entry: scenes/Boot.json"},
        {"duplicate through a dot component",
         With(BaseEntries(), {{{"name", "scenes/./Boot.json"}, {"text", "{}"}}}),
         "duplicate entry: scenes/Boot.json"},
        {"absolute", With(BaseEntries(), {{{"name", "/abs.txt"}, {"text", "1"}}}),
         "entry outside the archive: /abs.txt"},
        {"drive letter", With(BaseEntries(), {{{"name", "C:/x.txt"}, {"text", "1"}}}),
         "entry outside the archive: C:/x.txt"},
        {"backslashes", With(BaseEntries(), {{{"name", "a\\..\\..\\x.txt"}, {"text", "1"}}}),
         "entry outside the archive: a/../../x.txt"},
        {"device", With(BaseEntries(), {{{"name", "dev"}, {"kind", "chr"}}}),
         "not a file or folder"},
        {"dot-dot inside", With(BaseEntries(), {{{"name", "a/../../x.txt"}, {"text", "1"}}}),
         "entry outside the archive: a/../../x.txt"},
        {"line break in a name", With(BaseEntries(), {{{"name", "a\nb"}, {"text", "1"}}}),
         "control character: a\\x0ab"},
        {"damaged data",
         With(BaseEntries(), {{{"name", "resources/r.txt"},
                               {"text", std::string(4000, 'r')},
                               {"crc_damage", true}}}),
         "corrupt entry resources/r.txt"},
        {"expansion over the configured limit",
         With(BaseEntries(), {{{"name", "big.bin"}, {"zeros", 4 << 20}, {"deflate", true}}}),
         "expands to more than the limit of 1048576 bytes", json::object(),
         R"({"install":{"max_expanded_bytes":1048576}})"},
        {"expansion over the free space", ClaimsOverFreeSpace(), "are free in", json::object(),
         R"({"install":{"max_expanded_bytes":18446744073709551615}})"},
        {"header smaller than the data",
         With(BaseEntries(),
              {{{"name", "big.bin"}, {"zeros", 100000}, {"deflate", true}, {"claim_size", 10}}}),
         "big.bin"},
        {"identifier not a string",
         BaseEntries(R"({"identifier":5,"scenes":["scenes/Boot.json"]})"),
         "\"identifier\" must be a string"},
        {"version not a string", BaseEntries(R"({"version":{},"scenes":["scenes/Boot.json"]})"),
         "\"version\" must be a string"},
        {"scene outside the package", BaseEntries(R"({"scenes":["scenes/../../outside.json"]})"),
         "scene outside the game folder: scenes/../../outside.json"},
        {"absolute scene path", BaseEntries(R"({"scenes":["/etc/hostname"]})"),
         "scene outside the game folder: /etc/hostname"},
    };
    // A usable scene exists exactly where scenes/../../outside.json leads from the install folder.
    // The refusal therefore cannot come from a missing file.
    std::ofstream(dir / "outside.json") << kEmptyScene;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        // Both folders go, so each case is a first install and an existing App() afterwards can
        // only come from this run.
        fs::remove_all(Data());
        fs::remove_all(App());
        fs::create_directories(Data());
        // Settings have to be in the data folder before the host starts, because the limit applies
        // to the install that this same run performs.
        if (!c.settings.empty()) std::ofstream(Data() + "/settings.json") << c.settings;
        std::string zip = Zip("case" + std::to_string(i) + ".zip", c.entries, c.options);
        auto r = Run(zip);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_FALSE(fs::exists(App())) << "nothing installed";
        // This is where a/../../x.txt would land if it were followed from the install folder.
        EXPECT_FALSE(fs::exists(dir / "x.txt"));
    }
}

// Central-directory records added after the fact (Python's zipfile never writes them): a second
// record of one name at one local header, a second name at one header, and a record renamed to
// the name of another whose local header says otherwise. The zip reader shows one entry per
// local header, so each would install with a file missing or chosen at random.
TEST_F(Install, DuplicateCentralDirectoryRecordsAreRefused) {
    // Finds the end record from the back of the file, cuts the central directory into records of
    // 46 fixed bytes plus name, extra field and comment, edits that list and writes it back with
    // new counts and a new size. A copied record keeps its offset, so it points at the same local
    // header as its source. From three records, "same" and "rename" make four; "steal" keeps
    // three, two of which then carry the target's name. The local headers and the file data stay
    // as they were.
    const char* kPatch =
        "import struct,sys\n"
        "path,mode,target,other=sys.argv[1:5]\n"
        "d=bytearray(open(path,'rb').read())\n"
        "e=d.rfind(b'PK\\x05\\x06')\n"
        "count,size,off=struct.unpack_from('<HII',d,e+10)\n"
        "recs=[];p=off\n"
        "while p<off+size:\n"
        "    n,x,k=struct.unpack_from('<HHH',d,p+28)\n"
        "    recs.append(bytearray(d[p:p+46+n+x+k]));p+=46+n+x+k\n"
        "def name(r):return bytes(r[46:46+struct.unpack_from('<H',r,28)[0]]).decode()\n"
        "def renamed(r,new):\n"
        "    n=struct.unpack_from('<H',r,28)[0];r=r[:46]+new.encode()+r[46+n:]\n"
        "    struct.pack_into('<H',r,28,len(new.encode()));return r\n"
        "src=[r for r in recs if name(r)==target][0]\n"
        "if mode=='same':recs.append(bytearray(src))\n"
        "if mode=='rename':recs.append(renamed(bytearray(src),other))\n"
        "if mode=='steal':recs=[renamed(r,target) if name(r)==other else r for r in recs]\n"
        "cd=b''.join(recs)\n"
        "out=d[:off]+cd+d[e:]\n"
        "struct.pack_into('<HHII',out,len(d[:off]+cd)+8,len(recs),len(recs),len(cd),off)\n"
        "open(path,'wb').write(out)\n";
    // `target` is the record that is copied, or the name that is taken over. `other` is the new
    // name for "rename" and the record that gets renamed for "steal"; "same" does not read it.
    struct Case {
        const char* mode;
        const char* target;
        const char* other;
        std::string reason;
    } cases[] = {
        {"same", "scenes/Boot.json", "-", "duplicate entry: scenes/Boot.json"},
        {"rename", "scenes/Boot.json", "scenes/Other.json", "share one local header"},
        {"steal", "scenes/Boot.json", "resources/r.txt", "duplicate entry: scenes/Boot.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(Data());
        fs::remove_all(App());
        std::string zip = Zip(std::string("cd-") + c.mode + ".zip",
                              With(BaseEntries(), {{{"name", "resources/r.txt"}, {"text", "r"}}}));
        auto patched = RunCommand("python3 -c " + Quote(kPatch) + " " + Quote(zip) + " " + c.mode +
                                  " " + c.target + " " + c.other);
        // Stops here if the patch failed, since an unchanged zip is valid and would make the
        // checks below report the wrong problem.
        ASSERT_EQ(patched.status, 0) << patched.err;
        auto r = Run(zip);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_FALSE(fs::exists(App())) << "nothing installed";
    }
}

// The same entries are written in two ways. A streamed zip cannot go back to fill in sizes in a
// header already written, so they follow the data in a descriptor, and the reader must cope with
// both forms.
TEST_F(Install, StandardZipsInstallWithUtf8NamesAndDataDescriptors) {
    struct Case {
        std::string label;
        json options;
    } cases[] = {{"seekable", json::object()}, {"streamed", {{"stream", true}}}};
    // Removing both folders makes the second form install from scratch instead of meeting the
    // files of the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(Data());
        fs::remove_all(App());
        std::string zip = Zip(
            "ok.zip",
            With(BaseEntries(), {{{"name", "resources/ünïcødé/名前.txt"}, {"text", "utf-8"}},
                                 {{"name", "assets/big.bin"}, {"zeros", 300000}, {"deflate", true}},
                                 {{"name", "assets/empty"}, {"kind", "dir"}},
                                 {{"name", "assets/pipe"}, {"kind", "fifo"}}}),
            c.options);
        // No UTF-8 locale in the environment.
        auto r = RunCommand("env -u LANG -u LC_CTYPE LC_ALL=C " + Cmd(zip));
        ASSERT_EQ(r.status, 0) << r.err;
        // The run had the C locale, so the name arrives intact only if its bytes do not depend on
        // the locale.
        EXPECT_EQ(Slurp(App() + "/resources/ünïcødé/名前.txt"), "utf-8");
        // 300000 zeros deflate to very little, so the full size shows that the entry was expanded
        // and not cut short.
        EXPECT_EQ(fs::file_size(App() + "/assets/big.bin"), 300000u);
        EXPECT_TRUE(fs::is_directory(App() + "/assets/empty"));
        // The zip reader reports a FIFO mode as a plain file: nothing special is made.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(App() + "/assets/pipe")));
    }
}

// Both scenes have the file name Boot.scene.json and differ only in their folder. A packer that
// kept just the file name would let one overwrite the other.
TEST_F(Install, PackWritesUtf8FlaggedNamesAndKeepsScenesOfOneNameApart) {
    fs::path p = dir / "proj";
    fs::create_directories(p / "Scenes/a");
    fs::create_directories(p / "Scenes/b");
    fs::create_directories(p / "Resources");
    std::ofstream(p / "project.json")
        << R"({"identifier":"t.pack","scenes":["Scenes/a/Boot.scene.json","Scenes/b/Boot.scene.json"]})";
    std::ofstream(p / "Scenes/a/Boot.scene.json") << R"({"name":"A","objects":[]})";
    std::ofstream(p / "Scenes/b/Boot.scene.json") << R"({"name":"B","objects":[]})";
    std::ofstream(p / "Resources/café.txt") << "c";
    std::string zip = (dir / "p.zip").string();
    tessera_pack::PackPackage(p.string(), zip);

    // Python's zipfile serves as an independent reader. Bit 0x800 of an entry's flags marks its
    // name as UTF-8, and the script prints that bit as 2048, or as 0 where it is not set.
    auto flags = RunCommand("python3 -c " +
                            Quote("import sys,zipfile\n"
                                  "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                  "    print(i.filename, i.flag_bits & 0x800)") +
                            " " + Quote(zip));
    ASSERT_EQ(flags.status, 0) << flags.err;
    EXPECT_NE(flags.out.find("resources/café.txt 2048"), std::string::npos) << flags.out;

    auto r = RunCommand("env LC_ALL=C " + Cmd(zip));
    ASSERT_EQ(r.status, 0) << r.err;
    json app = json::parse(Slurp(App() + "/app.json"));
    ASSERT_EQ(app["scenes"].size(), 2u);
    // Different paths alone do not prove the right content, so the next checks also require the
    // scenes in project order: the first listed holds "A", the second "B".
    EXPECT_NE(app["scenes"][0], app["scenes"][1]);
    EXPECT_NE(Slurp(App() + "/" + app["scenes"][0].get<std::string>()).find("\"A\""),
              std::string::npos);
    EXPECT_NE(Slurp(App() + "/" + app["scenes"][1].get<std::string>()).find("\"B\""),
              std::string::npos);
    EXPECT_EQ(Slurp(App() + "/resources/café.txt"), "c");
}

// Eight hosts start on one package and one data folder. All must run the demo, exactly one may
// report an install, and the result must match the package file by file.
TEST_F(Install, EightConcurrentFirstRunsInstallOnce) {
    std::string demo = (dir / "demo.zip").string();
    tessera_pack::PackPackage(kDemo, demo);
    // Twelve more files of 1 MiB keep the install long enough for the runs to overlap.
    json more = json::array();
    for (int i = 0; i < 12; ++i)
        more.push_back({{"name", "assets/fill" + std::to_string(i) + ".bin"}, {"zeros", 1 << 20}});
    // The demo package is the base, so `more` needs neither a manifest nor a scene of its own.
    std::string zip = Zip("big.zip", more, {{"base", demo}});
    std::string script;
    // Every run gets its own output files and its process id is kept in p0 to p7. The waits come
    // in a second loop, because waiting right after each start would run the hosts one after
    // another.
    for (int i = 0; i < 8; ++i)
        script += Cmd(zip, "--frames 5 --fixed-dt") + " >" +
                  Quote((dir / ("o" + std::to_string(i))).string()) + " 2>" +
                  Quote((dir / ("e" + std::to_string(i))).string()) + " & p" + std::to_string(i) +
                  "=$!\n";
    for (int i = 0; i < 8; ++i) script += "wait $p" + std::to_string(i) + "; echo $?\n";
    std::ofstream(dir / "all.sh") << script;
    auto r = RunCommand("bash " + Quote((dir / "all.sh").string()));
    // Statuses are printed in start order, whichever host ends first, so the expected text is
    // fixed.
    EXPECT_EQ(r.out, "0\n0\n0\n0\n0\n0\n0\n0\n") << r.err;
    int installs = 0;
    for (int i = 0; i < 8; ++i) {
        std::string err = Slurp(dir / ("e" + std::to_string(i)));
        // The comparison adds 1 or 0. The zip's path is part of the searched text, so another
        // message containing "installed" does not count.
        installs += err.find("installed " + zip) != std::string::npos;
        EXPECT_NE(Slurp(dir / ("o" + std::to_string(i))).find("Main.lua: the demo starts"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(installs, 1);
    std::string unpacked = (dir / "ref").string();
    // bsdtar unpacks the same zip as a reference that does not depend on the host's own installer.
    ASSERT_EQ(RunCommand("mkdir " + Quote(unpacked) + " && bsdtar -xf " + Quote(zip) + " -C " +
                         Quote(unpacked))
                  .status,
              0);
    auto installed = Snapshot(App());
    // The host adds this file to an install and the package does not contain it, so it has to go
    // before the two trees are compared.
    installed.erase(".package-sha256");
    EXPECT_EQ(installed, Snapshot(unpacked));
    // "data.app" itself has no dot at its end and does not match. A sibling such as data.app.new
    // would, and only the lock file may stay.
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename().string().find("data.app.") == std::string::npos ||
                    e.path().filename() == "data.app.lock")
            << "left behind: " << e.path();
}

// Goes through four runs on one data folder: install v1, fail to update, run v1 again, then update
// without the limit. The last run shows that the package was sound and only the limit stopped it.
TEST_F(Install, UpdateOnAFullDiskLeavesTheWorkingInstallUntouched) {
    std::string v1 = (dir / "v1.zip").string();
    tessera_pack::PackPackage(kDemo, v1);
    ASSERT_EQ(Run(v1).status, 0);
    auto before = Snapshot(App());
    // The update carries a file larger than the process may write.
    std::string v2 =
        Zip("v2.zip",
            json::array({{{"name", "assets/huge.bin"}, {"zeros", 2 << 20}, {"deflate", true}}}),
            {{"base", v1}});
    auto r = RunCommand(WithFileSizeLimit(1024, Cmd(v2)));
    // Status 2 with a message naming the file means that the failed write came back to the host as
    // an error. A host killed by the signal for the limit could not have reported it.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("huge.bin"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_EQ(Snapshot(App()), before) << "the old install is as it was";
    // The half-written tree must be gone, so that a later update does not start among its remains.
    EXPECT_FALSE(fs::exists(App() + ".new"));

    auto again = Run(v1, "--frames 5 --fixed-dt");
    EXPECT_EQ(again.status, 0) << again.err;
    // No "installed" line means that the host still recognises v1 as the installed package and
    // does not unpack it again.
    EXPECT_EQ(again.err.find("installed "), std::string::npos) << "still installed";
    EXPECT_NE(again.out.find("Main.lua: the demo starts"), std::string::npos);

    auto update = Run(v2, "--frames 5 --fixed-dt");
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(fs::file_size(App() + "/assets/huge.bin"), std::uintmax_t{2} << 20);
}

TEST_F(Install, ReadOnlyDataFolder) {
    std::string zip = Zip("ok.zip", BaseEntries());
    fs::path ro = dir / "ro";
    fs::create_directories(ro / "data");
    // The parent is locked as well, because the install folder is created beside the data folder
    // and not in it.
    fs::permissions(ro / "data", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    std::string cmd = Quote(kTessera) + " run " + Quote(zip) + " --data " +
                      Quote((ro / "data").string()) + " --frames 3 --fixed-dt";
    auto r = RunCommand(AsUser(cmd));
    EXPECT_EQ(r.status, 2) << r.err;
    // Nothing is installed yet, so the host has no package to fall back on and must refuse.
    EXPECT_NE(r.err.find("cannot install"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;

    // Installed first, then read-only: it runs.
    fs::permissions(ro, fs::perms::owner_all);
    fs::permissions(ro / "data", fs::perms::owner_all);
    // Runs while both folders are writable, which leaves a finished install for the read-only run.
    // ASSERT is used because that run means nothing without it.
    ASSERT_EQ(RunCommand(cmd).status, 0);
    fs::permissions(ro / "data", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    auto again = RunCommand(AsUser(cmd));
    // The same package needs no new install, so a locked folder is no longer a reason to refuse.
    EXPECT_EQ(again.status, 0) << again.err;
}

// The first run stores a value on a writable folder. The second meets the same folder read-only or
// unable to grow, and must still read the value, warn on stderr and exit with 0.
TEST_F(Install, StoredSettingsAreReadFromReadOnlyAndFullFolders) {
    std::string game = MakeGame(R"(
function Main()
    print("stored: " .. Engine.PlayerPrefs.GetString("k", "none"))
    Engine.PlayerPrefs.SetString("k", "second")
    print("now: " .. Engine.PlayerPrefs.GetString("k", "none"))
end)");
    // Written once on a healthy folder, left as a crashed run leaves it (write-ahead log kept)
    // or as a clean run does.
    struct Case {
        std::string label;
        // Picks both the preparation of the folder and the wrapper around the second run.
        bool readOnly;  // else: no file may grow
    } cases[] = {
        {"read-only folder", true},
        {"full disk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(Data());
        fs::create_directories(Data());
        auto first = RunCommand(Cmd(game, "--frames 3 --fixed-dt"));
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_NE(first.out.find("now: second"), std::string::npos) << first.out;
        if (c.readOnly) {
            // Files and folder are locked separately: a file's mode stops writes to that file, the
            // folder's mode stops new files beside it.
            for (auto& e : fs::directory_iterator(Data()))
                if (e.is_regular_file()) fs::permissions(e.path(), fs::perms::owner_read);
            fs::permissions(Data(), fs::perms::owner_read | fs::perms::owner_exec);
        }
        std::string cmd = Cmd(game, "--frames 3 --fixed-dt");
        // A limit of 0 lets no file take a single byte, while the folder's permissions stay
        // normal. The printed lines still arrive, because they travel through pipes.
        auto r = RunCommand(c.readOnly ? AsUser(cmd) : WithFileSizeLimit(0, cmd));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("stored: second"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("now: second"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("settings are kept in memory only"), std::string::npos) << r.err;
        // Gives the folder back its write permission, without which an ordinary user could not
        // delete its contents for the next case.
        fs::permissions(Data(), fs::perms::owner_all);
    }
}

TEST_F(Install, UnusableBootScenesEndTheRunWithAnError) {
    // Builds the nesting as text in two loops, each opening `{"name":"n","children":[` matched by
    // one `]}`. The JSON is well formed, so depth is the only thing left to refuse.
    const std::string deep = [] {
        std::string s = R"({"name":"Deep","objects":[)";
        for (int i = 0; i < 30000; ++i) s += R"({"name":"n","children":[)";
        for (int i = 0; i < 30000; ++i) s += "]}";
        return s + "]}";
    }();
    struct Case {
        std::string label, scene, reason;
    } cases[] = {
        {"broken JSON", R"({"name":"Boot","objects":[)", "syntax error"},
        {"wrong type", R"({"name":"Boot","objects":[{"name":5}]})", "\"name\" must be a string"},
        {"unknown component", R"({"name":"Boot","objects":[{"components":[{"type":"Nope"}]}]})",
         "unknown component type 'Nope'"},
        {"bad reference",
         R"({"name":"Boot","objects":[{"components":[{"type":"GameEntry","extractor":{"ref":99}}]}]})",
         "99"},
        {"nested 30000 levels deep", deep, "nested deeper than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the game folder is rebuilt, and the data folder carries over from case to case.
        // This does no harm, because each game is read from its own folder and not installed.
        fs::remove_all(dir / "g");
        fs::create_directories(dir / "g/Scenes");
        std::ofstream(dir / "g/project.json")
            << R"({"identifier":"t.g","scenes":["Scenes/Boot.json"]})";
        std::ofstream(dir / "g/Scenes/Boot.json") << c.scene;
        // The large frame count makes sure that a quick end comes from the scene error and not
        // from running out of frames.
        auto r = Run((dir / "g").string(), "--fixed-dt --frames 100000");
        EXPECT_EQ(r.status, 2) << r.err.substr(0, 2000);
        // Log entries may come before the final message, so only the text from the last "tessera:
        // " onwards is examined. If that prefix is missing, the whole text is kept from position 0
        // and the checks below report it.
        std::string last = r.err.substr(
            r.err.rfind("tessera: ") == std::string::npos ? 0 : r.err.rfind("tessera: "));
        EXPECT_NE(last.find("the boot scene cannot be used"), std::string::npos)
            << r.err.substr(0, 2000);
        EXPECT_NE(last.find(c.reason), std::string::npos) << last;
    }
}

TEST_F(Install, UnusableGamesAndOptionsGiveOneLine) {
    // Opening a FIFO to read normally blocks until a writer appears, and none does here. The host
    // has to look at the kind of file instead of simply reading it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_directories(dir / "g");
    std::ofstream(dir / "g/project.json") << R"({"identifier":5,"scenes":[]})";
    fs::create_directories(dir / "h");
    std::ofstream(dir / "h/project.json") << R"({"version":{},"scenes":["a.json"]})";
    fs::create_directories(dir / "p");
    // The same trap one level deeper: the game folder is a real folder, but its project file is a
    // FIFO.
    ASSERT_EQ(::mkfifo((dir / "p/project.json").c_str(), 0644), 0);
    fs::create_directories(dir / "o");
    std::ofstream(dir / "o/project.json") << R"({"identifier":"t.o","scenes":["../outside.json"]})";
    // Puts a usable scene where ../outside.json leads from the game folder `o`, so the refusal is
    // about the location and not about a missing file.
    std::ofstream(dir / "outside.json") << kEmptyScene;
    // Several arguments are chosen for how a careless reading would take them. 4294967296 is 2^32
    // and would become 0 in 32 bits, the longer number does not fit 64 bits either, and "nan" and
    // "inf" are words that common number parsers accept. /dev/zero can be opened but never ends.
    struct Case {
        std::string args, reason;
    } cases[] = {
        {"run " + Quote((dir / "fifo").string()) + " --data " + Quote(Data()),
         "not a game folder or an installation package"},
        {"run /dev/zero --data " + Quote(Data()), "not a game folder or an installation package"},
        {"run " + Quote(kDemo) + " --data /", "the data folder cannot be the root folder"},
        {"run " + Quote((dir / "g").string()), "\"identifier\" must be a string"},
        {"run " + Quote((dir / "h").string()) + " --data " + Quote(Data()),
         "\"version\" must be a string"},
        {"run " + Quote((dir / "o").string()) + " --data " + Quote(Data()),
         "scene outside the game folder: ../outside.json"},
        {"run " + Quote(kDemo) + " --frames 4294967296",
         "--frames needs a whole number from 0 to 2147483647"},
        {"run " + Quote(kDemo) + " --frames 99999999999999999999999",
         "--frames needs a whole number"},
        {"run " + Quote(kDemo) + " --data ''", "--data needs a folder"},
        {"run " + Quote(kDemo) + " --seconds nan", "--seconds needs a number >= 0"},
        {"run " + Quote(kDemo) + " --seconds inf", "--seconds needs a number >= 0"},
        {"run " + Quote((dir / "p").string()) + " --data " + Quote(Data()),
         "project.json is not a file"},
    };
    for (const Case& c : cases) {
        auto r = RunCommand(Quote(kTessera) + " " + c.args, 30);
        EXPECT_EQ(r.status, 2) << c.args << " -> " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << " -> " << r.err;
        // One line is required even where the reason comes from the project file and not from the
        // command line, so the JSON library's own messages must not add lines.
        EXPECT_EQ(Lines(r.err), 1) << c.args << " -> " << r.err;
    }
}

}  // namespace
