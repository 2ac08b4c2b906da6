#pragma once
// The service seam: the outside services of one player, each behind its interface. The device
// makes the implementations (on the emulated device: app/services) and installs the set into
// the player's context before the boot scene; the framework reaches it through Services::Of().
// A service the platform does not have is null (on the editor: the Java bridge and the
// Android-only SDKs), and callers take their editor branch.
//
// Threads: main thread only; each interface says on which thread it answers.
#include <memory>

#include "Tessera/services/ads/MobileAds.h"
#include "Tessera/services/analytics/AnalyticsSdks.h"
#include "Tessera/services/bridge/JavaBridge.h"
#include "Tessera/services/facebook/FacebookSdk.h"
#include "Tessera/services/firebase/FirebaseSdk.h"
#include "Tessera/services/signin/SignInSdks.h"
#include "Tessera/services/voice/VoiceSdk.h"
#include "engine/core/EngineContext.h"

namespace Tessera::services {

// The phone's own functions that every platform has.
class IDeviceShell {
public:
    virtual ~IDeviceShell() = default;
    // Opens a web address in the browser.
    virtual void OpenURL(const std::string& url) = 0;
};

struct ServiceSet {
    std::shared_ptr<IDeviceShell> device;
    std::shared_ptr<IJavaBridge> java;
    std::shared_ptr<IFacebookSdk> facebook;
    std::shared_ptr<IFirebaseMessaging> messaging;
    std::shared_ptr<IFirebaseLinks> links;
    std::shared_ptr<IFirebaseAnalytics> analytics;
    std::shared_ptr<IThinkingData> thinkingData;
    std::shared_ptr<IAppsFlyer> appsFlyer;
    std::shared_ptr<IAdjust> adjust;
    std::shared_ptr<IMobileAds> mobileAds;
    std::shared_ptr<IPlayGames> playGames;
    std::shared_ptr<ISignInWithApple> signInWithApple;
    std::shared_ptr<IVoiceSdk> voice;
    // Ends what the implementations run (their threads); called when the player goes.
    std::function<void()> shutdown;
};

class Services : public engine::EngineContext::Service {
public:
    // Installs `set` into `context` (replacing an earlier set).
    static void Install(engine::EngineContext& context, ServiceSet set);
    // The current player's services; an empty set when none were installed.
    static const ServiceSet& Of();
    static const ServiceSet& Of(engine::EngineContext& context);

    void Shutdown() override;

private:
    ServiceSet m_set;
};

}  // namespace Tessera::services
