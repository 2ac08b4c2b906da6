#pragma once
// Reading zip archives (installation packages, downloaded content) safely.
//
// Names are read as UTF-8 whatever the process locale is. Before anything is written, every
// entry of the archive is checked: no absolute, drive-letter, backslash or `..` paths, no
// links, devices or FIFOs, no name that is both a file and a folder, no duplicates, no path
// component over 255 bytes, names valid UTF-8 without control characters, and a total expanded
// size within a limit (and, when extracting, within the free space). Extraction writes each file
// as a temporary file beside its place, checks the written size against the entry and renames it
// into place. Every failure is an ArchiveError whose text is one line.
//
// Reading can also go entry by entry within a budget (expanded bytes, a deadline), so that a
// frame loop can unpack a little per frame: call ReadSome/ExtractSome until they answer true.
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// what(): "<archive name>: <reason>", one line.
class ArchiveError : public std::runtime_error {
public:
    enum class Kind {
        Unreadable,  // not a zip archive, or the file cannot be read
        Refused,     // an entry or the size fails the checks
        Corrupt,     // damaged headers or data (checksum, sizes)
        Write,       // the target cannot be written (exists, no space, I/O error)
    };
    ArchiveError(Kind kind, const std::string& name, const std::string& reason)
        : std::runtime_error(name + ": " + reason), m_kind(kind), m_reason(reason) {}
    Kind kind() const { return m_kind; }
    const std::string& reason() const { return m_reason; }

private:
    Kind m_kind;
    std::string m_reason;
};

struct ArchiveLimits {
    // Sum of the expanded sizes of all entries.
    std::uint64_t maxExpandedBytes = std::uint64_t{1} << 30;
    std::uint64_t maxEntries = 100000;
};

struct ArchiveEntry {
    enum class Kind { File, Directory };
    std::string path;  // UTF-8, '/'-separated, no "." components, no trailing '/'
    Kind kind = Kind::File;
    std::uint64_t size = 0;  // expanded size (0 for folders)
};

// How much one ReadSome/ExtractSome call may do. At least one block is read per call, so a
// pass always makes progress.
struct ArchiveBudget {
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// What ReadSome hands over while it reads.
struct ArchiveVisitor {
    // An entry starts; answer true to receive its data.
    std::function<bool(const ArchiveEntry&)> entry;
    // The next block of the current entry's data.
    std::function<void(const ArchiveEntry&, std::span<const std::uint8_t>)> data;
    // The current entry is complete and its size matched (called for every entry).
    std::function<void(const ArchiveEntry&)> done;
};

// How ExtractSome writes, and whom it tells.
struct ArchiveExtractOptions {
    // The folder may exist (it is made when missing): entries replace the files there, each
    // written beside its place and renamed over it, and a failure leaves the folder to its
    // owner. Otherwise the folder must be new and a failure removes it.
    bool intoExisting = false;
    // Each file reaches the disk (fsync) before its rename.
    bool syncFiles = true;
    // An entry starts, and an entry is complete (its file renamed into place, its folder made).
    std::function<void(const ArchiveEntry&)> onEntryBegin;
    std::function<void(const ArchiveEntry&)> onEntryDone;
};

class ArchiveReader {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
    static constexpr std::size_t kMaxComponentBytes = 255;
    static constexpr std::size_t kMaxPathBytes = 4095;

    // An archive file; `displayName` (default: the file's path) starts every error text.
    explicit ArchiveReader(std::string file, ArchiveLimits limits = {},
                           std::string displayName = "");
    // An archive held in memory.
    ArchiveReader(std::vector<std::uint8_t> bytes, std::string displayName,
                  ArchiveLimits limits = {});
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Reads every header once and checks every entry; the first call does the work. Throws
    // ArchiveError.
    const std::vector<ArchiveEntry>& Entries();
    std::uint64_t ExpandedSize();

    // Reads on (after checking every entry) until the budget is spent; true once the last entry
    // has been read. Data blocks are checked against the entry (size, and the archive's own
    // checksum); a mismatch throws ArchiveError. After a throw, or once finished, Rewind starts
    // a new pass.
    bool ReadSome(const ArchiveVisitor& visitor, const ArchiveBudget& budget = {});
    void Rewind();

    // Writes the whole archive below `folder`, which must not exist yet (its parent must).
    // Nothing is written unless every entry passed the checks and the expanded size fits the
    // free space of the target. On a failure the partly written folder is removed. Throws
    // ArchiveError.
    void ExtractTo(const std::string& folder);
    // The same in steps: true once everything is written.
    bool ExtractSome(const std::string& folder, const ArchiveBudget& budget = {},
                     const ArchiveExtractOptions& options = {});
    // Entries completed by the extraction under way (or the last one).
    std::uint64_t extractedEntries() const;

    const std::string& displayName() const { return m_name; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_name;
};

// While it lives, the calling thread converts characters as UTF-8 (libarchive reads and writes
// entry names through the locale's character set); the process locale is left alone.
class Utf8LocaleScope {
public:
    Utf8LocaleScope();
    ~Utf8LocaleScope();
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    void* m_previous = nullptr;
};

// `text` made safe for a one-line message: control characters and invalid UTF-8 escaped.
std::string OneLine(const std::string& text);

}  // namespace engine
