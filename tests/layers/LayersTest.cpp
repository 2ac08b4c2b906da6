// Every include of the sources and the CMake link graph against the table of allowed
// dependencies (cmake/layers.txt): a layer may only include what its line lists, its library links
// exactly what its line lists, every include is backed by a link, and the table forms no cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <queue>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Table = std::map<std::string, std::vector<std::string>>;

// "a/b/c.h" -> "a/b"; "a/c.h" -> "a".
std::string FolderOf(const std::string& path) {
    // A path without a slash comes back whole, and deeper levels are dropped: "a/b/c/d.h" also
    // gives "a/b". Layers are thus at most two folders deep, and the table's names have to follow
    // the same rule to match.
    std::size_t first = path.find('/');
    if (first == std::string::npos) return path;
    std::size_t second = path.find('/', first + 1);
    if (second == std::string::npos) return path.substr(0, first);
    return path.substr(0, second);
}

// Parses lines of the form "folder: dep dep". Problems are added to errors instead of ending the
// read, so one run reports them all; an unreadable file gives one error and an empty table.
// Callers must look at errors before they trust the result.
Table ReadTable(const fs::path& file, std::vector<std::string>& errors) {
    Table table;
    std::ifstream in(file);
    if (!in) errors.push_back("cannot read " + file.string());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Cut the comment first, so that a line holding nothing else counts as blank and a colon
        // inside a comment is not taken for the separator.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            errors.push_back(file.filename().string() + ":" + std::to_string(number) + ": no ':'");
            continue;
        }
        // Extraction by >> drops the spaces around the folder name, so an indented line gives the
        // same key.
        std::istringstream head(line.substr(0, colon));
        std::string folder;
        head >> folder;
        // A repeated folder is an error, yet its dependencies are still appended to those of the
        // first line, so the later checks see the union of both.
        if (table.count(folder))
            errors.push_back(file.filename().string() + ":" + std::to_string(number) +
                             ": second line for " + folder);
        std::istringstream rest(line.substr(colon + 1));
        // Indexing creates the entry even when nothing follows the colon. A folder that may
        // include nothing is therefore declared with an empty list, which differs from having no
        // line at all.
        std::vector<std::string>& allowed = table[folder];
        for (std::string dep; rest >> dep;) allowed.push_back(dep);
    }
    return table;
}

// Answers whether one folder may depend on another. A folder may use itself without saying so, and
// a folder without a line may use nothing else. The order of the dependencies does not matter, as
// the first match decides.
bool Allowed(const Table& table, const std::string& from, const std::string& to) {
    if (from == to) return true;
    auto it = table.find(from);
    if (it == table.end()) return false;
    for (const std::string& dep : it->second) {
        if (dep == to) return true;
        if (dep.size() > 2 && dep.ends_with("/*") &&
            to.compare(0, dep.size() - 1, dep, 0, dep.size() - 1) == 0)
            return true;
    }
    return false;
}

// Folders of the sources whose includes are checked (tests, benchmarks and fuzz targets may
// reach anything they exercise).
const std::set<std::string> kSourceRoots = {"base", "engine", "scripting", "Tessera", "app", "tools"};

struct Include {
    std::string file;
    int line;
    std::string target;
};

// Walks the source roots and returns each quoted include that names a file below root, with the
// place where it stands. Both paths are relative to root, so FolderOf can be applied to either
// side.
std::vector<Include> ReadIncludes(const fs::path& root) {
    // The pattern takes quoted includes and leaves angle brackets alone. It contains a parenthesis
    // followed by a quote, which would end a plain raw string, hence the "re" delimiter. Being
    // static, it is compiled once.
    static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<Include> result;
    for (const std::string& top : kSourceRoots) {
        // The directory iterator throws on a path that does not exist, so a missing root is
        // skipped.
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".cc") continue;
            std::ifstream in(entry.path());
            std::string line;
            int number = 0;
            while (std::getline(in, line)) {
                ++number;
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                // Only the project's own headers: a path that names a file of the tree.
                if (!fs::exists(root / m[1].str())) continue;
                // generic_string writes forward slashes on every platform, and FolderOf searches
                // for exactly those.
                result.push_back({fs::relative(entry.path(), root).generic_string(), number, m[1]});
            }
        }
    }
    return result;
}

// The link graph the build wrote (cmake/Helpers.cmake, tessera_link_layers).
struct LinkGraph {
    std::map<std::string, std::string> targets;              // folder -> library
    std::map<std::string, std::set<std::string>> links;      // folder -> folders it links
    std::map<std::string, std::set<std::string>> outside;    // folder -> other libraries
};

// Reads lines of three words: a kind, a folder, and a library or another folder. "link engine/ui
// base", for example, adds base to the links of engine/ui. Lines with fewer words or another kind
// are passed over. If a folder has two "layer" lines, the later one wins.
LinkGraph ReadLinkGraph(const fs::path& file, std::vector<std::string>& errors) {
    LinkGraph g;
    std::ifstream in(file);
    if (!in) errors.push_back("cannot read " + file.string() + " (written when CMake configures)");
    std::string kind, from, to;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        if (!(words >> kind >> from >> to)) continue;
        if (kind == "layer")
            g.targets[from] = to;
        else if (kind == "link")
            g.links[from].insert(to);
        else if (kind == "outside")
            g.outside[from].insert(to);
    }
    return g;
}

// The folders a line allows, with "x/*" expanded against the folders that have a library.
std::set<std::string> Expanded(const Table& table, const LinkGraph& g, const std::string& from) {
    // Candidates come from the folders with a library, so a dependency in the table that has none
    // does not appear here. The folder itself is left out because Allowed accepts it for every
    // folder.
    std::set<std::string> out;
    for (const auto& [folder, target] : g.targets)
        if (folder != from && Allowed(table, from, folder)) out.insert(folder);
    return out;
}

// Everything a folder's library reaches through its links.
std::set<std::string> Closure(const LinkGraph& g, const std::string& from) {
    // Breadth-first search over the links. The starting folder is in the result just when a cycle
    // leads back to it, so callers who want it add it themselves.
    std::set<std::string> seen;
    std::queue<std::string> todo;
    todo.push(from);
    while (!todo.empty()) {
        std::string f = todo.front();
        todo.pop();
        // The graph is const, so the lookup uses find; a folder without links is simply a dead
        // end.
        auto it = g.links.find(f);
        if (it == g.links.end()) continue;
        // A folder is queued when it is first seen, so the search ends even if the links form a
        // cycle.
        for (const std::string& to : it->second)
            if (seen.insert(to).second) todo.push(to);
    }
    return seen;
}

std::string Joined(const std::vector<std::string>& errors) {
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    return all;
}

std::string Names(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

}  // namespace

TEST(Layers, EveryIncludeIsAllowedByTheTable) {
    const fs::path root = TESSERA_SOURCE_DIR;
    std::vector<std::string> errors;
    Table table = ReadTable(root / "cmake/layers.txt", errors);
    std::vector<Include> includes = ReadIncludes(root);
    // Without this check a wrong root would yield no includes and the test would pass without
    // having looked at anything.
    ASSERT_FALSE(includes.empty()) << "no sources found under " << root;

    // Collected as a set, so that a folder missing from the table gives one message instead of one
    // for each of its includes.
    std::set<std::string> undeclared;
    for (const Include& inc : includes) {
        std::string from = FolderOf(inc.file);
        std::string to = FolderOf(inc.target);
        if (!table.count(from)) {
            undeclared.insert(from);
            continue;
        }
        if (!Allowed(table, from, to))
            errors.push_back(inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target +
                             " (" + from + " -> " + to + " is not in the table)");
    }
    for (const std::string& folder : undeclared)
        errors.push_back("folder " + folder + " has no line in cmake/layers.txt");
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    EXPECT_TRUE(errors.empty()) << all;
}

TEST(Layers, TableHasNoCycle) {
    const fs::path root = TESSERA_SOURCE_DIR;
    std::vector<std::string> errors;
    Table table = ReadTable(root / "cmake/layers.txt", errors);
    // Stop here on a bad table: a cycle search over half-read lines would say nothing useful.
    ASSERT_TRUE(errors.empty()) << errors.front();

    // Expand "x/*" against the folders the table names, then search for a back edge.
    std::map<std::string, std::vector<std::string>> edges;
    for (const auto& [from, deps] : table)
        for (const auto& [to, unused] : table)
            if (to != from && Allowed(table, from, to)) edges[from].push_back(to);
    std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    // Depth-first search that returns true once a cycle is found. It is a std::function because
    // the lambda has to call itself.
    std::function<bool(const std::string&)> visit = [&](const std::string& v) {
        state[v] = 1;
        path.push_back(v);
        // The recursion may add entries to edges while this loop runs over one of them. That works
        // because inserting into a std::map leaves references to its other elements valid.
        for (const std::string& w : edges[v]) {
            // A neighbour still on the path closes a cycle. The message prints the path from where
            // the search began, so it can include a lead-in: from a, with b and c in the cycle, it
            // reads "a -> b -> c -> b".
            if (state[w] == 1) {
                for (const std::string& p : path) cycle += p + " -> ";
                cycle += w;
                return true;
            }
            if (state[w] == 0 && visit(w)) return true;
        }
        path.pop_back();
        // Done means that everything reachable from here was searched without finding a cycle, so
        // later visits may skip this folder.
        state[v] = 2;
        return false;
    };
    // Start from each folder not yet searched, since one start need not reach the whole table, and
    // stop at the first cycle so that the message describes a single one.
    for (const auto& [folder, deps] : table)
        if (state[folder] == 0 && visit(folder)) break;
    EXPECT_TRUE(cycle.empty()) << "the table has a cycle: " << cycle;
}

// The table, the link graph the build wrote and the includes of the sources, read once per test.
class LinkGraphTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests below can count on a
    // readable table and graph and on an empty errors list, which they go on to fill with their
    // own findings.
    void SetUp() override {
        table = ReadTable(root / "cmake/layers.txt", errors);
        g = ReadLinkGraph(fs::path(TESSERA_BINARY_DIR) / "layer_links.txt", errors);
        ASSERT_TRUE(errors.empty()) << Joined(errors);
        // A graph without libraries would leave most loops of the tests with nothing to compare.
        ASSERT_FALSE(g.targets.empty());
    }
    const fs::path root = TESSERA_SOURCE_DIR;
    std::vector<std::string> errors;
    Table table;
    LinkGraph g;
};

TEST_F(LinkGraphTest, LinkGraphEqualsTheTable) {

    // Compare both ways: first table lines without a library, then, in the next loop, libraries
    // without a line.
    for (const auto& [folder, deps] : table)
        if (!g.targets.count(folder)) errors.push_back(folder + " has no library");
    for (const auto& [folder, target] : g.targets) {
        if (!table.count(folder)) {
            errors.push_back(target + " (" + folder + ") has no line in the table");
            continue;
        }
        const std::set<std::string> allowed = Expanded(table, g, folder);
        // Indexing gives a library without links an empty set. The loop runs over targets, so
        // adding to links does not disturb it.
        const std::set<std::string>& linked = g.links[folder];
        for (const std::string& to : linked)
            if (!allowed.count(to))
                errors.push_back(target + " links " + to + ", which the line of " + folder +
                                 " does not allow");
        // An allowed folder that is not linked is an error as well, so permissions that are no
        // longer needed have to leave the table.
        for (const std::string& to : allowed)
            if (!linked.count(to))
                errors.push_back("the line of " + folder + " allows " + to + " but " + target +
                                 " does not link it");
    }
    EXPECT_TRUE(errors.empty()) << Joined(errors);
}

TEST_F(LinkGraphTest, EveryIncludeIsBackedByALink) {
    // Keyed by the pair of folders: the first include that lacks a link is reported and further
    // ones between the same two folders are not.
    std::set<std::string> reported;
    for (const Include& inc : ReadIncludes(root)) {
        const std::string from = FolderOf(inc.file), to = FolderOf(inc.target);
        // Direct links are what counts here. Reaching the folder through another library is not
        // enough.
        if (from == to || g.links[from].count(to)) continue;
        if (reported.insert(from + " " + to).second)
            errors.push_back(inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target +
                             ", but the library of " + from + " does not link " + to);
    }
    EXPECT_TRUE(errors.empty()) << Joined(errors);
}

// The programs link only what their sources include; the dev server stays on the wire protocol,
// and the packer reaches no drawing, text, sound or input stack (image codecs are fine: the
// bundles' textures are decoded in engine/render).
TEST_F(LinkGraphTest, ProgramsLinkOnlyWhatTheyUse) {
    // Folder to the other folders its files include, gathered once and then compared with the
    // links of both programs.
    std::map<std::string, std::set<std::string>> used;
    for (const Include& inc : ReadIncludes(root)) {
        const std::string from = FolderOf(inc.file), to = FolderOf(inc.target);
        if (from != to) used[from].insert(to);
    }
    for (const std::string program : {"tools/pack", "tools/devserver"}) {
        ASSERT_TRUE(g.targets.count(program)) << program;
        // This finds links nobody needs; the opposite case, an include without a link, is left to
        // EveryIncludeIsBackedByALink.
        for (const std::string& to : g.links[program])
            if (!used[program].count(to))
                errors.push_back(program + " links " + to + ", which none of its files includes");
    }

    // The whole closure has to equal this set, so a new dependency of Tessera/NetWork or base
    // shows up here too, even if the server's own links stay the same.
    const std::set<std::string> server = Closure(g, "tools/devserver");
    EXPECT_EQ(server, (std::set<std::string>{"Tessera/NetWork", "base"})) << Names(server);

    // Searched for anywhere in the library's name and without regard to case, so "SDL2" is caught
    // by "sdl".
    static const std::regex graphical(
        "(pixman|freetype|harfbuzz|sdl|opengl|gles|egl|vulkan|glfw|x11|wayland|vorbis)",
        std::regex::icase);
    std::set<std::string> pack = Closure(g, "tools/pack");
    // Closure leaves out its starting folder, but the packer's own outside libraries have to be
    // checked as well.
    pack.insert("tools/pack");
    for (const std::string& folder : pack) {
        for (const std::string stack : {"engine/gfx", "engine/text", "engine/audio", "engine/input"})
            if (folder == stack) errors.push_back("tools/pack reaches " + folder);
        for (const std::string& lib : g.outside[folder])
            if (std::regex_search(lib, graphical))
                errors.push_back("tools/pack reaches " + lib + " through " + folder);
    }
    EXPECT_TRUE(errors.empty()) << Joined(errors);
}
