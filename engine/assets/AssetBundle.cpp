#include "engine/assets/AssetBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/Text.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/Debug.h"
#include "engine/render/Sprite.h"

namespace engine {

namespace {

using base::EqualsIgnoreCase;
using bundle::FileName;
using bundle::Stem;

std::vector<ObjectId>& loadedBundles() {
    static std::vector<ObjectId> v;
    return v;
}

bool PRead(int fd, std::uint8_t* out, std::uint64_t size, std::uint64_t offset) {
    std::uint64_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

// ---- requests ----------------------------------------------------------------------------

AssetBundle* AssetBundleCreateRequest::assetBundle() const {
    return m_bundle.get();
}

void AssetBundleCreateRequest::Finish(AssetBundle* b) {
    m_bundle = b;
    Complete();
}

Object* AssetBundleRequest::asset() const {
    return m_assets.empty() ? nullptr : m_assets.front().get();
}

std::vector<Object*> AssetBundleRequest::allAssets() const {
    std::vector<Object*> out;
    for (auto& r : m_assets)
        if (Object* o = r.get()) out.push_back(o);
    return out;
}

void AssetBundleRequest::Finish(std::vector<Object*> assets) {
    for (Object* o : assets) m_assets.emplace_back(o);
    Complete();
}

// ---- opening -----------------------------------------------------------------------------

AssetBundle* AssetBundle::LoadFromFile(const std::string& path) {
    return Open(path, nullptr);
}

AssetBundle* AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes) {
    return Open("", &bytes);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
    auto req = std::make_shared<AssetBundleCreateRequest>();
    AssetSystem::Enqueue([req, path] { req->Finish(LoadFromFile(path)); });
    return req;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(
    std::vector<std::uint8_t> bytes) {
    auto req = std::make_shared<AssetBundleCreateRequest>();
    auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    AssetSystem::Enqueue([req, shared] { req->Finish(LoadFromMemory(std::move(*shared))); });
    return req;
}

AssetBundle* AssetBundle::Open(const std::string& path, std::vector<std::uint8_t>* memory) {
    const std::string what = memory ? std::string("memory") : "'" + path + "'";
    auto fail = [&](const std::string& why) -> AssetBundle* {
        Debug::LogError("AssetBundle: cannot load " + what + ": " + why);
        return nullptr;
    };
    std::unique_ptr<AssetBundle> b(new AssetBundle());
    b->m_path = path;
    std::uint64_t fileSize = 0;
    if (memory) {
        b->m_memory = std::move(*memory);
        fileSize = b->m_memory.size();
    } else {
        std::error_code ec;
        b->m_canonicalPath = std::filesystem::weakly_canonical(path, ec).string();
        if (ec) b->m_canonicalPath = path;
        for (ObjectId id : loadedBundles()) {
            auto* other = static_cast<AssetBundle*>(Object::Find(id));
            if (other && other->m_canonicalPath == b->m_canonicalPath)
                return fail("another AssetBundle with the same files is already loaded");
        }
        b->m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (b->m_fd < 0) return fail(std::strerror(errno));
        struct stat st {};
        if (::fstat(b->m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
        fileSize = static_cast<std::uint64_t>(st.st_size);
    }

    std::vector<std::uint8_t> head;
    const std::uint64_t headSize =
        std::min<std::uint64_t>(fileSize, bundle::kHeaderSize + bundle::kMaxNameLength);
    if (fileSize < bundle::kHeaderSize || !b->ReadRange(0, headSize, head))
        return fail("not an asset bundle (too short)");
    std::string error;
    if (!bundle::ParseHeader(head.data(), head.size(), fileSize, b->m_layout, b->m_bundleName,
                             error))
        return fail(error);

    const std::string& bundleName = b->m_bundleName;
    if (!bundleName.empty()) {
        for (ObjectId id : loadedBundles()) {
            auto* other = static_cast<AssetBundle*>(Object::Find(id));
            if (other && other->m_bundleName == bundleName)
                return fail("another AssetBundle with the same name '" + bundleName +
                            "' is already loaded");
        }
    }
    b->set_name(!bundleName.empty() ? bundleName : std::string(FileName(path)));
    AssetBundle* raw = Object::Own(std::move(b));
    loadedBundles().push_back(raw->GetInstanceID());
    return raw;
}

bool AssetBundle::ReadRange(std::uint64_t offset, std::uint64_t size,
                            std::vector<std::uint8_t>& out) const {
    if (m_fd < 0) {
        if (offset > m_memory.size() || size > m_memory.size() - offset) return false;
        out.assign(m_memory.begin() + static_cast<std::ptrdiff_t>(offset),
                   m_memory.begin() + static_cast<std::ptrdiff_t>(offset + size));
        return true;
    }
    out.resize(size);
    return PRead(m_fd, out.data(), size, offset);
}

// ---- queries and loads -------------------------------------------------------------------

const std::vector<std::uint8_t>* AssetBundle::Lookup(int table) const {
    if (!m_lookupRead[table]) {
        m_lookupRead[table] = true;
        const std::uint64_t size =
            static_cast<std::uint64_t>(m_layout.assetCount) * bundle::kLookupEntrySize;
        if (!ReadRange(m_layout.LookupAt(table), size, m_lookup[table])) {
            m_lookup[table].clear();
            Debug::LogError("AssetBundle '" + name() + "': cannot read its lookup table");
        }
    }
    return &m_lookup[table];
}

const bundle::Entry* AssetBundle::EntryAt(std::size_t index) const {
    if (index >= m_layout.assetCount) return nullptr;
    if (auto it = m_entries.find(index); it != m_entries.end()) return &it->second;
    auto fail = [&](const std::string& why) -> const bundle::Entry* {
        Debug::LogError("AssetBundle '" + name() + "': entry " + std::to_string(index) +
                        " of the table of contents: " + why);
        return nullptr;
    };
    std::vector<std::uint8_t> rec, strings;
    if (!ReadRange(m_layout.recordsAt + index * bundle::kRecordSize, bundle::kRecordSize, rec))
        return fail("cannot be read");
    bundle::Record r;
    std::string error;
    if (!bundle::ParseRecord(m_layout, rec.data(), r, error)) return fail(error);
    if (!ReadRange(m_layout.poolAt + r.nameAt,
                   static_cast<std::uint64_t>(r.nameLength) + r.typeLength, strings))
        return fail("cannot be read");
    bundle::Entry e;
    if (!bundle::FinishEntry(r, rec.data(), strings.data(), e, error)) return fail(error);
    return &m_entries.emplace(index, std::move(e)).first->second;
}

// Full names first, then file names, then file names without extension; each in table order
// (the lookup tables sort equal hashes by record number). A hash hit counts only when the
// record's name really matches.
std::vector<std::size_t> AssetBundle::Candidates(const std::string& assetName) const {
    std::vector<std::size_t> out;
    const std::uint32_t hash = bundle::NameHash(base::AsciiLower(assetName));
    for (int t = 0; t < bundle::kLookupCount; ++t) {
        const std::vector<std::uint8_t>& table = *Lookup(t);
        std::size_t lo = 0, hi = table.size() / bundle::kLookupEntrySize;
        while (lo < hi) {  // first slot whose hash is not below `hash`
            const std::size_t mid = lo + (hi - lo) / 2;
            if (bundle::U32(table.data() + mid * bundle::kLookupEntrySize) < hash)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::size_t k = lo; k < table.size() / bundle::kLookupEntrySize; ++k) {
            const std::uint8_t* slot = table.data() + k * bundle::kLookupEntrySize;
            if (bundle::U32(slot) != hash) break;
            const std::size_t index = bundle::U32(slot + 4);
            const bundle::Entry* e = EntryAt(index);
            if (!e) continue;
            std::string_view key = e->name;
            if (t >= 1) key = FileName(key);
            if (t == 2) key = Stem(key);
            if (EqualsIgnoreCase(key, assetName) &&
                std::find(out.begin(), out.end(), index) == out.end())
                out.push_back(index);
        }
    }
    return out;
}

bool AssetBundle::Contains(const std::string& assetName) const {
    return !m_closed && !Candidates(assetName).empty();
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m_layout.assetCount; ++i)
        if (const bundle::Entry* e = EntryAt(i)) out.push_back(base::AsciiLower(e->name));
    return out;
}

Object* AssetBundle::LoadEntry(std::size_t index, const std::string& typeName) {
    const bundle::Entry* found = EntryAt(index);
    if (!found) return nullptr;
    const bundle::Entry& e = *found;
    const std::string type = AssetLoaders::Effective(e.type, typeName);
    const std::string key = std::to_string(index) + "|" + type;
    if (auto it = m_loaded.find(key); it != m_loaded.end())
        if (Object* o = Object::Find(it->second)) return o;
    std::vector<std::uint8_t> bytes;
    if (!ReadRange(e.offset, e.size, bytes)) {
        Debug::LogError("AssetBundle '" + name() + "': cannot read asset '" + e.name + "'");
        return nullptr;
    }
    if (bundle::Crc32(bytes.data(), bytes.size()) != e.crc) {
        Debug::LogError("AssetBundle '" + name() + "': asset '" + e.name +
                        "' is corrupt (checksum mismatch)");
        return nullptr;
    }
    Object* o = AssetLoaders::Load(type, std::string(Stem(FileName(e.name))), std::move(bytes));
    if (!o) return nullptr;
    m_loaded[key] = o->GetInstanceID();
    m_owned.push_back(o->GetInstanceID());
    // A sprite brings its texture along; both belong to the bundle.
    if (auto* s = dynamic_cast<Sprite*>(o); s && s->texture()) m_owned.push_back(s->textureId());
    return o;
}

Object* AssetBundle::LoadAsset(const std::string& assetName, const std::string& typeName) {
    if (m_closed) return nullptr;
    for (std::size_t i : Candidates(assetName))
        if (const bundle::Entry* e = EntryAt(i); e && AssetLoaders::Compatible(e->type, typeName))
            return LoadEntry(i, typeName);
    return nullptr;
}

std::vector<Object*> AssetBundle::LoadAllAssets(const std::string& typeName) {
    std::vector<Object*> out;
    if (m_closed) return out;
    for (std::size_t i = 0; i < m_layout.assetCount; ++i) {
        const bundle::Entry* e = EntryAt(i);
        if (!e || !AssetLoaders::Compatible(e->type, typeName)) continue;
        if (Object* o = LoadEntry(i, typeName)) out.push_back(o);
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& assetName,
                                                                const std::string& typeName) {
    auto req = std::make_shared<AssetBundleRequest>();
    Ref<AssetBundle> self(this);
    AssetSystem::Enqueue([req, self, assetName, typeName] {
        AssetBundle* b = self.get();
        Object* o = b ? b->LoadAsset(assetName, typeName) : nullptr;
        req->Finish(o ? std::vector<Object*>{o} : std::vector<Object*>{});
    });
    return req;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const std::string& typeName) {
    auto req = std::make_shared<AssetBundleRequest>();
    Ref<AssetBundle> self(this);
    AssetSystem::Enqueue([req, self, typeName] {
        AssetBundle* b = self.get();
        req->Finish(b ? b->LoadAllAssets(typeName) : std::vector<Object*>{});
    });
    return req;
}

std::size_t AssetBundle::LoadedObjectCount() const {
    std::size_t n = 0;
    for (ObjectId id : m_owned)
        if (Object::Find(id)) ++n;
    return n;
}

std::vector<ObjectId> AssetBundle::LoadedObjectIds() const {
    std::vector<ObjectId> out;
    for (ObjectId id : m_owned)
        if (Object::Find(id)) out.push_back(id);
    return out;
}

// ---- closing -----------------------------------------------------------------------------

std::vector<AssetBundle*> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<AssetBundle*> out;
    for (ObjectId id : loadedBundles())
        if (auto* b = static_cast<AssetBundle*>(Object::Find(id))) out.push_back(b);
    return out;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    for (AssetBundle* b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

void AssetBundle::Close(bool unloadAllObjects) {
    if (m_closed) return;
    m_closed = true;
    auto& reg = loadedBundles();
    reg.erase(std::remove(reg.begin(), reg.end(), GetInstanceID()), reg.end());
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    std::vector<std::uint8_t>().swap(m_memory);
    auto owned = std::move(m_owned);
    m_owned.clear();
    m_loaded.clear();
    if (unloadAllObjects)
        for (ObjectId id : owned) Object::DestroyImmediate(Object::Find(id));
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    Close(unloadAllLoadedObjects);
    Object::DestroyImmediate(this);  // frees this object: nothing may follow
}

void AssetBundle::DestroyNow() {
    Close(false);
    Object::DestroyNow();
}

AssetBundle::~AssetBundle() {
    Close(false);
}

}  // namespace engine
