#include "Tessera/services/Register.h"

#include "Tessera/services/ads/GoogleAdMobManager.h"
#include "Tessera/services/analytics/AnalyticsManagers.h"
#include "Tessera/services/facebook/FacebookManager.h"
#include "Tessera/services/firebase/FCMHelper.h"
#include "Tessera/services/signin/GoogleLoginManager.h"
#include "Tessera/services/voice/GMEManager.h"
#include "engine/core/Debug.h"
#include "engine/platform/GameSettings.h"

namespace Tessera {

void RegisterServices() {
    RegisterFacebook();
    RegisterAds();
    RegisterSignIn();
    RegisterFirebase();
    RegisterAnalytics();
    RegisterVoice();
    // The one setting of this folder; a wrong one is reported once, at start, and the default
    // host is used.
    auto section = engine::GameSettings::Section("crash_reports");
    auto host = section.find("host");
    if (host != section.end() && (!host->is_string() || host->get<std::string>().empty()))
        engine::Debug::LogError("crash_reports settings: \"host\" must be a non-empty string");
}

}  // namespace Tessera
