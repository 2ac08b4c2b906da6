// Asset bundles, text assets, textures, sprites, built-in resources, object templates and web
// requests.
#include <stdexcept>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Resources.h"
#include "engine/assets/TextAsset.h"
#include "engine/io/WebRequest.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SceneLoader.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

// Fills the "Engine" and "Engine.Networking" script modules with asset, template and web request
// classes, as two chains of builder calls on the same state. Each Class call opens a type that the
// next End closes, so a new entry has to sit between the two. A script call goes straight to an
// engine function through its pointer, or through a lambda that fills in left-out arguments,
// checks for null or passes a new object to Object::Own. A lambda that works on an instance is
// registered with Method or Property and takes the object first; a lambda registered with Function
// takes no instance.
void BindEngineAssets(luart::State& state) {
    luart::Module(state, "Engine")
        .Class<TextAsset>("TextAsset")
        .Base<Object>()
        .Property("text", &TextAsset::text)
        .Property("bytes", [](const TextAsset& t) { return t.bytes(); })
        .End()
        .Class<Texture2D>("Texture2D")
        .Base<Object>()
        .Function("New",
                  [](int w, int h) { return Object::Own(std::make_unique<Texture2D>(w, h)); })
        .Property("width", &Texture2D::width)
        .Property("height", &Texture2D::height)
        .Property("format", &Texture2D::format)
        .Property("isReadable", &Texture2D::isReadable)
        .Field("filterMode", &Texture2D::filterMode)
        .Field("wrapMode", &Texture2D::wrapMode)
        .Field("anisoLevel", &Texture2D::anisoLevel)
        .Function("GetPixel", &Texture2D::GetPixel)
        .Function("SetPixel", &Texture2D::SetPixel)
        .Method("ReadPixels", [](Texture2D& t, Rect r, int x, int y) { t.ReadPixels(r, x, y); })
        .Method("GetRawTextureData", [](const Texture2D& t) { return t.GetRawTextureData(); })
        .Method("LoadRawTextureData",
                [](Texture2D& t, std::vector<std::uint8_t> b) { return t.LoadRawTextureData(b); })
        .Method("Apply",
                [](Texture2D& t, std::optional<bool> mips, std::optional<bool> noLongerReadable) {
                    // The two defaults are independent: with both left out this is Apply(true,
                    // false), and giving only the first still leaves noLongerReadable false.
                    t.Apply(mips.value_or(true), noLongerReadable.value_or(false));
                })
        .End()
        .Class<Sprite>("Sprite")
        .Base<Object>()
        .Function("Create",
                  [](Texture2D* tex, Rect rect, Vector2 pivot, std::optional<float> ppu) {
                      // Only an absent ppu becomes 100.0f. A value the script does give, 0
                      // included, is passed on as it is.
                      return Sprite::Create(tex, rect, pivot, ppu.value_or(100.0f));
                  })
        .Property("texture", &Sprite::texture)
        .Property("border", &Sprite::border, &Sprite::set_border)
        .Property("rect", [](const Sprite& s) { return s.rect(); })
        .Property("pivot", &Sprite::pivot)
        .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
        .End()
        .Class<AssetBundle>("AssetBundle")
        .Base<Object>()
        .Function("LoadFromFile", [](std::string path) { return AssetBundle::LoadFromFile(path); })
        .Function("GetAllLoadedAssetBundles",
                  [] { return AssetBundle::GetAllLoadedAssetBundles(); })
        .Property("path", [](const AssetBundle& b) { return b.path(); })
        .Function("Contains", &AssetBundle::Contains)
        .Function("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
        .Method("LoadAsset",
                [](AssetBundle& b, std::string name, std::optional<std::string> type) {
                    // The type travels as a class name in text. Without one the name is "Object",
                    // the base that TextAsset, Texture2D and Sprite declare in this chain.
                    return b.LoadAsset(name, type.value_or("Object"));
                })
        .Method("LoadAllAssets",
                [](AssetBundle& b, std::optional<std::string> type) {
                    // Keep this default the same as in LoadAsset, so that leaving out the type
                    // means the same in both calls. An empty string counts as given and is not
                    // replaced.
                    return b.LoadAllAssets(type.value_or("Object"));
                })
        .Function("Unload", &AssetBundle::Unload)
        .End()
        .Class<Resources>("Resources")
        .Function("Load",
                  [](std::string path, std::optional<std::string> type) {
                      // This form takes the wanted class as text at run time, while
                      // ObjectTemplate.Load below fixes it to TextAsset at compile time.
                      return Resources::Load(path, type.value_or("Object"));
                  })
        .Function("UnloadAsset", [](Object* o) { Resources::UnloadAsset(o); })
        .Function("UnloadUnusedAssets", [] { return Resources::UnloadUnusedAssets(); })
        .End()
        .Class<ObjectTemplate>("ObjectTemplate")
        .Base<Object>()
        // A template document from the built-in resources ("ui/Lobby" reads ui/Lobby.json);
        // null when there is none. A document that is not a template is a script error.
        .Function("Load",
                  [](std::string path) -> ObjectTemplate* {
                      auto* text = Resources::Load<TextAsset>(path);
                      // Leaves before anything is parsed or owned. The lambda spells out its
                      // return type because nullptr and the result of Own would otherwise be
                      // deduced as different types.
                      if (!text) return nullptr;
                      // Keeps what follows the last slash: for "ui/Lobby" rfind gives 2 and
                      // substr(3) gives "Lobby". Without a slash rfind gives npos, which wraps to
                      // 0 when 1 is added, so the whole path is the name.
                      std::string slash = path.substr(path.rfind('/') + 1);
                      // For "ui/Lobby" the arguments are "Lobby", the document's text and the full
                      // path. Own is applied to the new template, not to the text asset it was
                      // read from.
                      return Object::Own(ObjectTemplate::FromText(slash, text->text(), path));
                  })
        .Function("FromText",
                  [](std::string name, std::string text) {
                      // The text comes from the script, so there is no path to give and the name
                      // fills the third argument as well.
                      return Object::Own(ObjectTemplate::FromText(name, text, name));
                  })
        .End();
    // The first chain has ended, so a second Module object is needed to place these names under
    // "Engine.Networking".
    luart::Module(state, "Engine.Networking")
        .Enum<WebRequest::Result>(
            "Result", {{"InProgress", WebRequest::Result::InProgress},
                       {"Success", WebRequest::Result::Success},
                       {"ConnectionError", WebRequest::Result::ConnectionError},
                       {"ProtocolError", WebRequest::Result::ProtocolError},
                       {"DataProcessingError", WebRequest::Result::DataProcessingError}})
        .Class<WebRequest>("WebRequest")
        .Function("Get", [](std::string url) { return WebRequest::Get(url); })
        .Function("Head", [](std::string url) { return WebRequest::Head(url); })
        .Property("url", [](const WebRequest& r) { return r.url(); })
        .Property("method", [](const WebRequest& r) { return r.method(); })
        .Field("timeout", &WebRequest::timeout)
        .Field("redirectLimit", &WebRequest::redirectLimit)
        .Property("isDone", &WebRequest::isDone)
        .Property("result", &WebRequest::result)
        .Property("error", &WebRequest::error)
        .Property("responseCode", &WebRequest::responseCode)
        .Property("downloadProgress", &WebRequest::downloadProgress)
        // The body is read through the request: the handler dies with it.
        .Property("text",
                  [](WebRequest& r) {
                      // The handler is tested before use, so a request without one reads as an
                      // empty string, the same as an empty body. The result is a value of its own,
                      // not a reference into the handler.
                      return r.downloadHandler() ? r.downloadHandler()->text() : std::string();
                  })
        .Property("data",
                  [](WebRequest& r) {
                      // Follows the same rule as text, for bytes. The empty vector is written with
                      // its full type because both branches of the conditional must agree on one.
                      return r.downloadHandler() ? r.downloadHandler()->data()
                                                 : std::vector<std::uint8_t>();
                  })
        .Function("SetRequestHeader", &WebRequest::SetRequestHeader)
        .Function("GetResponseHeader", &WebRequest::GetResponseHeader)
        .Method("SendWebRequest",
                [](WebRequest& r) -> AsyncOperationPtr { return r.SendWebRequest(); })
        .Function("Abort", &WebRequest::Abort)
        .Function("Dispose", &WebRequest::Dispose)
        .End();
}

}  // namespace Tessera::bind
