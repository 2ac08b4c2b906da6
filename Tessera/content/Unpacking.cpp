/*
 * Replaces an assets folder with the contents of an archive, in slices bounded by a deadline. Step
 * is called until it returns true: for a nested archive, CopyOut first streams the inner entry
 * into the scratch file, then a second reader extracts into the staging folder, which is finally
 * renamed over the assets. The readers, the descriptor and the phase stay in the object between
 * calls, so each slice resumes where the last one stopped.
 */
#include "Tessera/content/Unpacking.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace Tessera::content {

using engine::ArchiveError;

std::string ArchiveSource::Describe() const {
    return innerEntry.empty() ? file : file + "!/" + innerEntry;
}

engine::ArchiveLimits ContentLimits() {
    engine::ArchiveLimits limits;
    // The cast makes the shift 64-bit: the result, 17179869184 bytes (16 GiB), does not fit a
    // 32-bit int.
    limits.maxExpandedBytes = std::uint64_t{16} << 30;
    return limits;
}

// Appending to the path keeps staging beside the assets ("/data/assets" stages in
// "/data/assets.partial"), so the last step can be a rename. m_staging reads m_assets, which must
// stay declared before it.
Unpacking::Unpacking(ArchiveSource source, fs::path assets, fs::path scratch)
    : m_source(std::move(source)),
      m_assets(std::move(assets)),
      m_staging(m_assets.string() + ".partial"),
      m_scratch(std::move(scratch)),
      m_phase(m_source.innerEntry.empty() ? Phase::Unpacking : Phase::CopyingOut) {}

Unpacking::~Unpacking() {
    Cleanup();
    if (m_phase != Phase::Done) {
        std::error_code ec;
        fs::remove_all(m_staging, ec);
    }
}

// Runs more than once per job: Step calls it on success or a throw, and the destructor calls it
// again. The scratch file is deleted only for a nested archive; otherwise the job never wrote to
// that path.
void Unpacking::Cleanup() {
    if (m_scratchFd >= 0) ::close(m_scratchFd);
    m_scratchFd = -1;
    m_outer.reset();
    m_reader.reset();
    std::error_code ec;
    if (!m_source.innerEntry.empty()) fs::remove(m_scratch, ec);
}

// The reader is gone once the phase is Done, so the total is returned instead.
std::uint64_t Unpacking::finished() const {
    if (m_phase == Phase::Done) return m_count;
    return m_reader ? m_reader->extractedEntries() : 0;
}

void Unpacking::CopyOut(Clock::time_point deadline) {
    if (!m_outer) {
        m_outer = std::make_unique<engine::ArchiveReader>(m_source.file, ContentLimits(),
                                                          m_source.Describe());
        bool found = false;
        for (const auto& e : m_outer->Entries())
            found = found ||
                    (e.path == m_source.innerEntry && e.kind == engine::ArchiveEntry::Kind::File);
        if (!found)
            throw ArchiveError(ArchiveError::Kind::Unreadable, m_source.Describe(),
                               "no such entry");
        std::error_code ec;
        fs::create_directories(m_scratch.parent_path(), ec);
        m_scratchFd = ::open(m_scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_scratchFd < 0)
            throw ArchiveError(ArchiveError::Kind::Write, m_scratch.string(), std::strerror(errno));
    }
    engine::ArchiveVisitor v;
    v.entry = [this](const engine::ArchiveEntry& e) { return e.path == m_source.innerEntry; };
    v.data = [this](const engine::ArchiveEntry&, std::span<const std::uint8_t> d) {
        const std::uint8_t* p = d.data();
        std::size_t n = d.size();
        // write may accept fewer bytes than asked, or be interrupted by a signal before taking
        // any.
        while (n > 0) {
            ssize_t w = ::write(m_scratchFd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                throw ArchiveError(ArchiveError::Kind::Write, m_scratch.string(),
                                   std::strerror(errno));
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    };
    engine::ArchiveBudget budget;
    budget.deadline = deadline;
    if (!m_outer->ReadSome(v, budget)) return;
    // Taken out of the member before closing, so that a failed close cannot lead Cleanup to close
    // the same descriptor number twice.
    const int fd = m_scratchFd;
    m_scratchFd = -1;
    m_outer.reset();
    if (::close(fd) != 0)
        throw ArchiveError(ArchiveError::Kind::Write, m_scratch.string(), std::strerror(errno));
    m_phase = Phase::Unpacking;
}

bool Unpacking::Step(Clock::time_point deadline) {
    try {
        if (m_phase == Phase::CopyingOut) {
            CopyOut(deadline);
            // CopyOut returns normally whether or not it finished; only the phase tells.
            if (m_phase == Phase::CopyingOut) return false;
        }
        if (m_phase == Phase::Done) return true;
        if (!m_reader) {
            const std::string file =
                m_source.innerEntry.empty() ? m_source.file : m_scratch.string();
            m_reader =
                std::make_unique<engine::ArchiveReader>(file, ContentLimits(), m_source.Describe());
            m_count = m_reader->Entries().size();  // every entry checked before any is written
            std::error_code ec;
            // Files left by an interrupted run must not end up among the new assets.
            fs::remove_all(m_staging, ec);
        }
        engine::ArchiveExtractOptions options;
        options.syncFiles = false;  // the version file, written last, is what counts
        options.onEntryBegin = onEntryBegin;
        engine::ArchiveBudget budget;
        budget.deadline = deadline;
        if (!m_reader->ExtractSome(m_staging.string(), budget, options)) return false;
        // Every file is complete: the staging folder takes the assets folder's place.
        std::error_code ec;
        // A rename cannot replace a folder that still holds files, so the old assets go first.
        fs::remove_all(m_assets, ec);
        fs::create_directories(m_staging);  // an archive without entries
        fs::rename(m_staging, m_assets);
        Cleanup();
        m_phase = Phase::Done;
        return true;
    } catch (...) {
        Cleanup();
        throw;
    }
}

}  // namespace Tessera::content
