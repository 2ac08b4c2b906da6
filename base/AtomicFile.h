#pragma once
// A file replaced whole or not at all. The bytes go to a temporary file in the target's folder
// (same file system, so the rename is atomic), which is synced, renamed over the target, and then
// the folder is synced so that the rename itself survives a power cut. Until Commit the old file
// is untouched; an AtomicFile dropped without Commit removes its temporary file.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/FileError.h"

namespace base {

class AtomicFile {
public:
    // Creates the temporary file; throws FileError when the folder does not take it.
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws FileError (the temporary stays until Commit or destruction).
    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    // The open temporary file, for writers that want a descriptor (e.g. an archive library);
    // -1 after Commit.
    int fd() const { return m_fd; }
    // Sync, close, rename over the target, sync the folder. Throws FileError; on failure the
    // temporary file is gone and the old file is as it was.
    void Commit();

    const std::string& path() const { return m_path; }
    const std::string& tempPath() const { return m_temp; }

private:
    [[noreturn]] void Fail(int err);
    std::string m_path, m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

// The whole content in one call. Throws FileError.
void WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes);
void WriteFileAtomic(const std::string& path, std::string_view text);

// Syncs a folder's entries (after a rename or a new file in it); false when it cannot.
bool SyncFolder(const std::string& folder);

}  // namespace base
