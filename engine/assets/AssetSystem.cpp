#include "engine/assets/AssetSystem.h"

#include <exception>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/core/ThreadCheck.h"

namespace engine {

namespace {
std::vector<std::function<void()>>& queue() {
    static std::vector<std::function<void()>> q;
    return q;
}
}  // namespace

void AssetSystem::Enqueue(std::function<void()> job) {
    TESSERA_CHECK_MAIN_THREAD("AssetSystem::Enqueue");
    queue().push_back(std::move(job));
}

std::size_t AssetSystem::PendingCount() {
    return queue().size();
}

void AssetSystem::Reset() {
    queue().clear();
}

void AssetSystem::Pump() {
    TESSERA_CHECK_MAIN_THREAD("AssetSystem::Pump");
    auto jobs = std::move(queue());
    queue().clear();
    for (auto& job : jobs) {
        // One failing job (a throwing callback) must not starve the others.
        try {
            job();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

}  // namespace engine
