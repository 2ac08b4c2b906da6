#pragma once
// One worker thread that processes queued events: "UpdateExtract" (a report only) and
// "UpdateDownload" (a file download with progress reports). What the worker reports goes
// through the player's main-thread queue to the callback, never called on the worker. The worker
// stops (its download aborted) and is joined when the component goes.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/foundation/NotiData.h"
#include "engine/core/Component.h"
#include "engine/core/MainThreadQueue.h"

namespace Tessera {

struct ThreadEvent {
    std::string Key;
    std::vector<std::string> evParams;
};

class ThreadManager : public engine::Behaviour {
public:
    ~ThreadManager() override;
    const char* TypeName() const override { return "ThreadManager"; }
    static ThreadManager* Instance() { return InstanceSlot<ThreadManager>::Get(); }

    using Callback = std::function<void(const NotiData&)>;
    // Stores `func` (replacing the previous one) and queues `ev`.
    void AddEvent(ThreadEvent ev, Callback func);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // The speed text of a progress report: "<kb/s with two decimals> kb/s"; 0 without elapsed
    // time.
    static std::string SpeedText(std::int64_t bytes, double seconds);

private:
    void OnUpdate();
    void OnExtractFile(const std::vector<std::string>& evParams);
    void OnDownloadFile(const std::vector<std::string>& evParams);
    void OnSyncEvent(NotiData data);  // worker side: queues for the main thread
    void Stop();

    std::mutex m_lockObj;
    std::condition_variable m_wake;
    std::deque<ThreadEvent> events;
    std::shared_ptr<engine::MainThreadQueue> m_mainThread;
    engine::Ref<ThreadManager> m_self;  // made on the main thread, copied by the worker
    Callback func;
    bool m_quit = false;
    std::atomic<bool> m_abort{false};  // stops the running download
    bool m_started = false;
    std::thread thread;
    std::string currDownFile;
};

}  // namespace Tessera
