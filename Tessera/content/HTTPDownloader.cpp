/*
 * Queues download requests, runs them on a fixed set of slots with one worker thread each, and
 * reports progress and outcome to handlers on the main thread. DownloadAsync merges or queues a
 * request, TryExcecuteDownloadTask pairs it with a free slot, and that slot's WorkerLoop performs
 * the transfer. Update then collects what the workers left in their jobs, recycles finished slots,
 * starts waiting requests and leaves the handler calls to CallLater. The queue, slot lists and
 * handlers belong to the main thread; only a job's atomics, its error text and the mutex-guarded
 * hand-over cross threads. Shutdown has to join the workers before the slots are freed.
 */
#include "Tessera/content/HTTPDownloader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "Tessera/foundation/FrameworkServices.h"
#include "base/Text.h"
#include "engine/core/Debug.h"
#include "engine/core/Scene.h"
#include "engine/io/HttpTransfer.h"

namespace Tessera {

using engine::Debug;
using engine::LogType;

// One started download: the request and what its worker shares with the main thread.
struct HTTPDownloader::Job {
    // Filled in before the hand-over and not changed afterwards, so both threads read these fields
    // without a lock.
    std::string url, downloadPath, dlcName;
    long connectTimeoutMs = 10000;
    long lowSpeedSeconds = 30;
    std::atomic<int> progress{0};
    std::atomic<bool> isProgressChanged{false};
    std::string errorMsg;       // written before `state`, read after it
    std::atomic<int> state{0};  // 0 running, 1 succeeded, -1 failed
    std::atomic<bool> isCanceled{false};
};

// One of the download slots, with its worker thread.
struct HTTPDownloader::DownloadTask {
    // Main thread.
    std::shared_ptr<Job> job;
    std::vector<DownloadHandler> handlers;
    // Set once the outcome has been collected, so it is reported once and no further handler is
    // merged into this task.
    bool isCompleteDealed = false;
    // Hand-over to the worker.
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by the mutex, as is quit; the worker takes the job out, leaving this null until the
    // next hand-over.
    std::shared_ptr<Job> next;
    bool quit = false;
    std::thread thread;
};

// Defined here because the slot type, which the header only declares, must be complete where its
// unique_ptr members can be destroyed.
HTTPDownloader::HTTPDownloader() = default;

HTTPDownloader::~HTTPDownloader() {
    // Does nothing if OnDestroy already ran; otherwise it joins the workers, since destroying a
    // joinable std::thread terminates the program.
    Shutdown();
}

engine::GameObject* HTTPDownloader::RootObject() {
    FrameworkServices* framework = FrameworkServices::Current();
    return framework ? framework->RootObject() : nullptr;
}

HTTPDownloader* HTTPDownloader::Create() {
    auto roots = engine::SceneManager::GetActiveScene().GetRootGameObjects();
    if (roots.empty()) throw std::runtime_error("HTTPDownloader.Create: the scene has no object");
    return roots.front()->AddComponent<HTTPDownloader>();
}

HTTPDownloader* HTTPDownloader::CreateSingleton() {
    if (HTTPDownloader* d = InstanceSlot<HTTPDownloader>::Get()) return d;
    // Without a root object nothing is stored, so a later call tries again.
    if (engine::GameObject* root = RootObject())
        InstanceSlot<HTTPDownloader>::Set(root->AddComponent<HTTPDownloader>());
    return InstanceSlot<HTTPDownloader>::Get();
}

std::string HTTPDownloader::DownloadPathToDlcName(const std::string& downloadPath) {
    auto lastPart = [](const std::string& s) {
        auto slash = s.rfind('/');
        return slash == std::string::npos ? s : s.substr(slash + 1);
    };
    // The suffix test is case-sensitive: "x/DLC_A.UPK" falls through to the trimming below and
    // gives "a".
    if (downloadPath.size() >= 4 && downloadPath.compare(downloadPath.size() - 4, 4, ".upk") == 0)
        return lastPart(downloadPath);
    std::string lower = base::AsciiLower(downloadPath);
    std::string name = lastPart(lower);
    if (name.size() < 8)
        throw std::invalid_argument("DownloadPathToDlcName: \"" + downloadPath +
                                    "\" has no package name (its file name is shorter than 8)");
    // Drops four characters at each end: "abc_wheel.zip" has 13, so 5 are kept from index 4,
    // giving "wheel". A name of exactly 8 gives an empty string.
    return name.substr(4, name.size() - 8);
}

void HTTPDownloader::DownloadAsync(const std::string& url, const std::string& downloadPath,
                                   DownloadHandler handler) {
    if (url.empty() || downloadPath.empty())
        throw std::invalid_argument("Error, url=" + url + ", downloadPath=" + downloadPath);
    // The name is derived before anything is queued: a bad path costs no slot.
    std::string dlcName = DownloadPathToDlcName(downloadPath);
    if (m_shutdown) throw std::runtime_error("HTTPDownloader: the downloader is gone");
    Debug::LogFormat(LogType::Log, "DLC >> HTTPDownloader AddTask, downloadPath={0}",
                     {downloadPath});
    bool merged = false;
    for (DownloadTask* t : downloadingTasks) {
        // Both URL and path must match to share a transfer. The same path with another URL becomes
        // a separate request, which waits until the path is free.
        if (t->job->url == url && t->job->downloadPath == downloadPath && !t->isCompleteDealed) {
            if (handler) t->handlers.push_back(std::move(handler));
            merged = true;
            break;
        }
    }
    if (!merged) {
        for (WaitTask& w : waitingTasks) {
            if (w.url == url && w.downloadPath == downloadPath) {
                if (handler) {
                    // The first handler slot may be empty when the original request had no
                    // handler; filling it first keeps the calls in order of arrival.
                    if (!w.handler)
                        w.handler = std::move(handler);
                    else
                        w.handlers.push_back(std::move(handler));
                }
                merged = true;
                break;
            }
        }
    }
    if (!merged) {
        waitingTasks.push_back({url, downloadPath, dlcName, std::move(handler), {}});
        TryExcecuteDownloadTask();
    }
    Debug::LogFormat(LogType::Log, "DLC >> HTTPDownloader Dump: {0}", {Dump()});
}

bool HTTPDownloader::IsInDownloading(const std::string& url,
                                     const std::string& downloadPath) const {
    for (const DownloadTask* t : downloadingTasks)
        if (t->job->url == url && t->job->downloadPath == downloadPath && !t->isCompleteDealed)
            return true;
    for (const WaitTask& w : waitingTasks)
        if (w.url == url && w.downloadPath == downloadPath) return true;
    return false;
}

void HTTPDownloader::TryExcecuteDownloadTask() {
    if (m_shutdown) return;
    // concurrentTaskNumber is read for slot creation only here, so changing it once slots exist
    // has no effect on their number.
    if (m_tasks.empty()) {
        // The slots and their workers are made on first need.
        for (int i = 0; i < concurrentTaskNumber; ++i) {
            auto t = std::make_unique<DownloadTask>();
            // The worker and the slot lists hold this raw pointer; it stays valid because m_tasks
            // owns the slot through a unique_ptr, even when the vector grows.
            DownloadTask* raw = t.get();
            t->thread = std::thread([this, raw] { WorkerLoop(raw); });
            freeTasks.push_back(raw);
            m_tasks.push_back(std::move(t));
        }
    }
    auto pathBusy = [this](const std::string& path) {
        for (DownloadTask* t : downloadingTasks)
            if (t->job->downloadPath == path) return true;
        return false;
    };
    // A request blocked by a busy path is passed over, not waited for: with A running on path p
    // and the queue holding B for p and C for q, C starts first and B keeps its place.
    while (!freeTasks.empty()) {
        // The first waiting request whose file no running download writes.
        auto it = std::find_if(waitingTasks.begin(), waitingTasks.end(),
                               [&](const WaitTask& w) { return !pathBusy(w.downloadPath); });
        if (it == waitingTasks.end()) return;
        WaitTask w = std::move(*it);
        waitingTasks.erase(it);
        DownloadTask* task = freeTasks.front();
        freeTasks.pop_front();
        auto job = std::make_shared<Job>();
        job->url = w.url;
        job->downloadPath = w.downloadPath;
        job->dlcName = w.dlcName;
        // The limits are copied into the job, so the worker does not read component fields that
        // the main thread may change.
        job->connectTimeoutMs = connectTimeoutMs;
        job->lowSpeedSeconds = lowSpeedSeconds;
        task->job = job;
        task->isCompleteDealed = false;
        task->handlers.clear();
        if (w.handler) task->handlers.push_back(std::move(w.handler));
        for (auto& h : w.handlers) task->handlers.push_back(std::move(h));
        downloadingTasks.push_back(task);
        {
            // The lock makes the filled-in job visible to the worker. Main thread and worker each
            // keep a shared_ptr, so either may let go first.
            std::lock_guard lock(task->mutex);
            task->next = std::move(job);
        }
        task->wake.notify_one();
    }
}

void HTTPDownloader::WorkerLoop(DownloadTask* task) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(task->mutex);
            // The condition is checked before sleeping, so a notify sent before the worker gets
            // here is not lost.
            task->wake.wait(lock, [task] { return task->quit || task->next; });
            // Quit wins over a job still waiting in next, which is then dropped without starting.
            if (task->quit) return;
            job = std::move(task->next);
        }
        ExecuteWithTmpContinue(*job);
    }
}

void HTTPDownloader::ExecuteWithTmpContinue(Job& job) {
    engine::http::FileDownloadOptions options;
    // Milliseconds are rounded up to whole seconds, at least 1: 1500 becomes 2, 10000 stays 10,
    // and 0 becomes 1.
    options.http.connectTimeoutSeconds = std::max<long>(1, (job.connectTimeoutMs + 999) / 1000);
    options.http.lowSpeedLimit = 1;
    options.http.lowSpeedTimeSeconds = job.lowSpeedSeconds;
    options.http.redirectLimit = 5;
    options.http.receiveBufferBytes = kReceiveBufferBytes;
    options.onRequest = [&job](std::int64_t from) {
        Debug::Log("address is " + job.url);
        if (from > 0) Debug::Log("request add range is " + std::to_string(from));
    };
    std::int64_t last = 0;
    options.onStart = [&last](std::int64_t have, std::int64_t total) {
        // A resumed download starts from its existing percentage: with 50 of 200 bytes present,
        // last is 25 and no progress is raised until the value differs. The divisor is at least 1,
        // so a total of 0 does not divide by zero.
        last = have * 100 / std::max<std::int64_t>(total, 1);
    };
    options.onProgress = [&job, &last](std::int64_t have, std::int64_t total) {
        const std::int64_t p = have * 100 / std::max<std::int64_t>(total, 1);
        if (p == last) return;
        if (job.state.load() == 0) {
            job.progress.store(static_cast<int>(p));
            job.isProgressChanged.store(true);
        }
        last = p;
    };
    auto result = engine::http::DownloadFile(job.url, job.downloadPath, options, &job.isCanceled);
    // The result is tested before the cancel flag, so a transfer that completes despite a late
    // cancel still counts as a success.
    if (result.ok()) {
        Debug::Log("Download success");
        job.state.store(1);
        return;
    }
    const std::string error = job.isCanceled.load() ? "user cancel" : result.error;
    Debug::Log("DLC >> HTTPDownloader " + job.url + ": " + error);
    job.errorMsg = error;
    // Stored last: once the main thread sees a non-zero state it may read errorMsg, which must not
    // change after that.
    job.state.store(-1);
}

void HTTPDownloader::Update() {
    try {
        std::vector<std::pair<DownloadHandler, DownloadNotice>> pending;
        std::vector<DownloadTask*> done;
        for (DownloadTask* t : downloadingTasks) {
            Job& job = *t->job;
            // Reading and clearing the flag in one step keeps a change that arrives just
            // afterwards for the next frame. Several changes between two frames become one notice
            // with the newest value.
            if (job.isProgressChanged.exchange(false)) {
                DownloadNotice n{
                    DownloadEvent::DownloadProgress, job.dlcName, job.progress.load(), {}};
                for (auto& h : t->handlers) pending.emplace_back(h, n);
            }
            const int state = job.state.load();
            if (state != 0 && !t->isCompleteDealed) {
                t->isCompleteDealed = true;
                DownloadNotice n{
                    state >= 1 ? DownloadEvent::DownloadSuccess : DownloadEvent::DownloadFailure,
                    job.dlcName, 0, job.errorMsg};
                // Handlers are copied along with the notice, so clearing the slot below does not
                // affect the later calls. A progress notice from the same pass stays ahead of the
                // outcome.
                for (auto& h : t->handlers) pending.emplace_back(h, n);
                done.push_back(t);
                if (state >= 1)
                    Debug::LogFormat(LogType::Log, "DLC >> HTTPDownloader Success, url={0}",
                                     {job.url});
                else
                    Debug::LogFormat(LogType::Log,
                                     "DLC >> HTTPDownloader Failure, url={0}, reason={1}",
                                     {job.url, job.errorMsg});
            }
        }
        // Removal waits until the loop above has ended, because erasing from downloadingTasks
        // would invalidate its iteration.
        for (DownloadTask* t : done) {
            downloadingTasks.erase(std::find(downloadingTasks.begin(), downloadingTasks.end(), t));
            t->job.reset();
            t->handlers.clear();
            freeTasks.push_back(t);
        }
        // Runs after the slots are returned, so a finished download's slot and path can be reused
        // in the same frame.
        TryExcecuteDownloadTask();
        if (!pending.empty()) StartCoroutine(CallLater(std::move(pending)));
    } catch (const std::exception& e) {
        Debug::LogFormat(LogType::Error, "DLC >> HTTPDownloader exception: {0}", {e.what()});
    }
}

engine::Task HTTPDownloader::CallLater(
    std::vector<std::pair<DownloadHandler, DownloadNotice>> calls) {
    // Update has finished with its lists by the time handlers run, so a handler may start or
    // cancel downloads without disturbing that iteration.
    co_await engine::NextFrame();
    for (auto& [handler, notice] : calls) {
        try {
            handler(notice);
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
    }
}

// Tells every handler of a waiting request; one handler's error does not stop the others.
void HTTPDownloader::NotifyWaiting(const WaitTask& w, const DownloadNotice& n) {
    auto call = [&n](const DownloadHandler& h) {
        if (!h) return;
        try {
            h(n);
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
    };
    call(w.handler);
    for (const auto& h : w.handlers) call(h);
}

void HTTPDownloader::CancelByDlcName(const std::string& dlcName) {
    // Running downloads are only flagged; their handlers hear of the failure through Update after
    // the worker stops. Waiting requests are told directly, before this call returns.
    for (DownloadTask* t : downloadingTasks)
        if (t->job->dlcName == dlcName) t->job->isCanceled.store(true);
    std::deque<WaitTask> kept;
    std::vector<WaitTask> cancelled;
    for (WaitTask& w : waitingTasks) {
        if (w.dlcName == dlcName)
            cancelled.push_back(std::move(w));
        else
            kept.push_back(std::move(w));
    }
    // The queue is put back before handlers are called, so a handler that requests a new download
    // adds to the live queue.
    waitingTasks = std::move(kept);
    DownloadNotice n{DownloadEvent::DownloadFailure, dlcName, 0, "user cancel"};
    for (WaitTask& w : cancelled) {
        NotifyWaiting(w, n);
    }
}

void HTTPDownloader::CancelAll() {
    for (DownloadTask* t : downloadingTasks) t->job->isCanceled.store(true);
    std::deque<WaitTask> cancelled = std::move(waitingTasks);
    // A moved-from deque has no guaranteed content, so it is emptied explicitly before handlers
    // can add to it.
    waitingTasks.clear();
    for (WaitTask& w : cancelled) {
        DownloadNotice n{DownloadEvent::DownloadFailure, w.dlcName, 0, "user cancel"};
        NotifyWaiting(w, n);
    }
}

std::string HTTPDownloader::Dump() const {
    std::string s = "DLC >> HTTPDownloader Dump: \n";
    s += "  downloading: " + std::to_string(downloadingTasks.size()) + "\n";
    if (!downloadingTasks.empty()) {
        s += "    ";
        for (const DownloadTask* t : downloadingTasks) s += t->job->dlcName + "  ";
        s += "\n";
    }
    s += "  waiting: " + std::to_string(waitingTasks.size()) + "\n";
    if (!waitingTasks.empty()) {
        s += "    ";
        for (const WaitTask& w : waitingTasks) s += w.dlcName + "  ";
        s += "\n";
    }
    const std::size_t idle =
        m_tasks.empty() ? static_cast<std::size_t>(concurrentTaskNumber) : freeTasks.size();
    s += "  free: " + std::to_string(idle) + "\n";
    return s;
}

void HTTPDownloader::OnDestroy() {
    Shutdown();
}

void HTTPDownloader::Shutdown() {
    if (m_shutdown) return;
    // Set first, so DownloadAsync throws and no further job is started from here on.
    m_shutdown = true;
    InstanceSlot<HTTPDownloader>::Release(this);
    // All workers are told to stop before any is joined, so the transfers wind down together
    // instead of one after another.
    for (auto& t : m_tasks) {
        std::lock_guard lock(t->mutex);
        if (t->job) t->job->isCanceled.store(true);
        if (t->next) t->next->isCanceled.store(true);
        t->quit = true;
    }
    for (auto& t : m_tasks) {
        t->wake.notify_one();
        if (t->thread.joinable()) t->thread.join();
    }
    // Requests still waiting are discarded without calling their handlers.
    waitingTasks.clear();
}

}  // namespace Tessera
