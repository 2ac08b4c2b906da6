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
    luart::Values results = lm->BindLuaClass(LuaFilePath, gameObject());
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
        LuaManager::LogScriptError(e);
        throw;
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

void LuaComponent::Awake() {
    Initilize(LuaFilePath);
    if (auto* bridge = gameObject()->GetComponent<LuaDataBridge>()) bridge->InitData();
    CallLuaFunction("Awake");
}

void LuaComponent::OnEnable() {
    CallLuaFunction("OnEnable");
}

void LuaComponent::Start() {
    CallLuaFunction("Start");
    CallLuaFunction("Register");
}

void LuaComponent::OnDisable() {
    CallLuaFunction("OnDisable");
}

void LuaComponent::OnDestroy() {
    // The table is given back even when one of the two calls fails.
    struct Release {
        luart::TableRef& ref;
        ~Release() {
            ref.Release();
            ref = luart::TableRef();
        }
    } release{m_luaModule};
    CallLuaFunction("Unregister");
    CallLuaFunction("OnDestroy");
}

}  // namespace Tessera
