// Atomic replacement: the target holds the old bytes or the new ones, never a part, and no
// temporary file is left behind, whether the write succeeds or fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// The tests write through base::AtomicFile or base::WriteFileAtomic into a scratch folder, then
// check two things: what the target now holds, and whether anything else is left in the folder.
// The scratch folder's name carries the process id, so parallel runs do not collide. It is emptied
// before and after each test, so any name beside the target comes from the test itself. A file
// object goes through Write and then one Commit; dropping it without Commit must leave the target
// as it was.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("base_atomic_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Removing entries needs write permission on the folder, so a test that ends while it is
        // read-only would otherwise make the cleanup fail.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Everything in the folder except `keep`.
    std::vector<std::string> Others(const std::string& keep) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != keep) names.push_back(e.path().filename().string());
        return names;
    }
    fs::path dir;
};

TEST_F(AtomicFileTest, ReplacesTheFileAndLeavesNoTemporary) {
    const std::string target = (dir / "stamp").string();
    // The old text is the longer one, so writing over it without truncation would leave a visible
    // tail. The unnamed stream closes at the end of the statement, which puts the bytes on disk
    // before the replacement starts.
    std::ofstream(target) << "old contents, longer than the new ones";
    base::WriteFileAtomic(target, std::string_view("new"));
    EXPECT_EQ(Read(target), "new");
    EXPECT_TRUE(Others("stamp").empty());
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // an ordinary data file, not mkstemp's 0600

    base::WriteFileAtomic(target, std::span<const std::uint8_t>());  // empty is a valid content
    EXPECT_EQ(Read(target), "");
}

TEST_F(AtomicFileTest, WrittenInPiecesAndCommittedOnce) {
    const std::string target = (dir / "pieces.bin").string();
    base::AtomicFile file(target);
    file.Write(std::string_view("one "));
    file.Write(std::string_view("two"));
    EXPECT_FALSE(fs::exists(target));  // nothing visible before Commit
    EXPECT_TRUE(fs::exists(file.tempPath()));
    file.Commit();
    EXPECT_EQ(file.fd(), -1);
    EXPECT_EQ(Read(target), "one two");
    EXPECT_TRUE(Others("pieces.bin").empty());
    // A committed object is spent: further calls throw, and the read below shows that they did not
    // alter the target.
    EXPECT_THROW(file.Write(std::string_view("late")), base::FileError);
    EXPECT_THROW(file.Commit(), base::FileError);
    EXPECT_EQ(Read(target), "one two");
}

TEST_F(AtomicFileTest, AbandonedWriteKeepsTheOldFile) {
    const std::string target = (dir / "prefs").string();
    std::ofstream(target) << "old";
    {
        // The inner block ends the object's life without a Commit, so its destructor must have
        // removed the temporary before the checks run.
        base::AtomicFile file(target);
        file.Write(std::string_view("half of the new"));
        // e.g. an exception on the way: no Commit
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_TRUE(Others("prefs").empty());
}

TEST_F(AtomicFileTest, FailedRenameKeepsWhatWasThereAndRemovesTheTemporary) {
    // A folder where the file should go: the rename is refused.
    fs::create_directories(dir / "taken" / "inside");
    // Caught by hand because the message must name the target path and the system error code must
    // be kept.
    try {
        base::WriteFileAtomic((dir / "taken").string(), std::string_view("new"));
        ADD_FAILURE() << "no error";
    } catch (const base::FileError& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "taken").string()), std::string::npos)
            << e.what();
        EXPECT_NE(e.error(), 0);
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_TRUE(Others("taken").empty());
}

TEST_F(AtomicFileTest, FolderThatTakesNoFileFailsBeforeTouchingAnything) {
    EXPECT_THROW(base::WriteFileAtomic((dir / "no/such/folder/f").string(), std::string_view("x")),
                 base::FileError);
    if (::geteuid() != 0) {  // root writes into read-only folders anyway
        std::ofstream(dir / "kept") << "old";
        // The folder can still be listed and entered, but no entry can be created in it. The file
        // itself stays writable, so an overwrite in place would succeed here and fail the test.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(base::WriteFileAtomic((dir / "kept").string(), std::string_view("new")),
                     base::FileError);
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(Read(dir / "kept"), "old");
        EXPECT_TRUE(Others("kept").empty());
    }
}

TEST_F(AtomicFileTest, TwoWritersOfOneFileGetSeparateTemporaries) {
    const std::string target = (dir / "shared").string();
    base::AtomicFile a(target), b(target);
    EXPECT_NE(a.tempPath(), b.tempPath());
    a.Write(std::string_view("a"));
    b.Write(std::string_view("b"));
    // Commit order decides the result: "a" becomes the target first, then "b" replaces it whole.
    a.Commit();
    b.Commit();
    EXPECT_EQ(Read(target), "b");
    EXPECT_TRUE(Others("shared").empty());
}

}  // namespace
