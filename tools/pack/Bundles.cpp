/*
 * Builds asset bundle files from a source folder's bundles.json and finishes with a root bundle
 * that holds their manifest. Pack() works in two phases: it first checks the description and loads
 * the assets into in-memory writers, then writes the files, so a bad entry or an unreadable source
 * stops the run before anything is written. The manifest comes last because it records the MD5
 * digest of each written file. PackBundles() wraps Pack() and turns JSON and filesystem exceptions
 * into PackError.
 */
#include "tools/pack/Bundles.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/Digest.h"
#include "base/Text.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/AtlasSprite.h"
#include "tools/pack/Pack.h"

namespace fs = std::filesystem;

namespace tessera_pack {

namespace {


// A relative path of plain segments: no absolute paths, "..", ".", "\\" or empty segments.
bool PlainRelative(const std::string& p) {
    if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = p.find('/', start);
        // A trailing slash leaves an empty last segment: for "a/" the second round starts at 2,
        // the end of the string, where substr() still gives "" and the path is refused.
        std::string seg =
            p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

std::string DefaultType(const std::string& file) {
    // The extension is compared without case, so "Hero.PNG" is a Sprite; a file with no extension
    // falls through to TextAsset.
    const std::string ext = base::AsciiLower(fs::path(file).extension().string());
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return "Sprite";
    if (ext == ".json" || ext == ".prefab") return "ObjectTemplate";
    if (ext == ".ttf" || ext == ".otf") return "Font";
    return "TextAsset";
}

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw PackError("cannot read " + p.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// {"atlas": FILE, "name"?: NAME, "sprites": [{"name", "rect", "border"?, "pivot"?,
// "pixelsPerUnit"?}]}: the image once as a Texture2D, each sprite as a record naming it.
void AddAtlas(const fs::path& root, const nlohmann::json& a, const std::string& where,
              engine::AssetBundleWriter& writer) {
    if (!a["atlas"].is_string()) throw PackError(where + "\"atlas\" is not a file");
    const std::string file = a["atlas"].get<std::string>();
    if (!PlainRelative(file)) throw PackError(where + "bad file '" + file + "'");
    std::string texName = "assets/" + base::AsciiLower(file);
    // A given name is used as written, without lower-casing or the "assets/" prefix. A value that
    // is not a string throws here and becomes a PackError in PackBundles().
    if (a.contains("name")) texName = a["name"].get<std::string>();
    std::vector<std::uint8_t> image = ReadFile(root / file);
    int w = 0, h = 0;
    if (!engine::AtlasSprite::ImageSize(image, w, h))
        throw PackError(where + "atlas '" + file + "' is not a PNG or JPEG image");
    if (!a.contains("sprites") || !a["sprites"].is_array() || a["sprites"].empty())
        throw PackError(where + "atlas '" + file + "': \"sprites\" is not a list of sprites");
    // Sprites sit beside the image, in a folder named after it without its extension.
    const std::string stem = fs::path(base::AsciiLower(file)).replace_extension().string();
    // Holds lower-cased names, since that is the form they are stored in: "Star" and "star" would
    // collide.
    std::set<std::string> seen;
    std::vector<std::pair<std::string, engine::AtlasSprite>> sprites;
    for (const auto& s : a["sprites"]) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string())
            throw PackError(where + "atlas '" + file + "': every sprite needs a \"name\"");
        const std::string sn = s["name"].get<std::string>();
        const std::string at = where + "atlas '" + file + "': sprite '" + sn + "': ";
        // PlainRelative() alone would accept "a/b", hence the separate test for a slash.
        if (sn.empty() || sn.find('/') != std::string::npos || !PlainRelative(sn))
            throw PackError(at + "bad name (one path segment)");
        if (!seen.insert(base::AsciiLower(sn)).second) throw PackError(at + "named twice");
        std::string error;
        const std::string json = s.dump();
        auto parsed = engine::AtlasSprite::FromJson(
            std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), error);
        if (!parsed || !parsed->Check(w, h, error)) throw PackError(at + error);
        // Set from texName, so the sprite's reference matches the name the image is added under,
        // also when "name" replaces the default.
        parsed->texture = texName;
        // From "UI/Icons.png" the stem is "ui/icons", so sprite "Star" is added as
        // "assets/ui/icons/star".
        sprites.emplace_back("assets/" + stem + "/" + base::AsciiLower(sn), *parsed);
    }
    // Nothing is added until the whole sprite list has passed its checks. The image is moved away
    // here; its size was read earlier.
    if (!writer.Add(texName, "Texture2D", std::move(image)))
        throw PackError(where + "cannot add '" + texName + "' (empty, duplicate or too long)");
    for (const auto& [spriteName, sprite] : sprites)
        if (!writer.Add(spriteName, engine::AtlasSprite::kTypeName, sprite.ToJson()))
            throw PackError(where + "cannot add '" + spriteName + "' (duplicate or too long)");
}

// One bundle between the two phases, with its assets already loaded. The name is also the output
// path relative to the target folder.
struct Planned {
    std::string name;
    std::vector<std::string> dependencies;
    engine::AssetBundleWriter writer;
};

}  // namespace

namespace {
std::vector<BundleReport> Pack(const std::string& src, const std::string& out);
}

std::vector<BundleReport> PackBundles(const std::string& src, const std::string& out) {
    try {
        return Pack(src, out);
    } catch (const nlohmann::json::exception& e) {
        // A value of the wrong kind somewhere in the description.
        throw PackError((fs::path(src) / "bundles.json").string() + ": " + e.what());
    } catch (const fs::filesystem_error& e) {
        throw PackError(e.what());
    }
}

namespace {

std::vector<BundleReport> Pack(const std::string& src, const std::string& out) {
    const fs::path root(src);
    const fs::path descPath = root / "bundles.json";
    nlohmann::json desc;
    try {
        std::ifstream in(descPath);
        if (!in) throw PackError("cannot read " + descPath.string());
        desc = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw PackError(descPath.string() + ": " + e.what());
    }
    if (!desc.is_object() || !desc.contains("bundles") || !desc["bundles"].is_array())
        throw PackError(descPath.string() + ": expected {\"bundles\": [...]}");

    std::vector<Planned> plan;
    // Filled while the bundles are read and complete only after the loop; dependencies are looked
    // up in it then, so a bundle may depend on one listed further down.
    std::set<std::string> names;
    const std::string where = descPath.string() + ": ";
    for (const auto& b : desc["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            throw PackError(where + "every bundle needs a \"name\"");
        const std::string name = b["name"].get<std::string>();
        // The name becomes a path under the output folder, so ".." must not get through. "ui/main"
        // passes; "UI/main" and "ui//main" do not.
        if (!PlainRelative(name) || base::AsciiLower(name) != name || name == "StreamingAssets")
            throw PackError(where + "bad bundle name '" + name + "' (a lower-case relative path)");
        if (!names.insert(name).second) throw PackError(where + "bundle '" + name + "' twice");
        Planned p{name, {}, engine::AssetBundleWriter(name)};
        if (b.contains("dependencies")) {
            if (!b["dependencies"].is_array())
                throw PackError(where + name + ": \"dependencies\" is not a list");
            for (const auto& d : b["dependencies"]) {
                if (!d.is_string()) throw PackError(where + name + ": a dependency is not a name");
                p.dependencies.push_back(d.get<std::string>());
            }
        }
        if (!b.contains("assets") || !b["assets"].is_array())
            throw PackError(where + name + ": \"assets\" is not a list");
        for (const auto& a : b["assets"]) {
            // Tested before "file", so an entry with both keys is treated as an atlas. An atlas
            // adds a texture and its sprites, a plain entry one asset.
            if (a.is_object() && a.contains("atlas")) {
                AddAtlas(root, a, where + name + ": ", p.writer);
                continue;
            }
            std::string file, type, assetName;
            if (a.is_string()) {
                file = a.get<std::string>();
            } else if (a.is_object() && a.contains("file") && a["file"].is_string()) {
                file = a["file"].get<std::string>();
                if (a.contains("type")) type = a["type"].get<std::string>();
                if (a.contains("name")) assetName = a["name"].get<std::string>();
            } else {
                throw PackError(where + name + ": an asset is neither a path nor {\"file\": ...}");
            }
            if (!PlainRelative(file)) throw PackError(where + name + ": bad file '" + file + "'");
            // Empty values count as absent. For "UI/Hero.PNG" the defaults give type "Sprite" and
            // name "assets/ui/hero.png".
            if (type.empty()) type = DefaultType(file);
            if (assetName.empty()) assetName = "assets/" + base::AsciiLower(file);
            if (!p.writer.Add(assetName, type, ReadFile(root / file)))
                throw PackError(where + name + ": cannot add '" + assetName +
                                "' (empty, duplicate or too long)");
        }
        plan.push_back(std::move(p));
    }
    for (const auto& p : plan)
        for (const auto& d : p.dependencies)
            if (!names.count(d))
                throw PackError(where + p.name + ": unknown dependency '" + d + "'");

    std::vector<engine::AssetBundleManifest::Bundle> manifest;
    std::vector<BundleReport> report;
    for (const auto& p : plan) {
        const fs::path file = fs::path(out) / p.name;
        std::error_code ec;
        // A name such as "ui/main" needs its subfolder first. The error code is not looked at; the
        // result of WriteFile() below decides whether the run goes on.
        fs::create_directories(file.parent_path(), ec);
        if (!p.writer.WriteFile(file.string())) throw PackError("cannot write " + file.string());
        // Hashes the file on disk, so it has to follow WriteFile().
        manifest.push_back({p.name, base::FileDigestHex(base::DigestKind::Md5, file.string()), p.dependencies});
        report.push_back({p.name, p.writer.size()});
    }
    engine::AssetBundleWriter rootBundle("StreamingAssets");
    rootBundle.Add("AssetBundleManifest", "AssetBundleManifest",
                   engine::AssetBundleManifest::ToJson(manifest));
    // Needed when the description lists no bundles, as the loop above then created no folder. This
    // overload throws on failure, and PackBundles() converts the exception.
    fs::create_directories(out);
    const fs::path rootFile = fs::path(out) / "StreamingAssets";
    if (!rootBundle.WriteFile(rootFile.string()))
        throw PackError("cannot write " + rootFile.string());
    // The root bundle is not part of the report.
    return report;
}

}  // namespace

}  // namespace tessera_pack
