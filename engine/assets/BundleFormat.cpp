#include "engine/assets/BundleFormat.h"

#include <zlib.h>

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace engine::bundle {

namespace {

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        uInt chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

bool ParseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize, Header& out,
                 std::string& error) {
    if (size < kHeaderSize || fileSize < kHeaderSize) {
        error = "file too small for a bundle header";
        return false;
    }
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        error = "not an asset bundle (bad magic)";
        return false;
    }
    out.version = U32(data + 8);
    if (out.version != kVersion) {
        error = "unsupported bundle version " + std::to_string(out.version);
        return false;
    }
    out.assetCount = U32(data + 16);
    out.nameLength = U32(data + 20);
    out.tableSize = U64(data + 24);
    out.tableCrc = U32(data + 32);
    if (out.nameLength > kMaxNameLength) {
        error = "bundle name too long";
        return false;
    }
    if (out.tableSize > kMaxTableSize || out.tableSize > fileSize - kHeaderSize ||
        out.nameLength > fileSize - kHeaderSize - out.tableSize) {
        error = "table of contents runs past the end of the file";
        return false;
    }
    if (out.assetCount > out.tableSize / kEntryFixedSize) {
        error = "asset count does not fit the table of contents";
        return false;
    }
    return true;
}

bool ParseIndex(const Header& header, const std::uint8_t* data, std::size_t size,
                std::uint64_t fileSize, Index& out, std::string& error) {
    if (size != header.nameLength + header.tableSize) {
        error = "truncated table of contents";
        return false;
    }
    if (Crc32(data, size) != header.tableCrc) {
        error = "table of contents checksum mismatch";
        return false;
    }
    const std::uint64_t dataStart = kHeaderSize + header.nameLength + header.tableSize;
    out.bundleName.assign(reinterpret_cast<const char*>(data), header.nameLength);
    out.entries.clear();
    out.entries.reserve(header.assetCount);
    std::size_t pos = header.nameLength;
    std::unordered_set<std::string_view> seen;  // views into out.entries (reserved)
    for (std::uint32_t i = 0; i < header.assetCount; ++i) {
        if (size - pos < kEntryFixedSize) {
            error = "table entry " + std::to_string(i) + " is truncated";
            return false;
        }
        const std::uint8_t* p = data + pos;
        Entry e;
        std::uint16_t nameLen = U16(p), typeLen = U16(p + 2);
        e.crc = U32(p + 4);
        e.offset = U64(p + 8);
        e.size = U64(p + 16);
        pos += kEntryFixedSize;
        if (nameLen == 0 || typeLen == 0 ||
            static_cast<std::size_t>(nameLen) + typeLen > size - pos) {
            error = "table entry " + std::to_string(i) + " has bad name or type length";
            return false;
        }
        e.name.assign(reinterpret_cast<const char*>(data + pos), nameLen);
        e.type.assign(reinterpret_cast<const char*>(data + pos + nameLen), typeLen);
        pos += static_cast<std::size_t>(nameLen) + typeLen;
        if (e.offset < dataStart || e.offset > fileSize || e.size > fileSize - e.offset) {
            error = "asset '" + e.name + "' lies outside the file";
            return false;
        }
        if (e.name.find('\0') != std::string::npos || e.type.find('\0') != std::string::npos) {
            error = "table entry " + std::to_string(i) + " has a NUL in its name";
            return false;
        }
        out.entries.push_back(std::move(e));
        if (!seen.insert(out.entries.back().name).second) {
            error = "asset '" + out.entries.back().name + "' appears twice";
            return false;
        }
    }
    if (pos != size) {
        error = "unexpected bytes after the table of contents";
        return false;
    }
    return true;
}

}  // namespace engine::bundle
