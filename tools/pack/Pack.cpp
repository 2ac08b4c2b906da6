/*
 * Turns a project tree into script bundles on disk or into one zip package. Both public packers
 * gather scripts through the same builder, which groups .lua files by bundle name in memory, so a
 * script gets the same bundle and asset name either way. Folder listings are sorted and zip
 * entries carry a fixed time, so the order of entries does not depend on the file system. Packages
 * pass through a writer that must be finished explicitly; an exception before that leaves the
 * target path as it was. Failures raised here are PackError, while filesystem calls may throw
 * their own exceptions.
 */
#include "tools/pack/Pack.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Tessera/foundation/ScriptBundles.h"
#include "base/AtomicFile.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/io/Archive.h"
#include "tools/pack/Bundles.h"

namespace fs = std::filesystem;

namespace tessera_pack {

namespace {

// Loads the whole file into memory; an empty file gives an empty vector, and only a failed open
// throws.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw PackError("cannot read " + p.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Forward slashes on every platform, because the result becomes a zip entry name or the input of
// the bundle naming rule.
std::string Generic(const fs::path& p) {
    return p.generic_string();
}

// Files below `dir` in a stable order, as paths relative to it.
std::vector<fs::path> FilesBelow(const fs::path& dir) {
    std::vector<fs::path> out;
    // A missing folder counts as empty, which makes Resources, Lua and StreamingAssets optional in
    // a project.
    if (!fs::is_directory(dir)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir));
    // Directory iteration has no specified order, so the sort is what keeps the order of entries
    // stable between runs and machines.
    std::sort(out.begin(), out.end());
    return out;
}

// Lets the ZipWriter constructor open its file in the initializer list and still report failure as
// a PackError.
base::AtomicFile CreateFile(const std::string& path) {
    try {
        return base::AtomicFile(path);
    } catch (const base::FileError& e) {
        throw PackError(e.what());
    }
}

// The archive goes to a temporary file that replaces `path` only when it is complete.
class ZipWriter {
public:
    explicit ZipWriter(const std::string& path) : m_path(path), m_file(CreateFile(path)) {
        m_a = archive_write_new();
        archive_write_set_format_zip(m_a);
        // Names are UTF-8 and flagged so, whatever the locale of the process.
        engine::Utf8LocaleScope utf8;
        if (archive_write_set_format_option(m_a, "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK)
            throw PackError("cannot write " + path + ": " + Error());
        if (archive_write_open_fd(m_a, m_file.fd()) != ARCHIVE_OK)
            throw PackError("cannot write " + path + ": " + Error());
    }
    // Runs its body before m_file is destroyed, so the descriptor is still open if libarchive
    // writes while freeing. Without Finish nothing has been committed.
    ~ZipWriter() {
        if (m_a) archive_write_free(m_a);
    }
    void Add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // libarchive converts the entry name using the current locale, so the scope has to cover
        // every call that sets or writes a name, not just the constructor.
        engine::Utf8LocaleScope utf8;
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // The size must be set before the header is written, since it tells libarchive how much
        // data belongs to the entry.
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 0, 0);  // reproducible packages
        if (archive_write_header(m_a, e) != ARCHIVE_OK) {
            archive_entry_free(e);
            throw PackError("cannot add " + name + ": " + Error());
        }
        // An empty file is complete with its header alone, so the data call is skipped.
        if (!bytes.empty() && archive_write_data(m_a, bytes.data(), bytes.size()) < 0) {
            archive_entry_free(e);
            throw PackError("cannot add " + name + ": " + Error());
        }
        archive_entry_free(e);
    }
    void Add(const std::string& name, const std::string& text) {
        Add(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    void Finish() {
        // Closing writes the zip's central directory through the descriptor, so it has to succeed
        // before Commit puts the file in place.
        if (archive_write_close(m_a) != ARCHIVE_OK)
            throw PackError("cannot finish " + m_path + ": " + Error());
        archive_write_free(m_a);
        // Keeps the destructor from freeing the archive a second time, also when Commit throws.
        m_a = nullptr;
        try {
            m_file.Commit();
        } catch (const base::FileError& e) {
            throw PackError(e.what());
        }
    }

private:
    std::string Error() {
        // libarchive returns null when it has recorded no message, and a std::string must not be
        // built from null.
        return archive_error_string(m_a) ? archive_error_string(m_a) : "unknown error";
    }
    std::string m_path;
    base::AtomicFile m_file;
    archive* m_a = nullptr;
};

// Groups scripts by bundle name without touching the disk. The map is ordered by name, so callers
// write bundles in a fixed order; a missing source folder gives an empty map.
std::map<std::string, engine::AssetBundleWriter> BuildScriptBundles(const fs::path& src) {
    std::map<std::string, engine::AssetBundleWriter> bundles;
    for (const fs::path& rel : FilesBelow(src)) {
        // The match is case-sensitive, and other files in the tree are left out of the bundles.
        if (rel.extension() != ".lua") continue;
        std::string r = Generic(rel);
        std::string bundle = ScriptBundleName(r);
        // Keeps the existing writer when the bundle was already started, so folders that map to
        // one bundle name add to the same writer.
        auto it = bundles.try_emplace(bundle, engine::AssetBundleWriter(bundle + ".unity3d")).first;
        if (!it->second.Add(ScriptAssetName(r), "TextAsset", ReadBytes(src / rel)))
            throw PackError("two scripts share the asset name " + ScriptAssetName(r) + " in " +
                            bundle);
    }
    return bundles;
}

}  // namespace

// The same naming rule the script loader reads with.
std::string ScriptBundleName(const std::string& relativePath) {
    return Tessera::ScriptBundleAndAsset(relativePath).first;
}

std::string ScriptAssetName(const std::string& relativePath) {
    return Tessera::ScriptBundleAndAsset(relativePath).second;
}

std::vector<std::string> PackLua(const std::string& src, const std::string& out) {
    if (!fs::is_directory(src)) throw PackError(src + ": not a folder");
    fs::create_directories(out);
    std::vector<std::string> written;
    // All bundles are built before the loop writes the first one, so a clash of asset names is
    // reported before any bundle file is written.
    for (auto& [name, writer] : BuildScriptBundles(src)) {
        std::string file = name + ".unity3d";
        if (!writer.WriteFile((fs::path(out) / file).string()))
            throw PackError("cannot write " + file);
        written.push_back(file);
    }
    return written;
}

void PackPackage(const std::string& project, const std::string& outZip,
                 const std::string& version, bool streamingArchive) {
    fs::path root(project);
    std::ifstream pj(root / "project.json");
    if (!pj) throw PackError(project + ": no project.json");
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(pj);
    } catch (const std::exception& e) {
        throw PackError(project + "/project.json: " + e.what());
    }
    nlohmann::json app = nlohmann::json::object();
    auto text = [&](const char* key, const char* def) {
        // A missing key yields the default, but a present key of another type is an error rather
        // than a silent fallback.
        if (!manifest.contains(key)) return std::string(def);
        if (!manifest[key].is_string())
            throw PackError(project + "/project.json: \"" + key + "\" must be a string");
        return manifest[key].get<std::string>();
    };
    // Has to come before the first text() call: on an array, contains() is false and the defaults
    // would be taken.
    if (!manifest.is_object()) throw PackError(project + "/project.json: not a JSON object");
    app["identifier"] = text("identifier", "com.tessera.game");
    // A version passed by the caller wins, and the one in project.json is then not even checked
    // for its type.
    app["version"] = version.empty() ? text("version", "1.0.0") : version;
    app["scenes"] = nlohmann::json::array();

    ZipWriter zip(outZip);
    // Scenes keep their folders below Scenes/: two scenes of one file name stay two scenes.
    std::map<std::string, fs::path> stored;  // name in the package -> source
    for (auto& s : manifest.value("scenes", nlohmann::json::array())) {
        if (!s.is_string())
            throw PackError(project + "/project.json: a scene entry is not a string");
        // Normalizing first exposes escapes: "a/../../b" becomes "../b" and is rejected below,
        // while "Scenes/./A" and "Scenes/A" become one path.
        fs::path rel = fs::path(s.get<std::string>()).lexically_normal();
        if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
            throw PackError(project +
                            "/project.json: scene outside the project: " + s.get<std::string>());
        fs::path below = rel;
        // Drops a leading "Scenes" so that "Scenes/ui/A.json" is stored as "scenes/ui/A.json". A
        // path of that single component is kept, as its relative form would be just ".".
        if (*rel.begin() == "Scenes" && std::distance(rel.begin(), rel.end()) > 1)
            below = rel.lexically_relative("Scenes");
        std::string inPackage = "scenes/" + Generic(below);
        // A scene listed twice is stored once but stays twice in the app.json list. Different
        // sources with one target, such as "A.json" and "Scenes/A.json", are an error.
        auto [it, fresh] = stored.emplace(inPackage, rel);
        if (fresh) {
            zip.Add(inPackage, ReadBytes(root / rel));
        } else if (it->second != rel) {
            throw PackError(project + ": scenes " + Generic(it->second) + " and " + Generic(rel) +
                            " would both be stored as " + inPackage);
        }
        app["scenes"].push_back(inPackage);
    }
    if (app["scenes"].empty()) throw PackError(project + ": project.json lists no scenes");
    // Written after the scenes because it lists their names inside the package.
    zip.Add("app.json", app.dump(2) + "\n");
    if (fs::is_regular_file(root / "settings.json"))
        zip.Add("settings.json", ReadBytes(root / "settings.json"));
    for (const fs::path& rel : FilesBelow(root / "Resources"))
        zip.Add("resources/" + Generic(rel), ReadBytes(root / "Resources" / rel));
    for (const fs::path& rel : FilesBelow(root / "Lua"))
        zip.Add("resources/lua/" + Generic(rel), ReadBytes(root / "Lua" / rel));
    // Asset bundles described by bundles.json, with their manifest, beside the streaming assets.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> assetBundles;
    if (fs::is_regular_file(root / "bundles.json")) {
        const fs::path built = fs::path(outZip + ".bundles");
        // Clears what an interrupted run may have left, since everything found in this folder goes
        // into the package.
        fs::remove_all(built);
        PackBundles(root.string(), built.string());
        // The bytes are held in memory so the scratch folder can go before either branch below
        // stores them.
        for (const fs::path& rel : FilesBelow(built))
            assetBundles.emplace_back(Generic(rel), ReadBytes(built / rel));
        fs::remove_all(built);
    }
    if (streamingArchive) {
        const std::string inner = outZip + ".streamingassets.zip";
        {
            ZipWriter assets(inner);
            // Names here have no "assets/" prefix; the outer entry name supplies it for the
            // archive as a whole.
            for (const fs::path& rel : FilesBelow(root / "StreamingAssets"))
                assets.Add(Generic(rel), ReadBytes(root / "StreamingAssets" / rel));
            for (auto& [name, bytes] : assetBundles) assets.Add(name, bytes);
            for (auto& [name, writer] : BuildScriptBundles(root / "Lua"))
                assets.Add("lua/" + name + ".unity3d", writer.Build());
            // Must run before the read below, because the inner file appears under its own name
            // only once committed.
            assets.Finish();
        }
        std::vector<std::uint8_t> bytes = ReadBytes(inner);
        fs::remove(inner);
        zip.Add("assets/streamingassets.zip", bytes);
    } else {
        for (const fs::path& rel : FilesBelow(root / "StreamingAssets"))
            zip.Add("assets/" + Generic(rel), ReadBytes(root / "StreamingAssets" / rel));
        for (auto& [name, bytes] : assetBundles) zip.Add("assets/" + name, bytes);
        for (auto& [name, writer] : BuildScriptBundles(root / "Lua"))
            zip.Add("assets/lua/" + name + ".unity3d", writer.Build());
    }
    zip.Finish();
}

}  // namespace tessera_pack
