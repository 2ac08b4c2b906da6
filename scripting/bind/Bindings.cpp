/*
 * Runs each binding group against one script state in a fixed sequence and logs how long the whole
 * pass took. Every group receives the same state and adds its own types to it, and nothing is
 * returned. An exception from a group ends the pass before the later groups and the log line are
 * reached.
 */
#include "scripting/bind/Bindings.h"

#include <chrono>

#include "engine/core/Debug.h"
#include "scripting/bind/AdsBind.h"
#include "scripting/bind/EngineRenderBind.h"
#include "scripting/bind/FacebookBind.h"
#include "scripting/bind/Groups.h"
#include "scripting/bind/PushBind.h"
#include "scripting/bind/SignInBind.h"
#include "scripting/bind/SlotWindowBind.h"
#include "scripting/bind/SoundBind.h"
#include "scripting/bind/VoiceBind.h"
#include "scripting/bind/WidgetsBarsBind.h"

namespace Tessera {

void RegisterBindings(luart::State& state) {
    // steady_clock is not moved by changes to the system time, so the difference taken below is
    // real elapsed time.
    auto start = std::chrono::steady_clock::now();
    bind::BindEngineMath(state);
    bind::BindEngineCore(state);
    bind::BindEngineScene(state);
    bind::BindEngineAssets(state);
    bind::BindEngineUI(state);
    bind::BindTableView(state);
    bind::BindEngineRender(state);
    bind::BindEngineAnim(state);
    bind::BindEngineAudio(state);
    bind::BindEngineInput(state);
    bind::BindDelegates(state);
    bind::BindShell(state);
    bind::BindFoundation(state);
    bind::BindEngineSkeleton(state);
    bind::BindScriptHost(state);
    bind::BindNetwork(state);
    bind::BindEnums(state);
    // Groups such as this one and BindContent, which use engine types, run after the engine
    // groups.
    bind::BindAssets(state);
    bind::BindContent(state);
    bind::BindSlots(state);
    bind::BindSlotWindows(state);
    bind::BindLocale(state);
    bind::BindSound(state);
    bind::BindWidgets(state);
    bind::BindBars(state);
    bind::BindSmallControls(state);
    bind::BindServices(state);
    bind::BindFacebook(state);
    bind::BindAds(state);
    bind::BindSignIn(state);
    bind::BindPush(state);
    bind::BindAnalytics(state);
    bind::BindVoice(state);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // std::to_string writes six decimals, so a quarter of a second is logged as 0.250000.
    engine::Debug::LogFormat(engine::LogType::Log, "Register lua type cost time: {0}",
                             {std::to_string(seconds)});
}

}  // namespace Tessera
