#pragma once
// Base of every engine operation that completes over several frames (web requests, scene and
// bundle loads). Frame-step tasks can await it; `completed` fires once, on the main thread.
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Debug.h"

namespace engine {

class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    bool isDone() const { return m_done; }
    float progress() const { return m_done ? 1.0f : m_progress; }
    int priority = 0;
    bool allowSceneActivation = true;

    // Called once when the operation finishes (immediately when it already has).
    void OnCompleted(std::function<void(AsyncOperation&)> cb) {
        if (m_done) {
            cb(*this);
            return;
        }
        m_callbacks.push_back(std::move(cb));
    }

protected:
    void SetProgress(float p) { m_progress = p; }
    // Marks the operation done and runs the completion callbacks (main thread), each under
    // its own guard: one that throws is logged and the others (an awaiting task among them)
    // still run.
    void Complete() {
        if (m_done) return;
        m_done = true;
        auto callbacks = std::move(m_callbacks);
        for (auto& cb : callbacks) {
            try {
                cb(*this);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
    }

private:
    bool m_done = false;
    float m_progress = 0.0f;
    std::vector<std::function<void(AsyncOperation&)>> m_callbacks;
};

using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

}  // namespace engine
