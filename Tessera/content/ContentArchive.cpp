/*
 * Lists, counts and unpacks zip archives through the engine's reader. These operations open only
 * the source's outer file, so a source that names an inner entry must first go through
 * Materialize, whose result is then used in its place. ArchiveUnpacker keeps its reader, open file
 * and current target between Step calls, so the work can stop at a deadline and resume. Within a
 * step, the visitor's three callbacks open a file, write its data, then close and check it.
 */
#include "Tessera/content/ContentArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace Tessera::content {

namespace {

ArchiveEntryInfo Info(const engine::ArchiveEntry& e) {
    return {e.path, static_cast<std::int64_t>(e.size),
            e.kind == engine::ArchiveEntry::Kind::Directory};
}

[[noreturn]] void WriteFailure(const std::string& name, const std::string& why) {
    throw ArchiveError(ArchiveError::Kind::Write, name, why);
}

}  // namespace

std::string ArchiveSource::Describe() const {
    return innerEntry.empty() ? file : file + "!/" + innerEntry;
}

engine::ArchiveLimits ContentLimits() {
    engine::ArchiveLimits limits;
    // 16 GiB, or 17,179,869,184 bytes. The 64-bit operand is needed because the shift would
    // overflow a 32-bit int. The other limits keep the engine's defaults.
    limits.maxExpandedBytes = std::uint64_t{16} << 30;
    return limits;
}

std::vector<ArchiveEntryInfo> ListEntries(const ArchiveSource& source) {
    engine::ArchiveReader reader(source.file, ContentLimits());
    std::vector<ArchiveEntryInfo> out;
    for (const auto& e : reader.Entries()) out.push_back(Info(e));
    return out;
}

std::int64_t ScanArchive(const ArchiveSource& source) {
    engine::ArchiveReader reader(source.file, ContentLimits());
    return static_cast<std::int64_t>(reader.Entries().size());
}

ArchiveSource Materialize(const ArchiveSource& source, const fs::path& scratchFile) {
    // A plain source is returned unchanged and the scratch file is not touched. Otherwise the
    // result names the scratch file, which the caller has to delete after use.
    if (source.innerEntry.empty()) return source;
    engine::ArchiveReader outer(source.file, ContentLimits());
    // Searches the entry list first, so a missing name, or one that is a directory, throws before
    // the scratch file is created or truncated.
    bool found = false;
    for (const auto& e : outer.Entries())
        found =
            found || (e.path == source.innerEntry && e.kind == engine::ArchiveEntry::Kind::File);
    if (!found)
        throw ArchiveError(ArchiveError::Kind::Unreadable, source.Describe(), "no such entry");
    std::error_code ec;
    // The error is not checked here: if the folder is missing, the open below fails and reports
    // it.
    fs::create_directories(scratchFile.parent_path(), ec);
    int fd = ::open(scratchFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) WriteFailure(scratchFile.string(), std::strerror(errno));
    engine::ArchiveVisitor v;
    v.entry = [&](const engine::ArchiveEntry& e) { return e.path == source.innerEntry; };
    v.data = [&](const engine::ArchiveEntry&, std::span<const std::uint8_t> d) {
        const std::uint8_t* p = d.data();
        std::size_t n = d.size();
        // One write may take fewer bytes than offered: if 60 of 100 are taken, the pointer moves
        // by 60 and the remaining 40 are offered again. An interrupted call is simply repeated.
        while (n > 0) {
            ssize_t w = ::write(fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) WriteFailure(scratchFile.string(), std::strerror(errno));
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    };
    try {
        while (!outer.ReadSome(v)) {
        }
    } catch (...) {
        ::close(fd);
        // Removes the half-written copy. The error code form does not throw, so the original
        // exception is the one passed on.
        fs::remove(scratchFile, ec);
        throw;
    }
    // A write error can surface as late as close, so its result counts too.
    if (::close(fd) != 0) WriteFailure(scratchFile.string(), std::strerror(errno));
    return {scratchFile.string(), {}};
}

ArchiveUnpacker::ArchiveUnpacker(ArchiveSource source, fs::path root)
    : m_source(std::move(source)), m_root(std::move(root)) {}

ArchiveUnpacker::~ArchiveUnpacker() {
    Close();
}

void ArchiveUnpacker::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool ArchiveUnpacker::Step(Clock::time_point deadline) {
    // After completion the reader is gone; this early return keeps a further call from opening the
    // archive again and rewriting everything.
    if (m_done) return true;
    if (!m_reader) {
        m_reader = std::make_unique<engine::ArchiveReader>(m_source.file, ContentLimits());
        std::error_code ec;
        fs::create_directories(m_root, ec);
        if (ec) WriteFailure(m_root.string(), ec.message());
    }
    // The visitor is rebuilt on each call, so whatever must outlast a slice, such as the open
    // descriptor and the target path, is kept in members.
    engine::ArchiveVisitor v;
    v.entry = [this](const engine::ArchiveEntry& e) {
        ArchiveEntryInfo info = Info(e);
        if (onEntryBegin) onEntryBegin(info);
        // Joining with an absolute path would replace the root, so this line relies on the reader
        // having refused absolute and ".." names.
        m_target = m_root / fs::path(e.path);
        std::error_code ec;
        if (info.isDirectory) {
            fs::create_directories(m_target, ec);
            if (ec) WriteFailure(m_target.string(), ec.message());
            // A directory has no data to receive. The descriptor stays at -1, so the done callback
            // skips the close and the size check.
            return false;
        }
        // An archive may list a file without an entry for its folder, so the parents are made
        // here.
        fs::create_directories(m_target.parent_path(), ec);
        if (ec) WriteFailure(m_target.parent_path().string(), ec.message());
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0) WriteFailure(m_target.string(), std::strerror(errno));
        return true;
    };
    v.data = [this](const engine::ArchiveEntry&, std::span<const std::uint8_t> d) {
        const std::uint8_t* p = d.data();
        std::size_t n = d.size();
        while (n > 0) {
            ssize_t w = ::write(m_fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) WriteFailure(m_target.string(), std::strerror(errno));
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    };
    v.done = [this](const engine::ArchiveEntry& e) {
        if (m_fd >= 0) {
            int fd = m_fd;
            // Cleared before the close, so that the exception path, which calls Close, does not
            // close the same descriptor twice.
            m_fd = -1;
            if (::close(fd) != 0) WriteFailure(m_target.string(), std::strerror(errno));
            std::error_code ec;
            if (fs::file_size(m_target, ec) != e.size || ec)
                WriteFailure(m_target.string(), "written size differs from the entry's");
        }
        ++m_finished;
        if (onEntryDone) onEntryDone(Info(e));
    };
    engine::ArchiveBudget budget;
    budget.deadline = deadline;
    try {
        m_done = m_reader->ReadSome(v, budget);
    } catch (...) {
        Close();
        throw;
    }
    if (m_done) m_reader.reset();
    return m_done;
}

}  // namespace Tessera::content
