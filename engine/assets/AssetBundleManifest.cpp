/*
 * Parses a JSON listing of bundles into an in-memory index and answers dependency and hash queries
 * from it. FromJson fills two members in step: m_bundles keeps the document order and m_byName
 * maps each name to its position there, so a lookup finds the index first and then reads the
 * entry. ToJson writes the same document shape from a plain list, without needing an instance. The
 * transitive query is built on repeated calls of the direct one.
 */
#include "engine/assets/AssetBundleManifest.h"

#include <nlohmann/json.hpp>

#include <set>

#include "engine/core/Debug.h"

namespace engine {

std::unique_ptr<AssetBundleManifest> AssetBundleManifest::FromJson(
    const std::vector<std::uint8_t>& json) {
    // The last argument turns off parse exceptions; malformed text comes back as a discarded
    // value, which the check below turns into a logged null.
    auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    auto fail = [](const std::string& why) {
        Debug::LogError("AssetBundleManifest: " + why);
        return std::unique_ptr<AssetBundleManifest>();
    };
    if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
    auto it = doc.find("bundles");
    if (it == doc.end() || !it->is_array()) return fail("no \"bundles\" array");
    auto m = std::make_unique<AssetBundleManifest>();
    for (auto& b : *it) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            return fail("a bundle entry without a name");
        Bundle entry;
        entry.name = b["name"].get<std::string>();
        if (b.contains("hash") && b["hash"].is_string()) entry.hash = b["hash"].get<std::string>();
        if (b.contains("dependencies")) {
            if (!b["dependencies"].is_array()) return fail("dependencies of '" + entry.name + "'");
            for (auto& d : b["dependencies"]) {
                if (!d.is_string()) return fail("dependencies of '" + entry.name + "'");
                entry.dependencies.push_back(d.get<std::string>());
            }
        }
        if (m->m_byName.count(entry.name)) return fail("'" + entry.name + "' listed twice");
        // The size before the push is the index the entry is about to get (0 for the first). This
        // has to precede the push_back, which moves `entry` away along with its name.
        m->m_byName[entry.name] = m->m_bundles.size();
        m->m_bundles.push_back(std::move(entry));
    }
    return m;
}

std::string AssetBundleManifest::ToJson(const std::vector<Bundle>& bundles) {
    nlohmann::json arr = nlohmann::json::array();
    for (auto& b : bundles)
        arr.push_back({{"name", b.name}, {"hash", b.hash}, {"dependencies", b.dependencies}});
    return nlohmann::json{{"bundles", arr}}.dump(1);
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    for (auto& b : m_bundles) out.push_back(b.name);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(
    const std::string& bundle) const {
    auto it = m_byName.find(bundle);
    return it == m_byName.end() ? std::vector<std::string>{} : m_bundles[it->second].dependencies;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
    std::vector<std::string> out;
    std::set<std::string> visited;
    // Depth-first, post-order, on an explicit stack (a downloaded manifest may chain any number
    // of bundles); `visited` also stops cycles.
    struct Pending {
        std::string name;
        std::vector<std::string> deps;
        std::size_t next = 0;
    };
    std::vector<Pending> stack;
    auto enter = [&](const std::string& name) {
        // A name is pushed only on its first visit, so shared dependencies are output once. A name
        // the manifest does not know gets an empty dependency list and is still output.
        if (visited.insert(name).second) stack.push_back({name, GetDirectDependencies(name)});
    };
    // With A -> [B, C] and B -> [C], asking for A enters B, then C from B; C finishes first, then
    // B, and A's own C is already visited: the result is C, B. `bundle` is not marked visited up
    // front, so it appears only when a cycle leads back to it.
    for (const std::string& d : GetDirectDependencies(bundle)) {
        enter(d);
        while (!stack.empty()) {
            Pending& top = stack.back();
            if (top.next < top.deps.size()) {
                std::string child = top.deps[top.next++];
                enter(child);  // may grow the stack: `top` is not used again below
            } else {
                out.push_back(std::move(top.name));
                stack.pop_back();
            }
        }
    }
    return out;
}

std::string AssetBundleManifest::GetAssetBundleHash(const std::string& bundle) const {
    auto it = m_byName.find(bundle);
    return it == m_byName.end() ? "" : m_bundles[it->second].hash;
}

}  // namespace engine
