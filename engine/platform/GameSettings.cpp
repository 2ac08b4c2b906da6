/*
 * Reads JSON settings from up to two files, merges them and keeps the result in a service of the
 * current context. Load goes through Read and ReadObject before it assigns, so an exception leaves
 * the earlier settings in place.
 */
#include "engine/platform/GameSettings.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "engine/core/EngineContext.h"

namespace engine {

namespace {
struct State : EngineContext::Service {
    // Starts as an object because a default json value is null.
    nlohmann::json settings = nlohmann::json::object();
    std::unique_ptr<Service> Inherit() const override { return std::make_unique<State>(*this); }
};
nlohmann::json& current() {
    return EngineContext::Current().Get<State>().settings;
}

nlohmann::json ReadObject(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    nlohmann::json j;
    try {
        // An existing but empty file does not parse, so it throws, unlike a missing one.
        j = nlohmann::json::parse(ss.str());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(file + ": " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error(file + ": the settings must be a JSON object");
    return j;
}
}  // namespace

nlohmann::json GameSettings::Read(const std::string& gameFile, const std::string& dataFile) {
    nlohmann::json merged = ReadObject(gameFile);
    // Merge patch rules: {"a":{"x":1,"y":2}} patched with {"a":{"y":3}} gives {"a":{"x":1,"y":3}};
    // arrays are replaced whole and a null removes its key.
    if (!dataFile.empty()) merged.merge_patch(ReadObject(dataFile));
    return merged;
}

void GameSettings::Install(EngineContext& context, nlohmann::json settings) {
    context.Get<State>().settings = std::move(settings);
}

void GameSettings::Load(const std::string& gameFile, const std::string& dataFile) {
    current() = Read(gameFile, dataFile);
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
    // Returns a copy; a value of another type, such as a number, also yields an empty object.
    return it != j.end() && it->is_object() ? *it : nlohmann::json::object();
}

}  // namespace engine
