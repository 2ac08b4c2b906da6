#pragma once
// One registration function per class group; each lives in its own file of this folder.
#include "scripting/bind/EngineObjects.h"
#include "scripting/host/LuaManager.h"
#include "scripting/runtime/Luart.h"

#include <functional>
#include <optional>

namespace Tessera::bind {

// A script callback as the managers take it: script errors are logged and go no further.
template <class... A>
std::function<void(A...)> Guarded(std::optional<luart::FunctionRef> f) {
    if (!f || f->IsNone()) return {};
    return [f = *f](A... args) {
        try {
            f(args...);
        } catch (const luart::ScriptError& e) {
            LuaManager::LogScriptError(e);
        }
    };
}

void BindEngineMath(luart::State& state);    // vectors, quaternion, colour, rectangle (values)
void BindEngineCore(luart::State& state);    // objects, scene objects, components, transforms,
                                             // time, screen, application, settings, log
void BindEngineScene(luart::State& state);   // scenes, the scene manager, async operations
void BindEngineAssets(luart::State& state);  // bundles, text assets, textures, sprites, web
                                             // requests, built-in resources, templates
void BindEngineUI(luart::State& state);      // canvas, graphics, canvas group, drop-down,
                                             // event system and pointer event data
void BindEngineAnim(luart::State& state);    // curves, tweens, sequences, tween shortcuts
void BindEngineAudio(luart::State& state);   // clips, sources, the listener
void BindEngineSkeleton(luart::State& state);  // the skeletal runtime, Util's skeletal helpers
void BindEngineInput(luart::State& state);   // input, key codes, touches, handheld vibration
void BindTableView(luart::State& state);     // the table-view kit: list and cells
void BindDelegates(luart::State& state);     // delegate constructors
void BindShell(luart::State& state);         // AppConst, GameEntry
void BindFoundation(luart::State& state);    // Util
void BindScriptHost(luart::State& state);    // LuaManager, LuaHelper, the file reader
void BindNetwork(luart::State& state);       // GuestCrypto
void BindEnums(luart::State& state);         // UILayer, TabEnum
void BindAssets(luart::State& state);        // TextureManager, PanelHelper
void BindContent(luart::State& state);       // downloader, installer, thread events, timers
void BindSlots(luart::State& state);         // slot machine configuration records
void BindLocale(luart::State& state);        // LanguageManager, LanguageControl
void BindWidgets(luart::State& state);       // NumberUtils, counters, object reset, the
                                             // Transform helpers
void BindSmallControls(luart::State& state); // ButtonControl
void BindServices(luart::State& state);      // AndroidUtils, iOSUtils, CrashHelper

}  // namespace Tessera::bind
