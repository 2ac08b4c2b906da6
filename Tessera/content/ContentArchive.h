#pragma once
// Zip archives as the extractor and the installer use them, on the engine's archive reader
// (engine/io/Archive.h), which checks every entry before any data is read (no "..", absolute,
// drive or backslash paths, no links or devices, sizes and checksums verified). This adds the
// writer that puts the entries below a staging folder a slice at a time (so the work can be
// spread over frames, with a callback per entry), and the archive inside an installation package
// ("assets/streamingassets.zip" of an Android package).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/Archive.h"

namespace Tessera::content {

using ArchiveError = engine::ArchiveError;

struct ArchiveEntryInfo {
    std::string name;
    std::int64_t size = 0;
    bool isDirectory = false;
};

// Where an archive comes from: a file, or one entry of an outer archive.
struct ArchiveSource {
    std::string file;
    std::string innerEntry;  // empty: `file` itself is the archive
    std::string Describe() const;
};

// Limits of what an archive may hold (expanded bytes, entries).
engine::ArchiveLimits ContentLimits();

// Every entry, checked (throws ArchiveError on the first bad one or damage). `source` must be a
// plain file (see Materialize).
std::vector<ArchiveEntryInfo> ListEntries(const ArchiveSource& source);
std::int64_t ScanArchive(const ArchiveSource& source);

// A source that is a plain file: the inner entry copied out to `scratchFile`, or `source` itself.
ArchiveSource Materialize(const ArchiveSource& source, const std::filesystem::path& scratchFile);

// Writes the archive's entries below `root` (created when missing).
class ArchiveUnpacker {
public:
    using Clock = std::chrono::steady_clock;
    ArchiveUnpacker(ArchiveSource source, std::filesystem::path root);
    ~ArchiveUnpacker();
    std::function<void(const ArchiveEntryInfo&)> onEntryBegin;
    std::function<void(const ArchiveEntryInfo&)> onEntryDone;
    // Works until `deadline`; true once every entry is written. Throws ArchiveError (damage, a
    // bad entry, a full disk).
    bool Step(Clock::time_point deadline);
    std::int64_t finished() const { return m_finished; }

private:
    void Close();
    ArchiveSource m_source;
    std::filesystem::path m_root;
    std::unique_ptr<engine::ArchiveReader> m_reader;
    int m_fd = -1;
    std::filesystem::path m_target;
    std::int64_t m_finished = 0;
    bool m_done = false;
};

}  // namespace Tessera::content
