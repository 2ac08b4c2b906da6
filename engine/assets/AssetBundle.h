#pragma once
// Asset bundles in our indexed container (see BundleFormat.h). Opening reads the header (the
// file stays open, see below); lookups read the index as they need it; each asset load reads its
// one byte range, checks its CRC and runs the loader of its type (AssetLoaders). A bundle is a
// loose object: Unload() destroys it, and a destroyed bundle reads as absent through every handle.
//
// Asset names are matched without case, by full path ("assets/ui/icon.png"), by file name
// ("icon.png") or by file name without its last extension ("icon"); the first asset of the
// table that matches and whose type fits the request wins. Loading the same asset as the same
// type again returns the same object while it is alive.
//
// A file (or a bundle of the same name) that is already open cannot be opened a second time:
// the open fails with a logged error, as on the phone. Files are told apart by what they are
// (device and inode), however the path is spelled.
//
// The open bundles are the player's (its context's): a bundle is found by its file or its name
// in constant time, however many are open. Their descriptors are a small pool: a bundle whose
// descriptor went to another one opens its file again for its next read (the index it has read
// stays in memory), after checking that the file is still the one it opened. So any number of
// open bundles costs at most MaxOpenFiles() descriptors.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/AssetLoaders.h"
#include "engine/assets/BundleFormat.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"

namespace engine {

class AssetBundle;
struct BundleRegistry;

// Completes at the next AssetSystem::Pump.
class AssetBundleCreateRequest : public AsyncOperation {
public:
    // Null until done, and when the open failed.
    AssetBundle* assetBundle() const;

private:
    friend class AssetBundle;
    void Finish(AssetBundle* b);
    Ref<AssetBundle> m_bundle;
};

// Completes at the next AssetSystem::Pump.
class AssetBundleRequest : public AsyncOperation {
public:
    // The first asset loaded (null when none), and every asset of a LoadAllAssetsAsync.
    Object* asset() const;
    std::vector<Object*> allAssets() const;

private:
    friend class AssetBundle;
    void Finish(std::vector<Object*> assets);
    std::vector<Ref<Object>> m_assets;
};

class AssetBundle : public Object {
public:
    static constexpr const char* kTypeName = "AssetBundle";

    // Null, with a logged error, for a missing, unreadable or corrupt file.
    static AssetBundle* LoadFromFile(const std::string& path);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
    static AssetBundle* LoadFromMemory(std::vector<std::uint8_t> bytes);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(
        std::vector<std::uint8_t> bytes);

    // In the order they were opened.
    static std::vector<AssetBundle*> GetAllLoadedAssetBundles();
    static void UnloadAllAssetBundles(bool unloadAllObjects);
    // The open bundle of that file (whatever path it was opened by), else the one opened by
    // this path before its file was replaced; null when none is.
    static AssetBundle* FindLoadedFile(const std::string& path);
    // Descriptors the open bundles may keep at once (at least 1), and how many they keep now.
    static void SetMaxOpenFiles(std::size_t n);
    static std::size_t MaxOpenFiles();
    static std::size_t OpenFileCount();
    static constexpr std::size_t kDefaultMaxOpenFiles = 32;
    // Adds a kind of asset (see AssetLoaders).
    static void RegisterLoader(const std::string& typeName, AssetLoader loader) {
        AssetLoaders::Register(typeName, std::move(loader));
    }

    const char* TypeName() const override { return kTypeName; }
    // The file it was opened from ("" for a bundle from memory).
    const std::string& path() const { return m_path; }
    bool Contains(const std::string& assetName) const;
    // Full names, in lower case, in the order of the table.
    std::vector<std::string> GetAllAssetNames() const;

    // Null when no asset of that name fits the type, or it does not load (logged).
    Object* LoadAsset(const std::string& assetName, const std::string& typeName = "Object");
    template <class T>
    T* LoadAsset(const std::string& assetName) {
        return dynamic_cast<T*>(LoadAsset(assetName, AssetTypeName<T>::value));
    }
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& assetName,
                                                       const std::string& typeName = "Object");
    // Every asset whose type fits, in table order; the ones that fail to load are left out.
    std::vector<Object*> LoadAllAssets(const std::string& typeName = "Object");
    template <class T>
    std::vector<T*> LoadAllAssets() {
        std::vector<T*> out;
        for (Object* o : LoadAllAssets(AssetTypeName<T>::value))
            if (T* t = dynamic_cast<T*>(o)) out.push_back(t);
        return out;
    }
    std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const std::string& typeName = "Object");

    // Closes the bundle and destroys this object. true: the assets loaded from it are destroyed
    // too; false: they stay alive in the loose store.
    void Unload(bool unloadAllLoadedObjects);

    // Objects loaded from this bundle and still alive.
    std::size_t LoadedObjectCount() const;
    std::vector<ObjectId> LoadedObjectIds() const;

    ~AssetBundle() override;

protected:
    void DestroyNow() override;

private:
    friend struct BundleRegistry;
    AssetBundle() = default;
    static AssetBundle* Open(const std::string& path, std::vector<std::uint8_t>* memory);
    bool ReadRange(std::uint64_t offset, std::uint64_t size, std::vector<std::uint8_t>& out) const;
    bool ReadInto(std::uint64_t offset, std::uint64_t size, std::uint8_t* out) const;
    // The file's descriptor, opened again when the pool took it; -1 (logged) when the file is
    // gone or no longer the one opened.
    int Descriptor() const;
    Object* LoadEntry(std::size_t index, const std::string& typeName);
    Object* LoadAtlasSprite(const bundle::Entry& entry, const std::vector<std::uint8_t>& bytes);
    std::vector<std::size_t> Candidates(const std::string& assetName) const;
    // Record `index`, read and checked on first use; null (logged) when it is corrupt.
    const bundle::Entry* EntryAt(std::size_t index) const;
    // Lookup table `table` (count() slots), all three read together on first use.
    const std::uint8_t* Lookup(int table) const;
    void Close(bool unloadAllObjects);

    // What the file was when it was opened; a reopened descriptor must show the same.
    struct FileIdentity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    std::string m_path;
    std::string m_absolutePath;  // what a reopen opens
    FileIdentity m_identity;
    std::shared_ptr<BundleRegistry> m_registry;
    std::uint64_t m_sequence = 0;  // open order
    // The descriptor, while the pool lets it keep one, with its place in the pool's
    // least-recently-used list (the registry's).
    mutable int m_fd = -1;
    mutable AssetBundle* m_lruPrev = nullptr;
    mutable AssetBundle* m_lruNext = nullptr;
    std::vector<std::uint8_t> m_memory;
    bundle::Layout m_layout;
    std::string m_bundleName;
    // The lookup tables, read on first use; records read so far (see EntryAt).
    mutable std::unique_ptr<std::uint8_t[]> m_lookups;
    mutable bool m_lookupsRead = false;
    mutable std::unordered_map<std::size_t, bundle::Entry> m_entries;
    // (entry, requested type) -> the object handed out
    std::unordered_map<std::string, ObjectId> m_loaded;
    std::vector<ObjectId> m_owned;
    bool m_closed = false;
};

}  // namespace engine
