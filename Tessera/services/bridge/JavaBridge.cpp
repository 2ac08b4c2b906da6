#include "Tessera/services/bridge/JavaBridge.h"

namespace Tessera::services {

namespace {
[[noreturn]] void WrongType(const std::string& what, const char* wanted) {
    throw JavaException(what + " did not return " + wanted);
}
}  // namespace

bool JavaBool(const JavaValue& v, const std::string& what) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    WrongType(what, "a boolean");
}

std::string JavaString(const JavaValue& v, const std::string& what) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    WrongType(what, "a string");
}

JavaObjectPtr JavaObjectOf(const JavaValue& v, const std::string& what) {
    if (auto* o = std::get_if<JavaObjectPtr>(&v); o && *o) return *o;
    WrongType(what, "an object");
}

}  // namespace Tessera::services
