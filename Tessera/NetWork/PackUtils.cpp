/*
 * Checks that a 4-byte word lies inside the span, then leaves the conversion to the unchecked
 * forms.
 */
#include "Tessera/NetWork/PackUtils.h"

#include <fmt/format.h>

#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

namespace {
void CheckWord(size_t size, int off) {
    // The sign is tested first because the cast would make a negative offset huge. In 8 bytes,
    // offset 4 passes and 5 throws.
    if (off < 0 || static_cast<size_t>(off) + 4 > size) {
        throw IndexOutOfRangeException(
            fmt::format("a word at offset {} is past the end of {} bytes", off, size));
    }
}
}  // namespace

uint32_t PackUtils::BE_To_UInt32(std::span<const uint8_t> bs, int off) {
    CheckWord(bs.size(), off);
    return LoadBE(bs.data() + off);
}

void PackUtils::UInt32_To_BE(uint32_t n, std::span<uint8_t> bs, int off) {
    CheckWord(bs.size(), off);
    StoreBE(n, bs.data() + off);
}

}  // namespace Tessera::NetWork
