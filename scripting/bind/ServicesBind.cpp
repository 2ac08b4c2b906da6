// The native bridge (AndroidUtils, iOSUtils in the global namespace) and CrashHelper. A failing
// plug-in call is raised to the script as an error naming what failed.
#include "Tessera/services/bridge/NativeBridge.h"
#include "Tessera/services/crash/CrashHelper.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

// Registers the platform bridges and the crash reporter for scripts. Nearly all of it is a direct
// mapping from a script name to a static C++ function, so argument and result types follow the C++
// signatures, and changing one of those changes what scripts must pass. The bridge classes sit at
// the top level and the crash reporter under Tessera, which is why two modules are opened.
void BindServices(luart::State& state) {
    // Both bridge classes are registered with no platform condition here, so a script finds the
    // names on every platform and has to choose the right one itself.
    luart::Module(state, "")
        .Class<AndroidUtils>("AndroidUtils")
        .Function("OpenFacebookPage", &AndroidUtils::OpenFacebookPage)
        .Function("InstallAPK", &AndroidUtils::InstallAPK)
        .Function("ShareText", &AndroidUtils::ShareText)
        .Function("ShareImage", &AndroidUtils::ShareImage)
        .Function("CheckPackage", &AndroidUtils::CheckPackage)
        .Function("CopyTextToClipboard", &AndroidUtils::CopyTextToClipboard)
        .Function("LoadKey", &AndroidUtils::LoadKey)
        .Function("SaveKey", &AndroidUtils::SaveKey)
        .Function("CheckHmsAppUpdate", &AndroidUtils::CheckHmsAppUpdate)
        .Function("CheckNotifyPermission", &AndroidUtils::CheckNotifyPermission)
        .Function("CheckOpenApplication", &AndroidUtils::CheckOpenApplication)
        .Function("OpenApkByParam", &AndroidUtils::OpenApkByParam)
        .End()
        .Class<iOSUtils>("iOSUtils")
        .Function("CopyTextToClipboard", &iOSUtils::CopyTextToClipboard)
        .Function("GetTextToClipboard", &iOSUtils::GetTextToClipboard)
        .End();
    // The properties have getters alone, so scripts change state through the functions below them.
    // The getters run on each read, so a script sees the present value and not one fixed at
    // registration.
    luart::Module(state, "Tessera")
        .Class<CrashHelper>("CrashHelper")
        .StaticProperty("JAVA_NAME", [] { return std::string(CrashHelper::JAVA_NAME); })
        .StaticProperty("serverUrl", [] { return CrashHelper::serverUrl(); })
        .StaticProperty("serverIP", [] { return CrashHelper::serverIP(); })
        .StaticProperty("userId", [] { return CrashHelper::userId(); })
        .StaticProperty("errorContent", [] { return CrashHelper::errorContent(); })
        .Function("SetServerUrl", &CrashHelper::SetServerUrl)
        .Function("GetServerUrlByJava", &CrashHelper::GetServerUrlByJava)
        .Function("SetUserId", &CrashHelper::SetUserId)
        .Function("SetServerIP", &CrashHelper::SetServerIP)
        .Function("ReportError", &CrashHelper::ReportError)
        .Function("ReportGameStart", &CrashHelper::ReportGameStart)
        .End();
}

}  // namespace Tessera::bind
