/*
 * Collects log output in memory so tests can query it afterwards. The engine's calls append
 * entries under a mutex, and the queries work on a snapshot from entries(), so logging may go on
 * while a test reads. Captured entries are not passed on to the previous handler.
 */
#pragma once
// Installs itself as the engine's log handler for its lifetime and keeps every entry.
#include <mutex>
#include <string>
#include <vector>

#include "base/CompositeFormat.h"
#include "engine/core/Debug.h"

namespace testing_support {

class LogCapture : public engine::ILogHandler {
public:
    struct Entry {
        engine::LogType type;
        std::string text;
    };
    LogCapture() : m_previous(engine::Debug::logHandler()) { engine::Debug::SetLogHandler(this); }
    // Puts back the handler found at construction, so nested captures must end in reverse order.
    ~LogCapture() override { engine::Debug::SetLogHandler(m_previous); }

    void LogFormat(engine::LogType type, engine::Object*, const std::string& format,
                   const std::vector<std::string>& args) override {
        std::lock_guard lock(m_mutex);
        // Formatted on arrival, so searches see the final text rather than the placeholders.
        m_entries.push_back({type, base::CompositeFormat(format, args)});
    }
    void LogException(const std::exception& e, engine::Object*) override {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({engine::LogType::Exception, e.what()});
    }
    // Returns a copy, so callers loop without the lock; the mutex isn't recursive, so they mustn't
    // already hold it.
    std::vector<Entry> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    int Count(engine::LogType type) const {
        int n = 0;
        for (auto& e : entries()) n += e.type == type;
        return n;
    }
    // Case-sensitive substring search; an empty text matches once anything was logged.
    bool Contains(const std::string& text) const {
        for (auto& e : entries())
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (auto& e : entries()) out.push_back(e.text);
        return out;
    }

private:
    engine::ILogHandler* m_previous;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace testing_support
