#pragma once
// The emulated Google Mobile Ads SDK (service "mobile_ads"; see docs/services.md).
#include <memory>

#include "Tessera/services/ads/MobileAds.h"
#include "app/services/Emulation.h"

namespace tessera_host::services {

std::shared_ptr<Tessera::services::IMobileAds> MakeEmulatedMobileAds(
    std::shared_ptr<Emulation> emulation);

}  // namespace tessera_host::services
