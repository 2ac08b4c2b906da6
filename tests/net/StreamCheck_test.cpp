// Streams built to hit the cutter's edges (torn headers, bodies at 0 and 60,000 bytes, type 0,
// corrupt lengths 60,001 and 65,535, random bytes), each written in pieces of random sizes.
// The check aborts on a disagreement with the reference parser.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void AddFrame(std::vector<uint8_t>& s, int type, size_t length, std::mt19937& random) {
    s.push_back(static_cast<uint8_t>(length & 0xFF));
    s.push_back(static_cast<uint8_t>(length >> 8));
    s.push_back(static_cast<uint8_t>(type & 0xFF));
    s.push_back(static_cast<uint8_t>(type >> 8));
    for (size_t i = 0; i < length && length <= 60000; ++i)
        s.push_back(static_cast<uint8_t>(random()));
}

TEST(StreamCheck, SessionAgreesWithTheReferenceOnRandomSplits) {
    std::mt19937 random(20261224);
    const size_t sizes[] = {0, 1, 7, 8, 100, 4096, 30000, 59999, 60000};
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> input = {static_cast<uint8_t>(random()),
                                      static_cast<uint8_t>(random())};
        int frames = 1 + static_cast<int>(random() % 12);
        for (int f = 0; f < frames; ++f) {
            int type = random() % 5 == 0 ? 0 : 1 + static_cast<int>(random() % 65535);
            AddFrame(input, type, sizes[random() % std::size(sizes)], random);
        }
        switch (round % 5) {
            case 1:  // a torn frame at the end
                input.resize(input.size() - random() % 4);
                break;
            case 2:  // a corrupt length, then more bytes
                AddFrame(input, 9, round % 2 ? 60001 : 65535, random);
                for (int i = 0; i < 50; ++i) input.push_back(static_cast<uint8_t>(random()));
                break;
            case 3:  // garbage
                for (int i = 0; i < 3000; ++i) input.push_back(static_cast<uint8_t>(random()));
                break;
            default:
                break;
        }
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

}  // namespace
