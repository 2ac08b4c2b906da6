/*
 * Opens indexed bundle containers from a file or from bytes in memory and hands out the assets in
 * them as engine objects. Open checks the header and enters the bundle in its context's registry.
 * A load then goes from Candidates, which searches the hashed name tables, through EntryAt, which
 * parses and caches records, to LoadEntry, which reads, checks and builds the object. File reads
 * pass through Descriptor, which shares a limited pool of descriptors among the open bundles and
 * may have to reopen the file. Unload, DestroyNow and the destructor all end in Close, which takes
 * the bundle out of the registry.
 */
#include "engine/assets/AssetBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>

#include "base/Text.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/AtlasSprite.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/render/Sprite.h"

namespace engine {

namespace {

using base::EqualsIgnoreCase;
using bundle::FileName;
using bundle::Stem;

// Reads exactly `size` bytes or fails. pread may return fewer bytes than asked, so the loop
// continues where it stopped: of 100 bytes wanted, 60 arrive, and the next call asks for 40 at
// offset + 60. An interrupted call is repeated; a return of 0 means the file ended early and
// counts as failure. On failure `out` may be partly written.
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

// The open bundles of one context: in open order, by file and by name, and the pool of their
// descriptors (a least-recently-used list, the newest at the head). Bundles hold it by
// shared_ptr, so whichever of them and the context goes last, nobody touches a freed registry.
struct BundleRegistry {
    struct FileKey {
        std::uint64_t device = 0, inode = 0;
        bool operator==(const FileKey&) const = default;
    };
    struct FileKeyHash {
        std::size_t operator()(const FileKey& k) const {
            return std::hash<std::uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
        }
    };

    // The maps hold object ids, not pointers, so an entry that outlives its bundle is found dead
    // by Live instead of dangling. An ordered map keyed by sequence number gives the open order
    // when walked.
    std::map<std::uint64_t, ObjectId> order;
    std::unordered_map<FileKey, ObjectId, FileKeyHash> byFile;
    std::unordered_map<std::string, ObjectId> byName;
    // By the path it was opened by (absolute): finds a bundle whose file was replaced since.
    std::unordered_map<std::string, ObjectId> byPath;
    // Starts at 1 because 0 is the m_sequence of a bundle that was not registered. When a failed
    // open drops such a bundle, Close erases key 0, which matches nothing.
    std::uint64_t nextSequence = 1;

    // Invariant: a bundle is in this list exactly while its m_fd is not negative, and openFiles is
    // the length of the list. Adopt and Release change all three together; go through them rather
    // than setting m_fd directly.
    AssetBundle* head = nullptr;
    AssetBundle* tail = nullptr;
    std::size_t openFiles = 0;
    std::size_t maxOpenFiles = AssetBundle::kDefaultMaxOpenFiles;

    // Size and modification time are part of the identity, so a file rewritten in place, with the
    // same inode, is also noticed when a descriptor is reopened. The lookup key below uses device
    // and inode alone.
    static AssetBundle::FileIdentity IdentityOf(const struct stat& st) {
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::uint64_t>(st.st_size),
                static_cast<std::int64_t>(st.st_mtim.tv_sec),
                static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
    }
    static FileKey KeyOf(const AssetBundle& b) { return {b.m_identity.device, b.m_identity.inode}; }
    // Finds the bundle behind a registry entry, or null when there is no entry, the object is
    // gone, or it is already closed. A stale entry therefore does not block a new open.
    template <class Map, class Key>
    static AssetBundle* Live(const Map& map, const Key& key) {
        auto it = map.find(key);
        if (it == map.end()) return nullptr;
        auto* b = static_cast<AssetBundle*>(Object::Find(it->second));
        return b && !b->m_closed ? b : nullptr;
    }

    // Takes a bundle out of the list. Where a neighbour is missing, the head or tail pointer is
    // changed in its place, so the ends need no separate case. The bundle must be in the list: for
    // one that is not, both links are null and this would empty head and tail.
    void Unlink(AssetBundle* b) {
        (b->m_lruPrev ? b->m_lruPrev->m_lruNext : head) = b->m_lruNext;
        (b->m_lruNext ? b->m_lruNext->m_lruPrev : tail) = b->m_lruPrev;
        b->m_lruPrev = b->m_lruNext = nullptr;
    }
    void PushFront(AssetBundle* b) {
        b->m_lruNext = head;
        b->m_lruPrev = nullptr;
        if (head) head->m_lruPrev = b;
        head = b;
        if (!tail) tail = b;
    }
    // A bundle that just read moves to the head.
    void Touch(AssetBundle* b) {
        if (head == b) return;
        Unlink(b);
        PushFront(b);
    }
    // The least recently used bundle other than `keep` gives its descriptor back; false when
    // there is none.
    bool EvictOne(const AssetBundle* keep) {
        // The tail is the oldest. If that is `keep`, its predecessor goes instead; with `keep` as
        // the sole member there is no predecessor and the result is false, which ends the loops of
        // the callers.
        AssetBundle* victim = tail;
        if (victim == keep) victim = victim ? victim->m_lruPrev : nullptr;
        if (!victim) return false;
        Release(victim);
        return true;
    }
    void Release(AssetBundle* b) {
        // A bundle without a descriptor is not in the list, so it must return here before Unlink.
        // This also makes a second Release harmless.
        if (b->m_fd < 0) return;
        Unlink(b);
        ::close(b->m_fd);
        b->m_fd = -1;
        --openFiles;
    }
    // Takes ownership of `fd` for a bundle that has none. The newcomer goes in first and is then
    // spared by the eviction, so with a limit of 32 and 32 already open, the count reaches 33 and
    // the oldest of the others is closed.
    void Adopt(AssetBundle* b, int fd) {
        b->m_fd = fd;
        PushFront(b);
        ++openFiles;
        while (openFiles > maxOpenFiles && EvictOne(b)) {
        }
    }
    // open(2), giving pool descriptors back while the process is out of them.
    int OpenFile(const std::string& path, const AssetBundle* keep) {
        // Each retry follows an eviction that shortened the list, so the loop ends. When nothing
        // can be evicted no system call was made in between, and errno still tells the caller why
        // open failed.
        for (;;) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !EvictOne(keep)) return fd;
        }
    }
};

namespace {
// One registry per context, created with the service. Open gives the shared pointer to the bundle,
// and from then on the bundle works with that registry even if another context is current.
struct LoadedBundles : EngineContext::Service {
    std::shared_ptr<BundleRegistry> registry = std::make_shared<BundleRegistry>();
};
BundleRegistry& registry() {
    return *EngineContext::Current().Get<LoadedBundles>().registry;
}
std::shared_ptr<BundleRegistry> sharedRegistry() {
    return EngineContext::Current().Get<LoadedBundles>().registry;
}
}  // namespace

// ---- requests ----------------------------------------------------------------------------

AssetBundle* AssetBundleCreateRequest::assetBundle() const {
    return m_bundle.get();
}

void AssetBundleCreateRequest::Finish(AssetBundle* b) {
    // The result is stored before Complete, so whoever reacts to completion already finds it. The
    // same order holds in AssetBundleRequest::Finish.
    m_bundle = b;
    Complete();
}

Object* AssetBundleRequest::asset() const {
    return m_assets.empty() ? nullptr : m_assets.front().get();
}

// The request holds handles, not owners: objects destroyed since the load are skipped, so the list
// can get shorter between two calls. asset() looks at the first handle alone and does not move on
// to the next.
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
    // The request and a copy of the path travel with the job, so the caller may drop both. A
    // failed open still finishes the request, with a null bundle.
    AssetSystem::Enqueue([req, path] { req->Finish(LoadFromFile(path)); });
    return req;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(
    std::vector<std::uint8_t> bytes) {
    auto req = std::make_shared<AssetBundleCreateRequest>();
    // Captures are const inside a plain lambda, so moving a captured vector would copy it. Behind
    // a shared pointer the bytes really move into the bundle, and copying the job does not copy
    // them. The job can run just once, as it empties the vector.
    auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    AssetSystem::Enqueue([req, shared] { req->Finish(LoadFromMemory(std::move(*shared))); });
    return req;
}

// Shared by file and memory opens; a non-null `memory` selects the second and is emptied. The
// bundle enters the registry after the last check, so a failure leaves no entry behind: the
// unique_ptr drops the bundle and the local guard closes the file.
AssetBundle* AssetBundle::Open(const std::string& path, std::vector<std::uint8_t>* memory) {
    const std::string what = memory ? std::string("memory") : "'" + path + "'";
    auto fail = [&](const std::string& why) -> AssetBundle* {
        Debug::LogError("AssetBundle: cannot load " + what + ": " + why);
        return nullptr;
    };
    std::shared_ptr<BundleRegistry> reg = sharedRegistry();
    std::unique_ptr<AssetBundle> b(new AssetBundle());
    b->m_path = path;
    b->m_registry = reg;
    std::uint64_t fileSize = 0;
    // Until the bundle is registered its descriptor is its own; closed on every failure.
    struct Descriptor {
        int fd = -1;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } file;
    if (memory) {
        b->m_memory = std::move(*memory);
        fileSize = b->m_memory.size();
    } else {
        file.fd = reg->OpenFile(path, nullptr);
        if (file.fd < 0) return fail(std::strerror(errno));
        struct stat st {};
        if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
        b->m_identity = BundleRegistry::IdentityOf(st);
        // Checked on the opened descriptor rather than on the path, so a link or another spelling
        // of the same file is recognised too.
        if (BundleRegistry::Live(reg->byFile, BundleRegistry::KeyOf(*b)))
            return fail("another AssetBundle with the same files is already loaded");
        std::error_code ec;
        // Kept absolute so that a later reopen does not depend on the working directory. If that
        // fails the path is stored as given; it must not stay empty, because an empty
        // m_absolutePath marks a memory bundle for ReadInto and Close.
        b->m_absolutePath = std::filesystem::absolute(path, ec).lexically_normal().string();
        if (ec) b->m_absolutePath = path;
        fileSize = b->m_identity.size;
    }

    // The header and, in most files, the whole bundle name in one read.
    std::vector<std::uint8_t> head;
    // Reads from the start of the data, at most to its end. A file is read through the local
    // descriptor, since ReadRange would go to the pool, where this bundle is not yet listed.
    auto readHead = [&](std::uint64_t want) {
        const std::uint64_t n = std::min<std::uint64_t>(fileSize, want);
        if (memory) return b->ReadRange(0, n, head);
        head.resize(n);
        return PRead(file.fd, head.data(), n, 0);
    };
    constexpr std::uint64_t kFirstRead = bundle::kHeaderSize + 256;
    if (fileSize < bundle::kHeaderSize || !readHead(kFirstRead))
        return fail("not an asset bundle (too short)");
    // A name of 300 bytes does not fit the 256 read along with the header, so the head is read
    // again with header + 300 bytes. A length above the limit is not followed; ParseHeader gets
    // the head as first read.
    if (const std::uint32_t nameLength = bundle::U32(head.data() + 20);
        bundle::kHeaderSize + nameLength > kFirstRead && nameLength <= bundle::kMaxNameLength &&
        !readHead(bundle::kHeaderSize + nameLength))
        return fail("not an asset bundle (too short)");
    std::string error;
    if (!bundle::ParseHeader(head.data(), head.size(), fileSize, b->m_layout, b->m_bundleName,
                             error))
        return fail(error);

    // A reference into the bundle, still valid after `b` is moved below: the pointer changes
    // hands, the object stays where it is.
    const std::string& bundleName = b->m_bundleName;
    if (!bundleName.empty() && BundleRegistry::Live(reg->byName, bundleName))
        return fail("another AssetBundle with the same name '" + bundleName +
                    "' is already loaded");
    b->set_name(!bundleName.empty() ? bundleName : std::string(FileName(path)));
    // Drawn once all checks have passed, so failed opens use up no number.
    b->m_sequence = reg->nextSequence++;
    AssetBundle* raw = Object::Own(std::move(b));
    const ObjectId id = raw->GetInstanceID();
    reg->order.emplace(raw->m_sequence, id);
    // Assignment, not emplace: a leftover entry of a dead bundle must be replaced. For byPath the
    // old entry may even belong to a live bundle whose file was replaced on disk; the newer one
    // takes over the path.
    if (!bundleName.empty()) reg->byName[bundleName] = id;
    if (!memory) {
        reg->byFile[BundleRegistry::KeyOf(*raw)] = id;
        reg->byPath[raw->m_absolutePath] = id;
        reg->Adopt(raw, file.fd);
        // The pool owns the descriptor from here on. Without this the guard would close it at the
        // end of the function while the bundle still uses the number.
        file.fd = -1;
    }
    return raw;
}

int AssetBundle::Descriptor() const {
    // Uses the bundle's own registry, not the current context's, so the descriptor is counted in
    // the pool it belongs to. The result is good until the next eviction: fetch it anew for each
    // read and do not store it.
    BundleRegistry& reg = *m_registry;
    auto* self = const_cast<AssetBundle*>(this);
    if (m_fd >= 0) {
        reg.Touch(self);
        return m_fd;
    }
    int fd = reg.OpenFile(m_absolutePath, this);
    if (fd < 0) {
        Debug::LogError("AssetBundle '" + name() + "': cannot open '" + m_path +
                        "' again: " + std::strerror(errno));
        return -1;
    }
    // The parsed layout, lookup tables and records describe the file as it was at opening. Reading
    // another file with those offsets would give wrong bytes, so any difference in identity makes
    // the read fail.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(BundleRegistry::IdentityOf(st) == m_identity)) {
        ::close(fd);
        Debug::LogError("AssetBundle '" + name() + "': '" + m_path +
                        "' is no longer the file it was opened from");
        return -1;
    }
    reg.Adopt(self, fd);
    return fd;
}

bool AssetBundle::ReadInto(std::uint64_t offset, std::uint64_t size, std::uint8_t* out) const {
    if (m_absolutePath.empty()) {
        // Written as a subtraction so that offset + size cannot overflow. With 100 bytes in
        // memory, offset 90 and size 20, the second test compares 20 with 10 and fails; the first
        // test keeps the subtraction from going below zero.
        if (offset > m_memory.size() || size > m_memory.size() - offset) return false;
        // An empty vector may have a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (size > 0) std::memcpy(out, m_memory.data() + offset, size);
        return true;
    }
    if (m_closed) return false;
    const int fd = Descriptor();
    return fd >= 0 && PRead(fd, out, size, offset);
}

bool AssetBundle::ReadRange(std::uint64_t offset, std::uint64_t size,
                            std::vector<std::uint8_t>& out) const {
    // For a memory bundle the range is tested before the resize, so an impossible size does not
    // lead to an allocation. After a failed read `out` has its new size but no usable content.
    if (m_absolutePath.empty() && (offset > m_memory.size() || size > m_memory.size() - offset))
        return false;
    out.resize(size);
    return ReadInto(offset, size, out.data());
}

// ---- queries and loads -------------------------------------------------------------------

const std::uint8_t* AssetBundle::Lookup(int table) const {
    if (!m_lookupsRead) {
        // Set before the read: a failure is logged once, and later calls return null without
        // trying again.
        m_lookupsRead = true;
        // The three tables lie side by side: one read.
        const std::uint64_t size = static_cast<std::uint64_t>(m_layout.assetCount) *
                                   bundle::kLookupEntrySize * bundle::kLookupCount;
        // Not zero-filled first: the read overwrites all of it.
        m_lookups.reset(new std::uint8_t[size]);
        if (!ReadInto(m_layout.LookupAt(0), size, m_lookups.get())) {
            m_lookups.reset();
            Debug::LogError("AssetBundle '" + name() + "': cannot read its lookup table");
        }
    }
    if (!m_lookups) return nullptr;
    // The tables have assetCount slots each. With 10 assets, table 2 starts 20 slots into the
    // block.
    return m_lookups.get() +
           static_cast<std::size_t>(table) * m_layout.assetCount * bundle::kLookupEntrySize;
}

const bundle::Entry* AssetBundle::EntryAt(std::size_t index) const {
    if (index >= m_layout.assetCount) return nullptr;
    // References to elements of an unordered_map survive insertions, and nothing here erases from
    // m_entries, so the returned pointer lasts as long as the bundle. LoadEntry relies on this: it
    // keeps a reference while LoadAtlasSprite reads further records. Failures are not cached and
    // are logged again at the next try.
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
    // Name and type are stored next to each other in the pool and come in one read; the lengths
    // are added in 64 bits so the sum cannot wrap.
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
    // Lower-cased before hashing, so that spellings differing in case reach the same slots.
    const std::uint32_t hash = bundle::NameHash(base::AsciiLower(assetName));
    for (int t = 0; t < bundle::kLookupCount; ++t) {
        const std::uint8_t* table = Lookup(t);
        if (!table) break;
        const std::size_t slots = m_layout.assetCount;
        // Binary search for the first of possibly several equal hashes. For 7 in 3, 7, 7, 9: mid 2
        // gives hi = 2, mid 1 gives hi = 1, mid 0 gives lo = 1. The scan below then takes slots 1
        // and 2 and stops at the 9. If all hashes are smaller, lo equals slots and the scan does
        // not start.
        std::size_t lo = 0, hi = slots;
        while (lo < hi) {  // first slot whose hash is not below `hash`
            const std::size_t mid = lo + (hi - lo) / 2;
            if (bundle::U32(table + mid * bundle::kLookupEntrySize) < hash)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::size_t k = lo; k < slots; ++k) {
            const std::uint8_t* slot = table + k * bundle::kLookupEntrySize;
            if (bundle::U32(slot) != hash) break;
            const std::size_t index = bundle::U32(slot + 4);
            // EntryAt also rejects an index beyond the asset count. A slot that leads to an
            // unreadable record is passed over, so the other matches can still be found.
            const bundle::Entry* e = EntryAt(index);
            if (!e) continue;
            std::string_view key = e->name;
            if (t >= 1) key = FileName(key);
            if (t == 2) key = Stem(key);
            // An asset stored without folder and extension matches in all three tables; the search
            // in `out` keeps it to its first, highest-ranked place.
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
    // Unreadable records are left out, so a position in the result is not necessarily a record
    // index.
    for (std::size_t i = 0; i < m_layout.assetCount; ++i)
        if (const bundle::Entry* e = EntryAt(i)) out.push_back(base::AsciiLower(e->name));
    return out;
}

Object* AssetBundle::LoadEntry(std::size_t index, const std::string& typeName) {
    const bundle::Entry* found = EntryAt(index);
    if (!found) return nullptr;
    const bundle::Entry& e = *found;
    // The cache is keyed by record and effective type, for example "4|Texture2D". One asset loaded
    // as two effective types thus gives two objects, and an object destroyed in the meantime is
    // not found by its id and is built anew.
    const std::string type = AssetLoaders::Effective(e.type, typeName);
    const std::string key = std::to_string(index) + "|" + type;
    if (auto it = m_loaded.find(key); it != m_loaded.end())
        if (Object* o = Object::Find(it->second)) return o;
    std::vector<std::uint8_t> bytes;
    if (!ReadRange(e.offset, e.size, bytes)) {
        Debug::LogError("AssetBundle '" + name() + "': cannot read asset '" + e.name + "'");
        return nullptr;
    }
    // Checked before any loader sees the bytes, so the loaders are not run on damaged data.
    if (bundle::Crc32(bytes.data(), bytes.size()) != e.crc) {
        Debug::LogError("AssetBundle '" + name() + "': asset '" + e.name +
                        "' is corrupt (checksum mismatch)");
        return nullptr;
    }
    // Atlas sprites need another asset of this bundle, which a loader does not get from its
    // arguments, so they are built here. This branch does not add the texture to m_owned, because
    // the nested LoadEntry has already done so.
    if (e.type == AtlasSprite::kTypeName) {
        Object* o = LoadAtlasSprite(e, bytes);
        if (!o) return nullptr;
        m_loaded[key] = o->GetInstanceID();
        m_owned.push_back(o->GetInstanceID());
        return o;
    }
    Object* o = AssetLoaders::Load(type, std::string(Stem(FileName(e.name))), std::move(bytes));
    if (!o) return nullptr;
    m_loaded[key] = o->GetInstanceID();
    m_owned.push_back(o->GetInstanceID());
    // A sprite brings its texture along; both belong to the bundle.
    if (auto* s = dynamic_cast<Sprite*>(o); s && s->texture()) m_owned.push_back(s->textureId());
    return o;
}

// A sprite of an atlas: its texture is the bundle's own asset, loaded once and shared by
// every sprite cut from it (it is owned through its own entry).
Object* AssetBundle::LoadAtlasSprite(const bundle::Entry& e,
                                     const std::vector<std::uint8_t>& bytes) {
    std::string error;
    auto info = AtlasSprite::FromJson(bytes, error);
    if (!info) {
        Debug::LogError("AssetBundle '" + name() + "': sprite '" + e.name + "': " + error);
        return nullptr;
    }
    Texture2D* tex = nullptr;
    // Candidates also returns matches by file name or stem. The texture must match by full name,
    // or a texture of the same file name in another folder could be taken. The first match of a
    // fitting type decides, even if it then fails to load.
    for (std::size_t i : Candidates(info->texture)) {
        const bundle::Entry* t = EntryAt(i);
        if (t && base::EqualsIgnoreCase(t->name, info->texture) &&
            AssetLoaders::Compatible(t->type, "Texture2D")) {
            tex = dynamic_cast<Texture2D*>(LoadEntry(i, "Texture2D"));
            break;
        }
    }
    if (!tex) {
        Debug::LogError("AssetBundle '" + name() + "': sprite '" + e.name + "': no texture '" +
                        info->texture + "'");
        return nullptr;
    }
    // The rectangle can be checked only now, as the size of the texture is known once it is
    // loaded.
    if (!info->Check(tex->width(), tex->height(), error)) {
        Debug::LogError("AssetBundle '" + name() + "': sprite '" + e.name + "': " + error);
        return nullptr;
    }
    Sprite* s = Sprite::Create(tex, info->rect, info->pivot, info->pixelsPerUnit);
    if (!s) return nullptr;
    s->set_border(info->border);
    s->set_name(std::string(Stem(FileName(e.name))));
    return s;
}

Object* AssetBundle::LoadAsset(const std::string& assetName, const std::string& typeName) {
    if (m_closed) return nullptr;
    // Candidates of the wrong type are skipped, but the first that fits is final: if it fails to
    // load the result is null, and lower-ranked matches are not tried.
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
        // Goes through the same cache as LoadAsset, so assets already loaded as this type come
        // back as the same objects.
        if (Object* o = LoadEntry(i, typeName)) out.push_back(o);
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& assetName,
                                                                const std::string& typeName) {
    auto req = std::make_shared<AssetBundleRequest>();
    // A handle, not a raw pointer: the bundle may be unloaded before the job runs. The handle then
    // reads null and the request still completes, with no assets.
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
    // m_owned keeps the ids of objects that were destroyed elsewhere, so each must be looked up
    // before it counts.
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
    for (auto& [seq, id] : registry().order)
        if (auto* b = static_cast<AssetBundle*>(Object::Find(id))) out.push_back(b);
    return out;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // Walks a separate vector, since Unload erases the bundle from `order` and would invalidate an
    // iterator into that map.
    for (AssetBundle* b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

AssetBundle* AssetBundle::FindLoadedFile(const std::string& path) {
    BundleRegistry& reg = registry();
    struct stat st {};
    // The file now at the path is looked up first. The path itself is tried after that, which
    // still finds a bundle whose file was deleted or replaced.
    if (::stat(path.c_str(), &st) == 0)
        if (AssetBundle* b = BundleRegistry::Live(
                reg.byFile, BundleRegistry::FileKey{static_cast<std::uint64_t>(st.st_dev),
                                                    static_cast<std::uint64_t>(st.st_ino)}))
            return b;
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    return ec ? nullptr : BundleRegistry::Live(reg.byPath, absolute);
}

void AssetBundle::SetMaxOpenFiles(std::size_t n) {
    BundleRegistry& reg = registry();
    // A limit of 0 becomes 1, as a bundle needs a descriptor while it reads. Lowering the limit
    // acts at once: with 5 open and a new limit of 2, the three least recently used are closed and
    // reopen at their next read.
    reg.maxOpenFiles = std::max<std::size_t>(n, 1);
    while (reg.openFiles > reg.maxOpenFiles && reg.EvictOne(nullptr)) {
    }
}

std::size_t AssetBundle::MaxOpenFiles() {
    return registry().maxOpenFiles;
}

std::size_t AssetBundle::OpenFileCount() {
    return registry().openFiles;
}

void AssetBundle::Close(bool unloadAllObjects) {
    // Unload reaches this more than once, through DestroyNow and the destructor; the first call
    // does the work and its choice about the objects stands.
    if (m_closed) return;
    m_closed = true;
    if (BundleRegistry* reg = m_registry.get()) {
        const ObjectId id = GetInstanceID();
        reg->order.erase(m_sequence);
        // Erases an entry only if it is this bundle's own. A bundle refused for its duplicate name
        // passes here too, on its way out of Open, and must not remove the entry of the one that
        // is open. The same goes for a path taken over by a newer bundle.
        auto forget = [id](auto& map, const auto& key) {
            auto it = map.find(key);
            if (it != map.end() && it->second == id) map.erase(it);
        };
        if (!m_bundleName.empty()) forget(reg->byName, m_bundleName);
        if (!m_absolutePath.empty()) {
            forget(reg->byFile, BundleRegistry::KeyOf(*this));
            forget(reg->byPath, m_absolutePath);
        }
        reg->Release(this);
    }
    // Swapping with an empty vector frees the memory; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(m_memory);
    // Taken out first, so the bundle no longer lists these objects while they are being destroyed.
    auto owned = std::move(m_owned);
    m_owned.clear();
    m_loaded.clear();
    if (unloadAllObjects)
        for (ObjectId id : owned) Object::DestroyImmediate(Object::Find(id));
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    // Must come before the destruction: DestroyNow closes with false, so the caller's wish to
    // destroy the assets would be lost.
    Close(unloadAllLoadedObjects);
    Object::DestroyImmediate(this);  // frees this object: nothing may follow
}

void AssetBundle::DestroyNow() {
    Close(false);
    Object::DestroyNow();
}

AssetBundle::~AssetBundle() {
    // Does the closing for a bundle that did not pass through DestroyNow, such as one dropped by a
    // failed Open.
    Close(false);
}

}  // namespace engine
