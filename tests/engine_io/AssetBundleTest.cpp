#include "engine/assets/AssetBundle.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/BundleCache.h"
#include "engine/assets/TextAsset.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Sprite.h"
#include "tests/engine_io/TestSupport.h"

using namespace engine;
using namespace engine_io_test;

namespace {

std::vector<std::uint8_t> Png(int w, int h) {
    Texture2D t(w, h, TextureFormat::RGBA32, false);
    t.SetPixel32(0, 0, {1, 2, 3, 4});
    return ImageConversion::EncodeToPNG(t);
}

class AssetBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        AssetBundleWriter w("ui/common.unity3d");
        w.Add("Assets/Lua/Main.lua.bytes", "TextAsset", "print('main')");
        w.Add("assets/ui/common/icon.png", "Texture2D", Png(6, 4));
        w.Add("assets/ui/common/coin.png", "Sprite", Png(3, 5));
        w.Add("assets/data/table.dat", "Blob", std::string("\x01\x02\x03", 3));
        bundlePath = dir / "ui/common.unity3d";
        ASSERT_TRUE(w.WriteFile(bundlePath));
    }
    void TearDown() override {
        AssetSystem::Reset();
        Object::DestroyAllLoose();
    }
    TempDir dir;
    std::string bundlePath;
};

TEST_F(AssetBundleTest, OpensAndLoadsByNameAndType) {
    AssetBundle* b = AssetBundle::LoadFromFile(bundlePath);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name(), "ui/common.unity3d");
    EXPECT_EQ(b->GetAllAssetNames(),
              (std::vector<std::string>{"assets/lua/main.lua.bytes", "assets/ui/common/icon.png",
                                        "assets/ui/common/coin.png", "assets/data/table.dat"}));
    for (const char* n :
         {"assets/lua/main.lua.bytes", "MAIN.LUA.BYTES", "Main.lua", "icon", "Icon.PNG", "coin"})
        EXPECT_TRUE(b->Contains(n)) << n;
    for (const char* n : {"main", "common/icon", "", "assets/ui/common"})
        EXPECT_FALSE(b->Contains(n)) << n;

    auto* script = b->LoadAsset<TextAsset>("Main.lua");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->text(), "print('main')");
    EXPECT_EQ(script->name(), "Main.lua");
    EXPECT_EQ(b->LoadAsset<TextAsset>("main.lua.bytes"), script);  // same object again

    auto* icon = b->LoadAsset<Texture2D>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 6);
    EXPECT_EQ(icon->height(), 4);
    EXPECT_EQ(icon->GetPixel32(0, 0), (Color32{1, 2, 3, 4}));
    // An image loads as either kind; a sprite covers its whole texture.
    auto* iconSprite = b->LoadAsset<Sprite>("icon");
    ASSERT_NE(iconSprite, nullptr);
    EXPECT_EQ(iconSprite->rect(), Rect(0, 0, 6, 4));
    auto* coin = b->LoadAsset<Sprite>("coin");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->texture()->height(), 5);
    EXPECT_EQ(coin->name(), "coin");

    // Types that do not fit give null; data without a loader reads as a text asset.
    EXPECT_EQ(b->LoadAsset<Texture2D>("Main.lua"), nullptr);
    EXPECT_EQ(b->LoadAsset<Sprite>("table"), nullptr);
    auto* blob = b->LoadAsset<TextAsset>("table");
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(b->LoadAsset("nothing"), nullptr);

    auto texts = b->LoadAllAssets<TextAsset>();
    EXPECT_EQ(texts.size(), 2u);  // the script and the blob
    EXPECT_EQ(b->LoadAllAssets().size(), 4u);
}

TEST_F(AssetBundleTest, UnloadDecidesTheFateOfLoadedAssets) {
    for (bool unloadAll : {true, false}) {
        AssetBundle* b = AssetBundle::LoadFromFile(bundlePath);
        ASSERT_NE(b, nullptr);
        Ref<AssetBundle> handle(b);
        Ref<TextAsset> script(b->LoadAsset<TextAsset>("Main.lua"));
        Ref<Sprite> coin(b->LoadAsset<Sprite>("coin"));
        Ref<Texture2D> coinTexture(coin->texture());
        EXPECT_EQ(b->LoadedObjectCount(), 3u);
        EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), std::vector<AssetBundle*>{b});

        b->Unload(unloadAll);
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
        EXPECT_EQ(script == nullptr, unloadAll);
        EXPECT_EQ(coin == nullptr, unloadAll);
        EXPECT_EQ(coinTexture == nullptr, unloadAll);
    }
}

TEST_F(AssetBundleTest, SecondOpenOfALoadedBundleFails) {
    LogCatcher log;
    AssetBundle* first = AssetBundle::LoadFromFile(bundlePath);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AssetBundle::LoadFromFile(bundlePath), nullptr);
    EXPECT_EQ(AssetBundle::LoadFromFile(dir.path() + "/ui/../ui/common.unity3d"), nullptr);
    EXPECT_EQ(log.Errors("already loaded"), 2);
    // The same bundle name from another source is the same bundle too.
    std::ifstream in(bundlePath, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(AssetBundle::LoadFromMemory(bytes), nullptr);
    EXPECT_EQ(log.Errors("already loaded"), 3);

    first->Unload(true);
    AssetBundle* again = AssetBundle::LoadFromMemory(bytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->path(), "");
    EXPECT_NE(again->LoadAsset<TextAsset>("Main.lua"), nullptr);
}

// Every user of the cache shares the one open bundle of a file, however the path is spelled,
// until one of them closes it.
TEST_F(AssetBundleTest, CacheOpensAFileOnceAndClosesItForEveryone) {
    LogCatcher log;
    AssetBundle* first = BundleCache::OpenOrGet(bundlePath);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BundleCache::OpenOrGet(bundlePath), first);
    EXPECT_EQ(BundleCache::OpenOrGet(dir.path() + "/ui/../ui/common.unity3d"), first);
    EXPECT_EQ(log.Errors("already loaded"), 0);
    Ref<TextAsset> script(first->LoadAsset<TextAsset>("Main.lua"));
    ASSERT_TRUE(script);

    EXPECT_TRUE(BundleCache::Close(dir.path() + "/ui/./common.unity3d"));
    EXPECT_FALSE(script) << "closing unloads the assets loaded from it";
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    EXPECT_FALSE(BundleCache::Close(bundlePath));

    // Unloaded by other means: the next request opens the file again.
    AssetBundle* reopened = BundleCache::OpenOrGet(bundlePath);
    ASSERT_NE(reopened, nullptr);
    reopened->Unload(true);
    AssetBundle* third = BundleCache::OpenOrGet(bundlePath);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->LoadAsset<TextAsset>("Main.lua"), nullptr);

    EXPECT_EQ(BundleCache::OpenOrGet(dir.path() + "/missing.unity3d"), nullptr);
    EXPECT_GE(log.Errors("missing.unity3d"), 1);

    // Closing all leaves bundles that came from memory.
    AssetBundleWriter w("other");
    w.Add("a.txt", "TextAsset", "a");
    AssetBundle* fromMemory = AssetBundle::LoadFromMemory(w.Build());
    ASSERT_NE(fromMemory, nullptr);
    BundleCache::CloseAll();
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), std::vector<AssetBundle*>{fromMemory});
}

namespace {
// Bundles "pool/b<i>.unity3d" with two text assets each, "first<i>" and "second<i>".
std::vector<std::string> WritePool(const TempDir& dir, int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
        AssetBundleWriter w("pool/b" + std::to_string(i) + ".unity3d");
        w.Add("first" + std::to_string(i) + ".txt", "TextAsset", "one " + std::to_string(i));
        w.Add("second" + std::to_string(i) + ".txt", "TextAsset", "two " + std::to_string(i));
        paths.push_back(dir / ("pool/b" + std::to_string(i) + ".unity3d"));
        if (!w.WriteFile(paths.back())) return {};
    }
    return paths;
}

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Opens every bundle, then reads one asset of each, last bundle first; true when all load.
bool OpenAndReadAll(const std::vector<std::string>& paths) {
    std::vector<AssetBundle*> open;
    for (const std::string& p : paths) {
        AssetBundle* b = AssetBundle::LoadFromFile(p);
        if (!b) return false;
        open.push_back(b);
    }
    for (std::size_t i = open.size(); i-- > 0;) {
        auto* t = open[i]->LoadAsset<TextAsset>("second" + std::to_string(i));
        if (!t || t->text() != "two " + std::to_string(i)) return false;
    }
    return true;
}
}  // namespace

// Open bundles share a small pool of descriptors: however many are open, a bundle reads through
// a descriptor of the pool, opening its file again when the pool gave its own to another.
TEST_F(AssetBundleTest, OpenBundlesKeepABoundedNumberOfDescriptors) {
    const auto paths = WritePool(dir, 300);
    ASSERT_EQ(paths.size(), 300u);
    AssetBundle::SetMaxOpenFiles(8);
    const int before = OpenDescriptors();
    std::vector<AssetBundle*> open;
    for (const std::string& p : paths) open.push_back(AssetBundle::LoadFromFile(p));
    ASSERT_EQ(std::count(open.begin(), open.end(), nullptr), 0);
    EXPECT_LE(OpenDescriptors(), before + 8);
    EXPECT_EQ(AssetBundle::OpenFileCount(), 8u);
    // Every bundle reads, in any order, also its index (read only now).
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < open.size(); ++k) {
            const std::size_t i = pass == 0 ? open.size() - 1 - k : k;
            const std::string which = pass == 0 ? "first" : "second";
            auto* t = open[i]->LoadAsset<TextAsset>(which + std::to_string(i));
            ASSERT_NE(t, nullptr) << i;
            EXPECT_EQ(t->text(), (pass == 0 ? "one " : "two ") + std::to_string(i));
        }
    EXPECT_LE(OpenDescriptors(), before + 8);
    // One open file per file still: the check does not depend on the descriptor.
    {
        LogCatcher log;
        EXPECT_EQ(AssetBundle::LoadFromFile(paths[0]), nullptr);
        EXPECT_EQ(log.Errors("already loaded"), 1);
    }

    // A file replaced or removed while its bundle had no descriptor: that read is one clear
    // error, not another file's bytes.
    // (Their assets are freed first, so that the next load reads again.)
    for (int i : {5, 6}) Object::DestroyImmediate(open[i]->LoadAsset("second" + std::to_string(i)));
    for (std::size_t i = 10; i < 20; ++i)
        Object::DestroyImmediate(open[i]->LoadAsset("first" + std::to_string(i)));
    for (std::size_t i = 10; i < 20; ++i)
        open[i]->LoadAsset<TextAsset>("first" + std::to_string(i));
    AssetBundleWriter other("pool/b5.unity3d");
    other.Add("second5.txt", "TextAsset", "changed");
    ASSERT_TRUE(other.WriteFile(dir / "replacement"));
    std::filesystem::rename(dir / "replacement", paths[5]);
    std::filesystem::remove(paths[6]);
    {
        LogCatcher log;
        EXPECT_EQ(open[5]->LoadAsset<TextAsset>("second5"), nullptr);
        EXPECT_EQ(log.Errors("no longer the file it was opened from"), 1);
        EXPECT_EQ(open[6]->LoadAsset<TextAsset>("second6"), nullptr);
        EXPECT_EQ(log.Errors("cannot open"), 1);
        EXPECT_NE(open[7]->LoadAsset<TextAsset>("second7"), nullptr);
    }
    // The replaced file's bundle is still found by its path, so it can be closed.
    EXPECT_EQ(BundleCache::OpenOrGet(paths[5]), open[5]);
    EXPECT_TRUE(BundleCache::Close(paths[5]));

    for (AssetBundle* b : open)
        if (b != open[5]) b->Unload(true);
    EXPECT_EQ(AssetBundle::OpenFileCount(), 0u);
    AssetBundle::SetMaxOpenFiles(AssetBundle::kDefaultMaxOpenFiles);
}

// Under a descriptor limit far below the number of bundles (in a child process, so the limit
// stays there), every bundle opens and reads.
TEST_F(AssetBundleTest, ManyMoreBundlesThanTheDescriptorLimitOpenAndRead) {
    const auto paths = WritePool(dir, 1000);
    ASSERT_EQ(paths.size(), 1000u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{128, 128};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
        ::_exit(OpenAndReadAll(paths) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 = a bundle did not open or read, 3 = no limit";
}

TEST_F(AssetBundleTest, BrokenFilesFailWithALoggedError) {
    std::ifstream in(bundlePath, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    auto mutate = [&](std::size_t at, char value) {
        std::string s = good;
        s[at] = value;
        return s;
    };
    // A header field changed with its checksum made to fit: only the range checks stand.
    auto withField = [&](std::size_t at, std::uint32_t value) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(value >> (8 * i));
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        std::uint32_t crc = bundle::Crc32(p, 40);
        const std::size_t nameLength =
            std::min<std::size_t>(bundle::U32(p + 20), s.size() - bundle::kHeaderSize);
        crc = bundle::Crc32(crc, p + bundle::kHeaderSize, nameLength);
        for (int i = 0; i < 4; ++i) s[40 + i] = static_cast<char>(crc >> (8 * i));
        return s;
    };
    struct Case {
        std::string name, bytes, errorPart;
    };
    const std::vector<Case> cases = {
        {"empty", "", "too short"},
        {"magic", mutate(0, 'X'), "bad magic"},
        {"version", mutate(8, 9), "version"},
        {"header byte", mutate(16, 100), "header checksum"},
        {"count", withField(16, 1u << 30), "does not fit"},
        {"count past the end", withField(16, 100000), "past the end"},
        {"pool past the end", withField(24, 1u << 20), "past the end"},
        {"long name", withField(20, 1u << 16), "bundle name"},
        {"truncated", good.substr(0, good.size() - 1), "truncated"},
        {"appended", good + "x", "appended"},
    };
    LogCatcher log;
    for (auto& c : cases) {
        log.Clear();
        WriteFile(dir / "bad.unity3d", c.bytes);
        EXPECT_EQ(AssetBundle::LoadFromFile(dir / "bad.unity3d"), nullptr) << c.name;
        EXPECT_EQ(log.Errors(c.errorPart), 1) << c.name;
    }
    EXPECT_EQ(AssetBundle::LoadFromFile(dir / "missing.unity3d"), nullptr);
    EXPECT_EQ(log.Errors("No such file"), 1);
    EXPECT_EQ(AssetBundle::LoadFromFile(dir.path()), nullptr);

    // Every shorter prefix of a good file is refused, none crashes.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::string prefix = good.substr(0, n);
        ASSERT_EQ(AssetBundle::LoadFromMemory({prefix.begin(), prefix.end()}), nullptr) << n;
    }
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

    // A damaged entry of the table of contents is caught when it is first read: that asset is
    // an error, the others still load. So is a lookup slot naming a record that does not exist.
    const std::size_t records = bundle::kHeaderSize + std::string("ui/common.unity3d").size();
    const std::size_t lookups = records + 4 * bundle::kRecordSize;
    for (auto [name, at, value] : {std::tuple{"record offset", records + 17, '\x7f'},
                                   std::tuple{"record name", records + 4, '\x01'},
                                   std::tuple{"lookup slot", lookups + 4 + 3, '\x7f'}}) {
        std::string damagedIndex = mutate(at, value);
        AssetBundle* d = AssetBundle::LoadFromMemory({damagedIndex.begin(), damagedIndex.end()});
        ASSERT_NE(d, nullptr) << name;
        log.Clear();
        if (std::string(name) == "lookup slot") {
            // One of the four full names became unreachable; its file-name lookup still works.
            int found = 0;
            for (const char* n : {"assets/lua/main.lua.bytes", "assets/ui/common/icon.png",
                                  "assets/ui/common/coin.png", "assets/data/table.dat"})
                found += d->Contains(n);
            EXPECT_EQ(found, 3) << name;
            EXPECT_NE(d->LoadAsset<TextAsset>("Main.lua"), nullptr) << name;
        } else {
            EXPECT_EQ(d->LoadAsset("Main.lua"), nullptr) << name;
            EXPECT_GE(log.Errors("entry 0 of the table of contents"), 1) << name;
            EXPECT_EQ(d->GetAllAssetNames().size(), 3u) << name;
        }
        EXPECT_NE(d->LoadAsset<Texture2D>("icon"), nullptr) << name;
        d->Unload(true);
    }

    // A damaged blob is caught by its checksum when the asset loads; the others still load.
    std::string damaged = good;
    damaged[good.find("print('main')")] = 'P';
    AssetBundle* b = AssetBundle::LoadFromMemory({damaged.begin(), damaged.end()});
    ASSERT_NE(b, nullptr);
    log.Clear();
    EXPECT_EQ(b->LoadAsset("Main.lua"), nullptr);
    EXPECT_EQ(log.Errors("checksum mismatch"), 1);
    EXPECT_NE(b->LoadAsset<Texture2D>("icon"), nullptr);
}

TEST_F(AssetBundleTest, AsyncOperationsCompleteAtTheNextPump) {
    auto open = AssetBundle::LoadFromFileAsync(bundlePath);
    auto missing = AssetBundle::LoadFromFileAsync(dir / "missing.unity3d");
    int calls = 0;
    open->OnCompleted([&](AsyncOperation&) { ++calls; });
    EXPECT_FALSE(open->isDone());
    EXPECT_EQ(open->assetBundle(), nullptr);
    {
        LogCatcher quiet;
        AssetSystem::Pump();
    }
    ASSERT_TRUE(open->isDone());
    EXPECT_EQ(calls, 1);
    ASSERT_NE(open->assetBundle(), nullptr);
    EXPECT_TRUE(missing->isDone());
    EXPECT_EQ(missing->assetBundle(), nullptr);

    AssetBundle* b = open->assetBundle();
    auto one = b->LoadAssetAsync("icon", "Sprite");
    auto all = b->LoadAllAssetsAsync("TextAsset");
    EXPECT_FALSE(one->isDone());
    AssetSystem::Pump();
    ASSERT_NE(dynamic_cast<Sprite*>(one->asset()), nullptr);
    EXPECT_EQ(all->allAssets().size(), 2u);

    // A load whose bundle is gone by then completes empty.
    auto late = b->LoadAssetAsync("Main.lua");
    b->Unload(true);
    AssetSystem::Pump();
    EXPECT_TRUE(late->isDone());
    EXPECT_EQ(late->asset(), nullptr);
}

TEST_F(AssetBundleTest, RegisteredLoadersMakeNewKinds) {
    struct Template : Object {
        explicit Template(std::string json) : doc(std::move(json)) {}
        const char* TypeName() const override { return "GameObject"; }
        std::string doc;
    };
    AssetBundle::RegisterLoader(
        "GameObject", [](const std::string& name, std::vector<std::uint8_t> bytes) -> Object* {
            if (bytes.empty()) return nullptr;
            auto* t =
                Object::Own(std::make_unique<Template>(std::string(bytes.begin(), bytes.end())));
            t->set_name(name);
            return t;
        });
    AssetBundleWriter w("prefabs/hall.unity3d");
    w.Add("assets/prefabs/Hall.prefab", "GameObject", R"({"name":"Hall"})");
    w.Add("assets/prefabs/Empty.prefab", "GameObject", "");
    AssetBundle* b = AssetBundle::LoadFromMemory(w.Build());
    ASSERT_NE(b, nullptr);
    auto* t = dynamic_cast<Template*>(b->LoadAsset("hall", "GameObject"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->doc, R"({"name":"Hall"})");
    EXPECT_EQ(t->name(), "Hall");
    EXPECT_EQ(b->LoadAsset("empty", "GameObject"), nullptr);
    // A kind with a loader is not readable as raw text.
    EXPECT_EQ(b->LoadAsset("hall", "TextAsset"), nullptr);
}

TEST_F(AssetBundleTest, WriterRefusesBadNames) {
    AssetBundleWriter w;
    EXPECT_TRUE(w.Add("a/b.txt", "TextAsset", "x"));
    EXPECT_FALSE(w.Add("A/B.TXT", "TextAsset", "y"));
    EXPECT_FALSE(w.Add("", "TextAsset", "y"));
    EXPECT_FALSE(w.Add("c", "", "y"));
    EXPECT_FALSE(w.Add(std::string(70000, 'n'), "TextAsset", "y"));
    EXPECT_EQ(w.size(), 1u);
}

// A manifest is outside input (downloaded content brings its own): a dependency chain of any
// length is answered without exhausting the stack, in the same order as a short one. The walk
// runs on a thread with a small stack, so that a walk that recursed per level would overflow it.
TEST_F(AssetBundleTest, ManifestAnswersALongDependencyChain) {
    const int n = 20000;
    std::vector<AssetBundleManifest::Bundle> bundles;
    for (int i = 0; i < n; ++i)
        bundles.push_back({"b" + std::to_string(i), "h",
                           i + 1 < n ? std::vector<std::string>{"b" + std::to_string(i + 1)}
                                     : std::vector<std::string>{}});
    std::string json = AssetBundleManifest::ToJson(bundles);
    auto m = AssetBundleManifest::FromJson(std::vector<std::uint8_t>(json.begin(), json.end()));
    ASSERT_NE(m, nullptr);

    struct Walk {
        const AssetBundleManifest* manifest;
        std::vector<std::string> all;
    } walk{m.get(), {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* w = static_cast<Walk*>(p);
                      w->all = w->manifest->GetAllDependencies("b0");
                      return nullptr;
                  },
                  &walk),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(walk.all.size(), static_cast<std::size_t>(n - 1));
    EXPECT_EQ(walk.all.front(), "b" + std::to_string(n - 1))
        << "the deepest dependency comes first";
    EXPECT_EQ(walk.all.back(), "b1");
}

TEST_F(AssetBundleTest, ManifestAnswersDependencies) {
    std::string json = AssetBundleManifest::ToJson({
        {"ui/hall.unity3d", "h1", {"ui/common.unity3d", "ui/fonts.unity3d"}},
        {"ui/common.unity3d", "h2", {"ui/fonts.unity3d", "ui/atlas.unity3d"}},
        {"ui/fonts.unity3d", "h3", {}},
        {"ui/atlas.unity3d", "h4", {}},
        {"loop/a.unity3d", "h5", {"loop/b.unity3d"}},
        {"loop/b.unity3d", "h6", {"loop/a.unity3d"}},
    });
    AssetBundleWriter w("StreamingAssets");
    w.Add("AssetBundleManifest", "AssetBundleManifest", json);
    std::string root = dir / "StreamingAssets";
    ASSERT_TRUE(w.WriteFile(root));
    AssetBundle* b = AssetBundle::LoadFromFile(root);
    ASSERT_NE(b, nullptr);
    auto* m = b->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetAllAssetBundles().size(), 6u);
    EXPECT_EQ(m->GetDirectDependencies("ui/hall.unity3d"),
              (std::vector<std::string>{"ui/common.unity3d", "ui/fonts.unity3d"}));
    // Dependencies of dependencies come first, each bundle once.
    EXPECT_EQ(
        m->GetAllDependencies("ui/hall.unity3d"),
        (std::vector<std::string>{"ui/fonts.unity3d", "ui/atlas.unity3d", "ui/common.unity3d"}));
    EXPECT_EQ(m->GetAllDependencies("loop/a.unity3d"),
              (std::vector<std::string>{"loop/a.unity3d", "loop/b.unity3d"}));
    EXPECT_TRUE(m->GetAllDependencies("ui/fonts.unity3d").empty());
    EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
    EXPECT_EQ(m->GetAssetBundleHash("ui/atlas.unity3d"), "h4");

    LogCatcher log;
    for (std::string bad : {"", "[]", "{\"bundles\": 3}", "{\"bundles\": [{\"hash\": \"x\"}]}",
                            "{\"bundles\": [{\"name\": \"a\", \"dependencies\": [1]}]}"})
        EXPECT_EQ(AssetBundleManifest::FromJson({bad.begin(), bad.end()}), nullptr) << bad;
    EXPECT_EQ(log.Errors("AssetBundleManifest"), 5);
}

}  // namespace

namespace {

// Sprite records of an atlas that cannot make a sprite: each is one error and a null load;
// the bundle's other assets still load.
TEST_F(AssetBundleTest, BrokenAtlasSpriteRecordsFailWithALoggedError) {
    LogCatcher log;
    AssetBundleWriter w("ui/atlas.unity3d");
    w.Add("assets/ui/atlas.png", "Texture2D", Png(16, 8));
    w.Add("assets/ui/notes.txt", "TextAsset", "hi");
    struct Case {
        const char* name;
        std::string record;
        const char* says;
    };
    const Case cases[] = {
        {"notjson", "{", "not a JSON object"},
        {"norect", R"({"texture": "assets/ui/atlas.png"})", "\"rect\""},
        {"notexture", R"({"rect": [0, 0, 2, 2]})", "no texture"},
        {"othertexture", R"({"texture": "assets/ui/none.png", "rect": [0, 0, 2, 2]})",
         "no texture"},
        {"texttexture", R"({"texture": "assets/ui/notes.txt", "rect": [0, 0, 2, 2]})",
         "no texture"},
        {"outside", R"({"texture": "assets/ui/atlas.png", "rect": [10, 0, 8, 8]})", "outside"},
        {"negative", R"({"texture": "assets/ui/atlas.png", "rect": [0, 0, -2, 2]})",
         "positive size"},
        {"badborder",
         R"({"texture": "assets/ui/atlas.png", "rect": [0, 0, 4, 4], "border": [3, 0, 3, 0]})",
         "border"},
    };
    for (const Case& k : cases)
        ASSERT_TRUE(w.Add(std::string("assets/ui/atlas/") + k.name, "AtlasSprite", k.record));
    w.Add("assets/ui/atlas/good",
          "AtlasSprite", R"({"texture": "assets/ui/atlas.png", "rect": [2, 1, 4, 3]})");
    AssetBundle* b = AssetBundle::LoadFromMemory(w.Build());
    ASSERT_NE(b, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log.Clear();
        EXPECT_EQ(b->LoadAsset<Sprite>(k.name), nullptr);
        EXPECT_EQ(log.Errors(), 1);
        EXPECT_EQ(log.Errors(k.says), 1);
    }
    Sprite* good = b->LoadAsset<Sprite>("good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->rect(), Rect(2, 1, 4, 3));
    EXPECT_EQ(good->border(), Vector4{});
    EXPECT_NE(b->LoadAsset<TextAsset>("notes"), nullptr);
    b->Unload(true);
}

}  // namespace
