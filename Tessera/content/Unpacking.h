#pragma once
// The first-run extractor's unpack job, a plain object the component drives a slice at a time:
// the archive (a file, or one entry of the installation package copied out first), every entry
// checked, the files written into a staging folder beside the assets folder, and the staging
// folder put in the assets folder's place once every file is complete.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/io/Archive.h"

namespace Tessera::content {

// Where an archive comes from: a file, or one entry of an outer archive.
struct ArchiveSource {
    std::string file;
    std::string innerEntry;  // empty: `file` itself is the archive
    std::string Describe() const;
};

// What a content archive may hold (installation packages carry the whole game).
engine::ArchiveLimits ContentLimits();

class Unpacking {
public:
    using Clock = std::chrono::steady_clock;
    enum class Phase { CopyingOut, Unpacking, Done };

    // `scratch`: where an inner archive is copied out to.
    Unpacking(ArchiveSource source, std::filesystem::path assets, std::filesystem::path scratch);
    ~Unpacking();  // removes what an unfinished job wrote
    Unpacking(const Unpacking&) = delete;
    Unpacking& operator=(const Unpacking&) = delete;

    // Works until `deadline`; true once the files are in place. Throws engine::ArchiveError
    // (a bad or damaged archive, a missing entry, a full disk) or std::filesystem errors.
    bool Step(Clock::time_point deadline);
    // Entries of the archive (0 until it was checked) and those written so far.
    std::uint64_t count() const { return m_count; }
    std::uint64_t finished() const;
    // Called as each entry starts.
    std::function<void(const engine::ArchiveEntry&)> onEntryBegin;

private:
    void CopyOut(Clock::time_point deadline);
    void Cleanup();

    ArchiveSource m_source;
    std::filesystem::path m_assets, m_staging, m_scratch;
    Phase m_phase;
    std::unique_ptr<engine::ArchiveReader> m_outer;  // while copying an inner archive out
    int m_scratchFd = -1;
    std::unique_ptr<engine::ArchiveReader> m_reader;
    std::uint64_t m_count = 0;
};

}  // namespace Tessera::content
