/*
 * Sets up the framework for one player. InstallFramework hands the context to FrameworkServices
 * first, then runs the registration calls, then sets the two hooks through which the script host
 * reports errors and binds classes. The context's lookups keep no state of their own: each call
 * asks the singletons again, so an answer can change between calls and can be null.
 */
#include "Tessera/Framework.h"

#include <memory>

#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/Assets.h"
#include "Tessera/content/Extractor.h"
#include "Tessera/foundation/TimerManager.h"
#include "Tessera/locale/Language.h"
#include "Tessera/net/NetworkManager.h"
#include "Tessera/services/Register.h"
#include "Tessera/services/crash/CrashHelper.h"
#include "Tessera/shell/GameEntry.h"
#include "Tessera/slots/SlotConfig.h"
#include "Tessera/slots/SlotWindow.h"
#include "Tessera/sound/SoundManager.h"
#include "Tessera/widgets/LoadBar.h"
#include "Tessera/widgets/Widgets.h"
#include "engine/core/Player.h"
#include "scripting/bind/Bindings.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

engine::GameObject* FrameworkContext::RootObject() {
    GameEntry* entry = GameEntry::Instance();
    return entry ? entry->gameObject() : nullptr;
}

engine::Behaviour* FrameworkContext::TaskHost() {
    if (TimerManager* timers = TimerManager::Instance()) return timers;
    if (GameEntry* entry = GameEntry::Instance()) return entry;
    // Last choice, returned unchecked: with no timer manager and no boot component, the result is
    // null when this lookup finds nothing.
    return AssetBundleManager::Instance();
}

engine::Texture2D* FrameworkContext::Background() {
    GameEntry* entry = GameEntry::Instance();
    return entry ? entry->newBackground.get() : nullptr;
}

engine::AssetBundle* FrameworkContext::OpenBundle(const std::string& name,
                                                  const std::string& path) {
    // The bundle manager finds the bundle by name alone; the path counts only in the fallback to
    // the base class.
    if (AssetBundleManager* abm = AssetBundleManager::Instance()) return abm->OpenAssetBundle(name);
    return FrameworkServices::OpenBundle(name, path);
}

bool FrameworkContext::CloseBundle(const std::string& name) {
    // Unlike OpenBundle there is no fallback: without a manager the answer is false.
    AssetBundleManager* abm = AssetBundleManager::Instance();
    return abm && abm->CloseAssetBundle(name);
}

FrameworkContext& InstallFramework(engine::Player& player,
                                   std::unique_ptr<FrameworkContext> owned) {
    if (!owned) owned = std::make_unique<FrameworkContext>();
    // Bound before the move below empties `owned`; the rest of the function and the caller work
    // through this reference.
    FrameworkContext& context = *owned;
    FrameworkServices::Install(player.context(), std::move(owned));
    // Each folder registers its component types and reads its own settings section.
    RegisterFoundation();
    RegisterShell();
    RegisterNet(context);
    RegisterContent();
    RegisterAssets();
    RegisterScriptComponents();
    RegisterSlots();
    RegisterSlotWindows();
    RegisterLocale();
    RegisterSound();
    RegisterServices();
    RegisterWidgets();
    RegisterBars();
    // Script errors that reach the framework are reported to the collection server.
    context.Get<LuaManager::ErrorReports>().report = CrashHelper::ReportScriptError;
    // The script host binds the framework's classes into every VM it makes.
    context.Get<LuaManager::Bindings>().pass = RegisterBindings;
    return context;
}

}  // namespace Tessera
