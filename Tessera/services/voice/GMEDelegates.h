#pragma once
// The five voice-message adapters: each turns the SDK's global completion event of its kind into
// one completion of its own request. Made with the caller's handler (`mHandler`), an adapter
// subscribes its inner handler (`mInnerHandler`) to the event; `start` issues the request; the
// first completion whose values name this request (its file path, its file id) reaches
// `mHandler`, and the inner handler unsubscribes, so each adapter completes exactly once and two
// requests in flight never take each other's completion. A request the SDK refuses (or that no
// SDK takes) completes at once with the refusal code.
//
// The adapter object may go once `start` returned: the subscription keeps what it needs.
// Threads: main thread only.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Tessera/services/voice/GMEEvents.h"

namespace Tessera {

class PttDelegateBase {
protected:
    struct State {
        std::string event;
        GMEEvents::Token token = 0;
        bool done = false;
        std::string path, fileId;  // what the request names (the completion's values must match)
    };
    explicit PttDelegateBase(std::string event);
    ~PttDelegateBase() = default;
    // Subscribes `inner` to the event.
    void Subscribe(const GMEEvents::Handler& inner);
    // Whether `values` complete this request (and it was not taken); if so it is taken and the
    // subscription ends.
    static bool Take(State& state, const nlohmann::json& values, bool& taken, bool byPath,
                     bool byFileId);
    // Ends the subscription without a completion having come (a refused request).
    static void End(State& state);
    static services::IVoiceSdk* Sdk();
    std::shared_ptr<State> m_state;
};

class AudioRecordDelegateImpl : PttDelegateBase {
public:
    using Handler = std::function<void(int code, const std::string& filePath)>;
    explicit AudioRecordDelegateImpl(Handler handler);
    // Records into `path`; a refused start completes with -1 and an empty path.
    void start(const std::string& path);
    Handler mHandler;
    GMEEvents::Handler mInnerHandler;

private:
    static void OnRecordFileComplete(State& state, const Handler& handler,
                                     const nlohmann::json& values, bool& taken);
};

class FileUploadDelegateImpl : PttDelegateBase {
public:
    using Handler =
        std::function<void(int code, const std::string& filePath, const std::string& fileId)>;
    explicit FileUploadDelegateImpl(Handler handler);
    void start(const std::string& filePath);
    Handler mHandler;
    GMEEvents::Handler mInnerHandler;

private:
    static void OnUploadFileComplete(State& state, const Handler& handler,
                                     const nlohmann::json& values, bool& taken);
};

class FileDownloadDelegateImpl : PttDelegateBase {
public:
    using Handler =
        std::function<void(int code, const std::string& filePath, const std::string& fileId)>;
    explicit FileDownloadDelegateImpl(Handler handler);
    void start(const std::string& fileId, const std::string& filePath);
    Handler mHandler;
    GMEEvents::Handler mInnerHandler;

private:
    static void OnDownloadFileComplete(State& state, const Handler& handler,
                                       const nlohmann::json& values, bool& taken);
};

class AudioPlayDelegateImpl : PttDelegateBase {
public:
    using Handler = std::function<void(int code, const std::string& filePath)>;
    explicit AudioPlayDelegateImpl(Handler handler);
    void start(const std::string& filePath);
    Handler mHandler;
    GMEEvents::Handler mInnerHandler;

private:
    static void OnPlayFileComplete(State& state, const Handler& handler,
                                   const nlohmann::json& values, bool& taken);
};

class ConvertTextDelegateImpl : PttDelegateBase {
public:
    using Handler =
        std::function<void(int code, const std::string& fileId, const std::string& text)>;
    explicit ConvertTextDelegateImpl(Handler handler);
    void start(const std::string& fileId, const std::string& language);
    Handler mHandler;
    GMEEvents::Handler mInnerHandler;

private:
    static void OnSpeechToTextComplete(State& state, const Handler& handler,
                                       const nlohmann::json& values, bool& taken);
};

}  // namespace Tessera
