/*
 * Turns asset paths and web addresses into textures and sprites. A path is split into a bundle
 * name and an asset name, which the bundle manager resolves; debug mode goes to Resources instead,
 * and the editor platform yields null. A URL is served from the cache folder by LoadImage or
 * handed to StartDownLoad, which stacks it for a single dispatcher task. The dispatcher starts
 * DownImage tasks, and these write the cache file and then run the callbacks waiting for that URL.
 * The stack, the map of pending URLs and the running count are shared between these tasks.
 */
#include "Tessera/assets/TextureManager.h"

#include <filesystem>
#include <memory>

#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/AssetNames.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "Tessera/foundation/Log.h"
#include "Tessera/foundation/Util.h"
#include "base/AtomicFile.h"
#include "base/CompositeFormat.h"
#include "base/Text.h"
#include "engine/assets/Resources.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/io/WebRequest.h"
#include "engine/render/ImageConversion.h"
#include "engine/ui/UI.h"

namespace Tessera {

using engine::Debug;
namespace fs = std::filesystem;

namespace {

using base::AsciiLower;
using assets::Slashes;

// The player's texture manager, made on first use; it goes with the player's services, before
// the player's objects are freed.
struct TextureManagerSlot final : engine::EngineContext::Service {
    std::unique_ptr<TextureManager> p;
    void Shutdown() override { p.reset(); }
};

// Hands out the owning pointer by reference, so that Instance can fill it and ResetInstance can
// empty it. The slot belongs to the current engine context, so the manager is not a process-wide
// static.
std::unique_ptr<TextureManager>& instanceSlot() {
    return engine::EngineContext::Current().Get<TextureManagerSlot>().p;
}

bool IsHttpUrl(const std::string& url) {
    const std::string l = AsciiLower(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

TextureManager* TextureManager::Instance() {
    auto& p = instanceSlot();
    // The constructor is private, which rules out std::make_unique here.
    if (!p) p.reset(new TextureManager());
    return p.get();
}

void TextureManager::ResetInstance() {
    instanceSlot().reset();
}

// The folder name ends in a slash because file names are appended to it directly, without a join.
TextureManager::TextureManager() : _imgCacheDir(Util::DataPath() + "/ImageCache/") {
    Util::CreateDir(_imgCacheDir);
}

// The result can be null; each caller checks it before starting a task.
engine::Behaviour* TextureManager::Host() const {
    // The framework's task host; the bundle manager when the assets run on their own.
    if (FrameworkServices* framework = FrameworkServices::Current()) return framework->TaskHost();
    return AssetBundleManager::Instance();
}

// Runs the callbacks in the order they were added, all with the same texture pointer. A standard
// exception is caught per callback, so one failing requester does not keep the picture from the
// others.
void TextureManager::ImgLoadItem::onLoaded(engine::Texture2D* texture) {
    for (auto& cb : _callbacks) {
        if (!cb) continue;
        try {
            cb(texture);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

// ---- path rules --------------------------------------------------------------------------

std::string TextureManager::TrimPathExtension(const std::string& path) {
    // Cuts in two steps. If the last path part has a dot, the final four characters go first; then
    // anything from a remaining dot on goes as well. "ui/a.png" gives "ui/a" at once, "ui/a.jpeg"
    // becomes "ui/a." and then "ui/a", and "ui/a.b.png" also ends as "ui/a".
    std::string p = path;
    const std::size_t slash = p.rfind('/');
    // Captures the string by reference, so the second call looks at the already shortened text. A
    // dot in a folder name is ignored because it lies before the last slash.
    auto ext = [&] {
        std::size_t dot = p.rfind('.');
        return dot != std::string::npos && (slash == std::string::npos || dot > slash)
                   ? dot
                   : std::string::npos;
    };
    if (ext() != std::string::npos && p.size() >= 4) p = p.substr(0, p.size() - 4);
    if (std::size_t dot = ext(); dot != std::string::npos) p = p.substr(0, dot);
    return p;
}

bool TextureManager::SpritePathToAbPath(const std::string& spritePath, std::string& abPath,
                                              std::string& assetName) {
    // The DLC rule is asked first, and only a path it declines goes through the folder rule below.
    // For example "UI/Hero/Face.png" becomes "ui/hero/face", which splits into the asset "face"
    // and the folder "hero" under the "ui/" prefix. The output strings may already be changed when
    // the result is false.
    const std::string r = AsciiLower(TrimPathExtension(spritePath));
    try {
        if (AssetBundleManager::IsDlcPath(r, abPath, assetName)) return true;
    } catch (const std::exception& e) {
        Debug::LogWarning(e.what());
        return false;
    }
    const std::size_t i = r.rfind('/');
    // A path without a slash, or with its only slash in front, names no folder and therefore no
    // bundle.
    if (i == std::string::npos || i == 0) return false;
    assetName = r.substr(i + 1);
    std::string d = r.substr(0, i);
    // A leading "ui/" is taken off before the prefix is put on again, so "ui/hero/face" and
    // "hero/face" lead to the same bundle.
    if (d.rfind(UITextureDir, 0) == 0) d = d.substr(UITextureDir.size());
    abPath = UITextureDir + Slashes(d) + AppConst::ExtName;
    return !assetName.empty();
}

bool TextureManager::TexturePathToAbPath(const std::string& path, std::string& abPath,
                                         std::string& assetName) {
    // Unlike the sprite rule, this keeps the extension in the asset name and does not ask the DLC
    // rule.
    const std::string p = AsciiLower(path);
    const std::size_t i = p.rfind('/');
    if (i == std::string::npos || i == 0) return false;
    assetName = p.substr(i + 1);
    std::string d = p.substr(0, i);
    // Applies only to a folder that begins with "ui/". "ui/a/ui/b" is reduced to "a/b", while
    // "a/ui/b" is left as it is and a folder called "uix" survives in both.
    if (d.rfind(UITextureDir, 0) == 0) {
        // Every "ui" folder of the path goes, and only whole folders.
        std::string kept;
        std::size_t start = 0;
        for (;;) {
            std::size_t slash = d.find('/', start);
            std::string seg =
                d.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (seg != "ui") kept += (kept.empty() ? "" : "/") + seg;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        d = kept;
    }
    abPath = UITextureDir + Slashes(d) + AppConst::ExtName;
    return true;
}

// ---- bundle images -----------------------------------------------------------------------

engine::Sprite* TextureManager::LoadSprite(const std::string& path) {
    if (AppConst::IsEditorPlatform()) return nullptr;
    if (AppConst::DebugMode) {
        std::string p = path;
        const std::size_t dot = p.rfind('.');
        // Only a dot with exactly three characters after it counts as an extension here: "a.png"
        // becomes "a", "a.jpeg" stays.
        if (dot != std::string::npos && p.size() - dot == 4) p = p.substr(0, dot);
        return engine::Resources::Load<engine::Sprite>(p);
    }
    std::string bundle, asset;
    if (!SpritePathToAbPath(path, bundle, asset)) return nullptr;
    AssetBundleManager* abm = AssetBundleManager::Instance();
    AssetBundleManager::ComponentPtr c = abm ? abm->GetAssetBundleComponent(bundle) : nullptr;
    if (!c || !c->AssetBundle()) {
        Debug::LogError("SpriteManager >>  load sprite failed! " + TrimPathExtension(path));
        return nullptr;
    }
    Debug::Log("SpriteManager >>  load sprite success! " + asset + " in " + bundle);
    return c->AssetBundle()->LoadAsset<engine::Sprite>(asset);
}

engine::Texture2D* TextureManager::LoadTexture(const std::string& path) {
    if (AppConst::IsEditorPlatform()) return nullptr;
    if (AppConst::DebugMode) return engine::Resources::Load<engine::Texture2D>(path);
    std::string bundle, asset;
    // Uses the texture rule, so the asset is looked up with its extension, whereas LoadSprite
    // looks it up without.
    if (!TexturePathToAbPath(path, bundle, asset)) {
        Debug::LogWarning("the texture path maybe wrong,please check");
        return nullptr;
    }
    AssetBundleManager* abm = AssetBundleManager::Instance();
    AssetBundleManager::ComponentPtr c = abm ? abm->GetAssetBundleComponent(bundle) : nullptr;
    if (!c || !c->AssetBundle()) return nullptr;
    return c->AssetBundle()->LoadAsset<engine::Texture2D>(asset);
}

namespace {
// Shared by both queued loads, so sprites follow the texture path rule here as well. In the
// editor, in debug mode and for a rejected path the callback runs before this function returns,
// with null in the first and last case. Without a bundle manager, a bundle component or a matching
// asset it does not run at all, so a caller must not wait for it.
template <class T>
void LoadAsync(const std::string& path, std::function<void(T*)> callback, const char* warning) {
    if (AppConst::IsEditorPlatform()) {
        if (callback) callback(nullptr);
        return;
    }
    if (AppConst::DebugMode) {
        T* t = engine::Resources::Load<T>(path);
        if (callback) callback(t);
        return;
    }
    std::string bundle, asset;
    if (!TextureManager::TexturePathToAbPath(path, bundle, asset)) {
        Debug::LogWarning(base::CompositeFormat(warning, {AsciiLower(path)}));
        if (callback) callback(nullptr);
        return;
    }
    AssetBundleManager* abm = AssetBundleManager::Instance();
    if (!abm) return;
    // The lambda holds the asset name and the callback by value because it can run after this
    // function has returned.
    abm->GetAssetBundleComponentAsync(
        bundle, [asset, callback](AssetBundleManager::ComponentPtr c) {
            if (!c) return;
            c->LoadAssets<T>({asset}, [callback](std::vector<T*> found) {
                if (!found.empty() && callback) callback(found.front());
            });
        });
}
}  // namespace

void TextureManager::LoadAsyncSprite(const std::string& path, SpriteCallback callbackAction) {
    LoadAsync<engine::Sprite>(path, std::move(callbackAction), "sprite path:{0} may be wrong");
}

void TextureManager::LoadAsyncTexture(const std::string& path, TextureCallback callbackAction) {
    LoadAsync<engine::Texture2D>(path, std::move(callbackAction), "texture path:{0} may be wrong");
}

// ---- pictures from URLs ------------------------------------------------------------------

bool TextureManager::ImageHeaderSize(const std::vector<std::uint8_t>& b, int& width, int& height) {
    return engine::ImageConversion::ReadImageSize(b, width, height);
}

engine::Texture2D* TextureManager::DecodeImage(const std::vector<std::uint8_t>& bytes) {
    // A body of exactly 10,485,760 bytes is still accepted; one byte more is refused.
    if (bytes.empty() || bytes.size() > kMaxImageBytes) return nullptr;
    // The limit is checked by the decoder on the size it reads, before any pixel is decoded.
    auto tex = std::make_unique<engine::Texture2D>(2, 2, engine::TextureFormat::RGBA32, false);
    // Until here the unique_ptr frees the texture on failure. Once Own has taken it over, it has
    // to go through DestroyImmediate instead.
    if (!engine::ImageConversion::LoadImage(*tex, bytes, false, kMaxImageSide)) return nullptr;
    engine::Texture2D* t = engine::Object::Own(std::move(tex));
    if (!IsTextureValid(t)) {
        engine::Object::DestroyImmediate(t);
        return nullptr;
    }
    return t;
}

// Both sides must match the placeholder for a rejection: an 8x16 texture is valid, while a real
// picture of 8x8 counts as a failed decode.
bool TextureManager::IsTextureValid(engine::Texture2D* texture) {
    return texture && !(texture->width() == engine::ImageConversion::kPlaceholderSize &&
                        texture->height() == engine::ImageConversion::kPlaceholderSize);
}

// The callback comes later, from a task, and only with a decoded texture. A refused URL or a
// failed download never reaches it, so false does not tell whether a picture will follow.
bool TextureManager::LoadTextureByUrl(const std::string& url, TextureCallback callback) {
    if (!IsHttpUrl(url)) {
        Debug::LogWarning("image url is not http(s): " + url);
        return false;
    }
    // The hash covers the URL exactly as given, so two spellings of one address, or two query
    // strings, have separate cache files.
    const std::string f = _imgCacheDir + Util::md5(url);
    std::error_code ec;
    // With the error code, a cache entry that cannot be examined counts as absent and leads to a
    // download instead of an exception.
    if (fs::is_regular_file(f, ec)) {
        if (engine::Behaviour* host = Host()) {
            host->StartCoroutine(LoadImage(f, url, std::move(callback)));
            return true;
        }
        Debug::LogError("TextureManager: no component to run image tasks on");
        return false;
    }
    StartDownLoad(url, std::move(callback));
    return false;
}

// The strings and the callback are taken by value because the coroutine goes on after the caller's
// variables are gone.
engine::Task TextureManager::LoadImage(std::string path, std::string url,
                                       TextureCallback callback) {
    auto req = engine::WebRequest::Get("file:///" + (path.front() == '/' ? path.substr(1) : path));
    co_await engine::WaitFor(req->SendWebRequest());
    engine::Texture2D* tex = nullptr;
    if (req->result() == engine::WebRequest::Result::Success && req->downloadHandler())
        tex = DecodeImage(req->downloadHandler()->data());
    req->Dispose();
    if (tex) {
        if (callback) callback(tex);
        co_return;
    }
    // A cache file that does not decode is dropped and the picture fetched again.
    std::error_code ec;
    fs::remove(path, ec);
    StartDownLoad(url, std::move(callback));
}

void TextureManager::StartDownLoad(const std::string& url, TextureCallback callback) {
    // A URL stays in the map from its first request until its download ends. A further request in
    // that time only adds its callback, so one transfer serves them all.
    if (auto it = _downloadImgCache.find(url); it != _downloadImgCache.end()) {
        it->second->AddCB(std::move(callback));
        return;
    }
    auto item = std::make_shared<ImgLoadItem>(url, std::move(callback));
    _downloadImgCache[url] = item;
    _downloadingImgStack.push_back(item);
    // A running dispatcher reads the stack anew in each round and will find this item by itself.
    if (_dispatching) return;
    engine::Behaviour* host = Host();
    if (!host) {
        Debug::LogError("TextureManager: no component to run image tasks on");
        return;
    }
    _dispatching = true;
    host->StartCoroutine(OnExecuteCommand());
}

engine::Task TextureManager::OnExecuteCommand() {
    const std::uint64_t epoch = _epoch;
    // The destructor clears the flag on every way out, also when the suspended task is destroyed.
    // If the flag stayed set, later requests would be stacked with no dispatcher to take them.
    struct Dispatching {
        TextureManager* m;
        std::uint64_t epoch;
        ~Dispatching() {
            if (m->_epoch == epoch) m->_dispatching = false;
        }
    } guard{this, epoch};
    // Every request of this frame is in before the first pick: the newest is fetched first.
    co_await engine::NextFrame();
    // Starts at most one download per frame, taken from the end of the stack. With a limit of 2
    // and A, B and C requested in this order, C starts first, B a frame later, and A waits for a
    // free place. While all places are taken, the count is looked at once a second.
    while (_epoch == epoch && !_downloadingImgStack.empty()) {
        if (_curDoweloadNum < MAX_LOAD_NUM) {
            auto item = _downloadingImgStack.back();
            _downloadingImgStack.pop_back();
            // Counted before the task starts, since DownImage lowers the count itself when it
            // ends. Without a host no task will do that, so it is taken back here.
            ++_curDoweloadNum;
            if (engine::Behaviour* host = Host())
                host->StartCoroutine(DownImage(item));
            else
                --_curDoweloadNum;
            co_await engine::NextFrame();
        } else {
            co_await engine::WaitForSeconds(1);
        }
    }
    _downloadingImgStack.clear();
}

engine::Task TextureManager::DownImage(std::shared_ptr<ImgLoadItem> item) {
    // In every case, also when the task is stopped: one running download less, and the URL
    // may be asked for again.
    struct Done {
        TextureManager* m;
        std::uint64_t epoch;
        std::string url;
        bool active = true;
        // Takes effect once: after the early call on success, the destructor finds the flag
        // cleared and does not lower the count a second time.
        void Release() {
            if (!active || m->_epoch != epoch) return;
            active = false;
            if (m->_curDoweloadNum > 0) --m->_curDoweloadNum;
            m->_downloadImgCache.erase(url);
        }
        ~Done() { Release(); }
    } done{this, _epoch, item->Url()};
    auto req = engine::WebRequest::Get(item->Url());
    req->timeout = TIMEOUT;
    auto op = req->SendWebRequest();
    bool tooLarge = false;
    // Polls every frame instead of awaiting the whole request, so that a body that grows past the
    // limit is cut off while it is still arriving.
    while (!req->isDone()) {
        if (req->downloadedBytes() > kMaxImageBytes) {
            tooLarge = true;
            req->Abort();
            break;
        }
        co_await engine::NextFrame();
    }
    // Checks the finished body again, because a fast transfer can complete between two polls, or
    // before the first one.
    if (req->downloadHandler() && req->downloadHandler()->data().size() > kMaxImageBytes)
        tooLarge = true;
    engine::Texture2D* tex = nullptr;
    if (!tooLarge && req->result() == engine::WebRequest::Result::Success &&
        req->downloadHandler()) {
        const auto& body = req->downloadHandler()->data();
        tex = DecodeImage(body);
        if (!tex && !body.empty())
            Debug::LogWarning("image at " + item->Url() + " does not decode");
    } else if (tooLarge) {
        Debug::LogWarning("image at " + item->Url() + " is larger than 10 MiB");
    }
    req->Dispose();
    // Without a texture the waiting callbacks are dropped with the item and not told. The guard
    // still frees the place and the URL, so a new request starts over.
    if (!tex) co_return;
    // Stored as PNG whatever format arrived. Writing before the URL leaves the map means that a
    // request finds either the pending item or the file, with no gap between them.
    WriteTextureInCache(Util::md5(item->Url()), engine::ImageConversion::EncodeToPNG(*tex));
    // Done first: a callback that asks for the URL again finds the cache file.
    done.Release();
    // The item has left the map by now, so a callback asking for the same URL cannot add to the
    // list that is being walked.
    item->onLoaded(tex);
}

void TextureManager::WriteTextureInCache(const std::string& name,
                                         const std::vector<std::uint8_t>& bytes) {
    try {
        // The folder may have been removed since the constructor made it. A failed write costs
        // only the cache entry: the callbacks still get their texture, and the next request
        // downloads again.
        Util::CreateDir(_imgCacheDir);
        base::WriteFileAtomic(_imgCacheDir + name, bytes);
    } catch (const std::exception& e) {
        Log::Instance()->LoggingError(e.what());
    }
}

engine::Sprite* TextureManager::WholeSprite(engine::Texture2D* texture) {
    // Null passes through, so SetImageByTexture with a null texture sets a null sprite on the
    // image.
    if (!texture) return nullptr;
    return engine::Sprite::Create(texture,
                                  engine::Rect(0, 0, static_cast<float>(texture->width()),
                                               static_cast<float>(texture->height())),
                                  engine::Vector2(0.5f, 0.5f));
}

void TextureManager::SetImageByUrl(engine::Image* image, const std::string& url) {
    // The image may be destroyed before the picture arrives, so the callback holds a Ref and asks
    // it again at that moment. If no picture comes, the image keeps the sprite it had.
    engine::Ref<engine::Image> target(image);
    LoadTextureByUrl(url, [target](engine::Texture2D* tex) {
        if (engine::Image* img = target.get()) img->set_sprite(WholeSprite(tex));
    });
}

bool TextureManager::LoadSpriteByUrl(const std::string& url, UrlSpriteCallback callback) {
    return LoadTextureByUrl(url, [url, callback](engine::Texture2D* tex) {
        if (callback) callback(url, WholeSprite(tex));
    });
}

void TextureManager::SetImageByTexture(engine::Image* image, engine::Texture2D* texture) {
    if (image) image->set_sprite(WholeSprite(texture));
}

}  // namespace Tessera
