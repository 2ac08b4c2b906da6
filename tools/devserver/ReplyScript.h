#pragma once
// The development server's reply script: what the version, lobby and game servers answer.
//
//   {
//     "version": {"on": {"<type>": [REPLY, ...]}},
//     "lobby":   {"login": {"type": T, "ok": [REPLY...], "fail": [REPLY...]},
//                 "on": {...}},
//     "game":    {"echo": [T, ...], "on": {...},
//                 "push": {"type": T, "interval_ms": N, "body": JSON}}
//   }
//   REPLY = {"type": T, "body": JSON | "text": "..." | "bulk": N, "count": K}
//
// "body" is sent as compact JSON text, "text" as it stands, "bulk" as N pattern bytes
// (byte i = i mod 251); "count" repeats the reply (default 1). In every string of a body or a
// text the placeholders ${host}, ${version_port}, ${lobby_port}, ${game_port}, ${http_port},
// ${seq} (a per-connection counter) and ${request} (the request body as text) are replaced.
// The lobby's login request body is JSON {"account_id": "...", "token": "..."}; the token must
// be the guest token of the account id under the deployment's suffix.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Tessera::DevServer {

struct Reply {
    int type = 0;
    std::optional<nlohmann::json> body;  // sent as JSON text
    std::optional<std::string> text;
    size_t bulk = 0;
    bool isBulk = false;
    int count = 1;
};

struct ServerScript {
    std::map<int, std::vector<Reply>> on;
    std::vector<int> echo;
    std::optional<int> loginType;
    std::vector<Reply> loginOk, loginFail;
    std::optional<Reply> push;
    int pushIntervalMs = 0;
};

struct ReplyScript {
    ServerScript version, lobby, game;

    // Raises std::runtime_error naming the JSON pointer of a bad entry.
    static ReplyScript FromJson(const nlohmann::json& doc);
    static ReplyScript FromFile(const std::string& path);
    // Answers of a small built-in script: version 1001 -> 1002, lobby login 2001 -> 2002/2003,
    // game echoes 3001.
    static ReplyScript Default();
};

// Replaces ${name} in every string of `value` (keys stay).
nlohmann::json Substitute(const nlohmann::json& value,
                          const std::map<std::string, std::string>& vars);
std::string Substitute(const std::string& text, const std::map<std::string, std::string>& vars);
// The bytes of one reply's body after substitution.
std::vector<uint8_t> ReplyBody(const Reply& reply, const std::map<std::string, std::string>& vars);

}  // namespace Tessera::DevServer
