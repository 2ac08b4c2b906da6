#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace Tessera {

// A font asset: the font file's bytes, loaded as the type "Font".
class Font : public engine::Object {
public:
    static constexpr const char* kTypeName = "Font";
    Font(std::string name, std::vector<std::uint8_t> data)
        : engine::Object(std::move(name)), m_data(std::move(data)) {}
    const char* TypeName() const override { return kTypeName; }
    const std::vector<std::uint8_t>& data() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

}  // namespace Tessera
