#pragma once
// Zip archives as the extractor and the installer read them (libarchive): a sequential reader
// over a file or over an entry of an outer archive, the check every entry passes before anything
// is written, and an unpacker that writes the entries below a folder a slice at a time.
//
// An entry is accepted only when its name is a plain relative path (no "..", no absolute, drive
// or backslash paths, no empty or control characters) and it is a regular file or a folder (no
// links, devices, pipes or encrypted data). Written sizes are checked against the entry.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace Tessera::content {

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ArchiveEntryInfo {
    std::string name;        // as stored (UTF-8)
    std::int64_t size = -1;  // -1 when the archive does not record it up front
    bool isDirectory = false;
};

// The empty text when `name` is an acceptable relative entry name, otherwise why not.
std::string CheckEntryName(const std::string& name);

// Where an archive comes from: a file, or one entry of an outer archive (an installation
// package's "assets/streamingassets.zip").
struct ArchiveSource {
    std::string file;
    std::string innerEntry;  // empty: `file` itself is the archive
    std::string Describe() const;
};

class ArchiveReader {
public:
    static constexpr std::size_t kBufferSize = 256 * 1024;
    explicit ArchiveReader(const ArchiveSource& source);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next entry, checked; false at the end. Throws ArchiveError for a damaged archive or
    // an entry that fails the check.
    bool Next(ArchiveEntryInfo& info);
    // Up to `size` bytes of the current entry's data; 0 at its end. Throws ArchiveError.
    std::size_t Read(void* buffer, std::size_t size);

private:
    struct Outer;
    void OpenInner();
    archive* m_archive = nullptr;
    std::unique_ptr<Outer> m_outer;
    ArchiveSource m_source;
};

// Reads every entry header of the archive and checks it: the entry count (folders included).
// Throws ArchiveError on the first bad entry or damage.
std::int64_t ScanArchive(const ArchiveSource& source);

// Writes the archive's entries below `root` (created when missing), a slice at a time, so that
// the work can be spread over frames.
class ArchiveUnpacker {
public:
    using Clock = std::chrono::steady_clock;
    ArchiveUnpacker(ArchiveSource source, std::filesystem::path root);
    ~ArchiveUnpacker();
    // Called when an entry begins (its name) and when it is complete.
    std::function<void(const ArchiveEntryInfo&)> onEntryBegin;
    std::function<void(const ArchiveEntryInfo&)> onEntryDone;
    // Works until `deadline` (checked between entries and between data chunks) or an entry is
    // done and `stopAfterEntry()` says so. True once every entry is written. Throws
    // ArchiveError (damage, a bad entry, a short write, a full disk).
    bool Step(Clock::time_point deadline, const std::function<bool()>& stopAfterEntry = {});
    std::int64_t finished() const { return m_finished; }

private:
    void BeginEntry();
    void FinishEntry();
    ArchiveSource m_source;
    std::filesystem::path m_root;
    std::unique_ptr<ArchiveReader> m_reader;
    std::vector<char> m_buffer;
    ArchiveEntryInfo m_entry;
    bool m_inEntry = false;
    bool m_done = false;
    int m_fd = -1;
    std::filesystem::path m_target;
    std::int64_t m_written = 0;
    std::int64_t m_finished = 0;
};

}  // namespace Tessera::content
