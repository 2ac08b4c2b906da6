// GoogleAdMobManager: event numbers reach the script handle from the manager's frame step.
#include "scripting/bind/AdsBind.h"

#include "Tessera/services/ads/GoogleAdMobManager.h"
#include "scripting/bind/Groups.h"
#include "scripting/bind/ServiceCallback.h"

namespace Tessera::bind {

// Registers the manager under its script name, its own operations first and then the seven event
// handlers. RequestRewardBasedVideo and ShowAdVideo take an optional script function and always
// wrap it in ServiceCallback<int>, so the wrapper also has to cope with an optional that holds
// nothing.
void BindAds(luart::State& state) {
    using M = GoogleAdMobManager;
    using Fn = std::optional<luart::FunctionRef>;
    using Any = std::optional<luart::Value>;
    // The handlers take (sender, event arguments) from a script; neither is read.
    auto handler = [](void (M::*h)(const void*, const services::Outcome&)) {
        // Whatever the script passed, the handler gets a null sender and a newly built default
        // Outcome. h is captured by value, so one generic lambda serves every handler of this
        // signature and nothing refers to BindAds's locals after it returns.
        return [h](M& m, Any, Any) { (m.*h)(nullptr, services::Outcome{}); };
    };
    // Instance is registered as a getter that calls Instance() when it runs, so no manager pointer
    // is fixed at registration time.
    luart::Module(state, "Tessera")
        .Class<GoogleAdMobManager>("GoogleAdMobManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return GoogleAdMobManager::Instance(); })
        .Method("Start", [](M& m) { m.Start(); })
        .Method("InitRequest", [](M& m) { m.InitRequest(); })
        .Method("RequestRewardBasedVideo",
                [](M& m, Fn f) { m.RequestRewardBasedVideo(ServiceCallback<int>(std::move(f))); })
        .Method("ShowAdVideo",
                [](M& m, Fn f) { m.ShowAdVideo(ServiceCallback<int>(std::move(f))); })
        .Method("GetAdMobCallBackType", [](M& m) { return m.GetAdMobCallBackType(); })
        .Method("HandleRewardBasedVideoLoaded", handler(&M::HandleRewardBasedVideoLoaded))
        .Method("HandleRewardBasedVideoFailedToLoad",
                handler(&M::HandleRewardBasedVideoFailedToLoad))
        .Method("HandleRewardBasedVideoOpened", handler(&M::HandleRewardBasedVideoOpened))
        .Method("HandleRewardBasedVideoStarted", handler(&M::HandleRewardBasedVideoStarted))
        .Method("HandleRewardBasedVideoClosed", handler(&M::HandleRewardBasedVideoClosed))
        .Method("HandleRewardBasedVideoRewarded", handler(&M::HandleRewardBasedVideoRewarded))
        .Method("HandleRewardBasedVideoLeftApplication",
                handler(&M::HandleRewardBasedVideoLeftApplication))
        .End();
}

}  // namespace Tessera::bind
