#include "Tessera/content/HTTPDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Tessera/content/HttpTransfer.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "base/Text.h"
#include "engine/core/Debug.h"
#include "engine/core/Scene.h"

namespace fs = std::filesystem;

namespace Tessera {

using engine::Debug;
using engine::LogType;

// One started download: the request and what its worker shares with the main thread.
struct HTTPDownloader::Job {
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
    bool isCompleteDealed = false;
    // Hand-over to the worker.
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<Job> next;
    bool quit = false;
    std::thread thread;
};

namespace {

std::string ReadSmallFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string s;
    std::getline(in, s);
    return s;
}

std::optional<std::int64_t> ParseLength(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

}  // namespace

HTTPDownloader::HTTPDownloader() = default;

HTTPDownloader::~HTTPDownloader() {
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
    if (HTTPDownloader* d = instance.get()) return d;
    if (engine::GameObject* root = RootObject())
        instance = engine::Ref<HTTPDownloader>(root->AddComponent<HTTPDownloader>());
    return instance.get();
}

std::string HTTPDownloader::DownloadPathToDlcName(const std::string& downloadPath) {
    auto lastPart = [](const std::string& s) {
        auto slash = s.rfind('/');
        return slash == std::string::npos ? s : s.substr(slash + 1);
    };
    if (downloadPath.size() >= 4 && downloadPath.compare(downloadPath.size() - 4, 4, ".upk") == 0)
        return lastPart(downloadPath);
    std::string lower = base::AsciiLower(downloadPath);
    std::string name = lastPart(lower);
    if (name.size() < 8)
        throw std::invalid_argument("DownloadPathToDlcName: \"" + downloadPath +
                                    "\" has no package name (its file name is shorter than 8)");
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
    if (m_tasks.empty()) {
        // The slots and their workers are made on first need.
        for (int i = 0; i < concurrentTaskNumber; ++i) {
            auto t = std::make_unique<DownloadTask>();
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
        job->connectTimeoutMs = connectTimeoutMs;
        job->lowSpeedSeconds = lowSpeedSeconds;
        task->job = job;
        task->isCompleteDealed = false;
        task->handlers.clear();
        if (w.handler) task->handlers.push_back(std::move(w.handler));
        for (auto& h : w.handlers) task->handlers.push_back(std::move(h));
        downloadingTasks.push_back(task);
        {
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
            task->wake.wait(lock, [task] { return task->quit || task->next; });
            if (task->quit) return;
            job = std::move(task->next);
        }
        ExecuteWithTmpContinue(*job);
    }
}

void HTTPDownloader::ExecuteWithTmpContinue(Job& job) {
    const std::string tmp = job.downloadPath + ".tmp";
    const std::string validatorFile = job.downloadPath + ".tmp.validator";
    std::int64_t have = 0;
    std::error_code ec;
    if (fs::is_regular_file(tmp, ec)) have = static_cast<std::int64_t>(fs::file_size(tmp, ec));
    if (ec) have = 0;

    content::HttpRequest req;
    req.url = job.url;
    req.connectTimeoutMs = job.connectTimeoutMs;
    req.lowSpeedSeconds = job.lowSpeedSeconds;
    Debug::Log("address is " + job.url);
    if (have > 0) {
        Debug::Log("request add range is " + std::to_string(have));
        req.rangeFrom = static_cast<std::uint64_t>(have);
        req.ifRange = ReadSmallFile(validatorFile);
    }

    int fd = -1;
    std::int64_t total = -1;
    std::int64_t last = 0;
    bool complete = false;  // the partial file already holds the whole resource
    bool failed = false;    // decided by the head or the file system
    std::string failure;
    bool dropPartial = false;

    auto openTmp = [&](bool truncate) {
        std::error_code dirError;
        fs::create_directories(fs::path(tmp).parent_path(), dirError);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND),
                    0644);
        if (fd < 0) {
            failed = true;
            failure = tmp + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };

    content::HttpCallbacks cb;
    cb.abort = &job.isCanceled;
    cb.onHead = [&](const content::HttpHead& head) {
        auto range = content::ParseContentRange(head.Header("content-range"));
        if (head.status == 206) {
            if (!range || range->start != have || range->total < 0) {
                failed = true;
                failure = "the server resumed at a different offset than " + std::to_string(have);
                return false;
            }
            total = range->total;
        } else if (head.status == 200) {
            auto len = ParseLength(head.Header("content-length"));
            if (!len) {
                failed = true;
                failure = "the server sent no usable length";
                return false;
            }
            total = *len;
            have = 0;  // the whole resource: the partial file starts over
        } else if (head.status == 416 && range && range->total >= 0) {
            if (range->total == have) {
                complete = true;
                total = have;
            } else if (have > range->total) {
                dropPartial = true;
                failed = true;
                failure = "";
            } else {
                failed = true;
                failure = "HTTP error 416";
            }
            return false;
        } else {
            failed = true;
            failure = "HTTP error " + std::to_string(head.status);
            return false;
        }
        std::string validator = head.Header("etag");
        if (validator.empty()) validator = head.Header("last-modified");
        {
            std::ofstream out(validatorFile, std::ios::binary | std::ios::trunc);
            out << validator << "\n";
        }
        if (!openTmp(head.status == 200)) return false;
        last = have * 100 / std::max<std::int64_t>(total, 1);
        if (have == total) complete = true;
        return true;
    };
    cb.onBody = [&](const char* data, std::size_t size) {
        if (!content::WriteAll(fd, data, size)) {
            failed = true;
            failure = tmp + ": " + std::strerror(errno);
            return false;
        }
        have += static_cast<std::int64_t>(size);
        if (have > total) {
            failed = true;
            failure = "the server sent more than " + std::to_string(total) + " bytes";
            return false;
        }
        std::int64_t p = have * 100 / std::max<std::int64_t>(total, 1);
        if (p != last) {
            if (job.state.load() == 0) {
                job.progress.store(static_cast<int>(p));
                job.isProgressChanged.store(true);
            }
            last = p;
        }
        return true;
    };

    content::HttpResult result = content::HttpTransfer(req, cb);
    if (fd >= 0 && ::close(fd) != 0 && !failed) {
        failed = true;
        failure = tmp + ": " + std::strerror(errno);
    }

    std::string error;
    bool ok = false;
    if (job.isCanceled.load()) {
        error = "user cancel";
    } else if (failed) {
        error = failure;
    } else if (complete && result.head.status == 416) {
        ok = true;
    } else if (!result.ok) {
        error = result.error;
    } else if (have != total) {
        error = "the download holds " + std::to_string(have) + " of " + std::to_string(total) +
                " bytes";
    } else {
        ok = true;
    }
    if (dropPartial) {
        fs::remove(tmp, ec);
        fs::remove(validatorFile, ec);
    }
    if (ok) {
        Debug::Log("Download success");
        fs::remove(job.downloadPath, ec);
        fs::rename(tmp, job.downloadPath, ec);
        if (ec) {
            ok = false;
            error = job.downloadPath + ": " + ec.message();
        } else {
            fs::remove(validatorFile, ec);
        }
    }
    if (ok) {
        job.state.store(1);
    } else {
        Debug::Log("DLC >> HTTPDownloader " + job.url + ": " + error);
        job.errorMsg = error;
        job.state.store(-1);
    }
}

void HTTPDownloader::Update() {
    try {
        std::vector<std::pair<DownloadHandler, DownloadNotice>> pending;
        std::vector<DownloadTask*> done;
        for (DownloadTask* t : downloadingTasks) {
            Job& job = *t->job;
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
        for (DownloadTask* t : done) {
            downloadingTasks.erase(std::find(downloadingTasks.begin(), downloadingTasks.end(), t));
            t->job.reset();
            t->handlers.clear();
            freeTasks.push_back(t);
        }
        TryExcecuteDownloadTask();
        if (!pending.empty()) StartCoroutine(CallLater(std::move(pending)));
    } catch (const std::exception& e) {
        Debug::LogFormat(LogType::Error, "DLC >> HTTPDownloader exception: {0}", {e.what()});
    }
}

engine::Task HTTPDownloader::CallLater(
    std::vector<std::pair<DownloadHandler, DownloadNotice>> calls) {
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
    waitingTasks = std::move(kept);
    DownloadNotice n{DownloadEvent::DownloadFailure, dlcName, 0, "user cancel"};
    for (WaitTask& w : cancelled) {
        NotifyWaiting(w, n);
    }
}

void HTTPDownloader::CancelAll() {
    for (DownloadTask* t : downloadingTasks) t->job->isCanceled.store(true);
    std::deque<WaitTask> cancelled = std::move(waitingTasks);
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
    m_shutdown = true;
    if (instance.get() == this) instance.reset();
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
    waitingTasks.clear();
}

}  // namespace Tessera
