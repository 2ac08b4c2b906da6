/*
 * Serves settings from an in-memory map and writes each change through to a SQLite table. Opening
 * loads the whole table into the map, so later reads touch only the map, while a set or delete
 * changes the map first and then the database. The map, connection and prepared statements belong
 * to one store, found through the current engine context and guarded by its mutex. When the
 * database can't be opened or written, the store stays open without it and works from memory.
 * Calls before opening log an error and change nothing.
 */
#include "engine/io/PlayerPrefs.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "base/Hex.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"

namespace engine {

namespace {

// The numbers must match the order of alternatives in Value: Persist stores the variant's index
// and ReadAll casts it back. An int 7 has index 1, is saved with type 1 and returns as Kind::Int.
// Reordering either one misreads existing files.
enum class Kind : int { String = 0, Int = 1, Float = 2 };
using Value = std::variant<std::string, int, float>;

// `open` and `db` are separate states: open with a null `db` is memory-only mode, where gets and
// sets still work on `values`.
struct Store {
    std::mutex mutex;
    bool open = false;
    sqlite3* db = nullptr;  // null in memory-only mode
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    std::string file;
    std::map<std::string, Value> values;
    ~Store();
};

// The running player's store. A player made after the store was opened without one (a test that
// opens it first) uses that same store; a player installed with its own file has its own.
struct Prefs : EngineContext::Service {
    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::unique_ptr<Service> Inherit() const override {
        auto copy = std::make_unique<Prefs>();
        copy->store = store;
        return copy;
    }
};

Store& store() {
    return *EngineContext::Current().Get<Prefs>().store;
}

void LogSqlError(const std::string& what, sqlite3* db) {
    Debug::LogError("PlayerPrefs: " + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

bool Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        Debug::LogError(std::string("PlayerPrefs: ") + sql + ": " + (err ? err : "error"));
        // sqlite3_exec allocates the message, so it has to go back through sqlite3_free; a null
        // pointer is accepted.
        sqlite3_free(err);
        return false;
    }
    return true;
}

void CloseDb(Store& s) {
    // Statements go before the connection, because sqlite3_close refuses with SQLITE_BUSY while
    // any are left. Finalizing null does nothing and the pointers are nulled, so a second call is
    // harmless.
    sqlite3_finalize(s.upsert);
    sqlite3_finalize(s.remove);
    s.upsert = s.remove = nullptr;
    if (s.db) sqlite3_close(s.db);
    s.db = nullptr;
}

Store::~Store() {
    CloseDb(*this);
}

// Switches to memory-only mode after a failure; the values read so far stay.
void DropToMemory(Store& s) {
    CloseDb(s);
    Debug::LogError("PlayerPrefs: '" + s.file +
                    "' cannot be written; settings are kept in memory only");
}

// Adds rows to `values` without clearing it. On false, rows read before the error remain there, so
// the caller has to discard or replace them.
bool ReadAll(Store& s, bool quiet = false) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs", -1, &q, nullptr) !=
        SQLITE_OK) {
        if (!quiet) LogSqlError("read", s.db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        const unsigned char* k = sqlite3_column_text(q, 0);
        if (!k) continue;
        // The length comes from SQLite instead of the terminator, so a key containing a NUL byte
        // keeps its full length.
        std::string key(reinterpret_cast<const char*>(k),
                        static_cast<std::size_t>(sqlite3_column_bytes(q, 0)));
        // A row whose type is outside 0 to 2 matches no case and is left out of the map.
        switch (static_cast<Kind>(sqlite3_column_int(q, 1))) {
            case Kind::String: {
                const unsigned char* t = sqlite3_column_text(q, 2);
                s.values[key] = std::string(t ? reinterpret_cast<const char*>(t) : "",
                                            static_cast<std::size_t>(sqlite3_column_bytes(q, 2)));
                break;
            }
            case Kind::Int:
                s.values[key] = sqlite3_column_int(q, 2);
                break;
            case Kind::Float:
                s.values[key] = static_cast<float>(sqlite3_column_double(q, 2));
                break;
        }
    }
    sqlite3_finalize(q);
    if (rc != SQLITE_DONE) {
        if (!quiet) LogSqlError("read", s.db);
        return false;
    }
    return true;
}

// Escapes bytes that would end or alter the path in a SQLite URI: '?' starts the query, '#' the
// fragment and '%' an escape. "/a b?.db" with "mode=ro" becomes "file:/a%20b%3F.db?mode=ro".
std::string FileUri(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
            uri += '%';
            base::AppendHex(uri, c, base::HexCase::Upper);
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?" + query;
}

// A store that cannot be written (read-only folder, full disk) is still read: read-only with its
// write-ahead log when that can be opened, else as the main file alone (after a clean close the
// log is folded into it).
void ReadWithoutWriting(Store& s) {
    CloseDb(s);
    for (const char* query : {"mode=ro", "immutable=1"}) {
        sqlite3* db = nullptr;
        std::string uri = FileUri(s.file, query);
        if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
            SQLITE_OK) {
            s.db = db;
            // Drops rows from an earlier attempt that failed midway, so two partial reads never
            // mix.
            s.values.clear();
            bool read = ReadAll(s, true);
            // The handle is lent to the store only because ReadAll reads through it; a read-only
            // connection must not stay where Persist would use it.
            s.db = nullptr;
            sqlite3_close(db);
            if (read) return;
        } else {
            // sqlite3_open_v2 usually hands out a handle even when it fails, and that handle still
            // has to be closed.
            sqlite3_close(db);
        }
    }
    s.values.clear();
}

// True means the caller must stop. Reads `open`, so the caller already holds the mutex.
bool NotOpen(const Store& s, const char* op, const std::string& key) {
    if (s.open) return false;
    Debug::LogError(std::string("PlayerPrefs.") + op + "(\"" + key +
                    "\") called before PlayerPrefs.Open; the default is used");
    return true;
}

// Writes one value in its own autocommit transaction; with synchronous=FULL the commit is on
// disk when sqlite3_step returns.
void Persist(Store& s, const std::string& key, const Value& v) {
    if (!s.db) return;
    sqlite3_stmt* st = s.upsert;
    // SQLite rejects new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, static_cast<int>(v.index()));
    if (auto* str = std::get_if<std::string>(&v)) {
        sqlite3_bind_text(st, 3, str->data(), static_cast<int>(str->size()), SQLITE_TRANSIENT);
    } else if (auto* i = std::get_if<int>(&v)) {
        sqlite3_bind_int(st, 3, *i);
    } else {
        // Widening to double is exact, so the cast in ReadAll restores the same float: 0.1f comes
        // back as 0.1f.
        sqlite3_bind_double(st, 3, static_cast<double>(std::get<float>(v)));
    }
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        LogSqlError("write of '" + key + "'", s.db);
        DropToMemory(s);
    }
}

void Set(const char* op, const std::string& key, Value v) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (NotOpen(s, op, key)) return;
    // The map is updated first, so the new value is readable even if the write fails. Holding the
    // lock through Persist keeps map and table in the same order when threads set the same key.
    s.values[key] = v;
    Persist(s, key, v);
}

// The stored type must match exactly; nothing is converted. After SetInt("x", 3), GetFloat("x",
// 1.0f) returns 1.0f.
template <class T>
T Get(const char* op, const std::string& key, T def) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (NotOpen(s, op, key)) return def;
    auto it = s.values.find(key);
    if (it == s.values.end()) return def;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return def;
}

// False means changes won't be saved, not that the store is unusable: it is open either way, with
// whatever could be read.
bool OpenStore(Store& s, const std::string& dbFile) {
    std::lock_guard lock(s.mutex);
    s.open = true;
    s.file = dbFile;
    int rc =
        sqlite3_open_v2(dbFile.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        LogSqlError("cannot open '" + dbFile + "'", s.db);
        ReadWithoutWriting(s);
        DropToMemory(s);
        return false;
    }
    // Set before the first statement, so the setup below also waits up to two seconds for another
    // connection's lock instead of failing at once.
    sqlite3_busy_timeout(s.db, 2000);
    // WAL with FULL sync: the log is synced at every commit, so a committed Set is durable.
    bool ok = Exec(s.db, "PRAGMA journal_mode=WAL") && Exec(s.db, "PRAGMA synchronous=FULL") &&
              Exec(s.db,
                   "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER "
                   "NOT NULL, value)");
    if (ok) ok = ReadAll(s);
    if (ok) {
        // Updating `type` along with `value` lets a key change from, say, string to int.
        ok = sqlite3_prepare_v2(s.db,
                                "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) "
                                "ON CONFLICT(key) DO UPDATE SET type = ?2, value = ?3",
                                -1, &s.upsert, nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(s.db, "DELETE FROM prefs WHERE key = ?1", -1, &s.remove, nullptr) ==
                 SQLITE_OK;
        if (!ok) LogSqlError("prepare", s.db);
    }
    if (!ok) {
        // Must precede DropToMemory: this refills the map from the file, and DropToMemory leaves
        // the map alone.
        ReadWithoutWriting(s);
        DropToMemory(s);
        return false;
    }
    return true;
}

}  // namespace

bool PlayerPrefs::Open(const std::string& dbFile) {
    // OpenStore overwrites the connection pointer and ReadAll merges into the map, so the old
    // connection and values have to go first.
    Close();
    return OpenStore(store(), dbFile);
}

bool PlayerPrefs::Install(EngineContext& context, const std::string& dbFile) {
    auto fresh = std::make_shared<Store>();
    // Replaces the store for this context only; a context that inherited the previous one keeps
    // sharing it.
    context.Get<Prefs>().store = fresh;
    return OpenStore(*fresh, dbFile);
}

void PlayerPrefs::Close() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    CloseDb(s);
    s.values.clear();
    s.file.clear();
    s.open = false;
}

bool PlayerPrefs::IsOpen() {
    std::lock_guard lock(store().mutex);
    return store().open;
}

// False both before Open and in memory-only mode; IsOpen tells the two apart.
bool PlayerPrefs::IsPersistent() {
    std::lock_guard lock(store().mutex);
    return store().db != nullptr;
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    Set("SetString", key, value);
}
std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    return Get<std::string>("GetString", key, defaultValue);
}
void PlayerPrefs::SetInt(const std::string& key, int value) {
    Set("SetInt", key, value);
}
int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    return Get<int>("GetInt", key, defaultValue);
}
void PlayerPrefs::SetFloat(const std::string& key, float value) {
    Set("SetFloat", key, value);
}
float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    return Get<float>("GetFloat", key, defaultValue);
}

// Ignores the type, so this can be true while a getter of another type still returns its default.
bool PlayerPrefs::HasKey(const std::string& key) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (NotOpen(s, "HasKey", key)) return false;
    return s.values.count(key) != 0;
}

void PlayerPrefs::DeleteKey(const std::string& key) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (NotOpen(s, "DeleteKey", key)) return;
    s.values.erase(key);
    if (!s.db) return;
    sqlite3_reset(s.remove);
    sqlite3_bind_text(s.remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    // Deleting a key that has no row also ends in SQLITE_DONE, so it isn't treated as a failure.
    int rc = sqlite3_step(s.remove);
    sqlite3_reset(s.remove);
    if (rc != SQLITE_DONE) {
        LogSqlError("delete of '" + key + "'", s.db);
        DropToMemory(s);
    }
}

void PlayerPrefs::DeleteAll() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (NotOpen(s, "DeleteAll", "")) return;
    s.values.clear();
    if (s.db && !Exec(s.db, "DELETE FROM prefs")) DropToMemory(s);
}

void PlayerPrefs::Save() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (NotOpen(s, "Save", "")) return;
    // Each set is already committed, so this only moves the log into the main file. A passive
    // checkpoint doesn't wait for other connections and may leave part of the log for later, which
    // loses nothing.
    if (s.db) sqlite3_wal_checkpoint_v2(s.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace engine
