/*
 * Reads zip archives through libarchive in two passes and can unpack them to disk. The first pass,
 * Check, validates and lists the entries, adds up their sizes and compares the central directory
 * for duplicates; it runs before anything is delivered. The second pass, ReadSome, walks the
 * archive again, matches each header by position with the checked list and hands data to a
 * visitor. Extraction is such a visitor: it writes each file under a temporary name and renames it
 * when complete. Reading and extraction stop when a budget is spent and continue on the next call,
 * so their position is kept in Impl; an exception during either one resets it.
 */
#include "engine/io/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "base/Hex.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// libarchive converts names between the archive's charset and the locale's. Names are read
// under a UTF-8 locale for the calling thread only, so UTF-8 names come out unchanged whatever
// the process locale is.
locale_t Utf8Locale() {
    // Created once and never freed, since threads may still have it installed. If none of the
    // names exists the result is null, and the scope then leaves the thread's locale alone.
    static locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
        return static_cast<locale_t>(0);
    }();
    return loc;
}

using Utf8Scope = Utf8LocaleScope;

// Decodes each sequence by its lead byte: n is the number of continuation bytes and cp collects
// the payload bits.
bool ValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;  // continuation bytes
        std::uint32_t cp;
        if (c < 0x80) {
            n = 0;
            cp = c;
        } else if ((c >> 5) == 6) {
            n = 1;
            cp = c & 0x1f;
        } else if ((c >> 4) == 14) {
            n = 2;
            cp = c & 0x0f;
        } else if ((c >> 3) == 30) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Since i < size, this subtraction cannot wrap, and it keeps the loop below from reading
        // past the end.
        if (s.size() - i - 1 < n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            // Each continuation byte adds six bits: C3 A9 starts with cp = 3 and ends as (3 << 6)
            // | 0x29 = 0xE9. C0 80 ends as 0, which the n == 1 test below rejects as overlong.
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Returns a copy, so the text survives freeing the archive it came from. A null archive or an
// empty message gives the fallback.
std::string ErrorOf(archive* a, const char* fallback) {
    const char* e = a ? archive_error_string(a) : nullptr;
    return OneLine(e && *e ? e : fallback);
}

// Adds no quote marks; it only makes a name fit for a one-line message.
std::string Quoted(const std::string& name) {
    return OneLine(name);
}

std::string SystemError(int err) {
    return std::strerror(err);
}

}  // namespace

Utf8LocaleScope::Utf8LocaleScope() {
    // uselocale affects the calling thread only and returns the locale to restore. m_previous is
    // set only when a UTF-8 locale was installed, which is what the destructor tests.
    if (locale_t l = Utf8Locale()) m_previous = static_cast<void*>(uselocale(l));
}

Utf8LocaleScope::~Utf8LocaleScope() {
    if (m_previous) uselocale(static_cast<locale_t>(m_previous));
}

// Drops trailing line ends and spaces, then writes control bytes as \x and hex digits. One invalid
// sequence makes the whole text count as non-UTF-8, and then every byte from 0x80 up is escaped
// too.
std::string OneLine(const std::string& raw) {
    std::string text = raw;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::string out;
    out.reserve(text.size());
    const bool utf8 = ValidUtf8(text);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || (!utf8 && c >= 0x80)) {
            out += "\\x";
            base::AppendHex(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

// Holds the checked list, the state of the current reading pass and the extraction in progress.
// Reading and extraction share the one pass, so only one of them can use it at a time.
struct ArchiveReader::Impl {
    std::string file;
    std::vector<std::uint8_t> bytes;
    bool inMemory = false;
    ArchiveLimits limits;
    // Points at the owner's m_name. Both constructors set it, and Fail dereferences it without a
    // test.
    const std::string* name = nullptr;

    // Set only after Check has succeeded, so a failed check runs again on the next call.
    bool checked = false;
    std::vector<ArchiveEntry> entries;
    std::set<std::string> allPaths;  // every entry path and every folder they imply
    // The sum of the sizes of the checked entries; while Check runs, the sum of those before the
    // current one.
    std::uint64_t expanded = 0;

    // The current reading pass.
    archive* a = nullptr;
    std::size_t next = 0;  // index of the entry whose header comes next
    bool inEntry = false;  // the data of entries[next - 1] is being read
    // The visitor's answer for the current entry; without an entry callback it is true.
    bool wantData = false;
    std::uint64_t entryBytes = 0;  // data read of the current entry
    bool finished = false;
    std::vector<std::uint8_t> buffer;

    // Extraction in progress.
    std::string extractFolder;
    // Stays true between ExtractSome calls until the last entry is done or the extraction is
    // aborted.
    bool extracting = false;
    ArchiveExtractOptions extractOptions;
    // Counts finished files and folders. It keeps its value after the end, until the next
    // extraction begins.
    std::uint64_t extracted = 0;
    int fd = -1;
    // A non-empty tempPath means that an unfinished file of ours is on disk and CloseFile has to
    // remove it.
    std::string tempPath, finalPath;

    ~Impl() {
        CloseFile();
        Close();
    }

    [[noreturn]] void Fail(const std::string& reason,
                           ArchiveError::Kind kind = ArchiveError::Kind::Refused) const {
        throw ArchiveError(kind, *name, reason);
    }
    [[noreturn]] void Corrupt(const std::string& reason) const {
        Fail(reason, ArchiveError::Kind::Corrupt);
    }
    [[noreturn]] void WriteFail(const std::string& reason) const {
        Fail(reason, ArchiveError::Kind::Write);
    }

    // The caller owns the returned handle. Nothing owns it in here, so each failure path frees it
    // before throwing.
    archive* Open() {
        archive* r = archive_read_new();
        if (!r) Fail("out of memory", ArchiveError::Kind::Unreadable);
        archive_read_support_format_zip_seekable(r);
        int rc;
        if (inMemory) {
            // libarchive reads straight from this buffer, so bytes must not change while the
            // handle is open.
            rc = archive_read_open_memory(r, bytes.data(), bytes.size());
        } else {
            // Checking first gives a message with the system's reason, and keeps folders and FIFOs
            // from being opened as archives.
            struct stat st;
            if (::stat(file.c_str(), &st) != 0) {
                archive_read_free(r);
                Fail("cannot read the archive (" + SystemError(errno) + ")",
                     ArchiveError::Kind::Unreadable);
            }
            if (!S_ISREG(st.st_mode)) {
                archive_read_free(r);
                Fail("not a regular file", ArchiveError::Kind::Unreadable);
            }
            rc = archive_read_open_filename(r, file.c_str(), kBufferSize);
        }
        if (rc != ARCHIVE_OK) {
            std::string err = ErrorOf(r, "unreadable");
            archive_read_free(r);
            Fail("not a zip archive (" + err + ")", ArchiveError::Kind::Unreadable);
        }
        return r;
    }

    void Close() {
        if (a) archive_read_free(a);
        a = nullptr;
    }

    // Removes the temporary file if one is still pending. After a successful rename tempPath is
    // empty, so the finished file stays.
    void CloseFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        tempPath.clear();
    }

    // Reads the next header; false at the end. The entry is checked on the checking pass.
    bool NextHeader(archive* r, archive_entry*& e) {
        int rc = archive_read_next_header(r, &e);
        if (rc == ARCHIVE_EOF) return false;
        // A warning still comes with a usable entry, so it is not treated as corruption.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            Corrupt("corrupt archive (" + ErrorOf(r, "bad header") + ")");
        return true;
    }

    // The checked, normalised form of an entry (throws for an entry that is refused).
    ArchiveEntry Describe(archive* r, archive_entry* e) {
        // The first call gives null when the name cannot be converted to the locale's charset; the
        // UTF-8 form is then tried.
        const char* raw = archive_entry_pathname(e);
        if (!raw) raw = archive_entry_pathname_utf8(e);
        if (!raw) Fail("an entry name cannot be read (" + ErrorOf(r, "no name") + ")");
        std::string original = raw;
        if (original.empty()) Fail("an entry has an empty name");
        if (!ValidUtf8(original)) Fail("entry name is not UTF-8: " + Quoted(original));
        for (char ch : original) {
            auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7f)
                Fail("entry name holds a control character: " + Quoted(original));
            if (ch == '\\') Fail("entry name holds a backslash: " + Quoted(original));
        }
        if (original.front() == '/') Fail("entry outside the archive: " + Quoted(original));
        // A drive prefix such as "C:" is refused on all platforms, in either letter case.
        if (original.size() >= 2 && original[1] == ':' &&
            ((original[0] >= 'A' && original[0] <= 'Z') ||
             (original[0] >= 'a' && original[0] <= 'z')))
            Fail("entry outside the archive: " + Quoted(original));

        ArchiveEntry out;
        // Taken from the original name, because the normalising loop below drops the trailing
        // slash.
        const bool slash = original.back() == '/';
        std::size_t start = 0;
        // Splits at slashes and drops empty and "." parts, so "a//./b/" becomes "a/b". The test is
        // <= so that the part after the last slash is visited too; start then becomes size + 1 and
        // ends the loop.
        while (start <= original.size()) {
            std::size_t end = original.find('/', start);
            if (end == std::string::npos) end = original.size();
            std::string part = original.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            // Refused rather than resolved, so even "a/../b", which would stay inside, is an
            // error.
            if (part == "..") Fail("entry outside the archive: " + Quoted(original));
            if (part.size() > kMaxComponentBytes)
                Fail("entry name has a component over " + std::to_string(kMaxComponentBytes) +
                     " bytes: " + Quoted(original.substr(0, 64)) + "...");
            if (!out.path.empty()) out.path += '/';
            out.path += part;
        }
        // Reached by names such as "./", which have no parts left.
        if (out.path.empty()) Fail("an entry names the archive's own folder: " + Quoted(original));
        if (out.path.size() > kMaxPathBytes)
            Fail("entry name over " + std::to_string(kMaxPathBytes) +
                 " bytes: " + Quoted(original.substr(0, 64)) + "...");

        // Tested apart from the file type, since a hard link entry can carry the type of a regular
        // file.
        if (archive_entry_hardlink(e) || archive_entry_symlink(e))
            Fail("link entry: " + Quoted(original));
        switch (archive_entry_filetype(e)) {
            case AE_IFREG:
                // A trailing slash marks a folder even where the stored type says regular file.
                out.kind = slash ? ArchiveEntry::Kind::Directory : ArchiveEntry::Kind::File;
                break;
            case AE_IFDIR:
                out.kind = ArchiveEntry::Kind::Directory;
                break;
            case AE_IFLNK:
                Fail("link entry: " + Quoted(original));
            default:
                Fail("entry is not a file or folder (device, FIFO or socket): " + Quoted(original));
        }
        if (out.kind == ArchiveEntry::Kind::File) {
            if (archive_entry_size_is_set(e)) {
                la_int64_t s = archive_entry_size(e);
                if (s < 0) Fail("entry has a negative size: " + Quoted(original));
                out.size = static_cast<std::uint64_t>(s);
            } else {
                // The size is unknown until the data is read: count it, bounded by the limit.
                std::uint64_t n = 0;
                std::vector<std::uint8_t> buf(kBufferSize);
                for (;;) {
                    // This consumes the entry's data, which does no harm on the checking pass: it
                    // needs only the sizes, and the next header follows.
                    la_ssize_t got = archive_read_data(r, buf.data(), buf.size());
                    if (got < 0)
                        Corrupt("corrupt entry " + Quoted(out.path) + " (" +
                                ErrorOf(r, "bad data") + ")");
                    if (got == 0) break;
                    n += static_cast<std::uint64_t>(got);
                    // expanded covers the earlier entries, so the limit applies to the running
                    // total and stops the loop while the data is still being unpacked.
                    if (expanded + n > limits.maxExpandedBytes) TooLarge(expanded + n);
                }
                out.size = n;
            }
        }
        return out;
    }

    // The message says "at least" because counting stops at the first entry or block that crosses
    // the limit.
    [[noreturn]] void TooLarge(std::uint64_t size) const {
        Fail("expands to more than the limit of " + std::to_string(limits.maxExpandedBytes) +
             " bytes (at least " + std::to_string(size) + ")");
    }

    // kinds holds the entries and the folders they imply, explicitPaths only the entries
    // themselves. So "a/b.txt" followed by "a/" is accepted, as the folder was only implied, while
    // a second "a/" is a duplicate.
    void Register(const ArchiveEntry& en, std::map<std::string, bool>& explicitPaths,
                  std::map<std::string, ArchiveEntry::Kind>& kinds) {
        // Every folder above the entry.
        for (std::size_t cut = en.path.find('/'); cut != std::string::npos;
             cut = en.path.find('/', cut + 1)) {
            std::string dir = en.path.substr(0, cut);
            auto it = kinds.find(dir);
            if (it == kinds.end()) {
                kinds.emplace(dir, ArchiveEntry::Kind::Directory);
                allPaths.insert(dir);
            } else if (it->second == ArchiveEntry::Kind::File) {
                // Catches a file "a" that comes before "a/b". The opposite order is caught by the
                // comparison of kinds after the loop.
                Fail("entry " + Quoted(en.path) + " lies below the file " + Quoted(dir));
            }
        }
        auto it = kinds.find(en.path);
        if (it != kinds.end() && it->second != en.kind)
            Fail("entry " + Quoted(en.path) + " is both a file and a folder");
        if (explicitPaths.count(en.path)) Fail("duplicate entry: " + Quoted(en.path));
        explicitPaths.emplace(en.path, true);
        kinds.emplace(en.path, en.kind);
        allPaths.insert(en.path);
    }

    // Raw bytes of the archive at `offset` (fewer at its end).
    std::vector<std::uint8_t> ReadAt(int fdIn, std::uint64_t fileSize, std::uint64_t offset,
                                     std::size_t n) const {
        std::vector<std::uint8_t> out;
        // Reading past the end gives an empty result rather than an error; callers compare the
        // size they got with the size they asked for.
        if (offset >= fileSize) return out;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, fileSize - offset));
        if (inMemory) {
            if (offset < bytes.size()) {
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes.size() - offset));
                out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + take));
            }
            return out;
        }
        out.resize(n);
        std::size_t got = 0;
        // pread may return fewer bytes than asked or be interrupted, so it is repeated. A result
        // of 0 means the file ended early, and the buffer is cut to what was read.
        while (got < n) {
            ssize_t r = ::pread(fdIn, out.data() + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0)
                Fail("cannot read the archive (" + SystemError(errno) + ")",
                     ArchiveError::Kind::Unreadable);
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }

    // The zip reader walks the local headers the central directory points at and shows one entry
    // per header: two directory records of one name (or at one header) would install as one,
    // silently. The central directory is read here to refuse them.
    void CheckCentralDirectory() {
        int fdIn = -1;
        std::uint64_t size = bytes.size();
        if (!inMemory) {
            fdIn = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fdIn < 0)
                Fail("cannot read the archive (" + SystemError(errno) + ")",
                     ArchiveError::Kind::Unreadable);
            struct stat st;
            size = ::fstat(fdIn, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        }
        // Closes the descriptor on every way out, including the exceptions thrown below.
        struct Closer {
            int fd;
            ~Closer() {
                if (fd >= 0) ::close(fd);
            }
        } closer{fdIn};
        // Zip fields are little-endian and may be unaligned, so they are put together byte by
        // byte: 50 4B gives 0x4B50.
        auto u16 = [](const std::uint8_t* p) {
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
        };
        auto u32 = [&](const std::uint8_t* p) { return u16(p) | u16(p + 2) << 16; };
        auto u64 = [&](const std::uint8_t* p) {
            return std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32;
        };
        // Always throws, so the code after a failed test can rely on the condition it tested.
        auto bad = [this] { Corrupt("corrupt archive (unreadable central directory)"); };

        // The end record: the last signature whose comment fits the file.
        const std::size_t tailSize =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 65535));
        // The end record has 22 fixed bytes and a comment of at most 65535, so it must start
        // within this tail.
        const std::uint64_t tailAt = size - tailSize;
        std::vector<std::uint8_t> tail = ReadAt(fdIn, size, tailAt, tailSize);
        std::int64_t end = -1;
        // Searches backwards. i is lowered before the body runs, so a tail of 100 bytes starts at
        // 78, the last place where 22 bytes fit; a tail under 22 bytes skips the loop. The comment
        // length must fit as well, which passes over many chance signatures inside a comment.
        for (std::size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
            if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6 &&
                i + 22 + u16(&tail[i + 20]) <= tail.size()) {
                end = static_cast<std::int64_t>(i);
                break;
            }
        }
        if (end < 0) bad();
        const std::uint8_t* e = &tail[static_cast<std::size_t>(end)];
        std::uint64_t count = u16(e + 10), cdSize = u32(e + 12), cdOffset = u32(e + 16);
        std::uint64_t recordAt = tailAt + static_cast<std::uint64_t>(end);
        // A field of all ones means the real value is in the zip64 end record, which is found
        // through a 20-byte locator just before this record.
        if (count == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
            if (recordAt < 20 + 56) bad();
            auto locator = ReadAt(fdIn, size, recordAt - 20, 20);
            if (locator.size() != 20 || u32(locator.data()) != 0x07064b50u) bad();
            std::uint64_t at = u64(&locator[8]);
            auto z = ReadAt(fdIn, size, at, 56);
            if (z.size() != 56 || u32(z.data()) != 0x06064b50u) {
                // With data in front of the archive the locator's offset points to the wrong
                // place, so the record is looked for directly before the locator.
                at = recordAt - 20 - 56;
                z = ReadAt(fdIn, size, at, 56);
                if (z.size() != 56 || u32(z.data()) != 0x06064b50u) bad();
            }
            count = u64(&z[32]);
            cdSize = u64(&z[40]);
            cdOffset = u64(&z[48]);
            // The directory ends at the zip64 record when there is one, so the later position
            // arithmetic starts from there.
            recordAt = at;
        }
        // Tested on the stated count, before the directory is loaded into memory.
        if (count > limits.maxEntries)
            Fail("holds more than " + std::to_string(limits.maxEntries) + " entries");
        // Keeps recordAt - cdSize below from wrapping and bounds the buffer for the directory to 2
        // GiB.
        if (cdSize > recordAt || cdSize > std::uint64_t{1} << 31) bad();
        // Data in front of the archive shifts every offset: the directory ends where the end
        // record begins.
        std::vector<std::uint8_t> cd =
            ReadAt(fdIn, size, recordAt - cdSize, static_cast<std::size_t>(cdSize));
        // If no directory record starts there, the stated offset is tried. An empty directory has
        // no signature to test and passes.
        if (cd.size() != cdSize || (cdSize >= 4 && u32(cd.data()) != 0x02014b50u)) {
            cd = ReadAt(fdIn, size, cdOffset, static_cast<std::size_t>(cdSize));
            if (cd.size() != cdSize || (cdSize >= 4 && u32(cd.data()) != 0x02014b50u)) bad();
        }
        std::map<std::string, std::string> names;      // normalised -> as written
        std::map<std::uint64_t, std::string> headers;  // local header offset -> name
        std::size_t pos = 0;
        while (pos + 46 <= cd.size()) {
            const std::uint8_t* r = &cd[pos];
            if (u32(r) != 0x02014b50u) bad();
            const std::size_t nameLen = u16(r + 28), extraLen = u16(r + 30),
                              commentLen = u16(r + 32);
            // The fixed 46 bytes are covered by the loop condition; this covers the three variable
            // parts before they are read.
            if (pos + 46 + nameLen + extraLen + commentLen > cd.size()) bad();
            std::string raw(reinterpret_cast<const char*>(r + 46), nameLen);
            std::uint64_t offset = u32(r + 42);
            if (offset == 0xFFFFFFFFu) {
                // The zip64 extra field holds the fields whose short form is all ones, in order.
                const std::uint8_t* x = r + 46 + nameLen;
                // The extra area is a chain of blocks, each with a 2-byte id, a 2-byte length and
                // that many bytes of data.
                for (std::size_t k = 0; k + 4 <= extraLen;) {
                    const std::size_t id = u16(x + k), len = u16(x + k + 2);
                    if (k + 4 + len > extraLen) break;
                    if (id == 1) {
                        std::size_t f = k + 4;
                        // The two sizes come before the offset, but only if their short forms are
                        // all ones. With both present and k = 0, f goes from 4 to 20, and the
                        // block needs at least 24 bytes of data to hold the offset.
                        if (u32(r + 24) == 0xFFFFFFFFu) f += 8;
                        if (u32(r + 20) == 0xFFFFFFFFu) f += 8;
                        if (f + 8 <= k + 4 + len) offset = u64(x + f);
                        break;
                    }
                    k += 4 + len;
                }
            }
            // Normalises as Describe does, so "a/b" and "a//b/" count as the same name.
            std::string name;
            for (std::size_t start = 0; start <= raw.size();) {
                std::size_t cut = raw.find('/', start);
                if (cut == std::string::npos) cut = raw.size();
                std::string part = raw.substr(start, cut - start);
                start = cut + 1;
                if (part.empty() || part == ".") continue;
                if (!name.empty()) name += '/';
                name += part;
            }
            if (!names.emplace(name, raw).second) Fail("duplicate entry: " + Quoted(name));
            auto [it, fresh] = headers.emplace(offset, name);
            if (!fresh)
                Fail("duplicate entry: " + Quoted(name) + " and " + Quoted(it->second) +
                     " share one local header");
            pos += 46 + nameLen + extraLen + commentLen;
        }
    }

    // Runs the checking pass once. The list is built aside and stored only after all checks have
    // passed, so a failure leaves entries empty.
    void Check() {
        if (checked) return;
        Utf8Scope utf8;
        archive* r = Open();
        try {
            std::map<std::string, bool> explicitPaths;
            std::map<std::string, ArchiveEntry::Kind> kinds;
            archive_entry* e = nullptr;
            std::vector<ArchiveEntry> list;
            // An earlier failed check may have left a partial sum here.
            expanded = 0;
            while (NextHeader(r, e)) {
                if (list.size() >= limits.maxEntries)
                    Fail("holds more than " + std::to_string(limits.maxEntries) + " entries");
                ArchiveEntry en = Describe(r, e);
                Register(en, explicitPaths, kinds);
                // expanded never exceeds the limit here, so the subtraction cannot wrap, while a
                // sum with a huge stated size could. With a limit of 100 and 90 used, an entry of
                // 20 fails because 20 > 10.
                if (en.size > limits.maxExpandedBytes - expanded) TooLarge(expanded + en.size);
                expanded += en.size;
                list.push_back(std::move(en));
            }
            CheckCentralDirectory();
            entries = std::move(list);
        } catch (...) {
            archive_read_free(r);
            // Paths from a failed check would otherwise mix with those of the next attempt.
            allPaths.clear();
            throw;
        }
        archive_read_free(r);
        checked = true;
    }

    // Resets the reading pass only; the checked list stays, so the next read does not repeat
    // Check.
    void Rewind() {
        Close();
        next = 0;
        inEntry = false;
        entryBytes = 0;
        finished = false;
    }

    // Returns true at the end of the archive and false when the budget is spent; the next call
    // then goes on inside the same entry. After the end it keeps returning true, without
    // callbacks, until Rewind.
    bool ReadSome(const ArchiveVisitor& v, const ArchiveBudget& budget) {
        Check();
        if (finished) return true;
        Utf8Scope utf8;
        try {
            if (!a) a = Open();
            if (buffer.empty()) buffer.resize(kBufferSize);
            std::uint64_t spent = 0;
            for (;;) {
                if (!inEntry) {
                    archive_entry* e = nullptr;
                    if (!NextHeader(a, e)) {
                        // The archive is opened again for this pass and may have changed since the
                        // check, so the number of entries has to match.
                        if (next != entries.size())
                            Corrupt("corrupt archive (entries missing on reading)");
                        finished = true;
                        Close();
                        return true;
                    }
                    if (next >= entries.size())
                        Corrupt("corrupt archive (more entries on reading)");
                    // next moves on at once, so the entry being read is entries[next - 1], also
                    // when a later call resumes.
                    const ArchiveEntry& en = entries[next++];
                    inEntry = true;
                    entryBytes = 0;
                    wantData = v.entry ? v.entry(en) : true;
                    if (en.kind == ArchiveEntry::Kind::Directory) {
                        // A folder has no data. done is called for it whatever the entry callback
                        // returned, and the budget is not tested.
                        inEntry = false;
                        if (v.done) v.done(en);
                        continue;
                    }
                    if (!wantData) {
                        // A file the visitor declined gets neither data nor done.
                        if (archive_read_data_skip(a) != ARCHIVE_OK)
                            Corrupt("corrupt entry " + Quoted(en.path) + " (" +
                                    ErrorOf(a, "bad data") + ")");
                        inEntry = false;
                        continue;
                    }
                }
                const ArchiveEntry& en = entries[next - 1];
                la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
                if (got < 0)
                    Corrupt("corrupt entry " + Quoted(en.path) + " (" + ErrorOf(a, "bad data") +
                            ")");
                if (got == 0) {
                    // Data that ends short of the checked size is an error, so done is called only
                    // for a file of exactly that size.
                    if (entryBytes != en.size)
                        Corrupt("entry " + Quoted(en.path) + " holds " +
                                std::to_string(entryBytes) + " bytes, its header says " +
                                std::to_string(en.size));
                    inEntry = false;
                    if (v.done) v.done(en);
                } else {
                    entryBytes += static_cast<std::uint64_t>(got);
                    // Tested before the block is handed on, so a visitor never receives more bytes
                    // than the checked size.
                    if (entryBytes > en.size)
                        Corrupt("entry " + Quoted(en.path) +
                                " holds more data than its header says (" +
                                std::to_string(en.size) + " bytes)");
                    if (v.data)
                        v.data(en, std::span<const std::uint8_t>(buffer.data(),
                                                                 static_cast<std::size_t>(got)));
                    spent += static_cast<std::uint64_t>(got);
                }
                // Tested after the work, so each call makes progress even with a budget of 0, and
                // may go over the budget by up to one buffer.
                if (spent >= budget.bytes) return false;
                if (budget.deadline != std::chrono::steady_clock::time_point::max() &&
                    std::chrono::steady_clock::now() >= budget.deadline)
                    return false;
            }
        } catch (...) {
            // Also covers exceptions from the callbacks: the next call starts again at the first
            // entry.
            Rewind();
            throw;
        }
    }

    // The temporary file goes in the same folder as the final one, so the rename need not cross
    // file systems. Index 3 for "a/b.txt" gives "a/.extract-3.part"; if the archive holds that
    // path itself, "~" is put in front until the name is free.
    std::string TempNameFor(const std::string& path, std::size_t index) const {
        std::size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string base = ".extract-" + std::to_string(index) + ".part";
        while (allPaths.count(dir + base)) base = "~" + base;
        return dir + base;
    }

    void BeginExtract(const std::string& folder, const ArchiveExtractOptions& options) {
        Check();
        std::error_code ec;
        fs::path target(folder);
        // Does not follow links, so a symbolic link to a folder is refused as a target in both
        // modes.
        const auto type = fs::symlink_status(target, ec).type();
        if (options.intoExisting && type != fs::file_type::not_found &&
            type != fs::file_type::directory)
            WriteFail("cannot extract into " + Quoted(folder) + ": not a folder");
        if (!options.intoExisting && type != fs::file_type::not_found)
            WriteFail("cannot extract into " + Quoted(folder) + ": it exists already");
        fs::path parent = target.parent_path();
        if (parent.empty()) parent = ".";
        struct statvfs sv;
        // If the query fails the space check is skipped, and a full disk shows up as a write error
        // instead.
        if (::statvfs(parent.c_str(), &sv) == 0) {
            // Each file takes at least one block besides its data.
            const std::uint64_t block = sv.f_frsize ? sv.f_frsize : 4096;
            // The extra block is for the target folder. Two files of 10000 bytes in total with
            // 4096-byte blocks need 10000 + 3 * 4096 = 22288 bytes.
            const std::uint64_t need = expanded + block * (entries.size() + 1);
            const std::uint64_t avail = static_cast<std::uint64_t>(sv.f_bavail) * block;
            if (need > avail)
                WriteFail("needs " + std::to_string(need) + " bytes, only " +
                          std::to_string(avail) + " are free in " + Quoted(parent.string()));
        }
        // Creates one level only, so the parent folder must exist already.
        if (type == fs::file_type::not_found && ::mkdir(folder.c_str(), 0755) != 0)
            WriteFail("cannot create " + Quoted(folder) + " (" + SystemError(errno) + ")");
        // A plain read may have stopped partway, and extraction must start at the first entry.
        Rewind();
        extractFolder = folder;
        // Set only once the target is accepted, so a refused target is never removed by
        // AbortExtract.
        extracting = true;
        extractOptions = options;
        extracted = 0;
    }

    // Removes the whole target if this extraction was to create it. With intoExisting only the
    // pending temporary file goes, and files already renamed stay.
    void AbortExtract() {
        CloseFile();
        Rewind();
        if (extracting && !extractOptions.intoExisting) {
            std::error_code ec;
            fs::remove_all(extractFolder, ec);
        }
        extracting = false;
        extractFolder.clear();
    }

    bool ExtractSome(const std::string& folder, const ArchiveBudget& budget,
                     const ArchiveExtractOptions& options) {
        // Thrown outside the try block, so naming another folder does not abort the running
        // extraction. On later calls the options argument is ignored in favour of the stored ones.
        if (extracting && folder != extractFolder) Fail("another extraction is in progress");
        if (!extracting) BeginExtract(folder, options);
        std::size_t index = 0;
        // The visitor is built anew for each call and refers to its locals, so what a half-written
        // file needs later is kept in fd, tempPath and finalPath.
        ArchiveVisitor v;
        v.entry = [&](const ArchiveEntry& en) {
            // next has already moved past this entry, so the first one gets index 1.
            index = next;
            if (extractOptions.onEntryBegin) extractOptions.onEntryBegin(en);
            std::string out = extractFolder + "/" + en.path;
            if (en.kind == ArchiveEntry::Kind::Directory) {
                MakeDirs(out);
                return false;
            }
            std::size_t slash = en.path.rfind('/');
            if (slash != std::string::npos)
                MakeDirs(extractFolder + "/" + en.path.substr(0, slash));
            tempPath = extractFolder + "/" + TempNameFor(en.path, index);
            finalPath = out;
            // O_EXCL makes the open fail if anything, even a link, already has the temporary name.
            fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                int err = errno;
                // Nothing was created, so the abort must not unlink a file that was there before.
                tempPath.clear();
                WriteFail("cannot write " + Quoted(en.path) + " (" + SystemError(err) + ")");
            }
            return true;
        };
        v.data = [&](const ArchiveEntry& en, std::span<const std::uint8_t> block) {
            std::size_t done = 0;
            // write may take only part of a block, so it is repeated until the whole block is
            // stored.
            while (done < block.size()) {
                ssize_t n = ::write(fd, block.data() + done, block.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    WriteFail("cannot write " + Quoted(en.path) + " (" + SystemError(errno) + ")");
                }
                done += static_cast<std::size_t>(n);
            }
        };
        v.done = [&](const ArchiveEntry& en) {
            if (en.kind == ArchiveEntry::Kind::Directory) {
                ++extracted;
                if (extractOptions.onEntryDone) extractOptions.onEntryDone(en);
                return;
            }
            struct stat st;
            if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != en.size)
                WriteFail("cannot write " + Quoted(en.path) +
                          " (written size differs from the entry)");
            // Synced before the rename, so that the final name does not appear ahead of its data.
            if (extractOptions.syncFiles && ::fsync(fd) != 0)
                WriteFail("cannot write " + Quoted(en.path) + " (" + SystemError(errno) + ")");
            int rc = ::close(fd);
            // Cleared before the result is tested, so the abort does not close the descriptor
            // twice; tempPath is still set and the file gets removed.
            fd = -1;
            if (rc != 0)
                WriteFail("cannot write " + Quoted(en.path) + " (" + SystemError(errno) + ")");
            // The rename replaces an existing file of that name in one step, so readers see either
            // the old file or the complete new one.
            if (::rename(tempPath.c_str(), finalPath.c_str()) != 0)
                WriteFail("cannot write " + Quoted(en.path) + " (" + SystemError(errno) + ")");
            tempPath.clear();
            ++extracted;
            if (extractOptions.onEntryDone) extractOptions.onEntryDone(en);
        };
        try {
            bool all = ReadSome(v, budget);
            if (all) {
                extracting = false;
                extractFolder.clear();
                Rewind();
            }
            return all;
        } catch (...) {
            // Any failure, including an exception from a callback, ends the extraction; it cannot
            // be resumed, only started afresh.
            AbortExtract();
            throw;
        }
    }

    // Existing folders are accepted. dir must start with extractFolder and a slash, because the
    // message cuts that prefix off.
    void MakeDirs(const std::string& dir) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec))
            WriteFail("cannot create the folder " + Quoted(dir.substr(extractFolder.size() + 1)) +
                      " (" + OneLine(ec ? ec.message() : "not a folder") + ")");
    }
};

// m_name is initialised from file before the body moves file away, so the order matters.
ArchiveReader::ArchiveReader(std::string file, ArchiveLimits limits, std::string displayName)
    : m_impl(std::make_unique<Impl>()), m_name(displayName.empty() ? file : displayName) {
    m_name = OneLine(m_name);
    m_impl->file = std::move(file);
    m_impl->limits = limits;
    m_impl->name = &m_name;
}

ArchiveReader::ArchiveReader(std::vector<std::uint8_t> bytes, std::string displayName,
                             ArchiveLimits limits)
    : m_impl(std::make_unique<Impl>()), m_name(OneLine(displayName)) {
    m_impl->bytes = std::move(bytes);
    m_impl->inMemory = true;
    m_impl->limits = limits;
    m_impl->name = &m_name;
}

// Destroying the reader during an extraction aborts it, with the same removal as after a failure.
ArchiveReader::~ArchiveReader() {
    if (m_impl && m_impl->extracting) m_impl->AbortExtract();
}

// The first call runs the checking pass and can throw; the reference is to the reader's own list.
const std::vector<ArchiveEntry>& ArchiveReader::Entries() {
    m_impl->Check();
    return m_impl->entries;
}

std::uint64_t ArchiveReader::ExpandedSize() {
    m_impl->Check();
    return m_impl->expanded;
}

bool ArchiveReader::ReadSome(const ArchiveVisitor& visitor, const ArchiveBudget& budget) {
    // A visitor reading here would move the position that the extraction continues from.
    if (m_impl->extracting) m_impl->Fail("an extraction is in progress");
    return m_impl->ReadSome(visitor, budget);
}

void ArchiveReader::Rewind() {
    // Rewinding cancels a running extraction, including the removal of a target folder it created.
    if (m_impl->extracting) m_impl->AbortExtract();
    m_impl->Rewind();
}

void ArchiveReader::ExtractTo(const std::string& folder) {
    // Each call makes progress, so the loop ends with the last entry or an exception.
    while (!m_impl->ExtractSome(folder, {}, {})) {
    }
}

bool ArchiveReader::ExtractSome(const std::string& folder, const ArchiveBudget& budget,
                                const ArchiveExtractOptions& options) {
    return m_impl->ExtractSome(folder, budget, options);
}

std::uint64_t ArchiveReader::extractedEntries() const {
    return m_impl->extracted;
}

}  // namespace engine
