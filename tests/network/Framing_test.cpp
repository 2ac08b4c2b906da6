/*
 * Checks how messages travel as frames: a 4-byte header with a 16-bit length and a 16-bit type,
 * low byte first, then the body. The packer writes and reads headers, CutFrames splits a run of
 * bytes into messages, and FrameReader does the same for a stream that arrives in pieces, keeping
 * an unfinished frame until the rest comes. Type 0 frames are consumed without producing a
 * message, and a length above MAX_MESSAGE_LENGTH marks the stream as corrupt. A reader is filled
 * either through Feed or by writing into FreeSpace and then calling Commit.
 */
#include <gtest/gtest.h>

#include <random>

#include "Tessera/NetWork/FrameReader.h"
#include "Tessera/NetWork/MessageData.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/PackUtils.h"
#include "Tessera/NetWork/ProtoPacker.h"

using namespace Tessera::NetWork;

namespace {

// Builds the header with the packer itself and takes the length from the body, so a body over
// 65,535 bytes would get a cut-off length.
std::vector<uint8_t> Frame(int32_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = ProtoPackerFactory::Instance().GetProtoPacker().PackHeader(
        MessageHeader{static_cast<int32_t>(body.size()), type});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Byte i is start + 7 * i modulo 256. As 7 is odd, no value repeats within 256 bytes, so a body
// shifted by a few bytes does not compare equal.
std::vector<uint8_t> Body(size_t n, uint8_t start) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i * 7);
    return b;
}

}  // namespace

TEST(ProtoBufPacker, PacksLengthAndTypeLittleEndianTruncatingHighBits) {
    struct Case {
        int32_t length, type;
        std::vector<uint8_t> bytes;
    };
    // Each field is written low byte first: 300 is 0x012C and gives 2C 01. In the last row 65,539
    // keeps only 3, and 70,000, which is 0x11170, keeps 0x1170 and gives 70 11.
    const Case cases[] = {
        {300, 2, {0x2C, 0x01, 0x02, 0x00}},
        {0, 5, {0x00, 0x00, 0x05, 0x00}},
        {65535, 32761, {0xFF, 0xFF, 0xF9, 0x7F}},
        {65536 + 3, 70000, {0x03, 0x00, 0x70, 0x11}},  // above 16 bits: the high bits are lost
    };
    IProtoPacker& packer = ProtoPackerFactory::Instance().GetProtoPacker();
    ASSERT_EQ(packer.GetHeaderLength(), 4);
    for (const Case& c : cases) {
        EXPECT_EQ(packer.PackHeader({c.length, c.type}), c.bytes) << c.length << "/" << c.type;
    }
}

TEST(ProtoBufPacker, UnpacksAtOffsetAsUnsigned16BitFields) {
    IProtoPacker& packer = ProtoPackerFactory::Instance().GetProtoPacker();
    // FF FF at offset 1 must read as 65,535 and not as -1, and F9 7F as 0x7FF9. Offset 5 is the
    // last one that still leaves 4 bytes.
    const std::vector<uint8_t> data = {0xAA, 0xFF, 0xFF, 0xF9, 0x7F, 0x2C, 0x01, 0x02, 0x00};
    MessageHeader h = packer.UnPackHeader(data, 1);
    EXPECT_EQ(h.Length, 65535);
    EXPECT_EQ(h.Type, 32761);
    EXPECT_EQ(h.Type, static_cast<int32_t>(SpecialMessageType::SessionKey));
    h = packer.UnPackHeader(data, 5);
    EXPECT_EQ(h.Length, 300);
    EXPECT_EQ(h.Type, 2);
    // Fewer than 4 bytes at the offset is an error, not a read past the end.
    EXPECT_THROW(packer.UnPackHeader(data, 6), IndexOutOfRangeException);
    EXPECT_THROW(packer.UnPackHeader(data, -1), IndexOutOfRangeException);
}

TEST(ProtoPackerFactory, HandsOutOneSharedPacker) {
    EXPECT_EQ(&ProtoPackerFactory::Instance().GetProtoPacker(),
              &ProtoPackerFactory::Instance().GetProtoPacker());
    EXPECT_NE(dynamic_cast<ProtoBufPacker*>(&ProtoPackerFactory::Instance().GetProtoPacker()),
              nullptr);
}

TEST(MessageData, EmptyMessageHasNoBody) {
    EXPECT_EQ(MessageData::EmptyMessage.Header.Length, 0);
    EXPECT_EQ(MessageData::EmptyMessage.Header.Type, 0);
    EXPECT_TRUE(MessageData::EmptyMessage.Data.empty());
    EXPECT_EQ(static_cast<int32_t>(SpecialMessageType::PublicKey), 0x7FF8);
}

TEST(PackUtils, BigEndianWords) {
    const std::vector<uint8_t> in = {0x00, 0x9E, 0x37, 0x79, 0xB9};
    EXPECT_EQ(PackUtils::BE_To_UInt32(in, 1), 0x9E3779B9u);
    std::vector<uint8_t> out(6, 0);
    PackUtils::UInt32_To_BE(0x9E3779B9u, out, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0x9E, 0x37, 0x79, 0xB9}));
    // Both offsets leave 3 bytes where a word needs 4, one step past the offsets that worked
    // above.
    EXPECT_THROW(PackUtils::BE_To_UInt32(in, 2), IndexOutOfRangeException);
    EXPECT_THROW(PackUtils::UInt32_To_BE(1, out, 3), IndexOutOfRangeException);
}

TEST(CutFrames, DeliversWholeFramesSkipsTypeZeroAndStopsAtAPartialOne) {
    std::vector<uint8_t> stream;
    // The four frames take 4, 14, 7 and 60,004 bytes, so whole is 60,029. The type 0 frame counts
    // towards consumed but not towards out, which is why four frames give three messages.
    for (auto part : {Frame(5, {}), Frame(0, Body(10, 1)), Frame(7, Body(3, 9)),
                      Frame(9, Body(MAX_MESSAGE_LENGTH, 3))})
        stream.insert(stream.end(), part.begin(), part.end());
    const size_t whole = stream.size();
    auto tail = Frame(2, Body(20, 4));
    stream.insert(stream.end(), tail.begin(), tail.begin() + 10);  // header and 6 body bytes

    std::vector<MessageData> out;
    CutResult r = CutFrames(stream, out);
    EXPECT_FALSE(r.corrupt);
    EXPECT_EQ(r.consumed, whole);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].Header.Type, 5);
    EXPECT_EQ(out[0].Header.Length, 0);
    EXPECT_TRUE(out[0].Data.empty());
    EXPECT_EQ(out[1].Header.Type, 7);
    EXPECT_EQ(out[1].Data, Body(3, 9));
    EXPECT_EQ(out[2].Header.Length, MAX_MESSAGE_LENGTH);  // exactly 60,000 is accepted
    EXPECT_EQ(out[2].Data, Body(MAX_MESSAGE_LENGTH, 3));
}

TEST(CutFrames, OverlongHeaderIsCorruptAndKeepsEarlierFrames) {
    std::vector<uint8_t> stream = Frame(3, Body(4, 0));
    const std::vector<uint8_t> bad = {0x61, 0xEA, 0x01, 0x00};  // 60,001
    stream.insert(stream.end(), bad.begin(), bad.end());
    std::vector<MessageData> out;
    CutResult r = CutFrames(stream, out);
    EXPECT_TRUE(r.corrupt);
    EXPECT_EQ(r.badLength, 60001);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Data, Body(4, 0));

    // Corruption is seen as soon as the header is there, without waiting for the body.
    out.clear();
    const std::vector<uint8_t> max = {0xFF, 0xFF, 0xF9, 0x7F};
    EXPECT_TRUE(CutFrames(max, out).corrupt);
    EXPECT_TRUE(out.empty());
}

TEST(FrameReader, KeepsAPartialHeaderAndCutsNothing) {
    FrameReader reader;
    auto f = Frame(4, Body(2, 1));
    // Three single bytes stop one short of a header, so nothing can be cut yet; the fourth arrives
    // together with the body in the next Feed.
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.Feed(std::span<const uint8_t>(&f[i], 1)));
        EXPECT_EQ(reader.Buffered(), i + 1);
        EXPECT_TRUE(reader.Messages().empty());
    }
    ASSERT_TRUE(reader.Feed(std::span<const uint8_t>(f).subspan(3)));
    ASSERT_EQ(reader.Messages().size(), 1u);
    EXPECT_EQ(reader.Messages()[0].Data, Body(2, 1));
    EXPECT_EQ(reader.Buffered(), 0u);
}

// A stream of frames of all sizes, cut into arbitrary chunks, must come out as the same
// messages in the same order whatever the chunk boundaries are.
TEST(FrameReader, ReassemblesFramesAcrossArbitraryChunkBoundaries) {
    std::mt19937 rng(12345);
    std::vector<uint8_t> stream;
    std::vector<MessageData> expected;
    for (int i = 0; i < 300; ++i) {
        // One body in 25 is 59,998 to 60,000 bytes long, right at the limit; the rest are 0 to
        // 1,499.
        size_t len = (i % 25 == 0) ? MAX_MESSAGE_LENGTH - rng() % 3 : rng() % 1500;
        int32_t type = (i % 7 == 3) ? 0 : static_cast<int32_t>(1 + rng() % 65535);
        auto body = Body(len, static_cast<uint8_t>(i));
        auto f = Frame(type, body);
        stream.insert(stream.end(), f.begin(), f.end());
        // Type 0 frames stay in the stream but out of the expected list, since the reader consumes
        // them without a message.
        if (type != 0) expected.push_back(MessageData::Make(type, body));
    }
    for (int trial = 0; trial < 20; ++trial) {
        FrameReader reader;
        size_t pos = 0;
        while (pos < stream.size()) {
            // Mostly small chunks, sometimes as much as the free space takes.
            size_t want = (rng() % 4 == 0) ? reader.FreeSpace().size() : 1 + rng() % 97;
            auto space = reader.FreeSpace();
            size_t n = std::min({want, space.size(), stream.size() - pos});
            ASSERT_GT(n, 0u) << "the buffer must always have room after a cut";
            // Writes straight into the reader's buffer. The reader learns how many bytes arrived
            // only from Commit, which also does the cutting, so n must not exceed the span just
            // obtained.
            std::copy_n(stream.begin() + static_cast<long>(pos), n, space.begin());
            reader.Commit(n);
            pos += n;
        }
        ASSERT_FALSE(reader.IsCorrupt());
        EXPECT_EQ(reader.Buffered(), 0u);
        // Nothing takes messages out during the loop, so the list holds the output of the whole
        // stream in order.
        auto& got = reader.Messages();
        ASSERT_EQ(got.size(), expected.size()) << "trial " << trial;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].Header.Type, expected[i].Header.Type) << i;
            ASSERT_EQ(got[i].Header.Length, static_cast<int32_t>(got[i].Data.size()));
            ASSERT_EQ(got[i].Data, expected[i].Data) << i;
        }
    }
}

TEST(FrameReader, CorruptStreamDiscardsItsBytesAndStopsCutting) {
    FrameReader reader;
    auto good = Frame(1, Body(8, 2));
    std::vector<uint8_t> bytes = good;
    const std::vector<uint8_t> bad = {0x61, 0xEA, 0x01, 0x00, 9, 9, 9};
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    // Feed reports the corruption by returning false, yet the 12-byte good frame ahead of it has
    // been cut. The bad header and the three bytes behind it are dropped.
    EXPECT_FALSE(reader.Feed(bytes));
    EXPECT_TRUE(reader.IsCorrupt());
    EXPECT_EQ(reader.BadLength(), 60001);
    EXPECT_EQ(reader.Buffered(), 0u);
    ASSERT_EQ(reader.Messages().size(), 1u);
    // Corruption is lasting: a well-formed frame fed afterwards is refused and adds no message.
    EXPECT_FALSE(reader.Feed(good));
    EXPECT_EQ(reader.Messages().size(), 1u);
}
