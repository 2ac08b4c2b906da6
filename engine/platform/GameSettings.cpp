#include "engine/platform/GameSettings.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace engine {

namespace {
nlohmann::json& current() {
    static nlohmann::json j = nlohmann::json::object();
    return j;
}

nlohmann::json ReadObject(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(ss.str());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(file + ": " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error(file + ": the settings must be a JSON object");
    return j;
}
}  // namespace

void GameSettings::Load(const std::string& gameFile, const std::string& dataFile) {
    nlohmann::json merged = ReadObject(gameFile);
    if (!dataFile.empty()) merged.merge_patch(ReadObject(dataFile));
    current() = std::move(merged);
}

void GameSettings::Set(nlohmann::json settings) {
    current() = std::move(settings);
}
const nlohmann::json& GameSettings::Get() {
    return current();
}

nlohmann::json GameSettings::Section(const std::string& section) {
    const auto& j = current();
    auto it = j.find(section);
    return it != j.end() && it->is_object() ? *it : nlohmann::json::object();
}

}  // namespace engine
