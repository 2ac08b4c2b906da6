#pragma once
#include <stdexcept>
#include <string>

namespace luart {

// Errors of the runtime itself (bad search path, missing file, misuse of a handle).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A script error that reached C++: the script's message and the Lua stack trace at the point it
// was raised. what() is the message alone so that re-raising it into Lua does not repeat traces.
class ScriptError : public Error {
public:
    explicit ScriptError(std::string message, std::string traceback = {})
        : Error(message), m_message(std::move(message)), m_traceback(std::move(traceback)) {}
    const std::string& Message() const { return m_message; }
    const std::string& Traceback() const { return m_traceback; }
    // One log entry: the message, a line break, the stack trace.
    std::string Describe() const {
        return m_traceback.empty() ? m_message : m_message + "\n" + m_traceback;
    }
    // Set by whoever logged this error, so that the edges that catch it do not log it again.
    bool Reported() const { return m_reported; }
    void MarkReported() const { m_reported = true; }

private:
    std::string m_message;
    std::string m_traceback;
    mutable bool m_reported = false;
};

// Raised by argument conversion inside a bound member; the call boundary prefixes the member's
// full name and turns it into a Lua error.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace luart
