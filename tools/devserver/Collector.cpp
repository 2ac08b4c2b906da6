#include "tools/devserver/Collector.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Tessera::DevServer {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what the client writes
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            unsigned char x = static_cast<unsigned char>(s[i + k]);
            if ((x & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (x & 0x3F);
        }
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
    if (raw.size() % 3 != 0) {
        r.error = "the length is not a multiple of 3 (every byte must be %XX)";
        return r;
    }
    r.text.reserve(raw.size() / 3);
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        int hi = HexDigit(raw[i + 1]), lo = HexDigit(raw[i + 2]);
        if (raw[i] != '%' || hi < 0 || lo < 0) {
            r.text.clear();
            r.error = "byte " + std::to_string(i) + " does not start a %XX escape";
            return r;
        }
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

std::optional<std::string> RawQueryValue(std::string_view target, std::string_view key) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return std::string(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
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
    std::lock_guard lock(m_mutex);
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
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), m_file);
    std::fflush(m_file);
    return status;
}

}  // namespace Tessera::DevServer
