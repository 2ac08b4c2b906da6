/*
 * Turns a relative resource path and a type name into a live engine object, and later destroys
 * such objects when nothing uses them. Load checks the path, looks in the cache, builds a list of
 * candidate suffixes, resolves each against the root and hands the bytes of the first file found
 * to AssetLoaders. The root, extension table, cache, list of loaded ids and scanner sit in one
 * State per engine context, so a root has to be set before a load can succeed. Objects are
 * remembered by id and looked up again at each use, so one destroyed elsewhere simply reads as
 * gone.
 */
#include "engine/assets/Resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "base/Text.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/render/Sprite.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The running player's resources: root, extensions, cache. A player inherits the root, the
// extensions and the scanner set before it existed, never the cached objects.
struct State : EngineContext::Service {
    std::string root;
    // type name -> extensions, in registration order
    std::vector<std::pair<std::string, std::vector<std::string>>> extensions = {
        {"TextAsset", {".bytes", ".txt", ".json", ".xml", ".csv", ".yaml"}},
        {"Texture2D", {".png", ".jpg", ".jpeg"}},
        {"Sprite", {".png", ".jpg", ".jpeg"}},
    };
    // Ids rather than pointers: an entry may outlive its object, and Object::Find then yields null
    // instead of a dangling pointer.
    std::map<std::string, ObjectId> cache;  // "type|path" -> object
    std::vector<ObjectId> loaded;           // everything Load created, sprite textures too
    Resources::ReferenceScanner scanner;
    std::unique_ptr<Service> Inherit() const override {
        // The loaded list stays empty as well, so the new player's unused-asset pass does not
        // start with ids recorded under the earlier context.
        auto copy = std::make_unique<State>();
        copy->root = root;
        copy->extensions = extensions;
        copy->scanner = scanner;
        return copy;
    }
};

// Looked up on every call instead of being kept in a static, so the same code follows whichever
// context is current.
State& state() {
    return EngineContext::Current().Get<State>();
}


// A resource path is a relative path of plain segments; anything else could leave the root.
bool SafePath(const std::string& p) {
    if (p.empty() || p.front() == '/' || p.back() == '/' || p.find('\\') != std::string::npos ||
        p.find('\0') != std::string::npos)
        return false;
    // Walks the segments between slashes. For "lua/Main.lua" it checks "lua", then "Main.lua"; the
    // last end equals p.size(), so start becomes one past it and the loop stops.
    std::size_t start = 0;
    while (start <= p.size()) {
        auto end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string seg = p.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        start = end + 1;
    }
    return true;
}

// stat follows symbolic links, so a link to a regular file passes, while a directory or a missing
// path does not.
bool IsRegularFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Finds root/rel exactly, or else segment by segment without case.
std::string Resolve(const std::string& root, const std::string& rel) {
    std::string exact = root + "/" + rel;
    // The exact spelling wins and avoids listing directories; the walk below runs only when it
    // fails.
    if (IsRegularFile(exact)) return exact;
    std::string dir = root;
    std::size_t start = 0;
    while (true) {
        auto end = rel.find('/', start);
        bool last = end == std::string::npos;
        std::string seg = base::AsciiLower(rel.substr(start, last ? std::string::npos : end - start));
        std::error_code ec;
        std::string found;
        // The first entry that matches is taken, in whatever order the directory lists them. An
        // unreadable directory sets ec, which leaves found empty and makes the result "".
        for (fs::directory_iterator it(dir, ec), stop; !ec && it != stop; it.increment(ec)) {
            if (base::AsciiLower(it->path().filename().string()) == seg) {
                found = it->path().string();
                break;
            }
        }
        if (found.empty()) return "";
        if (last) return IsRegularFile(found) ? found : "";
        dir = found;
        start = end + 1;
    }
}

// Replaces the contents of out with the whole file. On a read error out may hold part of the file,
// so callers must look at the result before using it.
bool ReadAll(const std::string& path, std::vector<std::uint8_t>& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    std::uint8_t buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt read before any byte arrives; that is retried, not treated as a
        // failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

// The pointer refers into the current State's table, so it must not be kept across
// RegisterExtensions, which may move the elements. Null means the type has no entry, and Load then
// tries just the bare path.
const std::vector<std::string>* ExtensionsOf(const std::string& type) {
    for (auto& [t, exts] : state().extensions)
        if (t == type) return &exts;
    return nullptr;
}

}  // namespace

// Works on the context passed in, which need not be the current one. The cache is cleared because
// its keys do not include the root; the loaded list is kept, so objects from the old root can
// still be unloaded.
void Resources::Install(EngineContext& context, const std::string& dir) {
    State& s = context.Get<State>();
    s.root = dir;
    s.cache.clear();
}

void Resources::SetRoot(const std::string& dir) {
    state().root = dir;
    state().cache.clear();
}

const std::string& Resources::root() {
    return state().root;
}

void Resources::RegisterExtensions(const std::string& typeName, std::vector<std::string> exts) {
    for (auto& [t, e] : state().extensions) {
        if (t == typeName) {
            // Replaced in place: the type keeps its position, which decides its turn in an untyped
            // load.
            e = std::move(exts);
            return;
        }
    }
    state().extensions.emplace_back(typeName, std::move(exts));
}

Object* Resources::Load(const std::string& path, const std::string& typeName) {
    State& s = state();
    if (s.root.empty()) {
        Debug::LogError("Resources.Load(\"" + path + "\"): no resources folder is set");
        return nullptr;
    }
    if (!SafePath(path)) {
        Debug::LogError("Resources.Load: refused path \"" + path + "\"");
        return nullptr;
    }
    const bool untyped = typeName.empty() || typeName == "Object";
    // The requested type is part of the key, so loading "icon" untyped ("Object|icon") and as a
    // Sprite ("Sprite|icon") caches two separate entries.
    const std::string key = (untyped ? "Object" : typeName) + "|" + path;
    if (auto it = s.cache.find(key); it != s.cache.end())
        if (Object* o = Object::Find(it->second)) return o;

    // Candidates: (file suffix, type to load as).
    std::vector<std::pair<std::string, std::string>> tries;
    // The table order decides. With the default table an untyped "icon" that matches "icon.png"
    // loads as Texture2D, since that type comes before Sprite with the same extensions.
    if (untyped) {
        for (auto& [t, exts] : s.extensions)
            for (auto& e : exts) tries.emplace_back(e, t);
        tries.emplace_back("", "TextAsset");
    } else {
        if (auto* exts = ExtensionsOf(typeName))
            for (auto& e : *exts) tries.emplace_back(e, typeName);
        tries.emplace_back("", typeName);
    }
    for (auto& [ext, type] : tries) {
        std::string file = Resolve(s.root, path + ext);
        if (file.empty()) continue;
        std::vector<std::uint8_t> bytes;
        // A file that exists but cannot be read ends the search; later candidates are not tried.
        // The same holds below when the loader returns null.
        if (!ReadAll(file, bytes)) {
            Debug::LogError("Resources.Load: cannot read " + file);
            return nullptr;
        }
        // Named like the path's last segment: "lua/Main.lua" gives "Main.lua".
        Object* o = AssetLoaders::Load(type, fs::path(path).filename().string(), std::move(bytes));
        if (!o) return nullptr;
        // Overwrites the id of a destroyed object that may still be stored under this key.
        s.cache[key] = o->GetInstanceID();
        s.loaded.push_back(o->GetInstanceID());
        if (auto* sp = dynamic_cast<Sprite*>(o); sp && sp->texture())
            s.loaded.push_back(sp->textureId());
        return o;
    }
    return nullptr;
}

void Resources::UnloadAsset(Object* asset) {
    if (!asset) return;
    // The texture goes first because it is reached through the sprite. The cache and loaded list
    // are left alone: Load ignores ids that no longer resolve, and UnloadUnusedAssets prunes them.
    if (auto* sp = dynamic_cast<Sprite*>(asset)) Object::DestroyImmediate(sp->texture());
    Object::DestroyImmediate(asset);
}

void Resources::SetReferenceScanner(ReferenceScanner scanner) {
    state().scanner = std::move(scanner);
}

std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() {
    struct Op : AsyncOperation {
        void Done() { Complete(); }
    };
    auto op = std::make_shared<Op>();
    AssetSystem::Enqueue([op] {
        // Fetched when the job runs, not when it is queued, so the pass works on the state that is
        // current at that moment.
        State& s = state();
        if (s.scanner) {
            // This set must be complete before anything is destroyed: first the scanner's ids,
            // then flagged assets, then the textures of used sprites. The last step walks a copy,
            // because inserting into an unordered_set can rehash it and invalidate the iterators.
            std::unordered_set<ObjectId> used;
            s.scanner(used);
            std::vector<ObjectId> all = s.loaded;
            for (AssetBundle* b : AssetBundle::GetAllLoadedAssetBundles()) {
                auto ids = b->LoadedObjectIds();
                all.insert(all.end(), ids.begin(), ids.end());
            }
            // Assets flagged DontUnloadUnusedAsset count as used.
            for (ObjectId id : all)
                if (Object* o = Object::Find(id);
                    o && (o->hideFlags & Object::DontUnloadUnusedAsset))
                    used.insert(id);
            // A used sprite keeps its texture.
            for (ObjectId id : std::vector<ObjectId>(used.begin(), used.end()))
                if (auto* sp = dynamic_cast<Sprite*>(Object::Find(id)))
                    used.insert(sp->textureId());
            for (ObjectId id : all)
                if (!used.count(id)) Object::DestroyImmediate(Object::Find(id));
        }
        // Runs with or without a scanner, so ids of objects destroyed by other means do not pile
        // up.
        std::erase_if(s.loaded, [](ObjectId id) { return Object::Find(id) == nullptr; });
        op->Done();
    });
    return op;
}

// Destroys no object and keeps the registered extensions. With the loaded list gone, later
// unused-asset passes no longer consider the objects loaded so far through Load.
void Resources::Reset() {
    State& s = state();
    s.root.clear();
    s.cache.clear();
    s.loaded.clear();
    s.scanner = nullptr;
}

}  // namespace engine
