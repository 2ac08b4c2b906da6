/*
 * Maps a script name to file names through an ordered list of patterns and loads the first that
 * opens as a regular file. ReadFile and SearchedPlaces both expand names through Candidates, so an
 * error lists the same files, in the same order, that a lookup tries.
 */
#include "scripting/runtime/FileReader.h"

#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "scripting/runtime/Error.h"

namespace luart {

std::string FileReader::ToPattern(const std::string& path) {
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, "?.lua") == 0) return path;
    // Trailing slashes go first, so "/a/b//" and "/a/b" both give "/a/b/?.lua".
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p + "/?.lua";
}

void FileReader::AddSearchPath(const std::string& path, bool front) {
    if (path.empty() || path[0] != '/') throw Error(path + " is not a full path");
    std::string pattern = ToPattern(path);
    // A path already listed keeps its position, even when front is true.
    if (std::find(m_paths.begin(), m_paths.end(), pattern) != m_paths.end()) return;
    if (front)
        m_paths.insert(m_paths.begin(), pattern);
    else
        m_paths.push_back(pattern);
}

bool FileReader::RemoveSearchPath(const std::string& path) {
    // Normalised as on adding, so "/a" removes an entry added as "/a/?.lua".
    auto it = std::find(m_paths.begin(), m_paths.end(), ToPattern(path));
    if (it == m_paths.end()) return false;
    m_paths.erase(it);
    return true;
}

std::string FileReader::StripLuaSuffix(const std::string& name) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

std::vector<std::string> FileReader::Candidates(const std::string& name) const {
    std::string stem = StripLuaSuffix(name);
    std::vector<std::string> out;
    for (const std::string& pattern : m_paths) {
        std::string c = pattern;
        // The search resumes after the inserted stem; a '?' within the name would otherwise be
        // replaced again without end.
        for (size_t pos = c.find('?'); pos != std::string::npos;
             pos = c.find('?', pos + stem.size())) {
            c.replace(pos, 1, stem);
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<std::string> FileReader::ReadFile(const std::string& name) {
    for (const std::string& file : Candidates(name)) {
        struct stat st {};
        // Directories are skipped here, since opening one as a stream can succeed on some
        // platforms.
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::ostringstream ss;
        ss << in.rdbuf();
        // An empty file yields an empty string, distinct from nullopt.
        return ss.str();
    }
    return std::nullopt;
}

std::string FileReader::SearchedPlaces(const std::string& name) const {
    std::string s;
    for (const std::string& file : Candidates(name)) s += "\n\tno file '" + file + "'";
    return s;
}

}  // namespace luart
