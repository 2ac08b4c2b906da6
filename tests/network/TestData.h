#pragma once
// Shared helpers of the network tests: the checked-in data files and hex conversion.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nettest {

std::string DataPath(const std::string& name);
nlohmann::json LoadJson(const std::string& name);
std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<uint8_t>& bytes);  // lower case
// Installs the development crypto settings (RSA primes, guest suffix).
void ApplyDevCryptoSettings();

}  // namespace nettest
