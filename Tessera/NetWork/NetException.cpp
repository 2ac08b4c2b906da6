/*
 * Records the call stack when an exception is built and turns it into text only on request. The
 * constructor keeps raw return addresses; StackTrace does the costly symbol lookup and demangling,
 * so an exception that is never logged does not pay for it. The two free functions offer source
 * and trace for any exception, using dynamic_cast to recognise the network classes' own.
 */
#include "Tessera/NetWork/NetException.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define TESSERA_HAS_BACKTRACE 1
#else
#define TESSERA_HAS_BACKTRACE 0
#endif

namespace Tessera::NetWork {

namespace {

// Deeper stacks lose their outermost callers, as backtrace starts from the innermost frame.
constexpr int kMaxFrames = 48;

std::string Demangle(const char* name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so free must release it. A name it cannot
    // decode is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

#if TESSERA_HAS_BACKTRACE
// "binary(_ZN3foo3barEv+0x1a) [0x55d0]" -> "binary(foo::bar()+0x1a) [0x55d0]"
std::string DemangleFrame(const std::string& line) {
    auto open = line.find('(');
    auto plus = line.find('+', open == std::string::npos ? 0 : open);
    // A frame without a symbol, such as "binary(+0x1a)", has the plus right after the bracket and
    // is returned as it is.
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
    std::string mangled = line.substr(open + 1, plus - open - 1);
    return line.substr(0, open + 1) + Demangle(mangled.c_str()) + line.substr(plus);
}
#endif

}  // namespace

NetException::NetException(const std::string& message, std::string source)
    : std::runtime_error(message), m_source(std::move(source)) {
#if TESSERA_HAS_BACKTRACE
    // backtrace writes straight into the vector, so it is sized to the maximum first and then
    // trimmed to the frames found.
    m_frames.resize(kMaxFrames);
    int n = ::backtrace(m_frames.data(), kMaxFrames);
    m_frames.resize(n > 0 ? static_cast<size_t>(n) : 0);
#endif
}

std::string NetException::StackTrace() const {
    std::string out;
#if TESSERA_HAS_BACKTRACE
    if (m_frames.empty()) return out;
    // backtrace_symbols returns a single block holding both pointers and strings; only the block
    // itself may be freed.
    std::unique_ptr<char*, void (*)(void*)> symbols(
        ::backtrace_symbols(m_frames.data(), static_cast<int>(m_frames.size())), std::free);
    if (!symbols) return out;
    // Frame 0 is this constructor; start at the thrower.
    for (size_t i = 1; i < m_frames.size(); ++i) {
        if (!out.empty()) out += '\n';
        out += "   at ";
        out += DemangleFrame(symbols.get()[i]);
    }
#endif
    return out;
}

std::string ExceptionSource(const std::exception& ex) {
    if (auto* net = dynamic_cast<const NetException*>(&ex)) return net->Source();
    // Applied to a reference to a polymorphic type, typeid names the object's actual class, for
    // example std::out_of_range, not std::exception.
    return Demangle(typeid(ex).name());
}

std::string ExceptionStackTrace(const std::exception& ex) {
    if (auto* net = dynamic_cast<const NetException*>(&ex)) return net->StackTrace();
    return {};
}

}  // namespace Tessera::NetWork
