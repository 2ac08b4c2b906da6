/*
 * Takes error reports off a socket, decodes them and appends the outcome to a file. One thread
 * accepts connections and gives each a thread of its own, which reads to the end of the headers,
 * cuts the raw value out of the request target and hands it to ReportFile::Record, whose answer
 * becomes the HTTP status. The value stays undecoded until Record, so that the file can keep it as
 * it arrived. The ReportFile has to outlive the listener, which holds only a reference to it.
 */
#include "tools/devserver/Collector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Tessera::DevServer {

namespace {

// Answers -1 for a character that is not a digit, which DecodeReport tests by sign. 'C' gives 67 -
// 65 + 10 = 12.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what the client writes
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view s) {
    // Each pass takes one code point: the lead byte gives the number n of following bytes and the
    // top bits of cp, and each following byte adds six bits. E4 BD A0 starts with 4, becomes 0x13D
    // and ends as U+4F60.
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 could only begin overlong forms of values below 0x80. Leaving them out of
            // the range means two-byte forms need no minimum check later.
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            // The text ends inside a sequence.
            if (i + k >= s.size()) return false;
            unsigned char x = static_cast<unsigned char>(s[i + k]);
            if ((x & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (x & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 80 gives 0, which is below 0x800, F4 90
        // 80 80 gives 0x110000, and ED A0 80 gives the surrogate 0xD800.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

DecodedReport DecodeReport(std::string_view raw) {
    DecodedReport r;
    // This also keeps raw[i + 1] and raw[i + 2] in range in the loop below. An empty value passes
    // and decodes to an empty text with ok set.
    if (raw.size() % 3 != 0) {
        r.error = "the length is not a multiple of 3 (every byte must be %XX)";
        return r;
    }
    r.text.reserve(raw.size() / 3);
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        int hi = HexDigit(raw[i + 1]), lo = HexDigit(raw[i + 2]);
        if (raw[i] != '%' || hi < 0 || lo < 0) {
            // Drops what was decoded so far, so that a failed report never carries partial text.
            r.text.clear();
            r.error = "byte " + std::to_string(i) + " does not start a %XX escape";
            return r;
        }
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        r.text += static_cast<char>(hi * 16 + lo);
    }
    if (!ValidUtf8(r.text)) {
        r.text.clear();
        r.error = "the decoded report is not UTF-8";
        return r;
    }
    r.ok = true;
    return r;
}

// Nothing is unescaped here, because DecodeReport needs the escapes as they were sent. The first
// matching key wins. "/p?a=1&content=%41" gives "%41" for content, a key without "=" gives an
// empty string, and a target without the key gives none.
std::optional<std::string> RawQueryValue(std::string_view target, std::string_view key) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // Only the first "=" splits the pair; later ones belong to the value. Without one, eq is
        // npos and the whole pair is the key.
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return std::string(eq == std::string_view::npos ? std::string_view()
                                                            : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

ReportFile::ReportFile(const std::string& path) {
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file) throw std::runtime_error("cannot write the reports file \"" + path + "\"");
}

ReportFile::~ReportFile() {
    if (m_file) std::fclose(m_file);
}

int ReportFile::Record(const std::optional<std::string>& raw) {
    nlohmann::json line;
    int status = 200;
    // Held from the count to the flush, so that lines from several threads stay whole and appear
    // in the order of their numbers.
    std::lock_guard lock(m_mutex);
    // The count belongs to this object and starts at 1, while the file is opened for appending, so
    // numbers begin again in a file that already has lines.
    line["n"] = ++m_count;
    if (!raw) {
        line["raw"] = nullptr;
        line["ok"] = false;
        line["error"] = "no content parameter";
        status = 400;
    } else {
        line["raw"] = *raw;
        DecodedReport d = DecodeReport(*raw);
        line["ok"] = d.ok;
        if (d.ok) {
            line["decoded"] = d.text;
        } else {
            line["error"] = d.error;
            status = 400;
        }
    }
    // The raw value can hold bytes that are not UTF-8, on which dump would throw by default. The
    // replace handler writes a replacement character for them, so the request is still recorded.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), m_file);
    // Flushed for each line, so that a reader of the file sees a report as soon as it is answered.
    std::fflush(m_file);
    return status;
}

// ---- the listener ------------------------------------------------------------------------------

CollectorListener::CollectorListener(ReportFile& file, const std::string& host, int port)
    : m_file(file) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) throw std::runtime_error("cannot listen for reports");
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton with AF_INET takes only a dotted IPv4 address, not a host name. The socket is
    // closed here because the destructor does not run when the constructor throws.
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 64) != 0) {
        ::close(m_listen);
        throw std::runtime_error("cannot listen for reports on " + host + ":" +
                                 std::to_string(port));
    }
    // Asks the socket for its port, since a requested port of 0 lets the system pick one.
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Started last, because Accept uses the listening socket straight away.
    m_thread = std::thread([this] { Accept(); });
}

CollectorListener::~CollectorListener() {
    Stop();
}

// The accept thread is joined first, so no handler can be added afterwards. The handlers are moved
// out under the lock and joined without it, and the socket is closed last because Accept polls it.
// A second call finds nothing left to join or close, so the destructor may follow an explicit
// Stop.
void CollectorListener::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    std::vector<std::thread> handlers;
    {
        std::lock_guard lock(m_mutex);
        handlers.swap(m_handlers);
    }
    for (auto& t : handlers) t.join();
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
}

void CollectorListener::Accept() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // Wakes at least every 100 ms to look at m_stop, which bounds the time Stop waits for this
        // thread.
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(m_mutex);
        m_handlers.emplace_back([this, fd] { Serve(fd); });
    }
}

void CollectorListener::Serve(int fd) {
    constexpr std::size_t kMax = 256 * 1024;
    std::string req;
    char buf[16384];
    bool complete = false;
    // 5 s in steps, so that Stop is not held up.
    for (int waited = 0; waited < 5000 && !m_stop && req.size() < kMax;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r == 0) {
            waited += 100;
            continue;
        }
        if (r < 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
        // The empty line ends the headers. A GET request needs nothing beyond it, so a body is not
        // waited for.
        if (req.find("\r\n\r\n") != std::string::npos) {
            complete = true;
            break;
        }
    }
    // Stays 400 when the client closes, a read fails or the wait runs out before the headers are
    // complete.
    int status = 400;
    if (complete) {
        // Splits "GET /path?x HTTP/1.1" at its first two spaces. Without a second space the target
        // is empty, which leads to 404 for a GET.
        std::size_t sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
        std::string method = req.substr(0, sp1);
        std::string target = sp2 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string path = target.substr(0, target.find('?'));
        if (method != "GET")
            status = 405;
        else if (path != "/api/uploadclienterror")
            status = 404;
        else
            status = m_file.Record(RawQueryValue(target, "content"));
    } else if (req.size() >= kMax) {
        status = 414;
    }
    std::string body = status == 200 ? "ok" : "bad report";
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Refused") +
                       "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace Tessera::DevServer
