// TextureManager: path rules, images from bundles, and remote images from a loopback server
// (newest first, at most MAX_LOAD_NUM at once, one download per URL, the file cache, limits).
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/assets/BundleFormat.h"
#include "engine/ui/UI.h"
#include "tests/assets/Fixture.h"

namespace assets_test {

using Tessera::TextureManager;

namespace {
// Builds one PNG chunk: a big-endian length that counts only the data, then the type, the data and
// a CRC taken over type and data together. An empty IEND therefore comes out as 12 bytes with
// length 0.
std::string Chunk(const std::string& type, const std::string& data) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(engine::bundle::Crc32(reinterpret_cast<const std::uint8_t*>(body.data()),
                                      body.size()));
}

// A w x h PNG whose first chunk is not the header: a "CgBI" chunk (which some decoders take
// for Apple's variant, with raw deflate data) whose bytes, read at the header's usual offset,
// claim 1 x 1 pixels.
std::string HiddenHeaderPng(int w, int h) {
    // Starts from a valid picture and reorders its parts, so the real size stays in an intact IHDR
    // that is merely no longer the first chunk.
    const std::string png = MakePng(w, h);
    std::string ihdr, zlib;
    // Chunks start after the 8-byte signature, and each one adds 12 bytes (length, type, CRC) to
    // its data. The condition keeps the length and type reads inside the string.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(png.data() + at);
        const std::size_t len = (std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        const std::string type = png.substr(at + 4, 4);
        // IHDR is kept whole with its CRC and can be pasted back as it is. From IDAT only the data
        // is taken, because one zlib stream may be split over several such chunks.
        if (type == "IHDR") ihdr = png.substr(at, 12 + len);
        if (type == "IDAT") zlib += png.substr(at + 8, len);
        at += 12 + len;
    }
    // The 6 is the 2-byte zlib header plus the 4-byte checksum at the end.
    const std::string raw = zlib.substr(2, zlib.size() - 6);  // no zlib header, no checksum
    // Signature (8), chunk length (4) and type (4) put the CgBI data at offset 16, where width and
    // height stand in an ordinary PNG. The explicit length 8 is needed because the literal
    // contains zero bytes, at which a plain C string would end.
    return png.substr(0, 8) + Chunk("CgBI", std::string("\0\0\0\x01\0\0\0\x01", 8)) + ihdr +
           Chunk("IDAT", raw) + Chunk("IEND", "");
}
}  // namespace

// The size limit of remote images holds for the size the decoder finds, wherever the header is.
TEST_F(Assets, RemoteImageLimitsCheckTheDecodedSize) {
    Boot(false);
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"at the limit", MakePng(TextureManager::kMaxImageSide, 1), true},
        {"one over", MakePng(TextureManager::kMaxImageSide + 1, 1), false},
        {"header not first", HiddenHeaderPng(TextureManager::kMaxImageSide + 1, 1), false},
        {"tall", MakePng(1, TextureManager::kMaxImageSide + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Texture2D* t =
            TextureManager::DecodeImage(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(t != nullptr, c.decodes);
        if (t) {
            // Only the "at the limit" case is expected to get here, so the width must be exactly
            // the limit, not scaled down.
            EXPECT_EQ(t->width(), TextureManager::kMaxImageSide);
            engine::Object::DestroyImmediate(t);
        }
    }
}

// Checks two separate path rules. Both return the lower-case bundle and asset names through their
// output arguments, but they treat "ui" folders and dlc paths in their own ways, so each has its
// own table.
TEST_F(Assets, ImagePathRules) {
    struct Case {
        std::string path, bundle, asset;
        bool ok;
    };
    // The folders after "ui" are joined with "_", and the file name loses its extension. Under dlc
    // only the first two folders name the bundle: DLC/Pack/Sub/Dir/Item.png gives dlc/pack_sub,
    // and Dir is dropped.
    const Case blocking[] = {
        {"UI/Common/Icons/coin.png", "ui/common_icons.unity3d", "coin", true},
        {"Hall/bg.png", "ui/hall.unity3d", "bg", true},
        {"ui/common/icon.png", "ui/common.unity3d", "icon", true},
        {"common/icon", "ui/common.unity3d", "icon", true},
        {"DLC/Pack/Sub/Dir/Item.png", "dlc/pack_sub.unity3d", "item", true},
        {"coin.png", "", "", false},
        {"dlc/pack/item.png", "", "", false},  // too short for the dlc rule
    };
    for (const Case& k : blocking) {
        std::string b, a;
        EXPECT_EQ(TextureManager::SpritePathToAbPath(k.path, b, a), k.ok) << k.path;
        // For a refused path only the return value counts; what is left in the two output strings
        // is not checked.
        if (!k.ok) continue;
        EXPECT_EQ(b, k.bundle) << k.path;
        EXPECT_EQ(a, k.asset) << k.path;
    }
    // Here "ui" folders are removed wherever they stand: ui/a/ui/b/img leaves a and b, hence
    // ui/a_b.unity3d. A leading slash does not count as a folder, so "/coin" is refused like
    // "coin".
    const Case queued[] = {
        {"ui/a/ui/b/img", "ui/a_b.unity3d", "img", true},
        {"UI/Common/coin", "ui/common.unity3d", "coin", true},
        {"ui/menui/x", "ui/menui.unity3d", "x", true},  // only whole "ui" folders go
        {"hall/bg", "ui/hall.unity3d", "bg", true},
        {"coin", "", "", false},
        {"/coin", "", "", false},
    };
    for (const Case& k : queued) {
        std::string b, a;
        EXPECT_EQ(TextureManager::TexturePathToAbPath(k.path, b, a), k.ok) << k.path;
        if (!k.ok) continue;
        EXPECT_EQ(b, k.bundle) << k.path;
        EXPECT_EQ(a, k.asset) << k.path;
    }
}

TEST_F(Assets, SpritesAndTexturesFromBundles) {
    // An asset entry is either a bare file name, used here for the picture loaded as a sprite, or
    // an object that also names the type, used for the one loaded as a texture.
    Bundles(nlohmann::json::array(
                {{{"name", "ui/common.unity3d"},
                  {"assets",
                   {"Common/coin.png", {{"file", "Common/bg.png"}, {"type", "Texture2D"}}}}}}),
            {{"Common/coin.png", MakePng(6, 4)}, {"Common/bg.png", MakePng(3, 3)}});
    Boot();
    TextureManager* tm = TextureManager::Instance();
    engine::Sprite* coin = tm->LoadSprite("UI/Common/coin.png");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->texture()->width(), 6);
    EXPECT_EQ(tm->LoadSprite("coin.png"), nullptr);
    EXPECT_EQ(tm->LoadSprite("dlc/pack/item.png"), nullptr) << "a bad path is null, no throw";
    // This path is well formed, but no bundle was set up for it. The failure is logged with the
    // path stripped of its extension.
    EXPECT_EQ(tm->LoadSprite("Shop/coin.png"), nullptr);
    EXPECT_EQ(Logged("SpriteManager >>  load sprite failed! Shop/coin"), 1);
    ASSERT_NE(tm->LoadTexture("ui/common/bg"), nullptr);
    EXPECT_EQ(tm->LoadTexture("bg"), nullptr);
    EXPECT_EQ(Logged("the texture path maybe wrong,please check"), 1);

    std::vector<std::string> got;
    tm->LoadAsyncSprite("UI/Common/coin",
                        [&](engine::Sprite* s) { got.push_back(s ? "coin" : "null"); });
    tm->LoadAsyncTexture("common/bg",
                         [&](engine::Texture2D* t) { got.push_back(t ? "bg" : "null"); });
    // A path without a folder fails inside the call itself, so its callback has run with null
    // before any frame. The two valid requests above are still pending then.
    tm->LoadAsyncSprite("Coin", [&](engine::Sprite* s) { got.push_back(s ? "?" : "no folder"); });
    EXPECT_EQ(got, (std::vector<std::string>{"no folder"})) << "at once";
    EXPECT_EQ(Logged("sprite path:coin may be wrong"), 1);
    // A missing bundle does not call back at all, unlike a malformed path. The extra frames after
    // the wait give a wrong late call time to show up.
    tm->LoadAsyncSprite("Shop/coin", [&](engine::Sprite*) { got.push_back("never"); });
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 3; }));
    Frames(5);
    // The order in which the two asynchronous loads finish is not part of the test, so the results
    // are sorted before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"bg", "coin", "no folder"}));
}

namespace {

// A loopback image server. Requests for /img/* wait while the gate is shut (bounded).
class ImageServer {
public:
    // The picture and all handlers are set up before the server thread starts, so that thread
    // never sees them half made.
    ImageServer() {
        png = MakePng(5, 3);
        server.Get(R"(/img/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The name is recorded before the wait, so a test can see which requests have
                // arrived while the gate is still shut. Waiting releases the mutex, which lets
                // other handlers record theirs.
                std::unique_lock lock(m);
                order.push_back(req.matches[1]);
                cv.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
            }
            res.set_content(png, "image/png");
        });
        server.Get("/big.png", [](const httplib::Request&, httplib::Response& res) {
            // 11 MiB, just over the 10 MiB limit that the refusal test looks for in the log.
            res.set_content(std::string(11u << 20, 'x'), "image/png");
        });
        server.Get("/wide.png", [](const httplib::Request&, httplib::Response& res) {
            // Few bytes but 5000 pixels wide, so the byte limit cannot be what refuses it.
            res.set_content(MakePng(5000, 2), "image/png");
        });
        server.Get("/hidden.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(HiddenHeaderPng(5000, 2), "image/png");
        });
        server.Get("/garbage.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("not an image at all", "image/png");
        });
        server.set_keep_alive_max_count(1);
        // Binding happens here and not in the thread, so the port is known and Url() works as soon
        // as the constructor returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~ImageServer() {
        // The gate must open first: a handler still waiting would otherwise hold up the shutdown
        // for as long as 20 seconds.
        Open();
        server.stop();
        thread.join();
    }
    void Open() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    std::vector<std::string> Order() {
        // Returns a copy made under the lock, since handler threads may append at any moment.
        std::lock_guard lock(m);
        return order;
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Needs no lock: it is written before the server thread starts and only read afterwards.
    std::string png;
    // Guards `open` and `order`, which the test thread and the handlers share.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<std::string> order;
};

}  // namespace

class Remote : public Assets {
protected:
    // Frames with a short real pause, so that loopback transfers get somewhere.
    bool Until(const std::function<bool()>& done, int limit = 3000) {
        // The condition is tested before each frame, so one that already holds runs no frame. With
        // the default limit a failing wait takes at least 3 seconds.
        for (int i = 0; i < limit && !done(); ++i) {
            player->Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Each test gets its own server, so the order list starts empty and the gate starts shut.
    ImageServer server;
};

// The shut gate keeps started downloads from finishing, which makes the running and queued counts
// below exact.
TEST_F(Remote, NewestFirstAtMostEightAtOnce) {
    Boot();
    TextureManager* tm = TextureManager::Instance();
    std::vector<std::string> delivered;
    for (int i = 0; i < 10; ++i) {
        std::string name = "u" + std::to_string(i);
        // False means the picture is not in the file cache yet; the cache test below gets true.
        // `name` is captured by value because the callback outlives the loop pass.
        EXPECT_FALSE(tm->LoadSpriteByUrl(server.Url("/img/" + name),
                                         [&, name](const std::string&, engine::Sprite* s) {
                                             if (s) delivered.push_back(name);
                                         }));
    }
    // One download starts per frame.
    EXPECT_EQ(tm->runningDownloads(), 0);
    for (int started = 1; started <= 8; ++started) {
        Frames(1);
        EXPECT_EQ(tm->runningDownloads(), started);
    }
    // A download counts as running before its request has reached the server, so the arrivals need
    // a wait of their own.
    ASSERT_TRUE(Until([&] { return server.Order().size() == 8; }));
    auto first = server.Order();
    // Eight connections arrive side by side in no fixed order, so only the set is compared: u0 and
    // u1, the oldest, are missing.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9"}))
        << "the eight newest";
    // Twelve more frames would be plenty to start the last two at one per frame; the cap alone
    // holds them back.
    Frames(12);
    EXPECT_EQ(tm->runningDownloads(), 8);
    EXPECT_EQ(tm->queuedDownloads(), 2u);
    server.Open();
    ASSERT_TRUE(Until([&] { return delivered.size() == 10; }));
    EXPECT_EQ(tm->runningDownloads(), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(fs::exists(tm->imgCacheDir() +
                               Tessera::Util::md5(server.Url("/img/u" + std::to_string(i)))));

    // One at a time, the order is exactly newest first.
    tm->SetMaxDownLoadNum(1);
    std::vector<std::string> sequential;
    // All four are queued before the next frame runs, so s3 is the newest when the first download
    // is chosen.
    for (int i = 0; i < 4; ++i) {
        std::string name = "s" + std::to_string(i);
        tm->LoadTextureByUrl(server.Url("/img/" + name), [&, name](engine::Texture2D* t) {
            if (t) sequential.push_back(name);
        });
    }
    ASSERT_TRUE(Until([&] { return sequential.size() == 4; }));
    EXPECT_EQ(sequential, (std::vector<std::string>{"s3", "s2", "s1", "s0"}));
}

TEST_F(Remote, OneDownloadPerUrlThenTheCache) {
    server.Open();
    Boot();
    TextureManager* tm = TextureManager::Instance();
    const std::string url = server.Url("/img/avatar");
    std::vector<std::string> calls;
    // The requests are made with no frame between them, so all three wait on one download and are
    // then called in the order they asked.
    for (const char* who : {"first", "second", "third"})
        tm->LoadTextureByUrl(url, [&, who](engine::Texture2D* t) {
            if (t) calls.push_back(who);
        });
    ASSERT_TRUE(Until([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(server.Order().size(), 1u);
    const std::string file = tm->imgCacheDir() + Tessera::Util::md5(url);
    ASSERT_TRUE(fs::exists(file));
    for (auto& e : fs::directory_iterator(tm->imgCacheDir()))
        EXPECT_EQ(e.path().string(), file) << "no temporary file left";

    // Cached: served from the file, the image component gets a whole-texture sprite.
    auto* go = engine::GameObject::Create("Avatar", true);
    auto* image = go->AddComponent<engine::Image>();
    engine::Sprite* sprite = nullptr;
    EXPECT_TRUE(tm->LoadSpriteByUrl(url, [&](const std::string& u, engine::Sprite* s) {
        EXPECT_EQ(u, url);
        sprite = s;
    }));
    tm->SetImageByUrl(image, url);
    ASSERT_TRUE(Until([&] { return sprite && image->sprite(); }));
    EXPECT_EQ(server.Order().size(), 1u) << "no second download";
    EXPECT_EQ(sprite->rect().width, 5);
    EXPECT_EQ(sprite->normalizedPivot().x, 0.5f);

    // A cache file that does not decode is dropped and the picture fetched again.
    WriteFile(file, "broken");
    bool again = false;
    EXPECT_TRUE(tm->LoadTextureByUrl(url, [&](engine::Texture2D* t) { again = t != nullptr; }));
    ASSERT_TRUE(Until([&] { return again; }));
    EXPECT_EQ(server.Order().size(), 2u);
    EXPECT_NE(ReadFile(file), "broken");
}

TEST_F(Remote, RefusedImagesCallNobodyAndAreNotCached) {
    server.Open();
    Boot();
    TextureManager* tm = TextureManager::Instance();
    int calls = 0;
    // Any call at all is a failure, even one with null; the message tells which size got through.
    auto count = [&](engine::Texture2D* t) {
        ++calls;
        ADD_FAILURE() << "called with "
                      << (t ? std::to_string(t->width()) + "x" + std::to_string(t->height())
                            : "null");
    };
    // Other schemes are turned down in the call itself and never enter the queue.
    EXPECT_FALSE(tm->LoadTextureByUrl("ftp://127.0.0.1/x.png", count));
    EXPECT_FALSE(tm->LoadTextureByUrl("file:///etc/passwd", count));
    EXPECT_EQ(tm->queuedDownloads(), 0u);
    // Each address fails in its own way: too many bytes, too wide, too wide behind a misleading
    // first chunk, not an image, no handler on the server, and a port where no connection is
    // expected.
    const std::string refused[] = {server.Url("/big.png"),     server.Url("/wide.png"),
                                   server.Url("/hidden.png"),  server.Url("/garbage.png"),
                                   server.Url("/missing.png"), "http://127.0.0.1:1/none.png"};
    for (const auto& url : refused) tm->LoadTextureByUrl(url, count);
    // Both counts are needed: before the first frame nothing is running yet, though all six are
    // queued.
    ASSERT_TRUE(Until([&] { return tm->runningDownloads() == 0 && tm->queuedDownloads() == 0; }));
    Frames(3);
    EXPECT_EQ(calls, 0);
    for (const auto& url : refused)
        EXPECT_FALSE(fs::exists(tm->imgCacheDir() + Tessera::Util::md5(url))) << url;
    // Exactly one, because only big.png exceeds the byte limit; the others must fail for different
    // reasons.
    EXPECT_EQ(Logged("is larger than 10 MiB"), 1);
}

TEST_F(Remote, NoDownloadStartsWhileTheLimitIsZero) {
    server.Open();
    Boot();
    TextureManager* tm = TextureManager::Instance();
    tm->SetMaxDownLoadNum(0);
    bool got = false;
    tm->LoadTextureByUrl(server.Url("/img/a"), [&](engine::Texture2D* t) { got = t != nullptr; });
    Frames(20);  // five seconds of one-second waits
    EXPECT_EQ(tm->runningDownloads(), 0);
    EXPECT_EQ(tm->queuedDownloads(), 1u);
    // The request made under the zero limit was kept, not dropped, so raising the limit is enough
    // for it to be served.
    tm->SetMaxDownLoadNum(8);
    ASSERT_TRUE(Until([&] { return got; }));
}

}  // namespace assets_test
