/*
 * Finds and parses the data files under the source tree, and turns hex text into bytes and back,
 * so stored vectors can be compared as text.
 */
#include "TestData.h"

#include <fstream>
#include <stdexcept>

#include "Tessera/NetWork/CryptoSettings.h"

namespace nettest {

std::string DataPath(const std::string& name) {
    return std::string(TESSERA_SOURCE_DIR) + "/tests/network/data/" + name;
}

nlohmann::json LoadJson(const std::string& name) {
    std::ifstream in(DataPath(name));
    if (!in) throw std::runtime_error("missing test data " + name);
    return nlohmann::json::parse(in);
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Takes two digits at a time; the bound leaves out an unpaired last digit, so "0a1" gives the
    // one byte 0x0a.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

void ApplyDevCryptoSettings() {
    Tessera::NetWork::ApplyCryptoSettings(
        Tessera::NetWork::CryptoSettings::FromFile(DataPath("dev-crypto.json")));
}

}  // namespace nettest
