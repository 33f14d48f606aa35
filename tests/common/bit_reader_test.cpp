#include "common/bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace mediainspect {
namespace {

// "0101 1" -> bytes, most significant bit first; spaces are ignored and the
// last byte is filled up with 1 bits when `pad` is set, else with 0 bits.
std::vector<uint8_t> fromBits(const std::string& text, bool pad = false) {
    std::vector<uint8_t> out;
    unsigned count = 0;
    for (const char c : text) {
        if (c != '0' && c != '1') {
            continue;
        }
        if (count % 8 == 0) {
            out.push_back(0);
        }
        if (c == '1') {
            out.back() |= static_cast<uint8_t>(0x80U >> (count % 8));
        }
        ++count;
    }
    for (; count % 8 != 0; ++count) {
        if (pad) {
            out.back() |= static_cast<uint8_t>(0x80U >> (count % 8));
        }
    }
    return out;
}

TEST(BitReaderTest, ReadsBitsMostSignificantFirst) {
    const std::vector<uint8_t> data = {0xA5, 0x0F, 0x12, 0x34, 0x56, 0x78};
    BitReader reader(data);
    EXPECT_EQ(reader.bits(1), 1U);
    EXPECT_EQ(reader.bits(3), 0x2U);
    EXPECT_EQ(reader.bits(4), 0x5U);
    EXPECT_FALSE(reader.flag());
    EXPECT_EQ(reader.bits(7), 0x0FU);
    EXPECT_TRUE(reader.byteAligned());
    EXPECT_EQ(reader.bits(32), 0x12345678U);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.bitsLeft(), 0U);
}

TEST(BitReaderTest, ZeroBitsReadNothing) {
    const std::vector<uint8_t> data = {0xFF};
    BitReader reader(data);
    EXPECT_EQ(reader.bits(0), 0U);
    EXPECT_EQ(reader.bitPosition(), 0U);
    EXPECT_TRUE(reader.ok());
}

TEST(BitReaderTest, FailureIsStickyPastTheEnd) {
    const std::vector<uint8_t> data = {0xFF, 0xFF};
    BitReader reader(data);
    EXPECT_EQ(reader.bits(12), 0xFFFU);
    EXPECT_EQ(reader.bits(5), 0U);  // one bit short
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.bitsLeft(), 0U);
    EXPECT_EQ(reader.bits(1), 0U);
    EXPECT_TRUE(reader.failed());
}

TEST(BitReaderTest, MoreThan32BitsAtOnceFail) {
    const std::vector<uint8_t> data(8, 0xFF);
    BitReader reader(data);
    EXPECT_EQ(reader.bits(33), 0U);
    EXPECT_TRUE(reader.failed());
}

TEST(BitReaderTest, PeekSkipAndAlign) {
    const std::vector<uint8_t> data = fromBits("101 11000 1111 0000");
    BitReader reader(data);
    EXPECT_EQ(reader.peekBits(3), 0x5U);
    EXPECT_EQ(reader.bitPosition(), 0U);
    EXPECT_TRUE(reader.skip(3));
    EXPECT_FALSE(reader.byteAligned());
    reader.alignToByte();
    EXPECT_EQ(reader.bitPosition(), 8U);
    EXPECT_EQ(reader.bits(4), 0xFU);
    EXPECT_EQ(reader.peekBits(8), 0U);  // past the end: no value, no failure
    EXPECT_TRUE(reader.ok());
    EXPECT_FALSE(reader.skip(5));
    EXPECT_TRUE(reader.failed());
}

struct GolombCase {
    const char* name;
    const char* bits;
    uint32_t ue;
    int32_t se;
};

TEST(BitReaderTest, DecodesExpGolombCodes) {
    // ITU-T H.264 clause 9.1 and table 9-3.
    const std::vector<GolombCase> cases = {
        {"zero", "1", 0, 0},
        {"one", "010", 1, 1},
        {"two", "011", 2, -1},
        {"three", "00100", 3, 2},
        {"six", "00111", 6, -3},
        {"seven", "0001000", 7, 4},
        {"fourteen", "0001111", 14, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = fromBits(c.bits);
        BitReader unsignedReader(data);
        EXPECT_EQ(unsignedReader.ue(), c.ue);
        EXPECT_TRUE(unsignedReader.ok());
        EXPECT_EQ(unsignedReader.bitPosition(), std::string(c.bits).size());
        BitReader signedReader(data);
        EXPECT_EQ(signedReader.se(), c.se);
        EXPECT_TRUE(signedReader.ok());
    }
}

TEST(BitReaderTest, ReadsConsecutiveCodes) {
    const auto data = fromBits("1 010 011 00111 1");
    BitReader reader(data);
    EXPECT_EQ(reader.ue(), 0U);
    EXPECT_EQ(reader.ue(), 1U);
    EXPECT_EQ(reader.se(), -1);
    EXPECT_EQ(reader.ue(), 6U);
    EXPECT_TRUE(reader.flag());
    EXPECT_TRUE(reader.ok());
}

TEST(BitReaderTest, LongestValidCodeGivesItsFullValue) {
    // 31 zeros, the marker 1, then 31 ones: 2^32 - 2.
    const auto data = fromBits(std::string(31, '0') + "1" + std::string(31, '1'));
    BitReader reader(data);
    EXPECT_EQ(reader.ue(), 0xFFFFFFFEU);
    EXPECT_TRUE(reader.ok());
}

TEST(BitReaderTest, MoreThan32LeadingZerosGiveZero) {
    const auto data = fromBits(std::string(40, '0') + "1", true);
    BitReader reader(data);
    EXPECT_EQ(reader.ue(), 0U);
    BitReader signedReader(data);
    EXPECT_EQ(signedReader.se(), 0);
}

TEST(BitReaderTest, TruncatedCodesFail) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},                  // nothing at all
        {0x00},              // zeros without the marker bit
        {0x01},              // 7 zeros and the marker, 7 value bits missing
        {0x00, 0x01, 0xFF},  // 15 zeros and the marker, 7 of 15 value bits missing
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        auto buffer = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer.get());
        BitReader reader(buffer.get(), bytes.size());
        reader.ue();
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.bitsLeft(), 0U);
        EXPECT_EQ(reader.ue(), 0U);  // sticky: nothing more comes out
        EXPECT_TRUE(reader.failed());
    }
}

// Random operations over random exact-size heap buffers: AddressSanitizer
// catches any read outside them.
TEST(BitReaderTest, RandomOperationsStayInsideTheBuffer) {
    std::mt19937 random(77);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> operation(0, 6);
    std::uniform_int_distribution<int> count(0, 40);
    for (int round = 0; round < 5000; ++round) {
        const auto n = static_cast<size_t>(length(random));
        auto buffer = std::make_unique<uint8_t[]>(n);
        for (size_t i = 0; i < n; ++i) {
            buffer[i] = static_cast<uint8_t>(random() & random());  // zero-heavy: long codes
        }
        BitReader reader(buffer.get(), n);
        uint64_t sum = 0;
        for (int step = 0; step < 16; ++step) {
            switch (operation(random)) {
                case 0:
                    sum += reader.bits(static_cast<unsigned>(count(random)));
                    break;
                case 1:
                    sum += reader.ue();
                    break;
                case 2:
                    sum += static_cast<uint32_t>(reader.se());
                    break;
                case 3:
                    sum += reader.peekBits(static_cast<unsigned>(count(random)));
                    break;
                case 4:
                    reader.skip(static_cast<size_t>(count(random)));
                    break;
                case 5:
                    reader.alignToByte();
                    break;
                default:
                    sum += reader.flag() ? 1 : 0;
                    break;
            }
            ASSERT_LE(reader.bitPosition(), n * 8);
        }
        static_cast<void>(sum);
    }
}

}  // namespace
}  // namespace mediainspect
