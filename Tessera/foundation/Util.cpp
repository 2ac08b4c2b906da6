/*
 * Gives the application shell its helpers for paths, files, hashes, loose value conversion, gzip
 * text and downloads. Little state is kept: the assets-path override lives in the current engine
 * context, the random generator is shared by the process, and the install time sits in
 * PlayerPrefs. Functions that change files or folders log a failure and return false, while
 * reading text, hashing a file, number conversion and unzipping throw. Downloads run as coroutines
 * on the framework's task host and report through a callback; without a host nothing starts.
 */
#include "Tessera/foundation/Util.h"

#include "engine/assets/Resources.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "Tessera/foundation/Log.h"
#include "base/Digest.h"
#include "base/Hex.h"
#include "engine/core/Component.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/io/WebRequest.h"
#include "engine/platform/Application.h"

namespace fs = std::filesystem;
using engine::Application;
using engine::RuntimePlatform;

namespace Tessera {

namespace {

// Where the running game's assets are when not the engine's streaming-assets folder; one per
// player, and a player made after it was set up front starts with it.
struct AssetsPathService final : engine::EngineContext::Service {
    std::optional<std::string> path;
    std::unique_ptr<Service> Inherit() const override {
        auto copy = std::make_unique<AssetsPathService>();
        copy->path = path;
        return copy;
    }
};

// Returns the stored optional itself, so SetAssetsPath writes and AssetsPath reads the same slot
// of whichever engine context is current at the call.
std::optional<std::string>& AssetsPathSlot() {
    return engine::EngineContext::Current().Get<AssetsPathService>().path;
}

constexpr const char* kApkInstallTimeKey = "ApkInstallTime";
constexpr const char* kWlanAddressFile = "/sys/class/net/wlan0/address";

// Picks the shortest UTF-8 form; U+20AC becomes E2 82 AC. Surrogates and values above U+10FFFF are
// not checked here, so the two decoders below replace them before calling.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::string out;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        auto b0 = static_cast<unsigned char>(bytes[i]),
             b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    // Needs two whole bytes per unit, so an odd last byte is dropped.
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            std::uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600. The extra step of 2 skips the low half, which would otherwise be
                // decoded again.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD, and the unit after it is still decoded
        // on its own.
        AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

std::string Utf32ToUtf8(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::string out;
    for (std::size_t i = start; i + 3 < bytes.size(); i += 4) {
        std::uint32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
            // Reads the most significant byte first in either order: little-endian 41 00 00 00 is
            // taken from index 3 down to 0 and gives 0x41.
            auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
            cp = cp << 8 | b;
        }
        AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp);
    }
    return out;
}

// Reads in binary mode so that byte order marks and line ends reach the caller unchanged. `what`
// is the start of the error message, placed directly before the path.
std::string ReadAll(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string(what) + path + ": " + std::strerror(errno));
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(std::string(what) + path);
    return data;
}

// Number texts as scripts hand them over: surrounding white space and a leading sign allowed.
std::string_view TrimSpace(std::string_view s) {
    const char* ws = " \t\n\v\f\r";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

[[noreturn]] void BadFormat() {
    throw std::invalid_argument("Input string was not in a correct format.");
}

template <class T>
[[noreturn]] void Overflow() {
    throw std::overflow_error(sizeof(T) == 4
                                  ? "Value was either too large or too small for an Int32."
                                  : "Value was either too large or too small for an Int64.");
}

template <class T>
T ParseInteger(const std::string& text) {
    std::string_view s = TrimSpace(text);
    // from_chars accepts a minus but no plus, so the plus is removed here. Without the check that
    // follows, "+-5" would then parse as -5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') BadFormat();
    }
    if (s.empty() || s[0] == '+') BadFormat();
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Tested before the range, since from_chars moves past all digits even when the value does not
    // fit: "99999999999x" is a format error, "99999999999" an Int32 overflow.
    if (end != s.data() + s.size()) BadFormat();
    if (ec == std::errc::result_out_of_range) Overflow<T>();
    if (ec != std::errc()) BadFormat();
    return value;
}

// Turns a loose script value into an integer: nil is 0, a flag 0 or 1, and a number outside T's
// range throws. A fraction is rounded only when it comes as a number: 3.7 gives 4, but the text
// "3.7" is a format error.
template <class T>
T ToInteger(const Boxed& o) {
    struct Visitor {
        T operator()(std::monostate) const { return 0; }
        T operator()(bool b) const { return b ? 1 : 0; }
        T operator()(std::int64_t v) const {
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                Overflow<T>();
            return static_cast<T>(v);
        }
        T operator()(double d) const {
            double r = std::nearbyint(d);  // the default rounding mode: halves to even
            // Both limits are exact in double: -2^31 / -2^63 and 2^31 / 2^63.
            const double lo = static_cast<double>(std::numeric_limits<T>::min());
            // Taken from the lower limit because the largest Int64 has no exact double; hi is
            // therefore one past the maximum and is compared with `<`.
            const double hi = -lo;
            // Written as a negated test so that NaN, for which both comparisons are false, also
            // throws instead of reaching the cast. For Int32, 2147483647.5 rounds to 2147483648
            // and is refused.
            if (!(r >= lo && r < hi)) Overflow<T>();
            return static_cast<T>(r);
        }
        T operator()(const std::string& s) const { return ParseInteger<T>(s); }
    };
    return std::visit(Visitor{}, o);
}

// Follows the same sign and white-space rules as ParseInteger, but a value out of range does not
// throw. The text is copied for strtof because a string_view has no terminating zero.
float ParseFloat(const std::string& text) {
    std::string_view s = TrimSpace(text);
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') BadFormat();
    }
    if (s.empty() || s[0] == '+') BadFormat();
    float value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (end != s.data() + s.size() || ec == std::errc::invalid_argument) BadFormat();
    // Out of range: infinity for overflow, zero for underflow, as the C library rounds it.
    if (ec == std::errc::result_out_of_range) value = std::strtof(std::string(s).c_str(), nullptr);
    return value;
}

// Seeded once, on first use, and shared by both Random overloads and by the fallback in
// CreateNewGUID.
std::mt19937& Rng() {
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

}  // namespace

// A rooted second part replaces the first, as in ("/data", "/x") -> "/x". Otherwise exactly one
// slash is added if `a` does not end in one.
std::string PathJoin(const std::string& a, const std::string& b) {
    if (a.empty() || (!b.empty() && b[0] == '/')) return b;
    if (b.empty()) return a;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

// --- Folders and paths ---

std::string Util::DataPath() {
    if (Application::isMobilePlatform() || Application::platform() == RuntimePlatform::OSXEditor)
        return Application::persistentDataPath();
    return Application::dataPath();
}

std::string Util::AssetsPath() {
    const std::optional<std::string>& path = AssetsPathSlot();
    return path ? *path : Application::streamingAssetsPath();
}

std::string Util::AssetsDLC() {
    return PathJoin(AssetsPath(), "dlc");
}

// Null removes the override, and AssetsPath goes back to the engine's streaming-assets folder.
void Util::SetAssetsPath(std::optional<std::string> path) {
    AssetsPathSlot() = std::move(path);
}

// Builds a file URL for the platform. The editor and desktop forms end in a slash; the mobile form
// ends just as DataPath() does.
std::string Util::GetRelativePath() {
    if (Application::isEditor()) {
        std::string cwd = fs::current_path().string();
        for (char& c : cwd)
            if (c == '\\') c = '/';
        return "file://" + cwd + "/Assets/StreamingAssets/";
    }
    if (Application::isMobilePlatform()) return "file:///" + DataPath();
    return "file://" + Application::streamingAssetsPath() + "/";
}

std::string Util::AppContentPath() {
    switch (Application::platform()) {
        case RuntimePlatform::IPhonePlayer:
            return Application::dataPath() + "/Raw/";
        case RuntimePlatform::Android:
            // Assets on Android lie inside the package archive; in a jar URL the "!" separates the
            // archive's path from the entry within it.
            return "jar:file://" + Application::dataPath() + "!/assets/";
        default:
            return Application::dataPath() + "/StreamingAssets/";
    }
}

namespace {
// Looks only at the folder's own entries, so files in subfolders do not count. A folder that is
// missing or cannot be read gives false.
bool HasFiles(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) return true;
    return false;
}
}  // namespace

// Checks the project only in the editor; a player always gets 0. -1 means the streaming folder has
// no files or lacks files.txt, -2 that the generated bindings are absent. The first problem found
// is the one returned.
int Util::CheckRuntimeFile() {
    if (!Application::isEditor()) return 0;
    fs::path streaming = Application::dataPath() + "/StreamingAssets/";
    if (!HasFiles(streaming) || !FileExists((streaming / "files.txt").string())) return -1;
    if (!HasFiles(AppConst::FrameworkRoot() + GENERATED_BINDING_DIR)) return -2;
    return 0;
}

bool Util::CheckEnvironment() {
    return true;
}

// --- Files and folders ---

bool Util::FileExists(const std::optional<std::string>& filePath) {
    if (!filePath) return false;
    std::error_code ec;
    auto st = fs::status(*filePath, ec);
    // Anything that exists and is not a folder counts as a file. Links are followed, so a link to
    // a missing target gives false, as does an error while asking.
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool Util::DirectoryExists(const std::optional<std::string>& dirPath) {
    if (!dirPath) return false;
    std::error_code ec;
    return fs::is_directory(*dirPath, ec);
}

bool Util::CreateDir(const std::optional<std::string>& dirPath) {
    if (!dirPath) return false;
    try {
        // Creates missing parents too. The throwing overloads are used on purpose here, so that
        // the reason for a failure reaches the log.
        if (!fs::is_directory(*dirPath)) fs::create_directories(*dirPath);
        return true;
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("create directory failed,") + e.what());
        return false;
    }
}

bool Util::DeleteFile(const std::optional<std::string>& filePath) {
    // Nothing to delete counts as success. FileExists is false for folders, so a folder path also
    // returns true and is left in place.
    if (!FileExists(filePath)) return true;
    try {
        fs::remove(*filePath);
        return true;
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("Delete file failed,") + e.what());
        return false;
    }
}

bool Util::CleanDir(const std::optional<std::string>& dirPath) {
    // A missing folder is a success and is not created. An existing one is removed with its whole
    // tree and made again; if that fails midway, false is returned and part of the content may
    // already be gone.
    if (!DirectoryExists(dirPath)) return true;
    try {
        fs::remove_all(*dirPath);
        fs::create_directories(*dirPath);
        return true;
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("clean dir failed,") + e.what());
        return false;
    }
}

// Returns the text as UTF-8, choosing the decoder by the byte order mark and leaving the mark out.
// Without a mark the bytes are returned as they are, with no check that they are valid UTF-8.
// Throws when the file cannot be read.
std::string Util::GetFileText(const std::string& path) {
    std::string data = ReadAll(path, "Could not read file ");
    auto starts = [&](std::initializer_list<unsigned char> bom) {
        // A file shorter than the mark cannot match; this also keeps the index below inside the
        // data.
        if (data.size() < bom.size()) return false;
        std::size_t i = 0;
        for (unsigned char b : bom)
            if (static_cast<unsigned char>(data[i++]) != b) return false;
        return true;
    };
    // UTF-32 LE before UTF-16 LE: its mark begins with the same two bytes.
    if (starts({0xFF, 0xFE, 0x00, 0x00})) return Utf32ToUtf8(data, 4, false);
    if (starts({0x00, 0x00, 0xFE, 0xFF})) return Utf32ToUtf8(data, 4, true);
    if (starts({0xEF, 0xBB, 0xBF})) return data.substr(3);
    if (starts({0xFF, 0xFE})) return Utf16ToUtf8(data, 2, false);
    if (starts({0xFE, 0xFF})) return Utf16ToUtf8(data, 2, true);
    return data;
}

// --- Hashes and identifiers ---

std::string Util::md5(const std::string& source) {
    return base::DigestHex(base::DigestKind::Md5, source);
}

std::string Util::md5file(const std::string& file) {
    try {
        return base::FileDigestHex(base::DigestKind::Md5, file);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("md5file() fail, error:") + e.what());
    }
}

std::string Util::GetMd5Hash(const std::string& input) {
    // Empty input stays empty instead of becoming the digest of zero bytes, so a caller can still
    // tell that there was no value.
    return input.empty() ? std::string() : md5(input);
}

std::string Util::GenerateDeviceUniqueIdentifier(bool oldBehavior) {
    // The emulated device has no Java bridge: its configured id stands for the telephony
    // service's device id, and there is no secure Android id.
    std::string identifier = Application::config().deviceUniqueIdentifier;
    bool deviceIdFailed = false;
    const std::string androidId;
    if ((!oldBehavior && deviceIdFailed) || (oldBehavior && !deviceIdFailed && identifier.empty()))
        identifier = androidId;
    // Reached when no device id is configured: the first line of the Wi-Fi interface's address
    // file takes its place, with the colons removed before hashing.
    if (identifier.empty()) {
        std::ifstream in(kWlanAddressFile);
        std::string line;
        if (in && std::getline(in, line))
            identifier = line;
        else
            identifier = "00000000000000000000000000000000";
        std::erase(identifier, ':');
    }
    return GetMd5Hash(identifier);
}

std::string Util::CreateNewGUID() {
    unsigned char b[16];
    // RAND_bytes returns 1 only on success; otherwise the bytes come from the shared generator, so
    // an identifier is produced either way.
    if (RAND_bytes(b, sizeof b) != 1) {
        for (auto& x : b) x = static_cast<unsigned char>(Rng()());
    }
    // Keeps the low four bits and sets the high four to 4: 0xAB becomes 0x4B. The variant line
    // keeps six bits, so 0xFF becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string hex = base::Hex(b);
    // Cuts the 32 hex digits into the usual 8-4-4-4-12 groups.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string Util::Uid(const std::string& uid) {
    // Keeps what follows the last underscore: "a_b_7" gives "7", a text without one is returned
    // whole, and one that ends in an underscore gives an empty text.
    auto pos = uid.rfind('_');
    return pos == std::string::npos ? uid : uid.substr(pos + 1);
}

// --- Time ---

std::int64_t Util::GetTime() {
    using namespace std::chrono;
    // Wall-clock milliseconds since the Unix epoch; the value can jump when the system clock is
    // set, so differences are not a reliable duration.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Util::SetApkInstallTime() {
    using namespace std::chrono;
    double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    // Rounded to the nearest whole second and stored as decimal text, which GetApkInstallTime
    // returns unparsed, or "0" when nothing was stored.
    auto whole = static_cast<long long>(std::nearbyint(seconds));
    engine::PlayerPrefs::SetString(kApkInstallTimeKey, std::to_string(whole));
}

std::string Util::GetApkInstallTime() {
    return engine::PlayerPrefs::GetString(kApkInstallTimeKey, "0");
}

// --- Conversions ---

std::int32_t Util::Int(const Boxed& o) {
    return ToInteger<std::int32_t>(o);
}
std::int64_t Util::Long(const Boxed& o) {
    return ToInteger<std::int64_t>(o);
}

// Converts like ToInteger but keeps two decimals: 1.234 gives 1.23, and 0.125 gives 0.12, since
// 12.5 rounds to the even 12. Numbers are narrowed to float before rounding. NaN and infinity fail
// the size test and pass through unchanged.
float Util::Float(const Boxed& o) {
    struct Visitor {
        float operator()(std::monostate) const { return 0.0f; }
        float operator()(bool b) const { return b ? 1.0f : 0.0f; }
        float operator()(std::int64_t v) const { return static_cast<float>(v); }
        float operator()(double d) const { return static_cast<float>(d); }
        float operator()(const std::string& s) const { return ParseFloat(s); }
    };
    double value = std::visit(Visitor{}, o);
    // Scaled, rounded half to even and scaled back in double; values this large have no
    // fraction left to round.
    if (std::fabs(value) < 1e16) value = std::nearbyint(value * 100.0) / 100.0;
    return static_cast<float>(value);
}

int Util::Random(int min, int max) {
    // `max` is exclusive: Random(1, 4) gives 1, 2 or 3. An empty or reversed range gives min, as
    // the distribution requires its lower bound not to exceed the upper.
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(Rng());
}

float Util::Random(float min, float max) {
    auto& rng = Rng();
    // u runs from 0 to 1 with both ends possible, so unlike the integer overload this one can
    // return max itself.
    double u = static_cast<double>(rng() - rng.min()) / static_cast<double>(rng.max() - rng.min());
    return static_cast<float>(min + (static_cast<double>(max) - min) * u);
}

std::string Util::UnzipBytes(std::span<const std::uint8_t> bytes) {
    // No input is an empty text, not a corrupt stream.
    if (bytes.empty()) return {};
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer; raw deflate or
    // zlib-wrapped data is refused.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib init failed");
    zs.next_in = const_cast<Bytef*>(bytes.data());
    zs.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    while (true) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Appends just the part of the buffer filled in this round; this comes before the checks
        // on rc because the last round of a member also carries output.
        out.append(buf, sizeof buf - zs.avail_out);
        if (rc == Z_STREAM_END) {
            // Concatenated gzip members decode as one text.
            if (zs.avail_in == 0) break;
            // The reset leaves next_in and avail_in alone, so decoding goes on at the next member.
            // Trailing bytes that are not a gzip member end in the corrupt-data error.
            if (inflateReset(&zs) != Z_OK) break;
            continue;
        }
        if (rc != Z_OK) break;
        // A full output buffer may hide pending data, so used-up input counts as truncated only if
        // there was room left to write.
        if (zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR;  // input ended inside a member
            break;
        }
    }
    // Copied before inflateEnd releases the stream the message belongs to.
    std::string msg = zs.msg ? zs.msg : "unexpected end of data";
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("The gzip data is corrupt: " + msg);
    return out;
}

// --- Network ---

bool Util::NetAvailable() {
    return Application::internetReachability() != engine::NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
    return Application::internetReachability() ==
           engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

// Finds the component that coroutines run on. Null is logged here, so callers only need to skip
// the start; their callback is then never called.
engine::Behaviour* Util::TaskHost() {
    FrameworkServices* framework = FrameworkServices::Current();
    engine::Behaviour* host = framework ? framework->TaskHost() : nullptr;
    if (!host) engine::Debug::LogError("Util: no component to run the download on");
    return host;
}

void Util::DownFileByURL(const std::optional<std::string>& url, DownloadCallback callback) {
    // A prefix test that lets both http and https through. It is case-sensitive, and a null or
    // other address returns without calling the callback.
    if (!url || url->rfind("http", 0) != 0) return;
    if (engine::Behaviour* host = TaskHost())
        host->StartCoroutine(DownFileTask(*url, std::move(callback)));
}

// Takes its arguments by value because the coroutine outlives the call that started it. The
// callback gets the address and the body, or "error" and a message.
engine::Task Util::DownFileTask(std::string url, DownloadCallback callback) {
    auto request = engine::WebRequest::Get(url);
    co_await engine::WaitFor(request->SendWebRequest());
    if (!request->error().empty()) {
        if (callback) callback("error", request->error());
        co_return;
    }
    if (request->downloadHandler() && callback) {
        // The text is carried out of the handler so that the second callback call runs outside the
        // try. A callback that throws is thus called twice, first with the body and then with
        // "error".
        std::string failure;
        try {
            callback(url, request->downloadHandler()->text());
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            engine::Debug::LogError(failure);
            callback("error", failure);
        }
    }
}

// Starts SendToDLC on the task host. The flag passed to `func` tells a body (true) from an error
// text (false).
void Util::SandToDLC(const std::string& url, DlcCallback func) {
    if (engine::Behaviour* host = TaskHost()) host->StartCoroutine(SendToDLC(url, std::move(func)));
}

engine::Task Util::SendToDLC(std::string url, DlcCallback func) {
    auto request = engine::WebRequest::Get(url);
    co_await engine::WaitFor(request->SendWebRequest());
    // Any unsuccessful result fails, so that a body that could not be processed is not handed
    // over as a success.
    if (request->result() != engine::WebRequest::Result::Success) {
        engine::Debug::Log(request->error());
        if (func) func(request->error(), false);
        co_return;
    }
    // A success without a download handler is still reported, with an empty text.
    if (func) func(request->downloadHandler() ? request->downloadHandler()->text() : "", true);
}

// --- Logging and application ---

void Util::LogLua(int flag, const std::string& str) {
    // The number is cast without a range check, so the script must pass a value that LogFlag
    // defines.
    Log::Instance()->LoggingMessage(static_cast<LogFlag>(flag), str, true);
}

void Util::ClearMemory() {
    engine::Resources::UnloadUnusedAssets();
}

std::string Util::GetAppVersion() {
    return Application::version();
}

// --- iOS entry points ---

void Util::IOSShare(const std::string&, const std::string&) {}
void Util::IOSShareImage(const std::string&, std::span<const std::uint8_t>) {
    // Logs the call and shares nothing; the image bytes are not read.
    engine::Debug::Log("Util IOSShare");
}
void Util::IOSClearNotifiy() {}
// Gives null for every key, so callers need their own default.
std::optional<std::string> Util::GetIosValueInInfoPlist(const std::string&) {
    return std::nullopt;
}
bool Util::IosOpenVideoSlots(const std::string&) {
    return false;
}

}  // namespace Tessera
