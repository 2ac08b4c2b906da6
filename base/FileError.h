#pragma once
#include <stdexcept>
#include <string>

namespace base {

// A file that cannot be opened, read or written; the message names the file, `error()` is the
// system's error number (0 when there is none).
class FileError : public std::runtime_error {
public:
    FileError(const std::string& message, int error)
        : std::runtime_error(message), m_error(error) {}
    int error() const { return m_error; }

private:
    int m_error;
};

}  // namespace base
