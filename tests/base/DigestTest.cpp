// Digests against published test vectors, fed whole and in pieces, and of files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/Digest.h"

namespace fs = std::filesystem;

namespace {

// Each row pairs an input with its expected lower-case hex digest, and is hashed once in a single
// call and once through a Digest object fed byte by byte. A Digest takes any number of updates and
// one finish, after which it refuses further use. The file tests compare hashing from disk with
// hashing the same bytes in memory, and check how unreadable paths are reported.
struct Vector {
    base::DigestKind kind;
    const char* text;
    const char* hex;
};
const Vector kVectors[] = {
    {base::DigestKind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {base::DigestKind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {base::DigestKind::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {base::DigestKind::Sha256, "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
};

TEST(Digest, KnownVectorsWholeAndInPieces) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(base::DigestHex(v.kind, v.text), v.hex) << v.text;
        base::Digest d(v.kind);
        const std::string text = v.text;
        // One byte per call puts a boundary between all neighbouring bytes, so the object must
        // carry its partial block from call to call.
        for (char c : text) d.Update(std::string_view(&c, 1));
        EXPECT_EQ(d.FinishHex(), v.hex) << v.text;
    }
    EXPECT_EQ(base::DigestHex(base::DigestKind::Md5, "abc", base::HexCase::Upper),
              "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Digest, SpentDigestThrows) {
    base::Digest d(base::DigestKind::Md5);
    // The result is dropped on purpose: only the spent state matters for the two checks below.
    d.Finish();
    EXPECT_THROW(d.Update(std::string_view("x")), std::runtime_error);
    EXPECT_THROW(d.Finish(), std::runtime_error);
}

class FileDigest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("base_digest_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FileDigest, FileAcrossSeveralReadsMatchesTheMemoryDigest) {
    // Larger than one read buffer, so the pieces are joined.
    std::string text(200000, '\0');
    // 131 is odd, so the low byte runs through all 256 values before repeating; zero bytes and
    // line breaks are included, which a text-minded reader would mishandle.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 131);
    // The unnamed stream closes here, so the whole file is flushed before it is hashed.
    std::ofstream(dir / "f.bin", std::ios::binary) << text;
    EXPECT_EQ(base::FileDigestHex(base::DigestKind::Md5, (dir / "f.bin").string()),
              base::DigestHex(base::DigestKind::Md5, text));
}

TEST_F(FileDigest, MissingFileAndFolderAreFileErrorsNamingThePath) {
    const std::string missing = (dir / "missing").string();
    try {
        base::FileDigestHex(base::DigestKind::Md5, missing);
        ADD_FAILURE() << "no error";
    } catch (const base::FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not open file '" + missing + "': No such file or directory");
        EXPECT_EQ(e.error(), ENOENT);
    }
    // Linux lets a folder be opened read-only and refuses only the read, so checking the open
    // alone would not catch this case.
    EXPECT_THROW(base::FileDigestHex(base::DigestKind::Md5, dir.string()), base::FileError);
}

}  // namespace
