#pragma once
// Where scripts come from. Every require and DoFile asks the state's current reader; a derived
// reader (bundles, built-in resources) overrides ReadFile.
#include <optional>
#include <string>
#include <vector>

namespace luart {

class FileReader {
public:
    virtual ~FileReader() = default;

    // Adds a search path: a folder or a pattern folder + "/?.lua". It must be absolute;
    // otherwise throws luart::Error("<path> is not a full path"). Duplicates are ignored.
    void AddSearchPath(const std::string& path, bool front = false);
    bool RemoveSearchPath(const std::string& path);
    void ClearSearchPaths() { m_paths.clear(); }
    // Patterns, each ending in "/?.lua".
    const std::vector<std::string>& SearchPaths() const { return m_paths; }

    // The bytes of a script, or nullopt when not found. The default looks in the search paths:
    // the name loses a trailing ".lua", each pattern's "?" is replaced by it, and the first
    // existing file wins.
    virtual std::optional<std::string> ReadFile(const std::string& name);
    // The places ReadFile looked at for `name`, as "\n\tno file '...'" lines.
    virtual std::string SearchedPlaces(const std::string& name) const;
    // The candidate file names for `name`, in order.
    std::vector<std::string> Candidates(const std::string& name) const;

    static std::string StripLuaSuffix(const std::string& name);

private:
    static std::string ToPattern(const std::string& path);
    std::vector<std::string> m_paths;
};

}  // namespace luart
