#pragma once
// Fresh temporary folders and a log catcher for the engine io tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/CompositeFormat.h"
#include "engine/core/Debug.h"

namespace engine_io_test {

// A folder of its own under the system temp dir, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessera-io-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        m_path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Installs itself as the engine's log handler for its lifetime and keeps what was logged.
class LogCatcher : public engine::ILogHandler {
public:
    LogCatcher() { engine::Debug::SetLogHandler(this); }
    ~LogCatcher() override { engine::Debug::SetLogHandler(nullptr); }

    void LogFormat(engine::LogType type, engine::Object*, const std::string& format,
                   const std::vector<std::string>& args) override {
        std::lock_guard lock(m_mutex);
        std::string text = args.empty() ? format : base::CompositeFormat(format, args);
        m_entries.push_back({type, text});
    }
    void LogException(const std::exception& ex, engine::Object*) override {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({engine::LogType::Exception, ex.what()});
    }

    // Number of entries of this type whose text contains `part`.
    int Count(engine::LogType type, const std::string& part) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (auto& e : m_entries)
            if (e.type == type && e.text.find(part) != std::string::npos) ++n;
        return n;
    }
    int Errors(const std::string& part = "") const { return Count(engine::LogType::Error, part); }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    struct Entry {
        engine::LogType type;
        std::string text;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace engine_io_test
