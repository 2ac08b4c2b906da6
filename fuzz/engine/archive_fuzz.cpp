// libFuzzer target: arbitrary bytes as a zip archive. Checking and reading every entry in small
// steps must end in an ArchiveError or a complete pass, never anything else.
#include <cstdint>
#include <vector>

#include "engine/io/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::ArchiveLimits limits;
    limits.maxExpandedBytes = 64u << 20;
    limits.maxEntries = 1000;
    engine::ArchiveReader reader(std::vector<std::uint8_t>(data, data + size), "fuzz.zip", limits);
    try {
        reader.Entries();
        engine::ArchiveVisitor v;
        std::uint64_t seen = 0;
        v.data = [&](const engine::ArchiveEntry&, std::span<const std::uint8_t> block) {
            seen += block.size();
        };
        engine::ArchiveBudget budget;
        budget.bytes = 4096;
        while (!reader.ReadSome(v, budget)) {
        }
        if (seen > reader.ExpandedSize()) __builtin_trap();
    } catch (const engine::ArchiveError&) {
    }
    return 0;
}
