/*
 * Turns the variant a bridge call returns into the one type its caller expects, without converting
 * between types; any other alternative raises JavaException with the caller's name for the method.
 */
#include "Tessera/services/bridge/JavaBridge.h"

namespace Tessera::services {

namespace {
[[noreturn]] void WrongType(const char* what, const char* wanted) {
    throw JavaException(std::string(what) + " did not return " + wanted);
}
}  // namespace

bool JavaBool(const JavaValue& v, const char* what) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    WrongType(what, "a boolean");
}

std::string JavaString(const JavaValue& v, const char* what) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    WrongType(what, "a string");
}

// Moves the text out, so a temporary result is not copied.
std::string JavaString(JavaValue&& v, const char* what) {
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    WrongType(what, "a string");
}

// A null pointer is refused like a wrong type, so the result is never null.
JavaObjectPtr JavaObjectOf(const JavaValue& v, const char* what) {
    if (auto* o = std::get_if<JavaObjectPtr>(&v); o && *o) return *o;
    WrongType(what, "an object");
}

}  // namespace Tessera::services
