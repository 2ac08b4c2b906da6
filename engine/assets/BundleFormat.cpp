/*
 * Decodes and validates the binary bundle container, and supplies the checksum, hash and key
 * functions that the writer uses too, so both sides agree. Reading goes in steps: ParseHeader
 * yields the section positions, ParseRecord checks one record against them, and FinishEntry
 * verifies that record together with its strings from the pool. Each step relies on the limits
 * checked by the one before, and fills its outputs only on success, otherwise setting `error`.
 */
#include "engine/assets/BundleFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/Text.h"

namespace engine::bundle {

// Assembling single bytes makes the result independent of the host's byte order and of the
// pointer's alignment.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24
    // as a signed int would reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

// Passing an earlier result as `start` continues it: the checksum of A continued over B equals
// that of A followed by B. This lets callers cover ranges that are not adjacent in memory.
std::uint32_t Crc32(std::uint32_t start, const std::uint8_t* data, std::size_t size) {
    uLong crc = start;
    while (size > 0) {
        // zlib takes the length as a uInt, so large input is fed in pieces of at most 1 GiB; 2.5
        // GiB takes three rounds.
        uInt chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    return Crc32(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)), data, size);
}

std::string_view FileName(std::string_view path) {
    auto p = path.find_last_of('/');
    return p == std::string_view::npos ? path : path.substr(p + 1);
}

std::string_view Stem(std::string_view fileName) {
    auto p = fileName.find_last_of('.');
    // Only the last extension goes: "icon.tar.gz" gives "icon.tar". A leading dot does not count
    // as one, so ".png" stays whole instead of becoming empty.
    return p == std::string_view::npos || p == 0 ? fileName : fileName.substr(0, p);
}

std::uint32_t NameHash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed. The writer
        // stores these hashes in the file, so a change to this function would no longer match
        // bundles already built.
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// "Assets/UI/Icon.png" gives "assets/ui/icon.png", "icon.png" and "icon". The position in `keys`
// is also the number of the lookup table in the file, so the order is part of the format.
void LookupKeys(std::string_view name, std::string keys[kLookupCount]) {
    keys[0] = base::AsciiLower(name);
    keys[1] = std::string(FileName(keys[0]));
    keys[2] = std::string(Stem(keys[1]));
}

// `data` needs to hold only the first `size` bytes of the file, at least the header and the bundle
// name; `fileSize` is the length of the whole file.
bool ParseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize, Layout& layout,
                 std::string& bundleName, std::string& error) {
    if (size < kHeaderSize || fileSize < kHeaderSize) {
        error = "file too small for a bundle header";
        return false;
    }
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        error = "not an asset bundle (bad magic)";
        return false;
    }
    if (U32(data + 8) != kVersion) {
        error = "unsupported bundle version " + std::to_string(U32(data + 8));
        return false;
    }
    Layout l;
    l.assetCount = U32(data + 16);
    l.nameLength = U32(data + 20);
    l.poolSize = U32(data + 24);
    l.fileSize = U64(data + 32);
    // `size` is known to be at least kHeaderSize, so the subtraction cannot wrap. The test must
    // precede the checksum, which reads nameLength bytes after the header.
    if (l.nameLength > kMaxNameLength || l.nameLength > size - kHeaderSize) {
        error = "bundle name runs past the end of the file";
        return false;
    }
    std::uint32_t crc = Crc32(data, 40);
    crc = Crc32(crc, data + kHeaderSize, l.nameLength);
    if (crc != U32(data + 40)) {
        error = "bundle header checksum mismatch";
        return false;
    }
    if (l.fileSize != fileSize) {
        error = "file size does not match its header (truncated or appended to)";
        return false;
    }
    if (l.assetCount > kMaxAssets || l.poolSize > kMaxPoolSize) {
        error = "asset count or string pool does not fit a bundle";
        return false;
    }
    // All below 2^32 each, so the sums cannot overflow.
    l.recordsAt = kHeaderSize + l.nameLength;
    l.lookupsAt = l.recordsAt + static_cast<std::uint64_t>(l.assetCount) * kRecordSize;
    l.poolAt =
        l.lookupsAt + static_cast<std::uint64_t>(l.assetCount) * kLookupEntrySize * kLookupCount;
    l.dataAt = l.poolAt + l.poolSize;
    // Equality is allowed: a bundle without assets, or with empty ones only, ends where its data
    // would begin.
    if (l.dataAt > fileSize) {
        error = "table of contents runs past the end of the file";
        return false;
    }
    bundleName.assign(reinterpret_cast<const char*>(data + kHeaderSize), l.nameLength);
    layout = l;
    return true;
}

bool ParseRecord(const Layout& layout, const std::uint8_t* p, Record& out, std::string& error) {
    Record r;
    r.nameAt = U32(p);
    r.nameLength = U16(p + 4);
    r.typeLength = U16(p + 6);
    r.blobCrc = U32(p + 8);
    r.recordCrc = U32(p + 12);
    r.offset = U64(p + 16);
    r.size = U64(p + 24);
    const std::uint64_t strings = static_cast<std::uint64_t>(r.nameLength) + r.typeLength;
    // Testing nameAt first keeps the subtraction from wrapping. With a pool of 14 bytes and nameAt
    // 10, name and type together may take 4 bytes; 5 are refused.
    if (r.nameLength == 0 || r.typeLength == 0 || r.nameAt > layout.poolSize ||
        strings > layout.poolSize - r.nameAt) {
        error = "bad name or type in the table of contents";
        return false;
    }
    // The size is compared with what remains after `offset`, because offset + size could overflow
    // 64 bits. An empty asset may sit exactly at the end of the file.
    if (r.offset < layout.dataAt || r.offset > layout.fileSize ||
        r.size > layout.fileSize - r.offset) {
        error = "asset lies outside the file";
        return false;
    }
    out = r;
    return true;
}

// `strings` must point at the record's name in the pool, with nameLength + typeLength bytes
// readable; ParseRecord has checked that this range lies inside the pool.
bool FinishEntry(const Record& r, const std::uint8_t* recordBytes, const std::uint8_t* strings,
                 Entry& out, std::string& error) {
    std::uint8_t copy[kRecordSize];
    std::memcpy(copy, recordBytes, kRecordSize);
    // The stored checksum was computed with its own field zero, so the field is cleared in a copy,
    // leaving the caller's bytes untouched.
    std::memset(copy + 12, 0, 4);
    std::uint32_t crc = Crc32(copy, kRecordSize);
    crc = Crc32(crc, strings, static_cast<std::size_t>(r.nameLength) + r.typeLength);
    if (crc != r.recordCrc) {
        error = "table of contents entry checksum mismatch";
        return false;
    }
    std::string_view name(reinterpret_cast<const char*>(strings), r.nameLength);
    std::string_view type(reinterpret_cast<const char*>(strings) + r.nameLength, r.typeLength);
    if (name.find('\0') != std::string_view::npos || type.find('\0') != std::string_view::npos) {
        error = "NUL in an asset name";
        return false;
    }
    out.name = std::string(name);
    out.type = std::string(type);
    out.offset = r.offset;
    out.size = r.size;
    // The checksum of the asset's bytes is only passed on; the bytes themselves are not read here.
    out.crc = r.blobCrc;
    return true;
}

}  // namespace engine::bundle
