#pragma once
// Images by name: sprites and textures from the UI bundles (blocking or queued), and pictures
// from the internet (avatars and the like) fetched newest-first, at most MAX_LOAD_NUM at once,
// and cached as PNG files named by the MD5 of their URL under Util.DataPath/ImageCache/.
// A plain object made on first use; its tasks run on the framework's task host
// (FrameworkServices::TaskHost; the bundle manager without a framework).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Task.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace engine {
class Behaviour;
class Image;
}  // namespace engine

namespace Tessera {

class TextureManager {
public:
    using TextureCallback = std::function<void(engine::Texture2D*)>;
    using SpriteCallback = std::function<void(engine::Sprite*)>;
    using UrlSpriteCallback = std::function<void(const std::string&, engine::Sprite*)>;

    static inline const std::string UITextureDir = "ui/";
    // Limits of a remote image: its body and its size in pixels.
    static constexpr std::size_t kMaxImageBytes = 10u << 20;
    static constexpr int kMaxImageSide = 4096;

    static TextureManager* Instance();
    // Drops the instance (a new player starts clean); only while no player runs its tasks.
    static void ResetInstance();

    void SetMaxDownLoadNum(int num) { MAX_LOAD_NUM = num; }
    void SetTimeOut(int timeout) { TIMEOUT = timeout; }
    engine::Sprite* LoadSprite(const std::string& path);
    void LoadAsyncSprite(const std::string& path, SpriteCallback callbackAction);
    engine::Texture2D* LoadTexture(const std::string& path);
    void LoadAsyncTexture(const std::string& path, TextureCallback callbackAction);
    void SetImageByUrl(engine::Image* image, const std::string& url);
    // True when the picture comes from the cache, false when a download was queued (or the URL
    // is not http(s)).
    bool LoadSpriteByUrl(const std::string& url, UrlSpriteCallback callback);
    void SetImageByTexture(engine::Image* image, engine::Texture2D* texture);

    bool LoadTextureByUrl(const std::string& url, TextureCallback callback);
    void StartDownLoad(const std::string& url, TextureCallback callback);
    // Writes through a temporary file renamed into place; failures are logged.
    void WriteTextureInCache(const std::string& name, const std::vector<std::uint8_t>& bytes);
    // Exists and is not the 8x8 placeholder of a failed decode.
    static bool IsTextureValid(engine::Texture2D* texture);
    static std::string TrimPathExtension(const std::string& path);
    // The blocking sprite rule; false for a path without a folder.
    static bool SpritePathToAbPath(const std::string& spritePath, std::string& abPath,
                                         std::string& assetName);
    // The rule of the queued loads and of blocking texture loads; false when rejected.
    static bool TexturePathToAbPath(const std::string& path, std::string& abPath,
                                    std::string& assetName);
    // Decodes PNG/JPEG bytes into a new texture within the size limits; null otherwise.
    static engine::Texture2D* DecodeImage(const std::vector<std::uint8_t>& bytes);
    // Width and height as the image's decoder reads them (PNG IHDR, JPEG start-of-frame); false
    // when it is neither or its header is corrupt.
    static bool ImageHeaderSize(const std::vector<std::uint8_t>& bytes, int& width, int& height);

    const std::string& imgCacheDir() const { return _imgCacheDir; }
    int runningDownloads() const { return _curDoweloadNum; }
    std::size_t queuedDownloads() const { return _downloadingImgStack.size(); }
    int maxLoadNum() const { return MAX_LOAD_NUM; }
    int timeout() const { return TIMEOUT; }

private:
    class ImgLoadItem {
    public:
        ImgLoadItem(std::string url, TextureCallback cb) : _url(std::move(url)) {
            AddCB(std::move(cb));
        }
        const std::string& Url() const { return _url; }
        void AddCB(TextureCallback cb) { _callbacks.push_back(std::move(cb)); }
        int callbackNum() const { return static_cast<int>(_callbacks.size()); }
        void onLoaded(engine::Texture2D* texture);

    private:
        std::string _url;
        std::vector<TextureCallback> _callbacks;
    };

    TextureManager();
    engine::Behaviour* Host() const;
    engine::Task OnExecuteCommand();
    engine::Task DownImage(std::shared_ptr<ImgLoadItem> item);
    engine::Task LoadImage(std::string path, std::string url, TextureCallback callback);
    static engine::Sprite* WholeSprite(engine::Texture2D* texture);

    std::string _imgCacheDir;
    std::vector<std::shared_ptr<ImgLoadItem>> _downloadingImgStack;
    std::map<std::string, std::shared_ptr<ImgLoadItem>> _downloadImgCache;
    int MAX_LOAD_NUM = 8;
    int _curDoweloadNum = 0;
    int TIMEOUT = 8;
    bool _dispatching = false;
    // Tasks of an older state (before ResetInstance) leave the counters alone.
    std::uint64_t _epoch = 0;
};

}  // namespace Tessera
