/*
 * Runtime support behind the binding templates: it numbers C++ types, routes errors and log lines
 * to hooks or stderr, shuts the VM down, and answers questions about stack values. IsA and CastTo
 * walk the same base links depth first, one for a yes or no, the other adjusting the pointer on
 * the way.
 */
#include "scripting/runtime/Core.h"

#include <atomic>
#include <cstdio>

#include "scripting/runtime/Class.h"
#include "scripting/runtime/State.h"

namespace luart {

int NextTypeId() {
    static std::atomic<int> next{0};
    return next++;
}

void Core::Report(const ScriptError& e) {
    if (onError)
        onError(e);
    else
        std::fprintf(stderr, "%s\n", e.Describe().c_str());
}

void Core::Log(const std::string& line) {
    if (onLog)
        onLog(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void Core::Close() {
    if (!L) return;
    // Set before lua_close because finalizers run inside it; L stays valid until they are done. A
    // second Close finds L null and returns.
    closing = true;
    lua_State* open = L;
    lua_close(open);
    L = nullptr;
}

void Core::ClosePending() {
    closePending = false;
    // Moved into a local so that the Core outlives Close and is released on return.
    std::shared_ptr<Core> self = std::move(keepUntilClosed);
    Close();
    // `self` may be the last owner: nothing of this Core is touched after it goes.
}

bool IsA(const ClassInfo* cls, int typeId) {
    if (!cls) return false;
    if (cls->typeId == typeId) return true;
    for (const BaseLink& b : cls->bases)
        if (IsA(cls->core->Find(b.typeId), typeId)) return true;
    return false;
}

void* CastTo(const ClassInfo* from, void* p, int typeId) {
    if (!from || !p) return nullptr;
    if (from->typeId == typeId) return p;
    for (const BaseLink& b : from->bases) {
        const ClassInfo* base = from->core->Find(b.typeId);
        if (!base) continue;
        // Each step applies its own offset, so p is always of the class being searched; the first
        // path found wins.
        if (void* r = CastTo(base, b.up(p), typeId)) return r;
    }
    return nullptr;
}

std::string TypeNameAt(lua_State* L, int idx) {
    if (const ObjHeader* h = ToHeader(L, idx)) {
        if (h->kind == Holding::Null || !h->cls) return "null";
        return h->cls->name;
    }
    return luaL_typename(L, idx);
}

void ThrowArgError(lua_State* L, int idx, int argno, const std::string& expected) {
    std::string label = argno == 0 ? std::string("value") : "argument #" + std::to_string(argno);
    throw BindError(label + " expected " + expected + ", got " + TypeNameAt(L, idx));
}

void ThrowArgError(lua_State* L, int idx, int argno, const char* expected) {
    ThrowArgError(L, idx, argno, std::string(expected));
}

bool IsNullAt(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return true;
    const ObjHeader* h = ToHeader(L, idx);
    return h && Resolve(h) == nullptr;
}

bool IsCallableAt(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TFUNCTION) return true;
    if (t != LUA_TTABLE && t != LUA_TUSERDATA) return false;
    if (!lua_getmetatable(L, idx)) return false;
    lua_pushliteral(L, "__call");
    lua_rawget(L, -2);
    bool ok = !lua_isnil(L, -1);
    // Removes the metatable and the looked-up field, leaving the stack as it was.
    lua_pop(L, 2);
    return ok;
}

}  // namespace luart
