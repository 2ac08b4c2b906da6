/*
 * Exercises the helpers of Util: conversions, hashes, file operations, platform folders, logging
 * and HTTP downloads. Conversions and pure hashes run as plain tests, while whatever needs a disk,
 * stored settings or the log runs in a fixture that gives each test its own temporary folder, an
 * opened preferences store and a handler collecting log entries. The download tests extend that
 * fixture with a loopback HTTP server on its own thread and a player whose frames the test steps
 * by hand to pump the requests. Log handler, preferences and assets path are set through static
 * calls, so tear-down resets them before the folder is deleted.
 */
#include "Tessera/foundation/Util.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "base/CompositeFormat.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/io/WebRequest.h"
#include "engine/platform/Application.h"

namespace fs = std::filesystem;
using namespace Tessera;
using engine::LogType;

namespace {

// Keeps log entries in order of arrival. Messages are formatted on receipt, so tests compare the
// final text rather than a format and its arguments.
class Catcher : public engine::ILogHandler {
public:
    void LogFormat(LogType type, engine::Object*, const std::string& format,
                   const std::vector<std::string>& args) override {
        std::lock_guard lock(mutex);
        entries.push_back({type, base::CompositeFormat(format, args)});
    }
    void LogException(const std::exception& ex, engine::Object*) override {
        std::lock_guard lock(mutex);
        entries.push_back({LogType::Exception, ex.what()});
    }
    std::mutex mutex;
    std::vector<std::pair<LogType, std::string>> entries;
};

// Compresses the whole text in a single deflate call, which works only because the output buffer
// is sized for the worst case beforehand.
std::vector<std::uint8_t> Gzip(const std::string& text) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound must follow deflateInit2, because the bound depends on the settings chosen
    // there.
    std::vector<std::uint8_t> out(deflateBound(&zs, text.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the worst-case buffer down to the bytes written; otherwise zeros would trail the gzip
    // data.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A fresh Android device with its own data folder, stored settings and a log catcher.
class UtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id separates test processes running side by side, and the counter separates
        // the tests within one process.
        static int counter = 0;
        root = fs::temp_directory_path() /
               ("tessera-util-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // A folder may be left from an earlier process that had the same id.
        fs::remove_all(root);
        // The preferences database needs the data folder to exist. The app folder is not created,
        // and the CheckRuntimeFile test depends on that for its first result.
        fs::create_directories(root / "data");
        Configure(engine::RuntimePlatform::Android);
        engine::PlayerPrefs::Open((root / "data" / "prefs.db").string());
        engine::Debug::SetLogHandler(&catcher);
    }
    void TearDown() override {
        // The handler is a member of this fixture and dies with it, so it must be unregistered
        // first.
        engine::Debug::SetLogHandler(nullptr);
        // The database lies under root and is closed before that folder is removed.
        engine::PlayerPrefs::Close();
        // Drops any assets path a test has set, which would otherwise carry over into later tests.
        Util::SetAssetsPath(std::nullopt);
        fs::remove_all(root);
    }
    // Builds a complete new configuration each time, so a test may call it again to switch
    // platform: the paths stay under the same root, and a device id not passed again is gone.
    void Configure(engine::RuntimePlatform platform, std::string deviceId = "") {
        engine::ApplicationConfig cfg;
        cfg.platform = platform;
        cfg.dataPath = (root / "app").string();
        cfg.persistentDataPath = (root / "data").string();
        cfg.streamingAssetsPath = (root / "app" / "StreamingAssets").string();
        cfg.deviceUniqueIdentifier = std::move(deviceId);
        engine::Application::Configure(cfg);
    }
    // Picks out entries of type Error only; those recorded through LogException have their own
    // type and are not returned.
    std::vector<std::string> ErrorsLogged() {
        std::vector<std::string> out;
        for (auto& [type, text] : catcher.entries)
            if (type == LogType::Error) out.push_back(text);
        return out;
    }
    fs::path root;
    Catcher catcher;
};

// --- Conversions ---

TEST(UtilConversions, FloatRoundsHalfToEvenAfterSinglePrecision) {
    // Values are narrowed to float, then rounded to two decimals with ties to even. 0.125 is exact
    // in binary, so the tie goes down to 0.12, and -0.125 mirrors it. Text may have blanks around
    // it, true counts as 1 and an empty box as 0.
    struct Case {
        Boxed in;
        float expected;
    } cases[] = {
        {0.125, 0.12f},  // exact half: to even
        {0.135, 0.14f},  // as a float a little above the half
        {0.025, 0.03f},  // as a double it would round to 0.02
        {0.015, 0.01f},  // as a double it would round to 0.02
        {-0.125, -0.12f}, {std::string(" 2.345 "), 2.35f}, {std::int64_t{7}, 7.0f},
        {true, 1.0f},     {std::monostate{}, 0.0f},
    };
    // The comparison tolerates a few units in the last place, far less than the 0.01 between a
    // right and a wrong rounding.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(Util::Float(c.in), c.expected);
    EXPECT_THROW(Util::Float(std::string("1,5x")), std::invalid_argument);
}

TEST(UtilConversions, IntAndLong) {
    // The expected value is 64 bits wide so that one table serves both Int and Long. Ties go to
    // the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
    struct Case {
        Boxed in;
        std::int64_t expected;
    } cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {2.4999, 2},
        {std::string("42"), 42},
        {std::string(" -7 "), -7},
        {std::string("+9"), 9},
        {true, 1},
        {std::monostate{}, 0},
        {std::int64_t{-5}, -5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::Int(c.in), c.expected);
        EXPECT_EQ(Util::Long(c.in), c.expected);
    }
    // Text is stricter than numbers: the double 2.5 is rounded, but the text "1.5" is refused.
    // Blanks are accepted around the digits, not between them, and only one sign is allowed.
    for (const char* bad : {"abc", "1.5", "", "+-1", "12 3"}) {
        EXPECT_THROW(Util::Int(std::string(bad)), std::invalid_argument) << bad;
        EXPECT_THROW(Util::Long(std::string(bad)), std::invalid_argument) << bad;
    }
    // 3e9 lies above the largest 32-bit value, 2147483647, but well within 64 bits.
    EXPECT_THROW(Util::Int(3e9), std::overflow_error);
    EXPECT_EQ(Util::Long(3e9), 3000000000LL);
    // 2 to the power 31 is the first value too large for an int, while its negative is exactly the
    // smallest int and must still pass.
    EXPECT_THROW(Util::Int(std::int64_t{1} << 31), std::overflow_error);
    EXPECT_EQ(Util::Int(std::int64_t{-(std::int64_t{1} << 31)}), INT32_MIN);
    // Well-formed digits that are out of range count as overflow, not as an invalid argument.
    EXPECT_THROW(Util::Int(std::string("2147483648")), std::overflow_error);
    // The largest 64-bit value is about 9.22e18.
    EXPECT_THROW(Util::Long(9.3e18), std::overflow_error);
    // NaN lies in no range, and casting it to an integer is undefined behaviour, so it must be
    // refused before the cast.
    EXPECT_THROW(Util::Int(std::nan("")), std::overflow_error);
}

TEST(UtilConversions, RandomStaysInItsRange) {
    bool sawMin = false;
    // With three possible values, 2000 evenly spread draws that never give 3 are practically
    // impossible, so sawMin does not make the test flaky.
    for (int i = 0; i < 2000; ++i) {
        int v = Util::Random(3, 6);
        // The integer form excludes its upper bound, whereas the float form below may return it.
        ASSERT_TRUE(v >= 3 && v < 6) << v;
        sawMin |= v == 3;
        float f = Util::Random(-1.0f, 1.0f);
        ASSERT_TRUE(f >= -1.0f && f <= 1.0f) << f;
    }
    EXPECT_TRUE(sawMin);
    // Equal bounds leave no value in the half-open range; the bound itself is returned instead of
    // an error.
    EXPECT_EQ(Util::Random(4, 4), 4);
}

TEST(UtilConversions, UnzipBytes) {
    // The long run of one letter shrinks to very little, so the unpacked text is many times larger
    // than its input and cannot fit a buffer sized from that input.
    std::string text = "héllo wörld\n" + std::string(5000, 'z');
    EXPECT_EQ(Util::UnzipBytes(Gzip(text)), text);
    // No bytes at all give empty text, unlike other input that is not gzip, which throws.
    EXPECT_EQ(Util::UnzipBytes({}), "");

    auto truncated = Gzip(text);
    truncated.resize(truncated.size() / 2);
    // Starts with the gzip signature and continues with junk, while the next one lacks the
    // signature. With the halved stream they cover failure inside the data, at the start and at a
    // missing end.
    std::vector<std::uint8_t> garbage = {0x1f, 0x8b, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::uint8_t> notGzip = {'p', 'l', 'a', 'i', 'n'};
    for (const auto& bad : {truncated, garbage, notGzip})
        EXPECT_THROW(Util::UnzipBytes(bad), std::runtime_error);
}

// --- Hashes and identifiers ---

TEST(UtilHashes, Md5AndItsEmptyCase) {
    // The two functions differ on empty text only in that md5 gives the digest of zero bytes and
    // GetMd5Hash gives an empty string; for "abc" they agree.
    EXPECT_EQ(Util::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Util::GetMd5Hash(""), "");
    EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Util::GetMd5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The digest has 16 bytes, each written as two hexadecimal digits.
    EXPECT_EQ(Util::md5("http://127.0.0.1/bg.png").size(), 32u);
}

TEST(UtilHashes, Uid) {
    // The result is what follows the last underscore: "guest_a_12345" gives "12345", not
    // "a_12345". Without an underscore the whole text is returned, and a trailing one leaves
    // nothing.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"guest_a_12345", "12345"}, {"12345", "12345"}, {"abc_", ""}, {"_x", "x"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(Util::Uid(c.in), c.out) << c.in;
}

TEST(UtilHashes, NewGuidsAreRandomVersion4) {
    // 8-4-4-4-12 lower-case hexadecimal digits; version 4, RFC 4122 variant.
    auto wellFormed = [](const std::string& g) {
        if (g.size() != 36) return false;
        for (std::size_t i = 0; i < g.size(); ++i) {
            // The dash positions follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18
            // and 23.
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            bool hex = (g[i] >= '0' && g[i] <= '9') || (g[i] >= 'a' && g[i] <= 'f');
            if (dash ? g[i] != '-' : !hex) return false;
        }
        // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where
        // the variant fixes the top two bits to 10, leaving 8, 9, a or b.
        return g[14] == '4' && std::string("89ab").find(g[19]) != std::string::npos;
    };
    std::string a = Util::CreateNewGUID(), b = Util::CreateNewGUID();
    EXPECT_TRUE(wellFormed(a)) << a;
    EXPECT_NE(a, b);
}

TEST_F(UtilTest, Md5FileAndItsErrorText) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(root / "f.bin", std::ios::binary) << "abc";
    EXPECT_EQ(Util::md5file((root / "f.bin").string()), "900150983cd24fb0d6963f7d28e17f72");
    try {
        Util::md5file((root / "missing.bin").string());
        // Without this line the test would pass if nothing were thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the very start, so this checks for
        // a prefix.
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << e.what();
    }
}

TEST_F(UtilTest, DeviceIdentifierIsTheMd5OfTheDeviceIdOrItsFallBack) {
    Configure(engine::RuntimePlatform::Android, "357123456789012");
    // The flag does not change the result, neither with a device id nor with the fall-back below.
    EXPECT_EQ(Util::GenerateDeviceUniqueIdentifier(false), Util::md5("357123456789012"));
    EXPECT_EQ(Util::GenerateDeviceUniqueIdentifier(true), Util::md5("357123456789012"));

    // Without a device id: the Wi-Fi address without colons, or 32 zeros without one.
    Configure(engine::RuntimePlatform::Android, "");
    std::string fallBack(32, '0');
    // The expected value depends on the machine. If the file cannot be opened, the condition stops
    // before getline and the zeros stay; otherwise the line read replaces them and loses its
    // colons.
    if (std::ifstream wlan{"/sys/class/net/wlan0/address"}; wlan && std::getline(wlan, fallBack))
        std::erase(fallBack, ':');
    EXPECT_EQ(Util::GenerateDeviceUniqueIdentifier(true), Util::md5(fallBack));
    EXPECT_EQ(Util::GenerateDeviceUniqueIdentifier(false), Util::md5(fallBack));
}

// --- Files and folders ---

TEST_F(UtilTest, FileOperationResults) {
    const std::string dir = (root / "d").string(), file = (root / "d" / "f.txt").string();
    const std::string missing = (root / "nothing").string();
    auto makeDirWithFile = [&] {
        fs::create_directories(dir);
        std::ofstream(file) << "x";
    };
    // The operation is a function so that it runs after the folders have been reset for its case.
    // An empty `after` means the return value is all there is to check.
    struct Case {
        const char* name;
        std::function<bool()> op;
        bool result;
        std::function<bool()> after;
    } cases[] = {
        {"delete null", [] { return Util::DeleteFile(std::nullopt); }, true, {}},
        {"delete missing", [&] { return Util::DeleteFile(missing); }, true, {}},
        {"delete a folder is no file", [&] { return Util::DeleteFile(dir); }, true,
         [&] { return fs::is_directory(dir); }},
        {"delete file", [&] { return Util::DeleteFile(file); }, true,
         [&] { return !fs::exists(file); }},
        {"clean null", [] { return Util::CleanDir(std::nullopt); }, true, {}},
        {"clean missing", [&] { return Util::CleanDir(missing); }, true,
         [&] { return !fs::exists(missing); }},
        {"clean folder", [&] { return Util::CleanDir(dir); }, true,
         [&] { return fs::is_directory(dir) && fs::is_empty(dir); }},
        {"create null", [] { return Util::CreateDir(std::nullopt); }, false, {}},
        {"create existing", [&] { return Util::CreateDir(dir); }, true, {}},
        {"create nested", [&] { return Util::CreateDir(missing + "/a/b"); }, true,
         [&] { return fs::is_directory(missing + "/a/b"); }},
        {"file exists", [&] { return Util::FileExists(file); }, true, {}},
        {"file exists null", [] { return Util::FileExists(std::nullopt); }, false, {}},
        {"file exists on a folder", [&] { return Util::FileExists(dir); }, false, {}},
        {"folder exists", [&] { return Util::DirectoryExists(dir); }, true, {}},
        {"folder exists on a file", [&] { return Util::DirectoryExists(file); }, false, {}},
        {"folder exists null", [] { return Util::DirectoryExists(std::nullopt); }, false, {}},
    };
    for (const auto& c : cases) {
        // Earlier cases delete or create these paths, so each case starts again from a folder
        // holding one file and a missing path that really is missing.
        fs::remove_all(root / "d");
        fs::remove_all(missing);
        makeDirWithFile();
        EXPECT_EQ(c.op(), c.result) << c.name;
        // Calling an empty std::function throws, hence the test.
        if (c.after) {
            EXPECT_TRUE(c.after()) << c.name;
        }
    }
    // None of the cases may log an error, not even creating a null folder, which returns false
    // quietly.
    EXPECT_TRUE(ErrorsLogged().empty());
}

TEST_F(UtilTest, FailingCreateDirLogsItsPrefix) {
    // A plain file where a parent folder is needed makes creation fail for any user, whereas
    // denied permissions would not stop root.
    std::ofstream(root / "plain") << "x";
    EXPECT_FALSE(Util::CreateDir((root / "plain" / "sub").string()));
    auto errors = ErrorsLogged();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("create directory failed,", 0), 0u) << errors[0];
    // The reason for the failure must follow the prefix.
    EXPECT_GT(errors[0].size(), std::string("create directory failed,").size());
}

TEST_F(UtilTest, GetFileTextHonoursByteOrderMarks) {
    const std::string utf8 = "h\xc3\xa9llo \xf0\x9f\x8e\xb0";  // "héllo 🎰"
    // The same text in several encodings. Strings with embedded zeros need an explicit length:
    // UTF-16 takes 2 bytes of mark plus 8 units of 2, the emoji being a surrogate pair, so 18;
    // UTF-32 takes 4 plus 7 times 4, so 32. The UTF-32 mark begins with the UTF-16 little-endian
    // one, so the longer mark has to be recognised first.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no mark", utf8},
        {"utf-8 mark", "\xef\xbb\xbf" + utf8},
        {"utf-16 le", std::string("\xff\xfeh\0\xe9\0l\0l\0o\0 \0\x3c\xd8\xb0\xdf", 18)},
        {"utf-16 be", std::string("\xfe\xff\0h\0\xe9\0l\0l\0o\0 \xd8\x3c\xdf\xb0", 18)},
        {"utf-32 le",
         std::string("\xff\xfe\0\0h\0\0\0\xe9\0\0\0l\0\0\0l\0\0\0o\0\0\0 \0\0\0\xb0\xf3\x01\0",
                     32)},
    };
    for (const auto& c : cases) {
        // Opening for output truncates the file, so nothing of the previous case remains.
        std::ofstream(root / "t.txt", std::ios::binary) << c.bytes;
        EXPECT_EQ(Util::GetFileText((root / "t.txt").string()), utf8) << c.name;
    }
    EXPECT_THROW(Util::GetFileText((root / "none.txt").string()), std::runtime_error);
}

// --- Folders, time, logging ---

TEST_F(UtilTest, DataFoldersFollowThePlatform) {
    // Phones and the macOS editor use the persistent folder, while the Windows editor and the
    // Linux player use the application's data path.
    struct Case {
        engine::RuntimePlatform platform;
        fs::path dataPath;
    } cases[] = {
        {engine::RuntimePlatform::Android, root / "data"},
        {engine::RuntimePlatform::IPhonePlayer, root / "data"},
        {engine::RuntimePlatform::OSXEditor, root / "data"},
        {engine::RuntimePlatform::WindowsEditor, root / "app"},
        {engine::RuntimePlatform::LinuxPlayer, root / "app"},
    };
    for (const auto& c : cases) {
        Configure(c.platform);
        EXPECT_EQ(Util::DataPath(), c.dataPath.string()) << static_cast<int>(c.platform);
    }
    Configure(engine::RuntimePlatform::Android);
    EXPECT_EQ(Util::AssetsPath(), (root / "app" / "StreamingAssets").string());
    // A path set here takes precedence over the configured StreamingAssets folder, and AssetsDLC
    // follows it.
    Util::SetAssetsPath((root / "data" / "res").string());
    EXPECT_EQ(Util::AssetsPath(), (root / "data" / "res").string());
    EXPECT_EQ(Util::AssetsDLC(), (root / "data" / "res" / "dlc").string());
    // A trailing slash must not be doubled when "dlc" is appended.
    Util::SetAssetsPath("/x/");
    EXPECT_EQ(Util::AssetsDLC(), "/x/dlc");
}

TEST_F(UtilTest, CheckRuntimeFileLooksOnlyInTheEditor) {
    Configure(engine::RuntimePlatform::Android);
    EXPECT_EQ(Util::CheckRuntimeFile(), 0) << "devices never check";

    Configure(engine::RuntimePlatform::WindowsEditor);
    const fs::path streaming = root / "app" / "StreamingAssets";
    const fs::path generated = AppConst::FrameworkRoot() + Util::GENERATED_BINDING_DIR;
    // Everything is still missing here and the answer is -1, so StreamingAssets is checked before
    // the generated sources. Each step below adds one piece, which ties each result to the piece
    // still absent.
    EXPECT_EQ(Util::CheckRuntimeFile(), -1) << "no StreamingAssets";
    fs::create_directories(streaming);
    std::ofstream(streaming / "lobby.unity3d") << "x";
    EXPECT_EQ(Util::CheckRuntimeFile(), -1) << "no files.txt";
    std::ofstream(streaming / "files.txt") << "x";
    EXPECT_EQ(Util::CheckRuntimeFile(), -2) << "no generated binding sources";
    // The folder alone is not enough; it must contain something.
    fs::create_directories(generated);
    EXPECT_EQ(Util::CheckRuntimeFile(), -2) << "empty generated folder";
    std::ofstream(generated / "UtilWrap.cpp") << "x";
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);
}

TEST_F(UtilTest, ApkInstallTime) {
    EXPECT_EQ(Util::GetApkInstallTime(), "0");
    auto before = Util::GetTime();
    Util::SetApkInstallTime();
    auto after = Util::GetTime();
    long long stored = std::stoll(Util::GetApkInstallTime());
    // The time is stored in whole seconds but compared in milliseconds. Rounding to the nearest
    // second moves it by at most 500: 10600 ms becomes 11 s, 400 too many. Merely cutting off the
    // fraction could lose up to 999 and fail here.
    EXPECT_GE(stored * 1000, before - 500);
    EXPECT_LE(stored * 1000, after + 500);
}

TEST_F(UtilTest, LogLuaUsesTheFlagsKind) {
    Util::LogLua(2, "warned");
    Util::LogLua(8, "failed");
    Util::LogLua(1, "told");
    // Asserted rather than expected, because the next lines index the entries.
    ASSERT_EQ(catcher.entries.size(), 3u);
    EXPECT_EQ(catcher.entries[0], std::make_pair(LogType::Warning, std::string("warned")));
    EXPECT_EQ(catcher.entries[1], std::make_pair(LogType::Error, std::string("failed")));
    EXPECT_EQ(catcher.entries[2], std::make_pair(LogType::Log, std::string("told")));
}

// --- Scene objects ---

// --- Downloads against a loopback server ---

class Downloads : public UtilTest {
protected:
    // The base set-up comes first, so the log catcher is in place before the server and player
    // start.
    void SetUp() override {
        UtilTest::SetUp();
        // This is the only route; httplib answers other paths with 404, which the error tests use.
        server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("h\xc3\xa9llo", "text/plain");
        });
        // Counts each request the server has answered, so a test can prove that one was never
        // sent.
        server.set_logger([this](const httplib::Request&, const httplib::Response&) { ++hits; });
        // Binding happens before the thread starts, so the port is known here and can be used in
        // URLs.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits at most 500 times 2 ms, about a second, for the server to begin listening.
        for (int i = 0; i < 500 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        player = std::make_unique<engine::Player>();
        // Requests are pumped once per frame, so a test must keep stepping frames to see an
        // answer.
        player->AddFrameHook([] { engine::WebRequestSystem::Pump(); });
        host = engine::GameObject::Create("timers")->AddComponent<engine::Behaviour>();
        // The framework's task host is this component.
        struct Hosted : FrameworkServices {
            // A local struct cannot reach the fixture's member of the same name, so the pointer is
            // copied in.
            engine::Behaviour* host = nullptr;
            engine::Behaviour* TaskHost() override { return host; }
        };
        auto hosted = std::make_unique<Hosted>();
        // Must be set before the services are moved into Install, which leaves `hosted` empty.
        hosted->host = host;
        FrameworkServices::Install(player->context(), std::move(hosted));
    }
    void TearDown() override {
        // Requests are shut down while the player and the server still exist.
        engine::WebRequestSystem::Shutdown();
        player.reset();
        // listen_after_bind returns only once the server is stopped, so joining before this would
        // wait for ever. Destroying the thread without joining it would end the process.
        server.stop();
        thread.join();
        UtilTest::TearDown();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Frames until `done` holds, bounded in real time.
    bool RunUntil(const std::function<bool()>& done, int maxMillis = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMillis);
        while (!done() && std::chrono::steady_clock::now() < end) {
            player->Frame();
            // Gives the server's thread time to answer between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more, so a condition met by the last frame still counts when time has run
        // out.
        return done();
    }

    httplib::Server server;
    // Atomic because the server's threads raise it while the test reads it.
    std::atomic<int> hits{0};
    int port = -1;
    std::thread thread;
    std::unique_ptr<engine::Player> player;
    engine::Behaviour* host = nullptr;
    // Arguments of each callback in order: the URL and its text on success, or "error" and a
    // message.
    std::vector<std::pair<std::string, std::string>> calls;
};

TEST_F(Downloads, DownFileByURLIgnoresWhatIsNotHttp) {
    auto record = [this](const std::string& a, const std::string& b) { calls.push_back({a, b}); };
    std::string hostPart = "://127.0.0.1:" + std::to_string(port) + "/text";
    // The scheme is matched by case: "HTTP" and "Http" are ignored although they point at a live
    // route, so a request sent by mistake would show up in the hits.
    for (const std::optional<std::string>& url : std::vector<std::optional<std::string>>{
             std::nullopt, "", "ftp" + hostPart, "HTTP" + hostPart, "Http" + hostPart,
             "file:///etc/hostname"})
        Util::DownFileByURL(url, record);
    EXPECT_EQ(engine::WebRequestSystem::ActiveCount(), 0u);
    // A real request after them: once it has been answered, the ignored ones would have been too.
    Util::DownFileByURL(Url("/text"), record);
    ASSERT_TRUE(RunUntil([&] { return !calls.empty(); }));
    // A few more frames give an unwanted second callback the chance to appear.
    for (int i = 0; i < 5; ++i) player->Frame();
    EXPECT_EQ(calls, (decltype(calls){{Url("/text"), "h\xc3\xa9llo"}}));
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(Downloads, DownFileByURLReportsErrorsThroughTheCallback) {
    Util::DownFileByURL(Url("/missing"), [this](const std::string& a, const std::string& b) {
        calls.push_back({a, b});
    });
    ASSERT_TRUE(RunUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (decltype(calls){{"error", "HTTP/1.1 404 Not Found"}}));

    // A callback that throws on the text is told of its own failure, and the failure is logged.
    calls.clear();
    // The callback runs twice, first with the text and then with its own failure. It must not
    // throw on "error", or the second call would fail as well.
    Util::DownFileByURL(Url("/text"), [this](const std::string& a, const std::string& b) {
        calls.push_back({a, b});
        if (a != "error") throw std::runtime_error("script failed");
    });
    ASSERT_TRUE(RunUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1], std::make_pair(std::string("error"), std::string("script failed")));
    // The log covers the whole test, so this also shows that the 404 above was not logged as an
    // error.
    EXPECT_EQ(ErrorsLogged(), std::vector<std::string>{"script failed"});
}

TEST_F(Downloads, SendToDLCAnswersWithTextAndAFlag) {
    std::vector<std::pair<std::string, bool>> answers;
    auto record = [&](const std::string& text, bool ok) { answers.push_back({text, ok}); };
    Util::SandToDLC(Url("/text"), record);
    Util::SandToDLC(Url("/missing"), record);
    ASSERT_TRUE(RunUntil([&] { return answers.size() == 2; }));
    // Both downloads are under way together and may finish in either order. Sorting puts the
    // capital H before the small one.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers,
              (decltype(answers){{"HTTP/1.1 404 Not Found", false}, {"h\xc3\xa9llo", true}}));
    bool infoLogged = false;
    // The failed download is logged with type Log, not Error.
    for (auto& [type, text] : catcher.entries)
        infoLogged |= type == LogType::Log && text == "HTTP/1.1 404 Not Found";
    EXPECT_TRUE(infoLogged);
}

TEST_F(Downloads, WithoutAHostNothingStarts) {
    // Replaces the Hosted services with the base class, whose TaskHost is not overridden here.
    FrameworkServices::Install(player->context(), std::make_unique<FrameworkServices>());
    Util::DownFileByURL(Url("/text"), [this](const std::string& a, const std::string& b) {
        calls.push_back({a, b});
    });
    for (int i = 0; i < 5; ++i) player->Frame();
    EXPECT_TRUE(calls.empty());
    // The missing host is reported in the log alone; the callback is not even called with "error".
    EXPECT_EQ(ErrorsLogged().size(), 1u);
    EXPECT_EQ(hits.load(), 0);
}

}  // namespace
