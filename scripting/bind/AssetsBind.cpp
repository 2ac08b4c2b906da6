// TextureManager and PanelHelper: the script side of the asset managers.
#include "Tessera/assets/PanelHelper.h"
#include "Tessera/assets/TextureManager.h"
#include "engine/core/GameObject.h"
#include "engine/ui/UI.h"
#include "scripting/bind/Groups.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/host/LuaManager.h"

namespace Tessera::bind {

// Registers the two classes. Most script callbacks go through Guarded, whose type arguments are
// the values the script function receives. CreatePanel builds its own wrapper, because what it
// passes on depends on what the loaded panel carries.
void BindAssets(luart::State& state) {
    using engine::Image;
    using engine::Sprite;
    using engine::Texture2D;
    luart::Module(state, "Tessera")
        .Class<TextureManager>("TextureManager")
        .StaticProperty("Instance", [] { return TextureManager::Instance(); })
        .Function("SetMaxDownLoadNum", &TextureManager::SetMaxDownLoadNum)
        .Function("SetTimeOut", &TextureManager::SetTimeOut)
        .Function("LoadSprite", &TextureManager::LoadSprite)
        .Method("LoadAsyncSprite",
                [](TextureManager& m, std::string path, std::optional<luart::FunctionRef> f) {
                    m.LoadAsyncSprite(path, Guarded<Sprite*>(std::move(f)));
                })
        .Function("LoadTexture", &TextureManager::LoadTexture)
        .Method("LoadAsyncTexture",
                [](TextureManager& m, std::string path, std::optional<luart::FunctionRef> f) {
                    m.LoadAsyncTexture(path, Guarded<Texture2D*>(std::move(f)));
                })
        .Method("SetImageByUrl", [](TextureManager& m, Image* image,
                                    std::string url) { m.SetImageByUrl(image, url); })
        .Method("LoadSpriteByUrl",
                [](TextureManager& m, std::string url, std::optional<luart::FunctionRef> f) {
                    // This callback gets a string along with the sprite, and the call also returns
                    // the manager's result to the script, which the two LoadAsync calls do not.
                    return m.LoadSpriteByUrl(url,
                                             Guarded<const std::string&, Sprite*>(std::move(f)));
                })
        .Method("SetImageByTexture",
                [](TextureManager& m, Image* image, Texture2D* texture) {
                    m.SetImageByTexture(image, texture);
                })
        .End()
        .Class<PanelHelper>("PanelHelper")
        // func gets the panel's script table when it carries a LuaComponent, else the object;
        // nil when the panel did not load.
        .Function("CreatePanel",
                  [](std::string name, std::optional<luart::FunctionRef> f) {
                      // Stays empty when the script gave no function or a None reference, so the
                      // helper receives an empty callback and not a wrapper around nothing.
                      PrefabManager::PrefabCallback cb;
                      if (f && !f->IsNone())
                          cb = [f = *f](engine::GameObject* go) {
                              // The callback runs whenever the panel is delivered, possibly long
                              // after the script's call has returned. A script error is therefore
                              // logged here and does not unwind into the code that invoked the
                              // callback. Other exception types still pass through.
                              try {
                                  // A panel that failed to load has no components to ask for, so
                                  // lc is null as well and the chain below ends in its last
                                  // branch.
                                  auto* lc = go ? go->GetComponent<LuaComponent>() : nullptr;
                                  // A component whose module is None counts as no component, and
                                  // the script then gets the game object itself.
                                  if (lc && !lc->LuaModule().IsNone())
                                      f(lc->LuaModule());
                                  else if (go)
                                      f(go);
                                  else
                                      f(luart::Value());
                              } catch (const luart::ScriptError& e) {
                                  LuaManager::LogScriptError(e);
                              }
                          };
                      PanelHelper::CreatePanel(name, std::move(cb));
                  })
        .Function("UnloadPanelAssetBundle",
                  [](std::string name) { PanelHelper::UnloadPanelAssetBundle(name); })
        .Function("Preload",
                  [](std::string name, std::optional<luart::FunctionRef> f) {
                      PanelHelper::Preload(name, Guarded<bool>(std::move(f)));
                  })
        .End();
}

}  // namespace Tessera::bind
