// Every include of the sources against the table of allowed dependencies (cmake/layers.txt):
// a layer may only include what its line lists, and the table itself forms no cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Table = std::map<std::string, std::vector<std::string>>;

// "a/b/c.h" -> "a/b"; "a/c.h" -> "a".
std::string FolderOf(const std::string& path) {
    std::size_t first = path.find('/');
    if (first == std::string::npos) return path;
    std::size_t second = path.find('/', first + 1);
    if (second == std::string::npos) return path.substr(0, first);
    return path.substr(0, second);
}

Table ReadTable(const fs::path& file, std::vector<std::string>& errors) {
    Table table;
    std::ifstream in(file);
    if (!in) errors.push_back("cannot read " + file.string());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            errors.push_back(file.filename().string() + ":" + std::to_string(number) + ": no ':'");
            continue;
        }
        std::istringstream head(line.substr(0, colon));
        std::string folder;
        head >> folder;
        if (table.count(folder))
            errors.push_back(file.filename().string() + ":" + std::to_string(number) +
                             ": second line for " + folder);
        std::istringstream rest(line.substr(colon + 1));
        std::vector<std::string>& allowed = table[folder];
        for (std::string dep; rest >> dep;) allowed.push_back(dep);
    }
    return table;
}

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

std::vector<Include> ReadIncludes(const fs::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<Include> result;
    for (const std::string& top : kSourceRoots) {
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
                result.push_back({fs::relative(entry.path(), root).generic_string(), number, m[1]});
            }
        }
    }
    return result;
}

}  // namespace

TEST(Layers, EveryIncludeIsAllowedByTheTable) {
    const fs::path root = TESSERA_SOURCE_DIR;
    std::vector<std::string> errors;
    Table table = ReadTable(root / "cmake/layers.txt", errors);
    std::vector<Include> includes = ReadIncludes(root);
    ASSERT_FALSE(includes.empty()) << "no sources found under " << root;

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
    ASSERT_TRUE(errors.empty()) << errors.front();

    // Expand "x/*" against the folders the table names, then search for a back edge.
    std::map<std::string, std::vector<std::string>> edges;
    for (const auto& [from, deps] : table)
        for (const auto& [to, unused] : table)
            if (to != from && Allowed(table, from, to)) edges[from].push_back(to);
    std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& v) {
        state[v] = 1;
        path.push_back(v);
        for (const std::string& w : edges[v]) {
            if (state[w] == 1) {
                for (const std::string& p : path) cycle += p + " -> ";
                cycle += w;
                return true;
            }
            if (state[w] == 0 && visit(w)) return true;
        }
        path.pop_back();
        state[v] = 2;
        return false;
    };
    for (const auto& [folder, deps] : table)
        if (state[folder] == 0 && visit(folder)) break;
    EXPECT_TRUE(cycle.empty()) << "the table has a cycle: " << cycle;
}
