/*
 * Sends the command's two output streams to separate temporary files, waits for the shell to
 * finish, then reads both files back and deletes them, while Quote turns an argument into one
 * literal shell word.
 */
#pragma once
// Runs a command line through the shell, bounded by a time-out, and collects what it printed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
    // A file that can't be opened yields an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline ProcessResult RunCommand(const std::string& command, int timeoutSeconds = 120) {
    namespace fs = std::filesystem;
    static int counter = 0;
    fs::path base = fs::temp_directory_path() / ("tessera_proc_" + std::to_string(::getpid()) +
                                                 "_" + std::to_string(++counter));
    std::string line = "timeout -s KILL " + std::to_string(timeoutSeconds) + " " + command + " >" +
                       base.string() + ".out 2>" + base.string() + ".err </dev/null";
    int raw = std::system(line.c_str());
    ProcessResult r;
    // An exit with 3 gives 3; an end by signal 9 gives 137.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = Slurp(base.string() + ".out");
    r.err = Slurp(base.string() + ".err");
    fs::remove(base.string() + ".out");
    fs::remove(base.string() + ".err");
    return r;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    // A quote inside closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace testing_support
