#pragma once
// Per-deployment configuration of a game: the game's own settings file (in the project folder or
// the installation package) with the data folder's settings file laid over it key by key.
// Secrets and hosts live here, never in code. A service of the player's context (Install), or
// set through Load/Set (before the player exists: the player inherits it); the static members
// are the face and resolve through the running player's context.
#include <nlohmann/json.hpp>
#include <string>

namespace engine {

class EngineContext;

class GameSettings {
public:
    // The merged settings of both files (see Load), without installing them.
    static nlohmann::json Read(const std::string& gameFile, const std::string& dataFile);
    static void Install(EngineContext& context, nlohmann::json settings);
    // Reads both files (a missing file counts as empty); throws std::runtime_error naming the
    // file for one that does not parse or is not a JSON object.
    static void Load(const std::string& gameFile, const std::string& dataFile);
    static void Set(nlohmann::json settings);
    static const nlohmann::json& Get();
    // The object under `section` (empty object when absent).
    static nlohmann::json Section(const std::string& section);
};

}  // namespace engine
