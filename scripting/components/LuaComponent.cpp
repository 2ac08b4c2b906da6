#include "scripting/components/LuaComponent.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "scripting/components/LuaDataBridge.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

using engine::Debug;

bool LuaComponent::IsBound() const {
    return !m_luaModule.IsNone() && m_luaModule.RefId() > 0;
}

void LuaComponent::Initilize(const std::string& luaFilePath) {
    if (IsBound()) {
        Debug::LogError("已绑定Lua脚本：" + gameObject()->name());
        return;
    }
    LuaFilePath = luaFilePath;
    if (LuaFilePath.empty()) {
        Debug::LogError("luaFilePath is Empty!");
        return;
    }
    LuaManager* lm = LuaManager::Instance();
    if (!lm) throw std::runtime_error("LuaComponent: the script host is not running");
    engine::Ref<LuaComponent> self(this);
    luart::Values results = lm->BindLuaClass(LuaFilePath, gameObject());
    if (!self) return;  // CreateObject destroyed this component (or its object)
    m_luaModule = !results.empty() && results[0].GetType() == luart::Value::Type::Table
                      ? results[0].AsTable()
                      : luart::TableRef();
    if (!IsBound()) Debug::LogError("Lua脚本没有返回Table对象：" + LuaFilePath);
}

luart::FunctionRef LuaComponent::GetLuaFunction(const std::string& funcName) const {
    if (!IsBound()) return {};
    return m_luaModule.GetFunction(funcName);
}

void LuaComponent::CallLuaFunction(const std::string& funcName) {
    CallLuaFunction(funcName, {});
}

void LuaComponent::CallLuaFunction(const std::string& funcName, const luart::Values& args) {
    luart::FunctionRef fn = GetLuaFunction(funcName);
    if (fn.IsNone()) return;
    // Hold the table for the call: the function may destroy this component.
    luart::TableRef self = m_luaModule;
    try {
        fn.CallMethod(self, args);
    } catch (const luart::ScriptError& e) {
        // Logged here when it leaves the scripts; inside a running script it goes back to it.
        const luart::Core* core = self.GetCore();
        if (!core || core->depth == 0) LuaManager::LogScriptError(e);
        throw;
    }
}

bool LuaComponent::Forward(const std::string& funcName) {
    try {
        CallLuaFunction(funcName);
        return true;
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
        return false;
    }
}

void LuaComponent::CallLuaFunc(const std::string& parm) {
    std::size_t first = parm.find(';');
    if (first == std::string::npos) return;
    std::size_t second = parm.find(';', first + 1);
    std::string arg = parm.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    CallLuaFunction(parm.substr(0, first), {luart::Value(std::move(arg))});
}

void LuaComponent::OnEventTrigger(const std::string& funcName) {
    CallLuaFunction(funcName);
}

// The life-cycle steps are edges: a script error ends the step (logged once) and never reaches
// the engine. Any step may destroy this component; nothing of it is used after that.
void LuaComponent::Awake() {
    engine::Ref<LuaComponent> self(this);
    try {
        Initilize(LuaFilePath);
        if (!self) return;
        if (auto* bridge = gameObject()->GetComponent<LuaDataBridge>()) bridge->InitData();
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
        return;
    }
    if (self) Forward("Awake");
}

void LuaComponent::OnEnable() {
    Forward("OnEnable");
}

void LuaComponent::Start() {
    engine::Ref<LuaComponent> self(this);
    if (Forward("Start") && self) Forward("Register");
}

void LuaComponent::OnDisable() {
    Forward("OnDisable");
}

void LuaComponent::OnDestroy() {
    // The table is given back even when one of the two calls fails. The calls use a copy that
    // shares the reference (releasing it releases the member too): they may destroy this.
    engine::Ref<LuaComponent> self(this);
    luart::TableRef module = m_luaModule;
    struct Release {
        luart::TableRef& ref;
        ~Release() { ref.Release(); }
    } release{module};
    CallModule(module, "Unregister");
    CallModule(module, "OnDestroy");
    if (self) m_luaModule = luart::TableRef();
}

void LuaComponent::CallModule(const luart::TableRef& module, const std::string& funcName) {
    if (module.IsNone()) return;
    try {
        luart::FunctionRef fn = module.GetFunction(funcName);
        if (!fn.IsNone()) fn.CallMethod(module, {});
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
    }
}

}  // namespace Tessera
