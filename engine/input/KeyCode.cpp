/*
 * Looks up key names and codes through one table of rows holding a code, a common name and a
 * member name. The table is built on first use, and after that both lookups scan it from the
 * front, so the first matching row wins. The list of member names for scripts is derived from the
 * same rows, so a key added to the table shows up in both lookups and in that list.
 */
#include "engine/input/KeyCode.h"

#include <array>

#include "base/Text.h"

namespace engine {

namespace {

struct KeyEntry {
    KeyCode code;
    std::string name;    // the common name
    std::string member;  // the enumeration's member name
};

// Keys with irregular names are spelled out; the loops below fill in the runs. The loops add an
// index to the first code of a run, so they rely on the enumerators of each run being consecutive.
std::vector<KeyEntry> MakeTable() {
    std::vector<KeyEntry> t = {
        {KeyCode::None, "", "None"},
        {KeyCode::Backspace, "backspace", "Backspace"},
        {KeyCode::Tab, "tab", "Tab"},
        {KeyCode::Clear, "clear", "Clear"},
        {KeyCode::Return, "return", "Return"},
        {KeyCode::Pause, "pause", "Pause"},
        {KeyCode::Escape, "escape", "Escape"},
        {KeyCode::Space, "space", "Space"},
        {KeyCode::Quote, "'", "Quote"},
        {KeyCode::Comma, ",", "Comma"},
        {KeyCode::Minus, "-", "Minus"},
        {KeyCode::Period, ".", "Period"},
        {KeyCode::Slash, "/", "Slash"},
        {KeyCode::Semicolon, ";", "Semicolon"},
        {KeyCode::Equals, "=", "Equals"},
        {KeyCode::LeftBracket, "[", "LeftBracket"},
        {KeyCode::Backslash, "\\", "Backslash"},
        {KeyCode::RightBracket, "]", "RightBracket"},
        {KeyCode::BackQuote, "`", "BackQuote"},
        {KeyCode::Delete, "delete", "Delete"},
        {KeyCode::KeypadPeriod, "[.]", "KeypadPeriod"},
        {KeyCode::KeypadDivide, "[/]", "KeypadDivide"},
        {KeyCode::KeypadMultiply, "[*]", "KeypadMultiply"},
        {KeyCode::KeypadMinus, "[-]", "KeypadMinus"},
        {KeyCode::KeypadPlus, "[+]", "KeypadPlus"},
        {KeyCode::KeypadEnter, "enter", "KeypadEnter"},
        {KeyCode::KeypadEquals, "equals", "KeypadEquals"},
        {KeyCode::UpArrow, "up", "UpArrow"},
        {KeyCode::DownArrow, "down", "DownArrow"},
        {KeyCode::RightArrow, "right", "RightArrow"},
        {KeyCode::LeftArrow, "left", "LeftArrow"},
        {KeyCode::Insert, "insert", "Insert"},
        {KeyCode::Home, "home", "Home"},
        {KeyCode::End, "end", "End"},
        {KeyCode::PageUp, "page up", "PageUp"},
        {KeyCode::PageDown, "page down", "PageDown"},
        {KeyCode::Numlock, "numlock", "Numlock"},
        {KeyCode::CapsLock, "caps lock", "CapsLock"},
        {KeyCode::ScrollLock, "scroll lock", "ScrollLock"},
        {KeyCode::RightShift, "right shift", "RightShift"},
        {KeyCode::LeftShift, "left shift", "LeftShift"},
        {KeyCode::RightControl, "right ctrl", "RightControl"},
        {KeyCode::LeftControl, "left ctrl", "LeftControl"},
        {KeyCode::RightAlt, "right alt", "RightAlt"},
        {KeyCode::LeftAlt, "left alt", "LeftAlt"},
        {KeyCode::Menu, "menu", "Menu"},
    };
    // For i = 3 this adds code 51 as "3" and "Alpha3", and code 259 as "[3]" and "Keypad3".
    for (int i = 0; i < 10; ++i) {
        const std::string d(1, char('0' + i));
        t.push_back({KeyCode(int(KeyCode::Alpha0) + i), d, "Alpha" + d});
        t.push_back({KeyCode(int(KeyCode::Keypad0) + i), "[" + d + "]", "Keypad" + d});
    }
    for (int i = 0; i < 26; ++i)
        t.push_back({KeyCode(int(KeyCode::A) + i), std::string(1, char('a' + i)),
                     std::string(1, char('A' + i))});
    // Names count from 1 while the index counts from 0: i = 11 gives code 293, "f12" and "F12".
    for (int i = 0; i < 12; ++i)
        t.push_back({KeyCode(int(KeyCode::F1) + i), "f" + std::to_string(i + 1),
                     "F" + std::to_string(i + 1)});
    for (int i = 0; i < 7; ++i)
        t.push_back({KeyCode(int(KeyCode::Mouse0) + i), "mouse " + std::to_string(i),
                     "Mouse" + std::to_string(i)});
    return t;
}

// The table is never changed after it is built, so string views into its rows stay valid until
// static destruction.
const std::vector<KeyEntry>& Table() {
    static const std::vector<KeyEntry> table = MakeTable();
    return table;
}

}  // namespace

std::optional<KeyCode> KeyCodeFromName(std::string_view name) {
    // The row of None has an empty name, so without this test an empty string would be found as
    // None.
    if (name.empty()) return std::nullopt;
    // The names in the table are lower case, so folding the argument is enough to ignore case.
    const std::string lower = base::AsciiLower(name);
    for (const KeyEntry& e : Table())
        if (e.name == lower) return e.code;
    return std::nullopt;
}

// The view points into the table and needs no copy. None and a code without a row both give an
// empty view.
std::string_view KeyName(KeyCode code) {
    for (const KeyEntry& e : Table())
        if (e.code == code) return e.name;
    return {};
}

// Keeps the order of the table and includes None, which has a member name though no common name.
const std::vector<std::pair<std::string, KeyCode>>& KeyCodeMembers() {
    static const std::vector<std::pair<std::string, KeyCode>> members = [] {
        std::vector<std::pair<std::string, KeyCode>> m;
        for (const KeyEntry& e : Table()) m.emplace_back(e.member, e.code);
        return m;
    }();
    return members;
}

}  // namespace engine
