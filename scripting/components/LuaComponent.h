#pragma once
// Binds a scene object to a script object: on wake-up the scripts' "CreateObject" makes an
// instance of the script class named by LuaFilePath for this object; the component keeps the
// returned table and forwards its life-cycle steps to the table's same-named functions.
#include <string>

#include "engine/core/Component.h"
#include "scripting/runtime/Luart.h"

namespace Tessera {

class LuaComponent : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LuaComponent"; }

    // Authored: the script class to bind.
    std::string LuaFilePath;
    // The bound table; none until bound and after release.
    const luart::TableRef& LuaModule() const { return m_luaModule; }
    // Set, with a registry reference above 0, and its virtual machine still open.
    bool IsBound() const;

    void Initilize(const std::string& luaFilePath);
    // table:funcName(args...) when the table is live and the field is a script function.
    void CallLuaFunction(const std::string& funcName);
    void CallLuaFunction(const std::string& funcName, const luart::Values& args);
    // "name;arg": calls name with the string arg; nothing without a ";".
    void CallLuaFunc(const std::string& parm);
    void OnEventTrigger(const std::string& funcName);
    // The table's field when it is a script function; none otherwise.
    luart::FunctionRef GetLuaFunction(const std::string& funcName) const;

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    // CallLuaFunction for a life-cycle step: a script error is logged (once) and ends the step.
    // False when it failed.
    bool Forward(const std::string& funcName);
    static void CallModule(const luart::TableRef& module, const std::string& funcName);
    luart::TableRef m_luaModule;
};

}  // namespace Tessera
