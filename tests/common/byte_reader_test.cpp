#include "common/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace mediainspect {
namespace {

TEST(ByteReaderTest, ReadsBigEndianValues) {
    const std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                       0x0A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    ByteReader reader(data);
    EXPECT_EQ(reader.u8(), 0x01U);
    EXPECT_EQ(reader.u16(), 0x0203U);
    EXPECT_EQ(reader.u24(), 0x040506U);
    EXPECT_EQ(reader.u32(), 0x0708090AU);
    EXPECT_EQ(reader.u64(), 0x1112131415161718ULL);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0U);
    EXPECT_EQ(reader.position(), data.size());
}

TEST(ByteReaderTest, ReadsTheHighestValuesUnsigned) {
    const std::vector<uint8_t> data(8, 0xFF);
    ByteReader reader(data);
    EXPECT_EQ(reader.u32(), 0xFFFFFFFFU);
    ByteReader wide(data);
    EXPECT_EQ(wide.u64(), UINT64_MAX);
}

TEST(ByteReaderTest, FailureIsStickyPastTheEnd) {
    const std::vector<uint8_t> data = {0xAA, 0xBB, 0xCC};
    ByteReader reader(data);
    EXPECT_EQ(reader.u16(), 0xAABBU);
    EXPECT_EQ(reader.u16(), 0U);  // one byte short
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0U);
    EXPECT_EQ(reader.u8(), 0U);  // the byte that was left is not handed out
    EXPECT_TRUE(reader.failed());
}

TEST(ByteReaderTest, SkipAndBytesStopAtTheEnd) {
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    ByteReader reader(data);
    EXPECT_TRUE(reader.skip(2));
    const auto two = reader.bytes(2);
    ASSERT_EQ(two.size(), 2U);
    EXPECT_EQ(two[0], 3U);
    EXPECT_EQ(two[1], 4U);
    EXPECT_TRUE(reader.ok());
    EXPECT_TRUE(reader.bytes(2).empty());
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.remaining(), 0U);

    ByteReader skipper(data);
    EXPECT_FALSE(skipper.skip(6));
    EXPECT_TRUE(skipper.failed());
    EXPECT_EQ(skipper.position(), data.size());
}

TEST(ByteReaderTest, PeekDoesNotMove) {
    const std::vector<uint8_t> data = {0x10, 0x20};
    ByteReader reader(data);
    EXPECT_EQ(reader.peek(), 0x10U);
    EXPECT_EQ(reader.peek(1), 0x20U);
    EXPECT_EQ(reader.position(), 0U);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.peek(2), 0U);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.position(), 0U);
}

TEST(ByteReaderTest, SeekWithinAndBeyondTheData) {
    const std::vector<uint8_t> data = {1, 2, 3};
    ByteReader reader(data);
    EXPECT_TRUE(reader.seek(2));
    EXPECT_EQ(reader.u8(), 3U);
    EXPECT_TRUE(reader.seek(3));  // the end itself is a valid position
    EXPECT_TRUE(reader.ok());
    EXPECT_FALSE(reader.seek(4));
    EXPECT_TRUE(reader.failed());
}

TEST(ByteReaderTest, EmptyAndNullInputFailOnFirstRead) {
    ByteReader empty;
    EXPECT_EQ(empty.u8(), 0U);
    EXPECT_TRUE(empty.failed());
    ByteReader null(nullptr, 100);
    EXPECT_EQ(null.size(), 0U);
    EXPECT_EQ(null.u32(), 0U);
    EXPECT_TRUE(null.failed());
}

TEST(ByteReaderTest, UncheckedLoadsAreBigEndian) {
    const uint8_t data[] = {0xFE, 0xDC, 0xBA, 0x98};
    EXPECT_EQ(loadBE16(data), 0xFEDCU);
    EXPECT_EQ(loadBE32(data), 0xFEDCBA98U);
}

// Random operations over random exact-size heap buffers: AddressSanitizer
// catches any read outside them.
TEST(ByteReaderTest, RandomOperationsStayInsideTheBuffer) {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> operation(0, 8);
    std::uniform_int_distribution<int> amount(0, 10);
    for (int round = 0; round < 5000; ++round) {
        const auto n = static_cast<size_t>(length(random));
        auto buffer = std::make_unique<uint8_t[]>(n);
        for (size_t i = 0; i < n; ++i) {
            buffer[i] = static_cast<uint8_t>(random());
        }
        ByteReader reader(buffer.get(), n);
        unsigned sum = 0;
        for (int step = 0; step < 12; ++step) {
            switch (operation(random)) {
                case 0:
                    sum += reader.u8();
                    break;
                case 1:
                    sum += reader.u16();
                    break;
                case 2:
                    sum += reader.u24();
                    break;
                case 3:
                    sum += reader.u32();
                    break;
                case 4:
                    sum += static_cast<unsigned>(reader.u64());
                    break;
                case 5:
                    reader.skip(static_cast<size_t>(amount(random)));
                    break;
                case 6: {
                    const auto span = reader.bytes(static_cast<size_t>(amount(random)));
                    for (const uint8_t b : span) {
                        sum += b;
                    }
                    break;
                }
                case 7:
                    sum += reader.peek(static_cast<size_t>(amount(random)));
                    break;
                default:
                    reader.seek(static_cast<size_t>(amount(random)));
                    break;
            }
            ASSERT_LE(reader.position(), n);
        }
        if (reader.ok()) {
            EXPECT_LE(reader.position(), n);
        }
        static_cast<void>(sum);
    }
}

}  // namespace
}  // namespace mediainspect
