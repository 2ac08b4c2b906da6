#pragma once
// The virtual machine: standard libraries, bit, cjson/cjson.safe, the runtime's base scripts,
// script loading through the file reader, and calls into scripts by name.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "scripting/runtime/Class.h"
#include "scripting/runtime/FileReader.h"
#include "scripting/runtime/Stack.h"
#include "scripting/runtime/Value.h"

namespace luart {

class State {
public:
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Loads the base scripts (frame events, coroutine waits). Call once after registration and
    // after the search paths are set.
    void Start();
    bool Started() const { return m_started; }

    // The current file reader (a plain search-path reader until replaced).
    void SetFileReader(std::shared_ptr<FileReader> reader);
    FileReader& GetFileReader() const { return *m_core->reader; }
    void AddSearchPath(const std::string& path) { m_core->reader->AddSearchPath(path); }

    // Runs a script file read through the reader; returns what its chunk returns.
    // Missing: ScriptError "cannot open <name>: No such file or directory" + places searched.
    Values DoFile(const std::string& name);
    Values DoString(std::string_view code, const std::string& chunkName = "chunk");
    // require from C++.
    Values Require(const std::string& module);

    // A global function by name or dotted path ("Module.Func"); none (and a log line) when it
    // does not exist.
    FunctionRef GetFunction(const std::string& path);
    TableRef GetTable(const std::string& path);
    // Calls a global function by name or dotted path; nullopt (logged) when it does not exist.
    std::optional<Values> Call(const std::string& path, const Values& args = {});

    TableRef NewTable();
    void SetGlobal(const std::string& name, const Value& v);
    Value GetGlobal(const std::string& path);

    // Script errors that no C++ caller can receive (frame events, coroutines) go here; the
    // default writes Describe() to stderr.
    void SetErrorHandler(std::function<void(const ScriptError&)> handler);
    // Runtime notices (missing functions); default stderr.
    void SetLogHandler(std::function<void(const std::string&)> handler);

    // Handles released on a thread other than the owner (the creating thread until changed)
    // pass their release to `dispatch`, which must run it on the owner thread (the engine's
    // main-thread queue); one it drops leaves the reference in the registry until the VM
    // closes. Set both before handles cross threads.
    void SetReleaseDispatcher(std::function<void(std::function<void()>)> dispatch) {
        m_core->releaseOnOwner = std::move(dispatch);
    }
    void SetOwnerThread(std::thread::id owner) { m_core->ownerThread = owner; }
    std::thread::id OwnerThread() const { return m_core->ownerThread; }

    // Null test: nil, luart.null and destroyed weak objects.
    bool IsNull(const Value& v) const;

    void FullGC() { lua_gc(m_core->L, LUA_GCCOLLECT, 0); }
    lua_State* L() const { return m_core->L; }
    Core& GetCore() const { return *m_core; }
    const std::shared_ptr<Core>& SharedCoreRef() const { return m_core; }

private:
    Values RunChunk(int loadStatus, const std::string& name);
    std::shared_ptr<Core> m_core;
    bool m_started = false;
};

// Embedded base scripts.
extern const char* const kBaseCoreScript;  // events, delegates
extern const char* const kBaseLoopScript;  // frame events, time, coroutine waits

}  // namespace luart
