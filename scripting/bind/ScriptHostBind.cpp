// LuaManager, LuaHelper, the script file reader and the state handle.
#include "Tessera/assets/TextureManager.h"
#include "Tessera/net/NetworkManager.h"
#include "Tessera/sound/SoundManager.h"
#include "engine/core/GameObject.h"
#include "scripting/bind/Groups.h"
#include "scripting/host/LuaHelper.h"
#include "scripting/host/LuaLoader.h"
#include "scripting/host/LuaManager.h"

namespace Tessera::bind {

// Gives scripts access to their own host: the interpreter state, the file reader and loader, the
// script manager and a set of helper calls. Most entries forward straight to the C++ member, and
// lambdas step in where an optional argument needs a default or a singleton has to be looked up.
// LuaHelper is a collection of free functions that leads to the network, sound, texture and script
// managers. The singletons are fetched on each call and not stored, so a script sees whichever
// instance exists at that moment.
void BindScriptHost(luart::State& state) {
    // FileReader is registered here, ahead of LuaLoader, which names it as its base further down
    // and so offers the search path and ReadFile members too.
    luart::Module(state, "luart")
        .Class<luart::State>("State")
        .Method("DoString", [](luart::State& s, std::string code) { return s.DoString(code); })
        .Function("FullGC", &luart::State::FullGC)
        .End()
        .Class<luart::FileReader>("FileReader")
        .Method("AddSearchPath",
                [](luart::FileReader& r, std::string p, std::optional<bool> front) {
                    // Without the second argument front is false; a script has to pass true to ask
                    // for the front.
                    r.AddSearchPath(p, front.value_or(false));
                })
        .Method("RemoveSearchPath",
                [](luart::FileReader& r, std::string p) { return r.RemoveSearchPath(p); })
        .Property("SearchPaths", [](const luart::FileReader& r) { return r.SearchPaths(); })
        // The script's bytes as a string (nil when not found).
        .Method("ReadFile", [](luart::FileReader& r, std::string name) { return r.ReadFile(name); })
        .End();
    // These classes go into a second module because they live under Tessera, while the state and
    // reader above belong to luart.
    luart::Module(state, "Tessera")
        .Class<LuaLoader>("LuaLoader")
        .Base<luart::FileReader>()
        .Property("bundleMode", &LuaLoader::bundleMode)
        .Function("GetLuaAssetBundle", &LuaLoader::GetLuaAssetBundle)
        .End()
        .Class<LuaManager>("LuaManager")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return LuaManager::Instance(); })
        .Function("InitStart", &LuaManager::InitStart)
        .Function("UnloadLuaBundles", &LuaManager::UnloadLuaBundles)
        .Function("DoFile", &LuaManager::DoFile)
        .Method("CallFunction",
                [](LuaManager& m, std::string name, std::optional<luart::Values> args) {
                    // A call with no argument list passes an empty one, so CallFunction("name")
                    // and a call with an empty list are the same to the manager.
                    return m.CallFunction(name, args.value_or(luart::Values{}));
                })
        .Function("BindLuaClass", &LuaManager::BindLuaClass)
        .Function("LuaGC", &LuaManager::LuaGC)
        .Function("GetLuaState", &LuaManager::GetLuaState)
        .Function("OnSceneLoaded", &LuaManager::OnSceneLoaded)
        .Function("DoString", &LuaManager::DoString)
        .End()
        .Class<LuaHelper>("LuaHelper")
        .Function("GetType", [](std::string name) { return LuaHelper::GetType(name); })
        .Function("GetNetManager", [] { return NetworkManager::Instance(); })
        .Function("GetSoundManager", [] { return SoundManager::Instance(); })
        .Function("GetFileUtils", [] { return LuaHelper::GetFileUtils(); })
        .Function("GetLuaManager", [] { return LuaHelper::GetLuaManager(); })
        .Function("OnCallLuaFunc", [](std::vector<std::uint8_t> data,
                                      luart::FunctionRef f) { LuaHelper::OnCallLuaFunc(data, f); })
        .Function(
            "OnJsonCallFunc",
            [](std::string data, luart::FunctionRef f) { LuaHelper::OnJsonCallFunc(data, f); })
        .Function("LoadSprite",
                  [](std::string path) { return TextureManager::Instance()->LoadSprite(path); })
        .Function("GetSpriteAsynsTexture",
                  [](std::string path, std::optional<luart::FunctionRef> luaFunc) {
                      // Nothing is returned here: the sprite comes through the callback, whereas
                      // LoadSprite above returns it directly. The function is optional, so a
                      // script may start a load without waiting for it. Both calls dereference
                      // TextureManager::Instance(), so the manager must exist first.
                      TextureManager::Instance()->LoadAsyncSprite(
                          path, Guarded<engine::Sprite*>(std::move(luaFunc)));
                  })
        .Function("PhoneShock", [] { LuaHelper::PhoneShock(); })
        .End();
}

}  // namespace Tessera::bind
