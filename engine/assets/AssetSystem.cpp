#include "engine/assets/AssetSystem.h"

#include <exception>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/core/ThreadCheck.h"

namespace engine {

namespace {
// The queued jobs of one player (its context's service); dropped, not run, when it goes.
struct AssetJobs : EngineContext::Service {
    void Shutdown() override { jobs.clear(); }
    std::vector<std::function<void()>> jobs;
};

std::vector<std::function<void()>>& queue() {
    return EngineContext::Current().Get<AssetJobs>().jobs;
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
