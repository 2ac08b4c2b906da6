#include "Tessera/content/ContentArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace Tessera::content {

namespace {

std::string ArchiveText(archive* a, const std::string& what) {
    const char* e = a ? archive_error_string(a) : nullptr;
    return what + ": " + (e ? e : "damaged archive");
}

void ConfigureZip(archive* a, bool seekable) {
    if (seekable)
        archive_read_support_format_zip(a);
    else
        archive_read_support_format_zip_streamable(a);
    archive_read_set_options(a, "hdrcharset=UTF-8");
}

}  // namespace

std::string CheckEntryName(const std::string& name) {
    if (name.empty()) return "empty entry name";
    if (name.find('\\') != std::string::npos) return "backslash in entry name \"" + name + "\"";
    if (name[0] == '/') return "absolute entry name \"" + name + "\"";
    if (name.size() >= 2 && name[1] == ':') return "drive in entry name \"" + name + "\"";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "control character in entry name";
    bool any = false;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(pos, slash - pos);
        if (part == "..") return "entry name climbs out: \"" + name + "\"";
        if (!part.empty() && part != ".") any = true;
        pos = slash + 1;
    }
    if (!any) return "empty entry name";
    return {};
}

std::string ArchiveSource::Describe() const {
    return innerEntry.empty() ? file : file + "!/" + innerEntry;
}

struct ArchiveReader::Outer {
    archive* a = nullptr;
    std::vector<char> buffer = std::vector<char>(kBufferSize);
    ~Outer() {
        if (a) archive_read_free(a);
    }
};

ArchiveReader::ArchiveReader(const ArchiveSource& source) : m_source(source) {
    if (source.innerEntry.empty()) {
        m_archive = archive_read_new();
        ConfigureZip(m_archive, true);
        if (archive_read_open_filename(m_archive, source.file.c_str(), kBufferSize) !=
            ARCHIVE_OK) {
            std::string why = ArchiveText(m_archive, source.Describe());
            archive_read_free(m_archive);
            m_archive = nullptr;
            throw ArchiveError(why);
        }
        return;
    }
    OpenInner();
}

void ArchiveReader::OpenInner() {
    m_outer = std::make_unique<Outer>();
    m_outer->a = archive_read_new();
    ConfigureZip(m_outer->a, true);
    if (archive_read_open_filename(m_outer->a, m_source.file.c_str(), kBufferSize) != ARCHIVE_OK)
        throw ArchiveError(ArchiveText(m_outer->a, m_source.file));
    archive_entry* e = nullptr;
    for (;;) {
        int r = archive_read_next_header(m_outer->a, &e);
        if (r == ARCHIVE_EOF) throw ArchiveError(m_source.Describe() + ": no such entry");
        if (r < ARCHIVE_WARN) throw ArchiveError(ArchiveText(m_outer->a, m_source.file));
        const char* n = archive_entry_pathname_utf8(e);
        if (!n) n = archive_entry_pathname(e);
        if (n && m_source.innerEntry == n) break;
    }
    m_archive = archive_read_new();
    ConfigureZip(m_archive, false);
    auto read = [](archive*, void* user, const void** buf) -> la_ssize_t {
        auto* outer = static_cast<Outer*>(user);
        la_ssize_t n = archive_read_data(outer->a, outer->buffer.data(), outer->buffer.size());
        *buf = outer->buffer.data();
        return n;
    };
    if (archive_read_open(m_archive, m_outer.get(), nullptr, read, nullptr) != ARCHIVE_OK) {
        std::string why = ArchiveText(m_archive, m_source.Describe());
        archive_read_free(m_archive);
        m_archive = nullptr;
        throw ArchiveError(why);
    }
}

ArchiveReader::~ArchiveReader() {
    if (m_archive) archive_read_free(m_archive);
}

bool ArchiveReader::Next(ArchiveEntryInfo& info) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(m_archive, &e);
    if (r == ARCHIVE_EOF) return false;
    if (r < ARCHIVE_WARN) throw ArchiveError(ArchiveText(m_archive, m_source.Describe()));
    const char* n = archive_entry_pathname_utf8(e);
    if (!n) n = archive_entry_pathname(e);
    if (!n) throw ArchiveError(m_source.Describe() + ": entry without a readable name");
    info.name = n;
    if (std::string why = CheckEntryName(info.name); !why.empty())
        throw ArchiveError(m_source.Describe() + ": " + why);
    const mode_t type = archive_entry_filetype(e);
    if (archive_entry_hardlink(e) || archive_entry_symlink(e) ||
        (type != AE_IFREG && type != AE_IFDIR))
        throw ArchiveError(m_source.Describe() + ": entry \"" + info.name +
                           "\" is neither a file nor a folder");
    if (archive_entry_is_encrypted(e))
        throw ArchiveError(m_source.Describe() + ": entry \"" + info.name + "\" is encrypted");
    info.isDirectory = type == AE_IFDIR;
    info.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
    return true;
}

std::size_t ArchiveReader::Read(void* buffer, std::size_t size) {
    la_ssize_t n = archive_read_data(m_archive, buffer, size);
    if (n < 0) throw ArchiveError(ArchiveText(m_archive, m_source.Describe()));
    return static_cast<std::size_t>(n);
}

std::int64_t ScanArchive(const ArchiveSource& source) {
    ArchiveReader reader(source);
    ArchiveEntryInfo info;
    std::int64_t count = 0;
    while (reader.Next(info)) ++count;
    return count;
}

ArchiveUnpacker::ArchiveUnpacker(ArchiveSource source, fs::path root)
    : m_source(std::move(source)), m_root(std::move(root)) {}

ArchiveUnpacker::~ArchiveUnpacker() {
    if (m_fd >= 0) ::close(m_fd);
}

void ArchiveUnpacker::BeginEntry() {
    m_target = (m_root / fs::path(m_entry.name)).lexically_normal();
    m_written = 0;
    if (onEntryBegin) onEntryBegin(m_entry);
    std::error_code ec;
    if (m_entry.isDirectory) {
        fs::create_directories(m_target, ec);
        if (ec) throw ArchiveError(m_target.string() + ": " + ec.message());
        return;
    }
    fs::create_directories(m_target.parent_path(), ec);
    if (ec) throw ArchiveError(m_target.parent_path().string() + ": " + ec.message());
    m_fd = ::open(m_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) throw ArchiveError(m_target.string() + ": " + std::strerror(errno));
}

void ArchiveUnpacker::FinishEntry() {
    if (m_fd >= 0) {
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) throw ArchiveError(m_target.string() + ": " + std::strerror(errno));
        if (m_entry.size >= 0 && m_written != m_entry.size)
            throw ArchiveError(m_source.Describe() + ": entry \"" + m_entry.name + "\" holds " +
                               std::to_string(m_written) + " bytes, its header says " +
                               std::to_string(m_entry.size));
    }
    ++m_finished;
    if (onEntryDone) onEntryDone(m_entry);
}

bool ArchiveUnpacker::Step(Clock::time_point deadline, const std::function<bool()>& stopAfterEntry) {
    if (m_done) return true;
    if (!m_reader) {
        m_reader = std::make_unique<ArchiveReader>(m_source);
        m_buffer.resize(ArchiveReader::kBufferSize);
    }
    for (;;) {
        if (!m_inEntry) {
            if (!m_reader->Next(m_entry)) {
                m_done = true;
                m_reader.reset();
                return true;
            }
            m_inEntry = true;
            BeginEntry();
        }
        if (!m_entry.isDirectory) {
            for (;;) {
                std::size_t n = m_reader->Read(m_buffer.data(), m_buffer.size());
                if (n == 0) break;
                m_written += static_cast<std::int64_t>(n);
                if (m_entry.size >= 0 && m_written > m_entry.size)
                    throw ArchiveError(m_source.Describe() + ": entry \"" + m_entry.name +
                                       "\" is longer than its header says");
                const char* p = m_buffer.data();
                while (n > 0) {
                    ssize_t w = ::write(m_fd, p, n);
                    if (w < 0) {
                        if (errno == EINTR) continue;
                        throw ArchiveError(m_target.string() + ": " + std::strerror(errno));
                    }
                    p += w;
                    n -= static_cast<std::size_t>(w);
                }
                if (Clock::now() >= deadline) return false;
            }
        }
        m_inEntry = false;
        FinishEntry();
        if (stopAfterEntry && stopAfterEntry()) return false;
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace Tessera::content
