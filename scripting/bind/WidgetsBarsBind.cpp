// The bars: LoadBar (callbacks, reset, target fraction, finish), ProgressBar (target, speed,
// shown fraction, forced set, finish handler), ProgressThumb (its range).
#include "scripting/bind/WidgetsBarsBind.h"
#include "Tessera/widgets/LoadBar.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

// Registers the loading bar, the progress bar and the thumb in the Tessera module, so scripts can
// set targets, read progress and tune the animation values. Plain values are bound as fields,
// object references go through lambdas that turn a Ref into a raw pointer and back, and script
// callbacks are wrapped with Guarded before a bar receives them.
void BindBars(luart::State& state) {
    // Names are case-sensitive in Lua, so the method IsLoadingFinished and the field
    // isLoadingFinished live side by side on LoadBar. Renaming either to the other's spelling
    // would make them collide.
    luart::Module(state, "Tessera")
        .Class<LoadBar>("LoadBar")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Method("SetLoadCallBack",
                [](LoadBar& b, std::optional<luart::FunctionRef> loading,
                   std::optional<luart::FunctionRef> load) {
                    // Both callbacks are called without arguments. The order counts: the first
                    // script argument is the loading callback and the second the load callback,
                    // and each is its own optional, so a script may leave one out.
                    b.SetLoadCallBack(Guarded<>(std::move(loading)), Guarded<>(std::move(load)));
                })
        .Function("OnReset", &LoadBar::OnReset)
        .Method("SetSlider",
                [](LoadBar& b, float val, std::optional<luart::FunctionRef> action) {
                    // The target value comes first and the action second. The action is optional
                    // and is called without arguments.
                    b.SetSlider(val, Guarded<>(std::move(action)));
                })
        .Function("LoadingFinish", &LoadBar::LoadingFinish)
        .Function("IsLoadingFinished", &LoadBar::IsLoadingFinished)
        .Property(
            "coins", [](const LoadBar& b) { return b.coins.get(); },
            [](LoadBar& b, engine::Transform* t) { b.coins = engine::Ref<engine::Transform>(t); })
        .Property(
            "moveStart", [](const LoadBar& b) { return b.moveStart.get(); },
            [](LoadBar& b, engine::GameObject* go) {
                // The getter hands out the raw pointer held by the Ref, and the setter builds a
                // new Ref from the pointer it is given, replacing the earlier one. The coins
                // property works the same way.
                b.moveStart = engine::Ref<engine::GameObject>(go);
            })
        // Seen as its most derived bound class (a behaviour until the slider is bound).
        .Property("slider", [](const LoadBar& b) -> engine::Behaviour* { return b.slider.get(); })
        .Field("iconWidth", &LoadBar::iconWidth)
        .Field("iconMaxCount", &LoadBar::iconMaxCount)
        .Field("iconAmout", &LoadBar::iconAmout)
        .Field("moveIndex", &LoadBar::moveIndex)
        .Field("flySpeed", &LoadBar::flySpeed)
        .Field("realFlySpeed", &LoadBar::realFlySpeed)
        .Field("intervalTime", &LoadBar::intervalTime)
        .Field("realIntervalTime", &LoadBar::realIntervalTime)
        .Field("speedupFactor", &LoadBar::speedupFactor)
        .Field("intervalFactor", &LoadBar::intervalFactor)
        .Field("firstOpen", &LoadBar::firstOpen)
        .Field("isMoveing", &LoadBar::isMoveing)
        .Field("isSliderFull", &LoadBar::isSliderFull)
        .Field("isLoadingFinished", &LoadBar::isLoadingFinished)
        .Field("LoadingFinishWaitForSeconds", &LoadBar::LoadingFinishWaitForSeconds)
        .Field("WaitTime", &LoadBar::WaitTime)
        .Field("WaitTimeEnd", &LoadBar::WaitTimeEnd)
        .End()
        .Class<ProgressBar>("ProgressBar")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Property("Progress", &ProgressBar::Progress, &ProgressBar::SetProgress)
        .Property("Speed", &ProgressBar::Speed, &ProgressBar::SetSpeed)
        // Seen as its most derived bound class (a behaviour until the slider is bound).
        .Property("Slider", [](ProgressBar& b) -> engine::Behaviour* { return b.Slider(); })
        .Property("DisplayProgress", [](ProgressBar& b) { return b.DisplayProgress(); })
        .Function("ForceSetProgress", &ProgressBar::ForceSetProgress)
        .Method("SetLuaFun",
                [](ProgressBar& b, std::optional<luart::FunctionRef> f) {
                    // The script function receives one float, unlike the LoadBar callbacks, which
                    // take nothing.
                    b.SetLuaFun(Guarded<float>(std::move(f)));
                })
        .End()
        .Class<ProgressThumb>("ProgressThumb")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Field("m_PositionMin", &ProgressThumb::m_PositionMin)
        .Field("m_PositionMax", &ProgressThumb::m_PositionMax)
        .End();
}

}  // namespace Tessera::bind
