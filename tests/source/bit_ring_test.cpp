#include "source/bit_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mediainspect {
namespace {

using Bytes = std::vector<uint8_t>;

void put(BitRing& ring, const Bytes& bytes) {
    ring.putBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Appends a string of '0'/'1' characters bit by bit.
void putBitString(BitRing& ring, const std::string& bits) {
    for (const char c : bits) {
        ring.putBits(c == '1' ? 1U : 0U, 1);
    }
}

// A ring whose read and write indexes sit `offset` bytes into the storage,
// so that what is put next wraps at the end of the storage.
void advanceTo(BitRing& ring, int32_t offset) {
    Bytes filler(static_cast<size_t>(offset), 0xEE);
    put(ring, filler);
    Bytes sink(static_cast<size_t>(offset));
    ASSERT_EQ(ring.takeBytes(sink.data(), offset), offset);
    ASSERT_EQ(ring.available(), 0);
}

TEST(BitRingTest, ReadsBitsMostSignificantFirst) {
    BitRing ring(16);
    put(ring, {0x80, 0x01});
    EXPECT_EQ(ring.getBits(1), 1U);
    EXPECT_EQ(ring.getBits(7), 0U);
    EXPECT_EQ(ring.getBits(8), 1U);
    EXPECT_EQ(ring.available(), 0);
}

TEST(BitRingTest, ReadsFieldsAcrossByteBoundaries) {
    BitRing ring(16);
    put(ring, {0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(ring.getBits(4), 0x1U);
    EXPECT_EQ(ring.getBits(12), 0x234U);
    EXPECT_EQ(ring.getBits(24), 0x56789AU);
}

TEST(BitRingTest, ReadsThirtyTwoBits) {
    BitRing ring(16);
    put(ring, {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    EXPECT_EQ(ring.getBits(32), 0xDEADBEEFU);
    EXPECT_EQ(ring.getBits(8), 0x01U);
}

TEST(BitRingTest, ReadingAnEmptyRingKeepsOnlyTheBitsRead) {
    BitRing ring(16);
    put(ring, {0xA5});
    EXPECT_EQ(ring.getBits(12), 0xA5U);
    EXPECT_EQ(ring.getBits(8), 0U);
}

TEST(BitRingTest, PeekBitsDoesNotConsume) {
    BitRing ring(16);
    put(ring, {0xC3, 0x3C});
    EXPECT_EQ(ring.getBits(2), 3U);
    EXPECT_EQ(ring.peekBits(10), 0x033U);
    EXPECT_EQ(ring.getBits(6), 0x03U);
    EXPECT_EQ(ring.getBits(8), 0x3CU);
}

TEST(BitRingTest, PutBitsPacksBytes) {
    BitRing ring(16);
    ring.putBits(0x5, 3);
    ring.putBits(0x1F, 5);
    ring.putBits(0xABC, 12);
    EXPECT_EQ(ring.available(), 2);  // the last 4 bits are still pending
    ring.putBits(0xD, 4);
    ASSERT_EQ(ring.available(), 3);
    Bytes out(3);
    EXPECT_EQ(ring.takeBytes(out.data(), 3), 3);
    EXPECT_EQ(out, (Bytes{0xBF, 0xAB, 0xCD}));
}

TEST(BitRingTest, PutBytesWithPendingBitsGoesThroughTheBitWriter) {
    BitRing ring(16);
    ring.putBits(0xF, 4);
    put(ring, {0x12, 0x34});
    ring.putBits(0x0, 4);
    Bytes out(3);
    ASSERT_EQ(ring.takeBytes(out.data(), 3), 3);
    EXPECT_EQ(out, (Bytes{0xF1, 0x23, 0x40}));
}

TEST(BitRingTest, ExpGolombCodes) {
    struct Case {
        const char* name;
        std::string bits;
        uint32_t ue;
    };
    const Case cases[] = {
        {"one bit", "1", 0},
        {"010", "010", 1},
        {"011", "011", 2},
        {"00100", "00100", 3},
        {"00111", "00111", 6},
        {"0001000", "0001000", 7},
        {"0000000011111111", "00000000111111111", 510},
    };
    for (const Case& c : cases) {
        BitRing ring(64);
        putBitString(ring, c.bits + "1");  // a trailing 1 to show nothing more is read
        ring.putBits(0, 7);
        EXPECT_EQ(ring.getUe(), c.ue) << c.name;
        EXPECT_EQ(ring.getBits(1), 1U) << c.name;
    }
}

TEST(BitRingTest, SignedExpGolombCodes) {
    struct Case {
        const char* name;
        std::string bits;
        int32_t se;
    };
    const Case cases[] = {
        {"k=0", "1", 0},     {"k=1", "010", 1},    {"k=2", "011", -1},
        {"k=3", "00100", 2}, {"k=6", "00111", -3},
    };
    for (const Case& c : cases) {
        BitRing ring(64);
        putBitString(ring, c.bits);
        ring.putBits(0, 8);
        EXPECT_EQ(ring.getSe(), c.se) << c.name;
    }
}

TEST(BitRingTest, ExpGolombWithThirtyTwoZerosAndMore) {
    BitRing ring(64);
    // 32 zeros, a 1 and 32 one bits: 2^32 - 1 + (2^32 - 1) truncated to 32 bits.
    ring.putBits(0, 32);
    ring.putBits(1, 1);
    ring.putBits(0xFFFFFFFF, 32);
    ring.putBits(0, 7);
    EXPECT_EQ(ring.getUe(), 0xFFFFFFFEU);

    BitRing tooLong(64);
    tooLong.putBits(0, 32);
    tooLong.putBits(0, 8);
    tooLong.putBits(0x80, 8);
    EXPECT_EQ(tooLong.getUe(), 0U);

    BitRing empty(8);
    EXPECT_EQ(empty.getUe(), 0U);
    EXPECT_EQ(empty.getSe(), 0);
}

TEST(BitRingTest, MoreRbspData) {
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t bitsRead;
        bool expected;
    };
    const Case cases[] = {
        {"empty", {}, 0, false},
        {"only the stop bit", {0x80}, 0, false},
        {"stop bit then a 1", {0x81}, 0, true},
        {"next bit 0", {0x40}, 0, true},
        {"nine bits or more", {0x80, 0x00}, 0, true},
        {"stop bit inside the byte", {0xA8}, 4, false},  // 1000 left
        {"bits after the stop bit", {0xAC}, 4, true},    // 1100 left
        {"all bits read", {0xFF}, 8, false},
        {"second byte is the trailing one", {0x12, 0x80}, 8, false},
        {"one bit left, a 1", {0x01}, 7, false},
        {"one bit left, a 0", {0x00}, 7, true},
    };
    for (const Case& c : cases) {
        BitRing ring(16);
        put(ring, c.bytes);
        ring.getBits(c.bitsRead);
        EXPECT_EQ(ring.moreRbspData(), c.expected) << c.name;
    }
}

TEST(BitRingTest, MoreRbspDataCountsAcrossTheWrap) {
    BitRing ring(8);
    advanceTo(ring, 6);
    put(ring, {0x12, 0x34, 0x80});  // the last byte sits before the read index
    EXPECT_TRUE(ring.moreRbspData());
    ring.getBits(16);
    EXPECT_FALSE(ring.moreRbspData());
}

TEST(BitRingTest, CapacityEightHoldsSevenBytes) {
    BitRing ring(8);
    EXPECT_EQ(ring.capacity(), 8);
    EXPECT_EQ(ring.freeSpace(), 7);
    put(ring, {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(ring.available(), 7);
    EXPECT_EQ(ring.freeSpace(), 0);
    ring.putBits(0xFF, 8);
    EXPECT_EQ(ring.available(), 7);
    Bytes out(8);
    EXPECT_EQ(ring.takeBytes(out.data(), 8), 7);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST(BitRingTest, PutBytesDropsWhatDoesNotFit) {
    BitRing ring(8);
    put(ring, {1, 2, 3});
    put(ring, {4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(ring.available(), 7);
    Bytes out(7);
    ASSERT_EQ(ring.takeBytes(out.data(), 7), 7);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST(BitRingTest, PutBytesWithPendingBitsStopsWhenFull) {
    BitRing ring(4);
    ring.putBits(0xA, 4);
    put(ring, {0x11, 0x22, 0x33, 0x44, 0x55});
    EXPECT_EQ(ring.available(), 3);
    EXPECT_EQ(ring.freeSpace(), 0);
}

TEST(BitRingTest, TakeAndPeekAcrossTheWrap) {
    BitRing ring(8);
    advanceTo(ring, 5);
    put(ring, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ring.available(), 6);
    Bytes peeked(6);
    EXPECT_EQ(ring.peekBytes(peeked.data(), 6), 6);
    EXPECT_EQ(peeked, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ring.available(), 6);
    Bytes out(4);
    EXPECT_EQ(ring.takeBytes(out.data(), 4), 4);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(*ring.readPointer(), 5);
    Bytes rest(8);
    EXPECT_EQ(ring.takeAll(rest.data()), 2);
    EXPECT_EQ(rest[0], 5);
    EXPECT_EQ(rest[1], 6);
    EXPECT_EQ(ring.available(), 0);
}

TEST(BitRingTest, BitsReadAcrossTheWrap) {
    BitRing ring(4);
    advanceTo(ring, 3);
    put(ring, {0xAB, 0xCD, 0xEF});
    EXPECT_EQ(ring.getBits(24), 0xABCDEFU);
}

TEST(BitRingTest, MarksRestoreTheReadPosition) {
    BitRing ring(16);
    put(ring, {1, 2, 3, 4});
    Bytes out(2);
    ring.takeBytes(out.data(), 1);
    ring.saveMark();
    ring.takeBytes(out.data(), 2);
    EXPECT_EQ(ring.available(), 1);
    ring.restoreMark();
    EXPECT_EQ(ring.available(), 3);
    EXPECT_EQ(*ring.readPointer(), 2);
}

TEST(BitRingTest, ResetDiscardsContents) {
    BitRing ring(16);
    put(ring, {1, 2, 3});
    ring.putBits(1, 3);
    ring.getBits(3);
    ring.reset();
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.getBits(8), 0U);
    put(ring, {0x42});
    EXPECT_EQ(ring.getBits(8), 0x42U);
}

TEST(BitRingTest, SkipToStartCode) {
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t skipped;
    };
    const Case cases[] = {
        {"prefix after two bytes", {0x11, 0x22, 0x00, 0x00, 0x01, 0xB3}, 2},
        {"prefix at the start", {0x00, 0x00, 0x01, 0xBA}, 0},
        {"three zeros", {0x00, 0x00, 0x00, 0x01, 0xE0}, 1},
        {"lone zero then 01", {0x00, 0x07, 0x01, 0x00, 0x00, 0x01, 0xB8}, 3},
        {"00 01 is not a prefix", {0x00, 0x01, 0x00, 0x00, 0x01, 0x00}, 2},
        {"prefix without code byte", {0x55, 0x00, 0x00, 0x01}, 1},
        {"no prefix keeps two", {0x11, 0x22, 0x33, 0x44, 0x00, 0x00}, 4},
        {"zeros without 01", {0x00, 0x00, 0x00, 0x00, 0x00}, 3},
        {"two bytes", {0x11, 0x22}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        BitRing ring(32);
        put(ring, c.bytes);
        const int32_t held = ring.available();
        EXPECT_EQ(ring.skipToStartCode(), c.skipped) << c.name;
        EXPECT_EQ(ring.available(), held - c.skipped) << c.name;
    }
}

TEST(BitRingTest, SkipToStartCodeLeavesThePrefixToRead) {
    BitRing ring(16);
    put(ring, {0x11, 0x22, 0x00, 0x00, 0x01, 0xB3});
    ASSERT_EQ(ring.skipToStartCode(), 2);
    EXPECT_EQ(ring.getBits(8), 0x00U);
    EXPECT_EQ(ring.getBits(24), 0x0001B3U);
}

TEST(BitRingTest, SkipToStartCodeFindsAPrefixSpanningTheWrap) {
    for (int32_t start = 0; start < 8; ++start) {
        BitRing ring(8);
        advanceTo(ring, start);
        put(ring, {0x33, 0x44, 0x00, 0x00, 0x01, 0xE0});
        EXPECT_EQ(ring.skipToStartCode(), 2) << "start " << start;
        Bytes out(4);
        ASSERT_EQ(ring.takeBytes(out.data(), 4), 4);
        EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x01, 0xE0})) << "start " << start;
    }
}

TEST(BitRingTest, SkipToByte) {
    BitRing ring(8);
    advanceTo(ring, 6);
    put(ring, {1, 2, 3, 0x47, 5});
    EXPECT_EQ(ring.skipToByte(0x47), 3);
    EXPECT_EQ(*ring.readPointer(), 0x47);
    EXPECT_EQ(ring.skipToByte(0x99), 2);
    EXPECT_EQ(ring.available(), 0);
}

TEST(BitRingTest, ZeroCapacityRingIsHarmless) {
    for (const int32_t capacity : {0, -5}) {
        BitRing ring(capacity);
        EXPECT_FALSE(ring.valid());
        EXPECT_EQ(ring.capacity(), 0);
        EXPECT_EQ(ring.available(), 0);
        EXPECT_EQ(ring.freeSpace(), 0);
        EXPECT_EQ(ring.readPointer(), nullptr);
        const Bytes in{1, 2, 3};
        ring.putBytes(in.data(), 3);
        ring.putBits(0xFFFF, 16);
        EXPECT_EQ(ring.getBits(8), 0U);
        EXPECT_EQ(ring.peekBits(8), 0U);
        EXPECT_EQ(ring.getUe(), 0U);
        EXPECT_EQ(ring.getSe(), 0);
        EXPECT_FALSE(ring.moreRbspData());
        Bytes out(4);
        EXPECT_EQ(ring.takeBytes(out.data(), 4), 0);
        EXPECT_EQ(ring.peekBytes(out.data(), 4), 0);
        EXPECT_EQ(ring.takeAll(out.data()), 0);
        ring.saveMark();
        ring.restoreMark();
        EXPECT_EQ(ring.skipToStartCode(), 0);
        EXPECT_EQ(ring.skipToByte(0), 0);
        ring.reset();
    }
}

TEST(BitRingTest, OneByteRingHoldsNothing) {
    BitRing ring(1);
    const Bytes in{1};
    ring.putBytes(in.data(), 1);
    ring.putBits(1, 8);
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.getBits(8), 0U);
    EXPECT_EQ(ring.skipToStartCode(), 0);
}

TEST(BitRingTest, InvalidArgumentsAreIgnored) {
    BitRing ring(8);
    ring.putBytes(nullptr, 4);
    const Bytes in{1, 2};
    ring.putBytes(in.data(), -1);
    EXPECT_EQ(ring.available(), 0);
    put(ring, {1, 2});
    EXPECT_EQ(ring.takeBytes(nullptr, 2), 0);
    Bytes out(2);
    EXPECT_EQ(ring.takeBytes(out.data(), -3), 0);
    EXPECT_EQ(ring.getBits(-1), 0U);
    EXPECT_EQ(ring.getBits(40), 0x0102U);  // at most 32 bits, here only 16 held
}

// Random mixes of every operation on small rings: ASan and UBSan show that
// no index leaves the storage, and the byte count stays consistent.
TEST(BitRingTest, RandomOperationsStayInBounds) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        const auto capacity = static_cast<int32_t>(rng() % 12);
        BitRing ring(capacity);
        Bytes scratch(32);
        for (int step = 0; step < 300; ++step) {
            const auto n = static_cast<int32_t>(rng() % 20);
            switch (rng() % 14) {
                case 0: {
                    Bytes in(static_cast<size_t>(n));
                    for (auto& b : in) {
                        b = static_cast<uint8_t>(rng() % 3);  // many zeros and ones
                    }
                    ring.putBytes(in.data(), n);
                    break;
                }
                case 1:
                    ring.putBits(rng(), n);
                    break;
                case 2:
                    ring.getBits(n);
                    break;
                case 3:
                    ring.peekBits(n);
                    break;
                case 4:
                    ring.getUe();
                    break;
                case 5:
                    ring.getSe();
                    break;
                case 6:
                    ring.moreRbspData();
                    break;
                case 7:
                    ring.takeBytes(scratch.data(), n);
                    break;
                case 8:
                    ring.peekBytes(scratch.data(), n);
                    break;
                case 9:
                    ring.takeAll(scratch.data());
                    break;
                case 10:
                    ring.skipToStartCode();
                    break;
                case 11:
                    ring.skipToByte(static_cast<uint8_t>(rng() % 3));
                    break;
                case 12:
                    ring.saveMark();
                    break;
                default:
                    ring.restoreMark();
                    break;
            }
            ASSERT_GE(ring.available(), 0);
            ASSERT_LE(ring.available(), capacity > 0 ? capacity - 1 : 0);
            ASSERT_EQ(ring.available() + ring.freeSpace(), capacity > 0 ? capacity - 1 : 0);
        }
    }
}

}  // namespace
}  // namespace mediainspect
