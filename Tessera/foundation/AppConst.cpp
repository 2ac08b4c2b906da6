/*
 * Keeps the changeable settings in the current engine context and answers questions about the
 * platform. The AppSetting members in the header read and write through Settings(), so the same
 * static name reaches different values when another context is current.
 */
#include "Tessera/foundation/AppConst.h"

#include <memory>

#include "engine/core/EngineContext.h"
#include "engine/platform/Application.h"

namespace Tessera {

namespace {

// The player's run-time settings; a player made after they were set up front starts with them.
struct AppSettingsService final : engine::EngineContext::Service {
    AppSettings values;
    // Copies the values into a separate service, so later changes in one context do not show in
    // the other.
    std::unique_ptr<Service> Inherit() const override {
        auto copy = std::make_unique<AppSettingsService>();
        copy->values = values;
        return copy;
    }
};

}  // namespace

AppSettings& AppConst::Settings() {
    return engine::EngineContext::Current().Get<AppSettingsService>().values;
}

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
    // Reached for platforms the switch does not name, which are treated as Linux.
    return "linux";
}

bool AppConst::IsEditorPlatform() {
    auto p = engine::Application::platform();
    return p == engine::RuntimePlatform::WindowsEditor || p == engine::RuntimePlatform::OSXEditor;
}

void AppConst::Reset() {
    // Assigns through the reference: only the current context's settings return to their defaults.
    Settings() = AppSettings{};
}

}  // namespace Tessera
