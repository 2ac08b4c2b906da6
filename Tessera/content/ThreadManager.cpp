/*
 * Runs queued events one at a time on a single worker thread and brings their results back to the
 * main thread. AddEvent stores the callback and queues the event under the lock, OnUpdate takes it
 * off and dispatches by key, and OnSyncEvent posts each report to the main-thread queue, where the
 * callback is called. Stop sets the quit and abort flags and joins the worker.
 */
#include "Tessera/content/ThreadManager.h"

#include <chrono>

#include "Tessera/content/HTTPDownloader.h"
#include "engine/core/Debug.h"
#include "engine/core/Player.h"
#include "engine/io/HttpTransfer.h"
#include "fmt/format.h"

namespace Tessera {

using engine::Debug;

// A std::thread destroyed while joinable ends the process. Stop can run twice, since the second
// call finds nothing to join.
ThreadManager::~ThreadManager() {
    Stop();
}

void ThreadManager::Awake() {
    if (InstanceSlot<ThreadManager>::Get()) Debug::LogError("ThreadManager is a Singleton Class!");
    InstanceSlot<ThreadManager>::Set(this);
    m_mainThread = engine::Player::Current()->mainThreadQueue();
    m_self = engine::Ref<ThreadManager>(this);
}

void ThreadManager::Start() {
    if (m_started) return;
    m_started = true;
    thread = std::thread([this] { OnUpdate(); });
}

void ThreadManager::OnDestroy() {
    Stop();
    InstanceSlot<ThreadManager>::Release(this);
}

// The order matters: the quit flag is set under the lock so that the waiting worker cannot miss
// it, and the abort flag comes before the join, which would otherwise wait for a running download.
// Events still queued are dropped.
void ThreadManager::Stop() {
    {
        std::lock_guard lock(m_lockObj);
        m_quit = true;
    }
    m_abort.store(true);
    m_wake.notify_all();
    if (thread.joinable()) thread.join();
}

void ThreadManager::AddEvent(ThreadEvent ev, Callback f) {
    {
        std::lock_guard lock(m_lockObj);
        // There is one callback for all events, so reports of an earlier event that arrive after
        // this go to the new one.
        func = std::move(f);
        events.push_back(std::move(ev));
    }
    m_wake.notify_all();
}

void ThreadManager::OnUpdate() {
    for (;;) {
        ThreadEvent ev;
        {
            std::unique_lock lock(m_lockObj);
            m_wake.wait(lock, [this] { return m_quit || !events.empty(); });
            if (m_quit) return;
            ev = std::move(events.front());
            events.pop_front();
        }
        // Dispatched outside the lock: a long download does not block AddEvent.
        try {
            // An event with any other key is dropped silently.
            if (ev.Key == "UpdateExtract")
                OnExtractFile(ev.evParams);
            else if (ev.Key == "UpdateDownload")
                OnDownloadFile(ev.evParams);
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
    }
}

void ThreadManager::OnExtractFile(const std::vector<std::string>& evParams) {
    Debug::Log("Thread evParams: >>" + std::to_string(evParams.size()));
    OnSyncEvent(NotiData("UpdateDownload", Boxed{}));
}

// 1,536,000 bytes in 2 seconds are 1500 / 2, shown as "750.00 kb/s".
std::string ThreadManager::SpeedText(std::int64_t bytes, double seconds) {
    const double speed = seconds > 0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0;
    return fmt::format("{:.2f} kb/s", speed);
}

void ThreadManager::OnDownloadFile(const std::vector<std::string>& evParams) {
    if (evParams.size() < 2) throw std::invalid_argument("UpdateDownload needs a URL and a path");
    const std::string url = evParams[0];
    currDownFile = evParams[1];
    const auto started = std::chrono::steady_clock::now();
    int lastPercent = -1;

    // A fresh download each time: no resume, a length when the server gives one.
    engine::http::FileDownloadOptions options;
    options.resume = false;
    options.requireLength = false;
    options.keepPartial = false;
    options.http.connectTimeoutSeconds = 10;
    options.http.lowSpeedLimit = 1;
    options.http.lowSpeedTimeSeconds = 30;
    options.http.redirectLimit = 5;
    options.http.receiveBufferBytes = HTTPDownloader::kReceiveBufferBytes;
    options.onProgress = [&](std::int64_t received, std::int64_t total) {
        // 250 of 1000 bytes give 25, and a report goes out only when this number changes. An
        // unknown total gives -1, the starting value of lastPercent, so such a download reports no
        // progress.
        const int percent = total > 0 ? static_cast<int>(received * 100 / total) : -1;
        if (percent == lastPercent) return;
        lastPercent = percent;
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        OnSyncEvent(NotiData("UpdateProgress", SpeedText(received, secs)));
    };
    auto result = engine::http::DownloadFile(url, currDownFile, options, &m_abort);
    if (!result.ok()) {
        const std::string failure = result.error.empty() ? "transfer failed" : result.error;
        Debug::LogError("ThreadManager download " + url + ": " + failure);
        OnSyncEvent(NotiData("UpdateDownloadError", failure));
        return;
    }
    OnSyncEvent(NotiData("UpdateDownload", currDownFile));
}

void ThreadManager::OnSyncEvent(NotiData data) {
    // Worker side: the callback runs on the main thread, and only while this component lives.
    m_mainThread->Post([self = m_self, data = std::move(data)] {
        ThreadManager* tm = self.get();
        if (!tm) return;
        // Copied under the lock but called outside it, so the callback may itself call AddEvent
        // without a deadlock.
        Callback f;
        {
            std::lock_guard lock(tm->m_lockObj);
            f = tm->func;
        }
        if (f) f(data);
    });
}

}  // namespace Tessera
