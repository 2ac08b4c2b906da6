// AppConst and GameEntry.
#include "Tessera/foundation/AppConst.h"
#include "Tessera/shell/GameEntry.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

void BindShell(luart::State& state) {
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
        .StaticField("DebugMode", &AppConst::DebugMode)
        .StaticField("UserId", &AppConst::UserId)
        .StaticField("SocketPort", &AppConst::SocketPort)
        .StaticField("SocketAddress", &AppConst::SocketAddress)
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
                g.newBackground = engine::Ref<engine::Texture2D>(t);
            })
        .End();
}

}  // namespace Tessera::bind
