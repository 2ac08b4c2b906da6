#pragma once
// Stored settings of the emulated device: a per-application key/value store kept in one SQLite
// file. Every Set is its own committed transaction with a full sync, so a value that a Set has
// returned survives the process being killed right after. Reads are served from memory.
//
// Values are typed (string, int, float) like on the phone: a Get of another type than the one
// stored answers the default. Used before Open (or after Close): an error is logged and Gets
// answer their defaults. When the file cannot be opened or written, the error is logged and the
// values live in memory only until Close, so the client keeps running.
//
// A service of the player's context: the host installs the player's store with it (Install); a
// store opened through Open before the player exists is the one that player uses. The static
// members are the face and resolve through the running player's context.
#include <string>

namespace engine {

class EngineContext;

class PlayerPrefs {
public:
    // Gives `context` its own store in `dbFile` (see Open).
    static bool Install(EngineContext& context, const std::string& dbFile);
    // Opens (creating when missing) the store file; a store already open is closed first.
    // Returns false when the file could not be opened: the store then runs in memory only.
    static bool Open(const std::string& dbFile);
    static void Close();
    static bool IsOpen();
    // True when values reach the file (false before Open and in memory-only mode).
    static bool IsPersistent();

    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Every Set is already durable; Save folds the write-ahead log into the main file.
    static void Save();
};

}  // namespace engine
