#pragma once
// The asset-bundle container: a fixed header, the bundle name, a fixed-size record per asset,
// three sorted lookup tables, a string pool and the blobs. Opening reads the header and the
// name; a lookup reads one lookup table (once per bundle), binary-searches it and reads the
// records it points at; loading an asset reads its one byte range. Nothing is parsed per entry
// up front.
//
//   0  char[8]  magic "TSBUNDLE"
//   8  u32      version (2)
//  12  u32      flags (0)
//  16  u32      asset count N
//  20  u32      bundle name length L
//  24  u32      string pool size S
//  28  u32      reserved (0)
//  32  u64      size of the whole file
//  40  u32      CRC-32 of bytes 0..39 and the bundle name
//  44  u32      reserved (0)
//  48  bundle name (L bytes)
//      records, N x 32 bytes, in table order:
//        u32 pool offset of the name, u16 name length, u16 type length (the type follows the
//        name in the pool), u32 CRC-32 of the blob, u32 CRC-32 of the record (with this field
//        zero) followed by its name and type bytes, u64 blob offset, u64 blob size
//      three lookup tables, N x 8 bytes each: u32 name hash, u32 record number, sorted by
//        (hash, record number); hashes of the lower-case full name, of the file name and of
//        the file name without its last extension
//      string pool (S bytes)
//      blobs; offsets count from the start of the file.
// All integers little-endian. The header is checked at open (its checksum, every region inside
// the file); a record is checked when it is first read (its checksum, its name inside the pool,
// its blob inside the file), so a corrupt entry is a clear error for that asset only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::bundle {

inline constexpr char kMagic[8] = {'T', 'S', 'B', 'U', 'N', 'D', 'L', 'E'};
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kRecordSize = 32;
inline constexpr std::size_t kLookupEntrySize = 8;
inline constexpr int kLookupCount = 3;  // full name, file name, file name without extension
// Caps that keep a corrupt header from asking for absurd allocations.
inline constexpr std::uint32_t kMaxAssets = 1u << 20;
inline constexpr std::uint32_t kMaxPoolSize = 64u << 20;
inline constexpr std::uint32_t kMaxNameLength = 4096;

// Where everything lies, from a checked header.
struct Layout {
    std::uint32_t assetCount = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t poolSize = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t recordsAt = 0, lookupsAt = 0, poolAt = 0, dataAt = 0;
    std::uint64_t LookupAt(int table) const {
        return lookupsAt + static_cast<std::uint64_t>(table) * assetCount * kLookupEntrySize;
    }
};

struct Entry {
    std::string name;
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// Record fields before the name is read.
struct Record {
    std::uint32_t nameAt = 0;
    std::uint16_t nameLength = 0, typeLength = 0;
    std::uint32_t blobCrc = 0, recordCrc = 0;
    std::uint64_t offset = 0, size = 0;
};

// Checks the header: `data` holds the first min(fileSize, kHeaderSize + kMaxNameLength) bytes.
// On success `layout` and `bundleName` are set; on failure `error` says why.
bool ParseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize, Layout& layout,
                 std::string& bundleName, std::string& error);
// Reads the fixed part of record `index` (kRecordSize bytes) and checks that its name lies in
// the pool and its blob in the file.
bool ParseRecord(const Layout& layout, const std::uint8_t* data, Record& out, std::string& error);
// Finishes the entry from the record and its name + type bytes (checksum, no NUL, not empty).
bool FinishEntry(const Record& record, const std::uint8_t* recordBytes, const std::uint8_t* strings,
                 Entry& out, std::string& error);

// Lookup keys, shared by the writer and the reader.
std::string_view FileName(std::string_view path);
std::string_view Stem(std::string_view fileName);
// FNV-1a of the bytes (callers pass lower-case names).
std::uint32_t NameHash(std::string_view s);
// The three keys of a name, lower case: full name, file name, file name without extension.
void LookupKeys(std::string_view name, std::string keys[kLookupCount]);

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
std::uint16_t U16(const std::uint8_t* p);
std::uint32_t U32(const std::uint8_t* p);
std::uint64_t U64(const std::uint8_t* p);

}  // namespace engine::bundle
