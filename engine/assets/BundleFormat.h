#pragma once
// The asset-bundle container: a fixed header, the bundle name, a table of contents and the
// blobs. Opening reads header, name and table once; loading an asset reads its one byte range.
//
//   0  char[8]  magic "TSBUNDLE"
//   8  u32      version (1)
//  12  u32      flags (0)
//  16  u32      asset count
//  20  u32      bundle name length
//  24  u64      table size in bytes
//  32  u32      CRC-32 of bundle name + table
//  36  u32      reserved (0)
//  40  bundle name, then the table: per asset
//        u16 name length, u16 type length, u32 CRC-32 of the blob, u64 offset, u64 size,
//        name bytes, type bytes
//      then the blobs; offsets count from the start of the file.
// All integers little-endian. Everything read from a file is checked against the file size
// before use: the parser never trusts a length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::bundle {

inline constexpr char kMagic[8] = {'T', 'S', 'B', 'U', 'N', 'D', 'L', 'E'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 40;
inline constexpr std::size_t kEntryFixedSize = 24;
// Caps that keep a corrupt header from asking for absurd allocations.
inline constexpr std::uint64_t kMaxTableSize = 64ull << 20;
inline constexpr std::uint32_t kMaxNameLength = 4096;

struct Header {
    std::uint32_t version = 0;
    std::uint32_t assetCount = 0;
    std::uint32_t nameLength = 0;
    std::uint64_t tableSize = 0;
    std::uint32_t tableCrc = 0;
};

struct Entry {
    std::string name;
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

struct Index {
    std::string bundleName;
    std::vector<Entry> entries;
};

// Checks the fixed header against the size of the whole file. On failure `error` says why.
bool ParseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize, Header& out,
                 std::string& error);
// Parses bundle name + table (`size` must be nameLength + tableSize) and checks every blob
// range against the file size.
bool ParseIndex(const Header& header, const std::uint8_t* data, std::size_t size,
                std::uint64_t fileSize, Index& out, std::string& error);

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace engine::bundle
