/*
 * Hosts the Lua state for the engine's component life cycle. Awake creates the state, gives it its
 * reader and handlers and runs the class bindings; InitStart must follow to start it and create
 * the looper, and only then does Tick pass frame events on. Calls into scripts may destroy this
 * manager, so the code around them works on local copies or the shared core rather than on
 * members. Script errors from DoFile, DoString, CallFunction and BindLuaClass are logged at the
 * outermost level and still thrown to the caller, while OnSceneLoaded catches them.
 */
#include "scripting/host/LuaManager.h"

#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "Tessera/foundation/Util.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "scripting/host/LuaLoader.h"
#include "scripting/host/LuaLooper.h"

namespace Tessera {

using engine::Debug;

void LuaManager::LogScriptError(const luart::ScriptError& e) {
    // Marked before anything else, so that an outer catch going through ReportScriptError does not
    // log the same error again.
    e.MarkReported();
    Debug::LogError(e.Describe());
    FrameworkServices* framework = FrameworkServices::Current();
    const ErrorReports* reports = framework ? framework->Find<ErrorReports>() : nullptr;
    if (!reports || !reports->report) return;
    // A std::exception from the receiver is logged here, so it cannot replace the script error
    // that Logged is about to rethrow.
    try {
        reports->report(e.Message());
    } catch (const std::exception& ex) {
        Debug::LogException(ex);
    }
}

void LuaManager::ReportScriptError(const luart::ScriptError& e) {
    if (!e.Reported()) LogScriptError(e);
}

namespace {
// Runs f, a call into the VM of `core`; a script error is logged when no other script is running
// (it leaves the scripts here), and raised on in any case.
template <class F>
auto Logged(const std::shared_ptr<luart::Core>& core, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const luart::ScriptError& e) {
        // Depth is read from the core, not through the manager, which f may have destroyed. If a
        // running script calls DoFile and that fails, depth is still above 0 here: nothing is
        // logged and the error goes back to that script.
        if (core->depth == 0) LuaManager::LogScriptError(e);
        // Rethrows the same exception object, so the reported mark set above travels with it.
        throw;
    }
}
}  // namespace

LuaManager::~LuaManager() = default;

void LuaManager::Awake() {
    if (InstanceSlot<LuaManager>::Get()) Debug::LogError("LuaManager is a Singleton Class!");
    InstanceSlot<LuaManager>::Set(this);
    // The subscription holds a Ref instead of a bare this, and does nothing once the manager is
    // gone.
    engine::Ref<LuaManager> self(this);
    m_sceneLoadedToken =
        engine::SceneManager::sceneLoaded().Add([self](engine::Scene s, engine::LoadSceneMode m) {
            if (LuaManager* lm = self.get()) lm->OnSceneLoaded(s, m);
        });
    m_loader = std::make_shared<LuaLoader>(AppConst::LuaBundleMode);
    // The state opens the standard libraries, bit, cjson and cjson.safe.
    lua = std::make_unique<luart::State>();
    // The reader is shared: the state reads scripts through it, while the manager keeps its own
    // pointer for adding search paths and unloading bundles.
    lua->SetFileReader(m_loader);
    lua->SetErrorHandler(LogScriptError);
    lua->SetLogHandler([](const std::string& line) { Debug::LogWarning(line); });
    // Handles dropped on a worker thread give their reference back at the next frame.
    if (engine::Player* player = engine::Player::Current())
        lua->SetReleaseDispatcher([queue = player->mainThreadQueue()](std::function<void()> job) {
            queue->Post(std::move(job));
        });
    // Empties the Lua stack, so the bindings pass starts from index 0.
    lua_settop(lua->L(), 0);
    if (FrameworkServices* framework = FrameworkServices::Current())
        if (const Bindings* bindings = framework->Find<Bindings>(); bindings && bindings->pass)
            bindings->pass(*lua);
    // Scripts that wait across frames are resumed by the looper's frame events (the runtime's
    // base scripts, loaded by InitStart); nothing else to register here.
}

void LuaManager::OnDestroy() {
    // Token 0 means Awake never subscribed.
    if (m_sceneLoadedToken) engine::SceneManager::sceneLoaded().Remove(m_sceneLoadedToken);
    // The function handles are given back while the state still exists; the state itself goes
    // later, with the member lua in the destructor.
    bindLuaClassFun.Release();
    levelWasLoadedHandler.Release();
    InstanceSlot<LuaManager>::Release(this);
    if (LuaLooper* looper = m_looperComponent.get()) engine::Object::Destroy(looper);
    // Forgetting the component makes LooperDestroyed return at its first test, so the looper's own
    // OnDestroy does not cause a replacement to be added.
    m_looperComponent.reset();
    engine::Player* player = engine::Player::Current();
    if (player && !player->hasQuit())
        Debug::LogError("LuaManager was destroyed while the game runs: no script runs any more");
}

void LuaManager::InitStart() {
    // Tested before any change, so a repeated call adds no search path twice and leaves the
    // running looper alone.
    if (m_initStarted) throw std::logic_error("the script host is already started");
    const std::string dataPath = engine::Application::dataPath();
    if (AppConst::IsEditorPlatform()) {
        m_loader->AddSearchPath(dataPath + "/Lua");
        m_loader->AddSearchPath(AppConst::FrameworkRoot() + "/Runtime/Lua");
    } else if (!AppConst::DebugMode) {
        // These paths matter only to a reader without bundles, since in bundle mode ReadFile does
        // not consult them outside the editor. Debug mode on a device adds none because scripts
        // then come from the resources.
        Debug::Log(Util::AssetsPath());
        m_loader->AddSearchPath(dataPath + "/Lua");
        std::string assets = Util::AssetsPath();
        m_loader->AddSearchPath(PathJoin(assets, "lua"));
    }
    Logged(lua->SharedCoreRef(), [&] { lua->Start(); });
    // Comes after Start, which loads the script defining the luart._update, _lateupdate and
    // _fixedupdate functions the looper calls.
    m_loop = std::make_shared<luart::Looper>(*lua);
    m_loop->SetTimeSource([] {
        luart::FrameTime t;
        t.deltaTime = engine::Time::deltaTime();
        t.unscaledDeltaTime = engine::Time::unscaledDeltaTime();
        t.fixedDeltaTime = engine::Time::fixedDeltaTime();
        return t;
    });
    AddLooperComponent();
    // Set only once the state has started and the component is in place; a script error thrown by
    // Start leaves it false.
    m_initStarted = true;
    bindLuaClassFun = lua->GetFunction("CreateObject");
}

void LuaManager::AddLooperComponent() {
    auto* looper = gameObject()->AddComponent<LuaLooper>();
    looper->SetManager(this);
    m_looperComponent = engine::Ref<LuaLooper>(looper);
}

void LuaManager::Tick(Beat beat) {
    std::shared_ptr<luart::Looper> looper = m_loop;  // this manager may go during the tick
    // Before InitStart there is no looper and a tick does nothing.
    if (!looper) return;
    switch (beat) {
        case Beat::Update:
            looper->Update();
            break;
        case Beat::LateUpdate:
            looper->LateUpdate();
            break;
        case Beat::FixedUpdate:
            looper->FixedUpdate();
            break;
    }
}

void LuaManager::LooperDestroyed(LuaLooper* looper) {
    // Only the current component counts; one already replaced or let go by OnDestroy is ignored.
    if (looper != m_looperComponent.get()) return;
    m_looperComponent.reset();
    engine::Player* player = engine::Player::Current();
    engine::GameObject* go = gameObject();
    // No replacement when the manager, its object or the game itself is going away, as the new
    // component would be added to something being torn down.
    if (IsDestroyPending() || !go || go->IsDestroyPending() || !player || player->hasQuit()) return;
    Debug::LogError(
        "LuaLooper was destroyed: the script frame events need it, a new one takes its place");
    AddLooperComponent();
}

luart::Values LuaManager::DoFile(const std::string& filename) {
    return Logged(lua->SharedCoreRef(), [&] { return lua->DoFile(filename); });
}

// nullopt means only that the function is missing: one that returns nothing gives an empty Values
// inside the optional, and a script error is thrown.
std::optional<luart::Values> LuaManager::CallFunction(const std::string& funcName,
                                                      const luart::Values& args) {
    luart::FunctionRef fn = lua->GetFunction(funcName);
    if (fn.IsNone()) {
        Debug::LogError("Lua function is missing: " + funcName);
        return std::nullopt;
    }
    return Logged(lua->SharedCoreRef(), [&] { return fn.Call(args); });
}

luart::Values LuaManager::BindLuaClass(const std::string& luaFile, engine::GameObject* go) {
    // Looked up at start; a game that defines "CreateObject" in Main.lua only has it later.
    if (bindLuaClassFun.IsNone()) bindLuaClassFun = lua->GetFunction("CreateObject");
    if (bindLuaClassFun.IsNone())
        throw std::runtime_error("BindLuaClass: the script function CreateObject is not defined");
    // A copy: CreateObject may destroy this manager and its handle.
    luart::FunctionRef createObject = bindLuaClassFun;
    // The lambda uses only locals and parameters, so nothing touches this after the script has
    // run.
    return Logged(lua->SharedCoreRef(), [&] {
        return createObject.Call({luart::Value(luaFile), luart::Value::Object(go)});
    });
}

void LuaManager::LuaGC() {
    lua->FullGC();
}

void LuaManager::DoString(const std::string& value) {
    Logged(lua->SharedCoreRef(), [&] { return lua->DoString(value); });
}

void LuaManager::UnloadLuaBundles() {
    Debug::Log("UnloadLuaBundles");
    // Scripts already loaded are unaffected, because ReadFile hands out copies of the bytes; a
    // later read opens its bundle again.
    m_loader->UnloadAll();
}

void LuaManager::OnSceneLoaded(engine::Scene scene, engine::LoadSceneMode mode) {
    // Scene loads before the state has started are dropped, not queued.
    if (!lua || !lua->Started()) return;
    // A missing handler is looked up again at each scene load, so scripts may define it late. Once
    // found the handle is kept, and reassigning the global afterwards has no effect.
    if (levelWasLoadedHandler.IsNone())
        levelWasLoadedHandler = lua->GetFunction("OnLevelWasLoaded");
    if (levelWasLoadedHandler.IsNone()) return;
    try {
        luart::FunctionRef handler = levelWasLoadedHandler;  // the handler may destroy this
        handler(scene, static_cast<int>(mode));
    } catch (const luart::ScriptError& e) {
        // A static call, valid even if the handler destroyed this manager. The error stops here
        // instead of passing into the engine's scene event.
        ReportScriptError(e);
    }
}

}  // namespace Tessera
