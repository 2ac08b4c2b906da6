#pragma once
// Bytes of a file asset (scripts, JSON, any data the game reads itself).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class TextAsset : public Object {
public:
    static constexpr const char* kTypeName = "TextAsset";
    TextAsset(std::string name, std::vector<std::uint8_t> bytes)
        : Object(std::move(name)), m_bytes(std::move(bytes)) {}
    const char* TypeName() const override { return kTypeName; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::string text() const { return std::string(m_bytes.begin(), m_bytes.end()); }
    std::string ToString() const override { return text(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace engine
