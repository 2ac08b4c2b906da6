#pragma once
// Downloads files over HTTP for the scripts: a first-in first-out queue of waiting requests, four
// download tasks on worker threads, requests for one URL and path merged, resume from the
// partial "<path>.tmp" with a byte-range request, cancellation by package name or all at once,
// and handlers called on the main thread one frame after the frame step that noticed a change.
//
// A worker shares with the main thread only its job's progress and state (atomics: the progress
// before its flag, the error text before the state); each job owns its buffer, file and transfer.
// Workers are joined when the component goes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace Tessera {

enum class DownloadEvent { DownloadSuccess = 0, DownloadFailure = 1, DownloadProgress = 2 };

// One handler call: success (event, dlcName), failure (event, dlcName, errorMsg), progress
// (event, dlcName, value).
struct DownloadNotice {
    DownloadEvent downloadEvent = DownloadEvent::DownloadSuccess;
    std::string dlcName;
    int value = 0;
    std::string errorMsg;
};
using DownloadHandler = std::function<void(const DownloadNotice&)>;

class HTTPDownloader : public engine::Behaviour {
public:
    HTTPDownloader();
    ~HTTPDownloader() override;
    const char* TypeName() const override { return "HTTPDownloader"; }

    // A new downloader on the first root object of the active scene.
    static HTTPDownloader* Create();
    // The shared downloader, made on the root object on first call (null while there is none).
    static HTTPDownloader* CreateSingleton();
    // Where the shared downloader and installer live: the framework's root object (the boot
    // component's object), null without one.
    static engine::GameObject* RootObject();

    // Throws std::invalid_argument for an empty URL or path, or a path without a package name.
    void DownloadAsync(const std::string& url, const std::string& downloadPath,
                       DownloadHandler handler);
    bool IsInDownloading(const std::string& url, const std::string& downloadPath) const;
    void CancelByDlcName(const std::string& dlcName);
    void CancelAll();
    std::string Dump() const;
    // "<dir>/<name>.upk" -> "<name>.upk"; otherwise the lower-case file name without its first
    // and last four characters ("DLC_Slots.zip" -> "slots"). Throws std::invalid_argument for a
    // file name shorter than 8 characters.
    static std::string DownloadPathToDlcName(const std::string& downloadPath);

    static constexpr bool IS_TMP_CONTINUE_DOWNLOAD = true;
    int concurrentTaskNumber = 4;
    // Transfer limits of every download this component starts.
    long connectTimeoutMs = 10000;
    long lowSpeedSeconds = 30;
    // Each transfer's receive buffer: large pieces mean few writes per megabyte.
    static constexpr long kReceiveBufferBytes = 64 * 1024;

    void Update() override;
    void OnDestroy() override;

private:
    struct Job;
    struct WaitTask {
        std::string url, downloadPath, dlcName;
        DownloadHandler handler;
        std::vector<DownloadHandler> handlers;
    };
    struct DownloadTask;
    static void NotifyWaiting(const WaitTask& w, const DownloadNotice& n);

    void TryExcecuteDownloadTask();
    void Shutdown();
    engine::Task CallLater(std::vector<std::pair<DownloadHandler, DownloadNotice>> calls);
    static void ExecuteWithTmpContinue(Job& job);
    void WorkerLoop(DownloadTask* task);

    std::deque<WaitTask> waitingTasks;
    std::vector<DownloadTask*> downloadingTasks;
    std::deque<DownloadTask*> freeTasks;
    std::vector<std::unique_ptr<DownloadTask>> m_tasks;
    bool m_shutdown = false;
};

}  // namespace Tessera
