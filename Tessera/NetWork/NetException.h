#pragma once
// Errors raised by the network classes. Each carries a source and the call stack at the point it
// was made, because the trace log writes message, source and stack trace for every exception.
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessera::NetWork {

class NetException : public std::runtime_error {
public:
    explicit NetException(const std::string& message, std::string source = "Tessera.NetWork");

    const std::string& Source() const { return m_source; }
    // The frames captured at construction, one per line; empty where the platform has no
    // backtrace support.
    std::string StackTrace() const;

private:
    std::string m_source;
    std::vector<void*> m_frames;
};

// A bad argument, e.g. a session key of the wrong length.
class ArgumentException : public NetException {
public:
    using NetException::NetException;
};

// Arithmetic failures of BigInteger.
class ArithmeticException : public NetException {
public:
    using NetException::NetException;
};

// A malformed composite format string or a placeholder past the arguments.
class FormatException : public NetException {
public:
    using NetException::NetException;
};

// A read past the end of a byte array, e.g. a deciphered length larger than the data.
class IndexOutOfRangeException : public NetException {
public:
    using NetException::NetException;
};

// An operation that needs state that is not there yet (an RSA key, a configured value).
class InvalidOperationException : public NetException {
public:
    using NetException::NetException;
};

// Message, source and stack trace of any exception: the network classes' own carry all three;
// for others the source is the exception's type name and the stack trace is empty.
std::string ExceptionSource(const std::exception& ex);
std::string ExceptionStackTrace(const std::exception& ex);

}  // namespace Tessera::NetWork
