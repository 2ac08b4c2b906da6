#include "Tessera/content/ThreadManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "Tessera/content/HttpTransfer.h"
#include "engine/core/Debug.h"
#include "engine/core/Player.h"
#include "fmt/format.h"

namespace fs = std::filesystem;

namespace Tessera {

using engine::Debug;

ThreadManager::~ThreadManager() {
    Stop();
}

void ThreadManager::Awake() {
    if (instance) Debug::LogError("ThreadManager is a Singleton Class!");
    instance = engine::Ref<ThreadManager>(this);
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
    if (instance.get() == this) instance.reset();
}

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

std::string ThreadManager::SpeedText(std::int64_t bytes, double seconds) {
    const double speed = seconds > 0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0;
    return fmt::format("{:.2f} kb/s", speed);
}

void ThreadManager::OnDownloadFile(const std::vector<std::string>& evParams) {
    if (evParams.size() < 2) throw std::invalid_argument("UpdateDownload needs a URL and a path");
    const std::string url = evParams[0];
    currDownFile = evParams[1];
    const std::string tmp = currDownFile + ".tmp";
    const auto started = std::chrono::steady_clock::now();
    std::int64_t received = 0, total = -1;
    int fd = -1;
    std::string failure;
    int lastPercent = -1;

    content::HttpRequest req;
    req.url = url;
    content::HttpCallbacks cb;
    cb.abort = &m_abort;
    cb.onHead = [&](const content::HttpHead& head) {
        if (head.status != 200) {
            failure = "HTTP error " + std::to_string(head.status);
            return false;
        }
        try {
            total = std::stoll(head.Header("content-length"));
        } catch (const std::exception&) {
            total = -1;
        }
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            failure = tmp + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };
    cb.onBody = [&](const char* data, std::size_t size) {
        if (!content::WriteAll(fd, data, size)) {
            failure = tmp + ": " + std::strerror(errno);
            return false;
        }
        received += static_cast<std::int64_t>(size);
        const int percent = total > 0 ? static_cast<int>(received * 100 / total) : -1;
        if (percent != lastPercent) {
            lastPercent = percent;
            double secs =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            OnSyncEvent(NotiData("UpdateProgress", SpeedText(received, secs)));
        }
        return true;
    };
    content::HttpResult result = content::HttpTransfer(req, cb);
    if (fd >= 0 && ::close(fd) != 0 && failure.empty()) failure = tmp + ": " + std::strerror(errno);
    if (failure.empty() && !result.ok) failure = result.error;
    if (failure.empty() && total >= 0 && received != total)
        failure = "the download holds " + std::to_string(received) + " of " +
                  std::to_string(total) + " bytes";
    std::error_code ec;
    if (failure.empty()) {
        fs::rename(tmp, currDownFile, ec);
        if (ec) failure = currDownFile + ": " + ec.message();
    }
    if (!failure.empty()) {
        fs::remove(tmp, ec);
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
        Callback f;
        {
            std::lock_guard lock(tm->m_lockObj);
            f = tm->func;
        }
        if (f) f(data);
    });
}

}  // namespace Tessera
