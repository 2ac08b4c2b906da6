#pragma once
// The script host: owns the client's one Lua virtual machine and its frame looper, decides where
// scripts are read from, runs script files and global functions for the framework and tells the
// scripts about every scene load.
//
// A script may destroy this component (or its object) while it runs: the virtual machine then
// closes only when the outermost call into it has returned. A script error is logged once, by
// the outermost call it leaves the scripts through (an error inside a call made by a running
// script goes back to that script first).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "scripting/host/LuaLooper.h"
#include "scripting/runtime/Luart.h"

namespace Tessera {

class LuaLoader;

class LuaManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LuaManager"; }
    static LuaManager* Instance() { return InstanceSlot<LuaManager>::Get(); }

    // Search paths, the virtual machine's start, the frame looper, the "CreateObject" lookup.
    // Once: a second call is an error (std::logic_error) and changes nothing.
    void InitStart();
    luart::Values DoFile(const std::string& filename);
    // A global (or dotted "Module.Func") function; nullopt and an error line when missing.
    std::optional<luart::Values> CallFunction(const std::string& funcName,
                                              const luart::Values& args = {});
    luart::Values BindLuaClass(const std::string& luaFile, engine::GameObject* go);
    void LuaGC();
    luart::State* GetLuaState() { return lua.get(); }
    void DoString(const std::string& value);
    void UnloadLuaBundles();
    void OnSceneLoaded(engine::Scene scene, engine::LoadSceneMode mode);

    // What registers the exposed classes into each new virtual machine: the script host's part
    // of the framework context, filled by whoever puts the framework together (the script host
    // itself knows no bound class).
    struct Bindings {
        std::function<void(luart::State&)> pass;
    };

    // One error entry for a script error that reached the framework: message, line break, trace.
    // Marks the error as reported.
    static void LogScriptError(const luart::ScriptError& e);
    // For the edges that catch script errors and go on (life-cycle calls, callbacks): logs the
    // error unless it was logged already on its way out of the scripts.
    static void ReportScriptError(const luart::ScriptError& e);
    // The script host's other part of the framework context: what receives the message of
    // every script error logged here (the crash reports' automatic report).
    struct ErrorReports {
        std::function<void(const std::string& message)> report;
    };

    LuaLoader* loader() const { return m_loader.get(); }
    // The frame looper on this manager's virtual machine (null before InitStart). It belongs to
    // the manager; the LuaLooper component on the root object drives it through Tick.
    luart::Looper* loop() const { return m_loop.get(); }
    LuaLooper* looperComponent() const { return m_looperComponent.get(); }
    enum class Beat { Update, LateUpdate, FixedUpdate };
    // One frame step of the looper. May destroy this manager (a script destroying it).
    void Tick(Beat beat);
    // From the looper component as it goes; one destroyed while the manager stays is replaced.
    void LooperDestroyed(LuaLooper* looper);

    void Awake() override;
    void OnDestroy() override;
    ~LuaManager() override;

    std::unique_ptr<luart::State> lua;
    luart::FunctionRef bindLuaClassFun;
    luart::FunctionRef levelWasLoadedHandler;

private:
    void AddLooperComponent();
    std::shared_ptr<LuaLoader> m_loader;
    // Shared so that a tick keeps it while a frame event destroys this manager.
    std::shared_ptr<luart::Looper> m_loop;
    engine::Ref<LuaLooper> m_looperComponent;
    bool m_initStarted = false;
    engine::Event<engine::Scene, engine::LoadSceneMode>::Token m_sceneLoadedToken = 0;
};

}  // namespace Tessera
