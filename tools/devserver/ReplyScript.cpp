/*
 * Turns a JSON reply script into ReplyScript structures and, for each reply, builds the bytes to
 * send. FromFile() and Default() both go through FromJson(), which hands each server's section to
 * ParseServer(), and from there to ParseReplies() and ParseReply(). A path string grows along the
 * way, so that an error can name the bad entry. Placeholders are left untouched at load time;
 * ReplyBody() fills them in from the variables passed with each call, and the parsed script stays
 * unchanged.
 */
#include "tools/devserver/ReplyScript.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace Tessera::DevServer {

namespace {

[[noreturn]] void Bad(const std::string& where, const std::string& what) {
    throw std::runtime_error(fmt::format("reply script {}: {}", where, what));
}

int TypeOf(const nlohmann::json& v, const std::string& where) {
    // Large unsigned values do not slip through: 2^64 - 1 reads as -1 in int64_t and fails the
    // lower bound. The integer test comes first because get() would throw nlohmann's own exception
    // on a string.
    if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 65535)
        Bad(where, "a message type must be an integer 1..65535");
    return v.get<int>();
}

Reply ParseReply(const nlohmann::json& v, const std::string& where) {
    if (!v.is_object()) Bad(where, "a reply must be an object");
    Reply r;
    if (!v.contains("type")) Bad(where, "a reply needs \"type\"");
    r.type = TypeOf(v["type"], where + "/type");
    int kinds = 0;
    if (v.contains("body")) {
        r.body = v["body"];
        ++kinds;
    }
    if (v.contains("text")) {
        if (!v["text"].is_string()) Bad(where + "/text", "must be a string");
        r.text = v["text"].get<std::string>();
        ++kinds;
    }
    if (v.contains("bulk")) {
        if (!v["bulk"].is_number_unsigned() || v["bulk"].get<uint64_t>() > 60000)
            Bad(where + "/bulk", "must be a byte count 0..60000");
        r.bulk = v["bulk"].get<size_t>();
        r.isBulk = true;
        ++kinds;
    }
    // At most one kind may be given; with none, the reply is still valid and ReplyBody() returns
    // no bytes.
    if (kinds > 1) Bad(where, "give one of \"body\", \"text\", \"bulk\"");
    if (v.contains("count")) {
        if (!v["count"].is_number_unsigned() || v["count"].get<uint64_t>() > 100000)
            Bad(where + "/count", "must be 0..100000");
        r.count = v["count"].get<int>();
    }
    return r;
}

std::vector<Reply> ParseReplies(const nlohmann::json& v, const std::string& where) {
    std::vector<Reply> out;
    if (v.is_object()) {
        out.push_back(ParseReply(v, where));
        return out;
    }
    if (!v.is_array()) Bad(where, "replies must be a list");
    for (size_t i = 0; i < v.size(); ++i)
        out.push_back(ParseReply(v[i], fmt::format("{}/{}", where, i)));
    return out;
}

ServerScript ParseServer(const nlohmann::json& v, const std::string& where) {
    ServerScript s;
    // FromJson() passes null for an absent section, which gives a server script with no replies.
    if (v.is_null()) return s;
    if (!v.is_object()) Bad(where, "must be an object");
    if (v.contains("on")) {
        const auto& on = v["on"];
        if (!on.is_object()) Bad(where + "/on", "must be an object of type -> replies");
        for (const auto& [key, replies] : on.items()) {
            int type = 0;
            try {
                size_t used = 0;
                type = std::stoi(key, &used);
                // stoi() stops at the first character that is no digit, so for "10x" it returns 10
                // with used = 2, and the length test rejects the key. The throw lands in the catch
                // below, together with stoi's own errors for missing digits or overflow.
                if (used != key.size()) throw std::invalid_argument(key);
            } catch (const std::exception&) {
                Bad(where + "/on/" + key, "keys are message types");
            }
            // Called for the range check alone, which refuses keys such as "0" or "70000"; the int
            // converts to JSON for the call.
            TypeOf(type, where + "/on/" + key);
            s.on[type] = ParseReplies(replies, where + "/on/" + key);
        }
    }
    if (v.contains("echo")) {
        if (!v["echo"].is_array()) Bad(where + "/echo", "must be a list of types");
        for (size_t i = 0; i < v["echo"].size(); ++i)
            s.echo.push_back(TypeOf(v["echo"][i], fmt::format("{}/echo/{}", where, i)));
    }
    if (v.contains("login")) {
        const auto& l = v["login"];
        if (!l.is_object() || !l.contains("type")) Bad(where + "/login", "needs \"type\"");
        s.loginType = TypeOf(l["type"], where + "/login/type");
        if (l.contains("ok")) s.loginOk = ParseReplies(l["ok"], where + "/login/ok");
        if (l.contains("fail")) s.loginFail = ParseReplies(l["fail"], where + "/login/fail");
    }
    if (v.contains("push")) {
        const auto& p = v["push"];
        // The push is an ordinary reply with one more key, which ParseReply() ignores; unlike the
        // reply's count, interval_ms is required and cannot be 0.
        s.push = ParseReply(p, where + "/push");
        if (!p.contains("interval_ms") || !p["interval_ms"].is_number_unsigned() ||
            p["interval_ms"].get<uint64_t>() < 1)
            Bad(where + "/push/interval_ms", "must be a positive number of milliseconds");
        s.pushIntervalMs = p["interval_ms"].get<int>();
    }
    return s;
}

}  // namespace

ReplyScript ReplyScript::FromJson(const nlohmann::json& doc) {
    if (!doc.is_object()) Bad("", "must be a JSON object");
    ReplyScript r;
    auto get = [&](const char* key) { return doc.contains(key) ? doc[key] : nlohmann::json(); };
    r.version = ParseServer(get("version"), "/version");
    r.lobby = ParseServer(get("lobby"), "/lobby");
    r.game = ParseServer(get("game"), "/game");
    return r;
}

ReplyScript ReplyScript::FromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the reply script \"" + path + "\"");
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a syntax error comes back as a discarded value, so the message
    // can name the file.
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error("reply script \"" + path + "\" is not JSON");
    return FromJson(doc);
}

ReplyScript ReplyScript::Default() {
    // The ports are quoted because placeholders work only inside strings, so clients receive them
    // as JSON strings, not numbers.
    return FromJson(nlohmann::json::parse(R"({
      "version": {"on": {"1001": [{"type": 1002, "body": {
          "version": "1.0.0", "lobby_host": "${host}", "lobby_port": "${lobby_port}"}}]}},
      "lobby": {"login": {"type": 2001,
          "ok": [{"type": 2002, "body": {"result": "ok", "game_host": "${host}",
                                           "game_port": "${game_port}"}}],
          "fail": [{"type": 2003, "body": {"result": "bad token"}}]}},
      "game": {"echo": [3001]}
    })"));
}

std::string Substitute(const std::string& text, const std::map<std::string, std::string>& vars) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // One pass from left to right; inserted values are not scanned again. With x = 1,
        // "a${x}b${y" gives "a1b${y": the unclosed placeholder ends the loop and the tail is
        // copied as it stands. Unknown names are kept with their braces.
        size_t start = text.find("${", i);
        if (start == std::string::npos) break;
        size_t end = text.find('}', start + 2);
        if (end == std::string::npos) break;
        out.append(text, i, start - i);
        auto it = vars.find(text.substr(start + 2, end - start - 2));
        if (it != vars.end())
            out += it->second;
        else
            out.append(text, start, end - start + 1);
        i = end + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

nlohmann::json Substitute(const nlohmann::json& value,
                          const std::map<std::string, std::string>& vars) {
    if (value.is_string()) return Substitute(value.get<std::string>(), vars);
    if (value.is_array() || value.is_object()) {
        nlohmann::json out = value;
        for (auto& item : out.items()) item.value() = Substitute(item.value(), vars);
        return out;
    }
    return value;
}

std::vector<uint8_t> ReplyBody(const Reply& reply, const std::map<std::string, std::string>& vars) {
    if (reply.isBulk) {
        std::vector<uint8_t> out(reply.bulk);
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i % 251);
        return out;
    }
    // For a JSON body, substitution comes before dump(), which then escapes the inserted values,
    // so a request containing quotes still gives valid JSON. A text reply gets no escaping.
    std::string text;
    if (reply.text)
        text = Substitute(*reply.text, vars);
    else if (reply.body)
        text = Substitute(*reply.body, vars).dump();
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace Tessera::DevServer
