#include "scripting/host/LuaManager.h"

#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "scripting/host/LuaLoader.h"
#include "scripting/host/LuaLooper.h"

namespace Tessera {

using engine::Debug;

void LuaManager::LogScriptError(const luart::ScriptError& e) {
    Debug::LogError(e.Describe());
}

namespace {
template <class F>
auto Logged(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const luart::ScriptError& e) {
        LuaManager::LogScriptError(e);
        throw;
    }
}
}  // namespace

namespace {
LuaManager::BindingPass& bindingPass() {
    static LuaManager::BindingPass pass;
    return pass;
}
}  // namespace

void LuaManager::SetBindingPass(BindingPass pass) {
    bindingPass() = std::move(pass);
}

LuaManager::~LuaManager() = default;

void LuaManager::Awake() {
    if (instance) Debug::LogError("LuaManager is a Singleton Class!");
    instance = engine::Ref<LuaManager>(this);
    engine::Ref<LuaManager> self(this);
    m_sceneLoadedToken =
        engine::SceneManager::sceneLoaded().Add([self](engine::Scene s, engine::LoadSceneMode m) {
            if (LuaManager* lm = self.get()) lm->OnSceneLoaded(s, m);
        });
    m_loader = std::make_shared<LuaLoader>(AppConst::LuaBundleMode);
    // The state opens the standard libraries, bit, cjson and cjson.safe.
    lua = std::make_unique<luart::State>();
    lua->SetFileReader(m_loader);
    lua->SetErrorHandler(LogScriptError);
    lua->SetLogHandler([](const std::string& line) { Debug::LogWarning(line); });
    // Handles dropped on a worker thread give their reference back at the next frame.
    if (engine::Player* player = engine::Player::Current())
        lua->SetReleaseDispatcher([queue = player->mainThreadQueue()](std::function<void()> job) {
            queue->Post(std::move(job));
        });
    lua_settop(lua->L(), 0);
    if (bindingPass()) bindingPass()(*lua);
    // Scripts that wait across frames are resumed by the looper's frame events (the runtime's
    // base scripts, loaded by InitStart); nothing else to register here.
}

void LuaManager::OnDestroy() {
    if (m_sceneLoadedToken) engine::SceneManager::sceneLoaded().Remove(m_sceneLoadedToken);
    bindLuaClassFun.Release();
    levelWasLoadedHandler.Release();
    if (instance.get() == this) instance.reset();
}

void LuaManager::InitStart() {
    const std::string dataPath = engine::Application::dataPath();
    if (AppConst::IsEditorPlatform()) {
        m_loader->AddSearchPath(dataPath + "/Lua");
        m_loader->AddSearchPath(AppConst::FrameworkRoot() + "/Runtime/Lua");
    } else if (!AppConst::DebugMode) {
        Debug::Log(Util::AssetsPath());
        m_loader->AddSearchPath(dataPath + "/Lua");
        std::string assets = Util::AssetsPath();
        m_loader->AddSearchPath(PathJoin(assets, "lua"));
    }
    Logged([&] { lua->Start(); });
    auto* looper = gameObject()->AddComponent<LuaLooper>();
    looper->SetState(*lua);
    m_loop = looper->looper();
    bindLuaClassFun = lua->GetFunction("CreateObject");
}

luart::Values LuaManager::DoFile(const std::string& filename) {
    return Logged([&] { return lua->DoFile(filename); });
}

std::optional<luart::Values> LuaManager::CallFunction(const std::string& funcName,
                                                      const luart::Values& args) {
    luart::FunctionRef fn = lua->GetFunction(funcName);
    if (fn.IsNone()) {
        Debug::LogError("Lua function is missing: " + funcName);
        return std::nullopt;
    }
    return Logged([&] { return fn.Call(args); });
}

luart::Values LuaManager::BindLuaClass(const std::string& luaFile, engine::GameObject* go) {
    // Looked up at start; a game that defines "CreateObject" in Main.lua only has it later.
    if (bindLuaClassFun.IsNone()) bindLuaClassFun = lua->GetFunction("CreateObject");
    if (bindLuaClassFun.IsNone())
        throw std::runtime_error("BindLuaClass: the script function CreateObject is not defined");
    return Logged([&] {
        return bindLuaClassFun.Call({luart::Value(luaFile), luart::Value::Object(go)});
    });
}

void LuaManager::LuaGC() {
    lua->FullGC();
}

void LuaManager::DoString(const std::string& value) {
    Logged([&] { return lua->DoString(value); });
}

void LuaManager::UnloadLuaBundles() {
    Debug::Log("UnloadLuaBundles");
    m_loader->UnloadAll();
}

void LuaManager::OnSceneLoaded(engine::Scene scene, engine::LoadSceneMode mode) {
    if (!lua || !lua->Started()) return;
    if (levelWasLoadedHandler.IsNone())
        levelWasLoadedHandler = lua->GetFunction("OnLevelWasLoaded");
    if (levelWasLoadedHandler.IsNone()) return;
    try {
        levelWasLoadedHandler(scene, static_cast<int>(mode));
    } catch (const luart::ScriptError& e) {
        LogScriptError(e);
    }
}

}  // namespace Tessera
