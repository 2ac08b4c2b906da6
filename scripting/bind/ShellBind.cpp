// AppConst and GameEntry.
#include "Tessera/foundation/AppConst.h"
#include "Tessera/shell/GameEntry.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

// Lets scripts read the application's constants, change a few of its settings and work with the
// entry component. Constants are exposed through getters without setters, so assigning to them is
// not offered. The settings go through AppConst::Settings() on both read and write, so scripts and
// C++ code share one set of values. The entry component is reached through Instance, and its plain
// fields are bound directly to the object's members.
void BindShell(luart::State& state) {
    // DebugMode, UserId, SocketPort and SocketAddress are the writable ones. Their setters take
    // the value by its own type and store it without a range check, so a port is kept just as the
    // script gives it.
    luart::Module(state, "Tessera")
        .Class<AppConst>("AppConst")
        .Function("DeviceSystem", [] { return AppConst::DeviceSystem(); })
        .Function("IsEditorPlatform", [] { return AppConst::IsEditorPlatform(); })
        .StaticProperty("FrameworkRoot", [] { return AppConst::FrameworkRoot(); })
        .StaticProperty("AppName", [] { return AppConst::AppName; })
        .StaticProperty("LuaTempDir", [] { return AppConst::LuaTempDir; })
        .StaticProperty("AppPrefix", [] { return AppConst::AppPrefix; })
        .StaticProperty("ExtName", [] { return AppConst::ExtName; })
        .StaticProperty("AssetDir", [] { return AppConst::AssetDir; })
        .StaticProperty("WebUrl", [] { return AppConst::WebUrl; })
        .StaticProperty("LogDir", [] { return AppConst::LogDir; })
        .StaticProperty("TextAssetExtName", [] { return AppConst::TextAssetExtName; })
        .StaticProperty(
            "DebugMode", [] { return AppConst::Settings().DebugMode; },
            [](bool v) { AppConst::Settings().DebugMode = v; })
        .StaticProperty(
            "UserId", [] { return AppConst::Settings().UserId; },
            [](std::string v) { AppConst::Settings().UserId = std::move(v); })
        .StaticProperty(
            "SocketPort", [] { return AppConst::Settings().SocketPort; },
            [](int v) { AppConst::Settings().SocketPort = v; })
        .StaticProperty(
            "SocketAddress", [] { return AppConst::Settings().SocketAddress; },
            [](std::string v) { AppConst::Settings().SocketAddress = std::move(v); })
        .End()
        .Class<GameEntry>("GameEntry")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return GameEntry::Instance(); })
        .Function("setDesignContentScale", &GameEntry::setDesignContentScale)
        .Method("StartGame", [](GameEntry& g) { g.StartGame(); })
        .Function("TryToLoadNewBackground", &GameEntry::TryToLoadNewBackground)
        .Field("testUpdate", &GameEntry::testUpdate)
        .Field("delayTime", &GameEntry::delayTime)
        .Field("haveStart", &GameEntry::haveStart)
        .Property(
            "newBackground", [](const GameEntry& g) { return g.newBackground.get(); },
            [](GameEntry& g, engine::Texture2D* t) {
                // The member holds a Ref, but scripts deal in plain texture pointers: the getter
                // unwraps it and this line builds a new Ref around the incoming object, replacing
                // the earlier one.
                g.newBackground = engine::Ref<engine::Texture2D>(t);
            })
        .End();
}

}  // namespace Tessera::bind
