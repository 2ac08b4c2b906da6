#include "engine/assets/AssetBundleWriter.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/assets/BundleFormat.h"
#include "engine/core/Debug.h"

namespace engine {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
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
    if (name.empty() || type.empty() || name.size() > 0xffff || type.size() > 0xffff ||
        name.find('\0') != std::string::npos || type.find('\0') != std::string::npos)
        return false;
    for (auto& a : m_assets)
        if (Lower(a.name) == Lower(name)) return false;
    m_assets.push_back({name, type, std::move(bytes)});
    return true;
}

std::vector<std::uint8_t> AssetBundleWriter::Build() const {
    std::vector<std::uint8_t> table;
    std::uint64_t tableSize = 0;
    for (auto& a : m_assets) tableSize += bundle::kEntryFixedSize + a.name.size() + a.type.size();
    std::uint64_t offset = bundle::kHeaderSize + m_bundleName.size() + tableSize;
    for (auto& a : m_assets) {
        Put16(table, static_cast<std::uint16_t>(a.name.size()));
        Put16(table, static_cast<std::uint16_t>(a.type.size()));
        Put32(table, bundle::Crc32(a.bytes.data(), a.bytes.size()));
        Put64(table, offset);
        Put64(table, a.bytes.size());
        table.insert(table.end(), a.name.begin(), a.name.end());
        table.insert(table.end(), a.type.begin(), a.type.end());
        offset += a.bytes.size();
    }
    std::vector<std::uint8_t> covered(m_bundleName.begin(), m_bundleName.end());
    covered.insert(covered.end(), table.begin(), table.end());

    std::vector<std::uint8_t> out(bundle::kMagic, bundle::kMagic + sizeof bundle::kMagic);
    Put32(out, bundle::kVersion);
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(m_assets.size()));
    Put32(out, static_cast<std::uint32_t>(m_bundleName.size()));
    Put64(out, table.size());
    Put32(out, bundle::Crc32(covered.data(), covered.size()));
    Put32(out, 0);
    out.insert(out.end(), covered.begin(), covered.end());
    for (auto& a : m_assets) out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    return out;
}

bool AssetBundleWriter::WriteFile(const std::string& path) const {
    auto bytes = Build();
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        Debug::LogError("AssetBundleWriter: cannot write " + tmp + ": " + std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fflush(f) == 0) && ok;
    ok = (::fsync(::fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (ok) std::filesystem::rename(tmp, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(tmp, ec);
        Debug::LogError("AssetBundleWriter: cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace engine
