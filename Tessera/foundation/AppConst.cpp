#include "Tessera/foundation/AppConst.h"

#include "engine/platform/Application.h"

namespace Tessera {

std::string AppConst::FrameworkRoot() {
    return engine::Application::dataPath() + "/Tessera";
}

std::string AppConst::DeviceSystem() {
    switch (engine::Application::platform()) {
        case engine::RuntimePlatform::Android:
            return "android";
        case engine::RuntimePlatform::IPhonePlayer:
            return "ios";
        case engine::RuntimePlatform::OSXEditor:
            return "osx";
        case engine::RuntimePlatform::WindowsEditor:
            return "windows";
        case engine::RuntimePlatform::LinuxPlayer:
            return "linux";
    }
    return "linux";
}

bool AppConst::IsEditorPlatform() {
    auto p = engine::Application::platform();
    return p == engine::RuntimePlatform::WindowsEditor || p == engine::RuntimePlatform::OSXEditor;
}

void AppConst::Reset() {
    DebugMode = false;
    UserId.clear();
    SocketPort = 0;
    SocketAddress.clear();
}

}  // namespace Tessera
