/*
 * Content goes to a uniquely named temporary beside the target, and only the rename in Commit puts
 * it in place, so a reader finds the old content or the new and nothing between. Callers
 * construct, Write as often as they like, then Commit once; after that the descriptor is gone and
 * a further Write or Commit throws. Fail is the shared error exit, which discards the temporary
 * before it throws.
 */
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace base {

namespace {
// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

bool SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)) {
    // mkstemp: a fresh name even when two writers aim at the same file at once.
    std::vector<char> name(m_path.begin(), m_path.end());
    static constexpr std::string_view kSuffix = ".tmp.XXXXXX";
    name.insert(name.end(), kSuffix.begin(), kSuffix.end());
    name.push_back('\0');
    // The X characters are replaced in place, so the buffer has to be writable and
    // null-terminated.
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        int err = errno;
        throw FileError("cannot write " + m_path + ": " + std::strerror(err), err);
    }
    m_temp = name.data();
    ::fchmod(m_fd, 0644);  // mkstemp makes 0600; the files we replace are ordinary data files
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && !m_temp.empty()) ::unlink(m_temp.c_str());
}

// The error code comes in by value, so the close and unlink here cannot change what the message
// reports. Clearing m_temp keeps the destructor from unlinking the name again.
void AtomicFile::Fail(int err) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temp.c_str());
    m_temp.clear();
    throw FileError("cannot write " + m_path + ": " + std::strerror(err), err);
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    if (m_fd < 0) throw FileError("cannot write " + m_path + ": the file is closed", EBADF);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each round resumes after the part already written.
    while (done < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

void AtomicFile::Write(std::string_view text) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void AtomicFile::Commit() {
    if (m_fd < 0) throw FileError("cannot write " + m_path + ": the file is closed", EBADF);
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on incomplete content.
    if (::fsync(m_fd) != 0) Fail(errno);
    int rc = ::close(m_fd);
    // Forgotten even when close failed, so that neither Fail nor the destructor closes a
    // descriptor number that may already be in use elsewhere.
    m_fd = -1;
    if (rc != 0) Fail(errno);
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) Fail(errno);
    m_committed = true;
    // The data is in place; a folder that cannot be synced (some file systems refuse) is not
    // a failed write.
    SyncFolder(FolderOf(m_path));
}

void WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) {
    AtomicFile file(path);
    file.Write(bytes);
    file.Commit();
}

void WriteFileAtomic(const std::string& path, std::string_view text) {
    WriteFileAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace base
