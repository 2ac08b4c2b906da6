#pragma once
// The Java bridge of the emulated device: a registry of classes (static methods, instance
// methods, fields, a constructor) and the installation package's four plug-in classes on it.
// Every call is journaled (service: the plug-in's short class name, call: the method); a call
// with an injected failure raises JavaException with its text.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Tessera/services/bridge/JavaBridge.h"
#include "app/services/Emulation.h"

namespace tessera_host::services {

using Tessera::services::JavaArgs;
using Tessera::services::JavaObject;
using Tessera::services::JavaObjectPtr;
using Tessera::services::JavaValue;

struct JavaClassDef {
    std::string journalName;  // the service name in the journal and the control file
    std::function<JavaObjectPtr(const JavaArgs&)> constructor;
    std::map<std::string, std::function<JavaValue(const JavaArgs&)>> statics;
    std::map<std::string, std::function<JavaValue(JavaObject&, const JavaArgs&)>> methods;
    std::map<std::string, std::function<JavaValue()>> staticFields;
    std::map<std::string, std::function<JavaValue(JavaObject&)>> fields;
};

class EmulatedJavaBridge : public Tessera::services::IJavaBridge {
public:
    explicit EmulatedJavaBridge(std::shared_ptr<Emulation> emulation);
    void Register(const std::string& className, JavaClassDef def);

    JavaValue CallStatic(const std::string& className, const std::string& method,
                         const JavaArgs& args) override;
    JavaObjectPtr NewObject(const std::string& className, const JavaArgs& args) override;
    JavaValue Call(const JavaObjectPtr& object, const std::string& method,
                   const JavaArgs& args) override;
    JavaValue GetStatic(const std::string& className, const std::string& field) override;
    JavaValue Get(const JavaObjectPtr& object, const std::string& field) override;

    // A plain instance of a registered class (for constructors and factories).
    static JavaObjectPtr MakeObject(std::string className);
    // Arguments as the journal writes them.
    static nlohmann::json ArgsJson(const JavaArgs& args);

private:
    const JavaClassDef& ClassOf(const std::string& className) const;
    void Enter(const JavaClassDef& c, const std::string& call, const JavaArgs& args);
    std::shared_ptr<Emulation> m_emu;
    std::map<std::string, JavaClassDef> m_classes;
};

// Registers AndroidUtils, CrashHandler, HmsAccount, HmsAdsRewardVideo and the engine's activity
// holder. The key store of LoadKey/SaveKey is DATA/services/AndroidUtils.json.
void RegisterPluginClasses(EmulatedJavaBridge& bridge, const std::shared_ptr<Emulation>& emu);

}  // namespace tessera_host::services
