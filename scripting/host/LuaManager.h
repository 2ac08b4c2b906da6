#pragma once
// The script host: owns the client's one Lua virtual machine, decides where scripts are read
// from, runs script files and global functions for the framework and tells the scripts about
// every scene load.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "scripting/runtime/Luart.h"

namespace Tessera {

class LuaLoader;

class LuaManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LuaManager"; }
    static LuaManager* Instance() { return instance.get(); }

    // Search paths, the virtual machine's start, the frame looper, the "CreateObject" lookup.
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

    // What registers the exposed classes into each new virtual machine; set once by whoever puts
    // the framework together (the script host itself knows no bound class).
    using BindingPass = std::function<void(luart::State&)>;
    static void SetBindingPass(BindingPass pass);

    // One error entry for a script error that reached the framework: message, line break, trace.
    static void LogScriptError(const luart::ScriptError& e);

    LuaLoader* loader() const { return m_loader.get(); }
    luart::Looper* loop() const { return m_loop; }

    void Awake() override;
    void OnDestroy() override;
    ~LuaManager() override;

    std::unique_ptr<luart::State> lua;
    luart::FunctionRef bindLuaClassFun;
    luart::FunctionRef levelWasLoadedHandler;

private:
    static inline engine::Ref<LuaManager> instance;
    std::shared_ptr<LuaLoader> m_loader;
    luart::Looper* m_loop = nullptr;
    int m_sceneLoadedToken = 0;
};

}  // namespace Tessera
