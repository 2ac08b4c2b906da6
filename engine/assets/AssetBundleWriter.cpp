/*
 * Collects named assets and lays them out as one binary container: header, bundle name, records,
 * lookup tables, string pool, then the asset bytes. Records hold absolute file offsets, so Build
 * works out where the first blob will start before it writes any record, then joins the finished
 * sections in the order that sum assumed. Add enforces the name and type rules that Build relies
 * on. WriteFile runs Build and stores its result on disk.
 */
#include "engine/assets/AssetBundleWriter.h"

#include <algorithm>
#include <filesystem>

#include "base/AtomicFile.h"
#include "base/Text.h"
#include "engine/assets/BundleFormat.h"
#include "engine/core/Debug.h"

namespace engine {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 is stored as 0x34, 0x12, which is what
// bundle::U16 reads back.
void Put16(std::vector<std::uint8_t>& o, std::uint16_t v) {
    o.push_back(static_cast<std::uint8_t>(v));
    o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& o, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool AssetBundleWriter::Add(const std::string& name, const std::string& type,
                            std::vector<std::uint8_t> bytes) {
    // The record stores both lengths in 16 bits, so longer strings would be cut. NUL is refused
    // here because bundle::FinishEntry rejects an entry containing one.
    if (name.empty() || type.empty() || name.size() > 0xffff || type.size() > 0xffff ||
        name.find('\0') != std::string::npos || type.find('\0') != std::string::npos)
        return false;
    for (auto& a : m_assets)
        if (base::EqualsIgnoreCase(a.name, name)) return false;
    m_assets.push_back({name, type, std::move(bytes)});
    return true;
}

std::vector<std::uint8_t> AssetBundleWriter::Build() const {
    const auto count = static_cast<std::uint32_t>(m_assets.size());
    // String pool: each name followed by its type.
    std::vector<std::uint8_t> pool;
    // Only the name's start is kept, since the type follows it directly. For a first asset "a.txt"
    // of type "TextAsset", 5 + 9 bytes, the second asset's name starts at 14.
    std::vector<std::uint32_t> nameAt;
    for (auto& a : m_assets) {
        nameAt.push_back(static_cast<std::uint32_t>(pool.size()));
        pool.insert(pool.end(), a.name.begin(), a.name.end());
        pool.insert(pool.end(), a.type.begin(), a.type.end());
    }
    // `count` is widened before each multiplication so that the products are computed in 64 bits.
    // The terms must match the sections written ahead of the blobs below.
    const std::uint64_t dataAt =
        bundle::kHeaderSize + m_bundleName.size() + std::uint64_t{count} * bundle::kRecordSize +
        std::uint64_t{count} * bundle::kLookupEntrySize * bundle::kLookupCount + pool.size();
    std::vector<std::uint8_t> records;
    std::uint64_t offset = dataAt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Asset& a = m_assets[i];
        std::vector<std::uint8_t> r;
        Put32(r, nameAt[i]);
        Put16(r, static_cast<std::uint16_t>(a.name.size()));
        Put16(r, static_cast<std::uint16_t>(a.type.size()));
        Put32(r, bundle::Crc32(a.bytes.data(), a.bytes.size()));
        // These are bytes 12 to 15 of the record (4 + 2 + 2 + 4 come before). They must be zero
        // while the checksum is taken, because the reader zeroes them before it recomputes it.
        Put32(r, 0);  // the record's own checksum, below
        Put64(r, offset);
        Put64(r, a.bytes.size());
        std::uint32_t crc = bundle::Crc32(r.data(), r.size());
        // The checksum runs on over the name and type in the pool, so a damaged string is detected
        // through its own record.
        crc = bundle::Crc32(crc, pool.data() + nameAt[i], a.name.size() + a.type.size());
        for (int b = 0; b < 4; ++b) r[12 + b] = static_cast<std::uint8_t>(crc >> (8 * b));
        records.insert(records.end(), r.begin(), r.end());
        offset += a.bytes.size();
    }
    std::vector<std::uint8_t> lookups;
    // One table per key form of LookupKeys, sorted by hash and then by asset index. "a/x.png" and
    // "b/x.png" share the file-name key, so in that table their entries have equal hashes, the
    // earlier added asset first.
    for (int t = 0; t < bundle::kLookupCount; ++t) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> table;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string keys[bundle::kLookupCount];
            bundle::LookupKeys(m_assets[i].name, keys);
            table.emplace_back(bundle::NameHash(keys[t]), i);
        }
        std::sort(table.begin(), table.end());
        for (auto [hash, index] : table) {
            Put32(lookups, hash);
            Put32(lookups, index);
        }
    }

    std::vector<std::uint8_t> out(bundle::kMagic, bundle::kMagic + sizeof bundle::kMagic);
    Put32(out, bundle::kVersion);
    Put32(out, 0);
    Put32(out, count);
    Put32(out, static_cast<std::uint32_t>(m_bundleName.size()));
    Put32(out, static_cast<std::uint32_t>(pool.size()));
    Put32(out, 0);
    Put64(out, offset);  // the file ends after the last blob
    // At this point `out` holds the 40 header bytes that ParseHeader checks. The checksum covers
    // those and the bundle name, and is then appended at offset 40, outside its own range.
    std::uint32_t crc = bundle::Crc32(out.data(), out.size());
    crc = bundle::Crc32(crc, reinterpret_cast<const std::uint8_t*>(m_bundleName.data()),
                        m_bundleName.size());
    Put32(out, crc);
    Put32(out, 0);
    out.insert(out.end(), m_bundleName.begin(), m_bundleName.end());
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), lookups.begin(), lookups.end());
    out.insert(out.end(), pool.begin(), pool.end());
    // Blobs go out in m_assets order without padding, exactly as `offset` was advanced in the
    // record loop.
    for (auto& a : m_assets) out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    return out;
}

bool AssetBundleWriter::WriteFile(const std::string& path) const {
    auto bytes = Build();
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // The error code overload keeps a failure here from throwing; the outcome is decided by the
    // write below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    try {
        base::WriteFileAtomic(path, bytes);
    } catch (const base::FileError& e) {
        Debug::LogError(std::string("AssetBundleWriter: ") + e.what());
        return false;
    }
    return true;
}

}  // namespace engine
