/*
 * Runs the program stream helpers from ps_packet.h over hand-built and random bytes and compares
 * results, cursor positions and decoded fields with worked-out values. The tests are mostly
 * tables: a row holds input bytes and expected outputs, and a loop copies the input to an
 * exact-size buffer, calls one routine and reports the row name on failure. Small builders here
 * and in the test support headers make the valid packets, which single tests then damage one bit
 * or byte at a time. Two search tests compare against a plain byte-by-byte search instead of a
 * table. The tests share no state, and the random ones use fixed seeds, so a failing round can be
 * repeated.
 */
#include "mpeg/ps_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/ps_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::concat;
using test::exactCopy;
using test::makeMpeg1PackHeader;
using test::makeMpeg2PackHeader;
using test::makeMpeg2Pes;
using test::makePlainPacket;
using test::makePtsField;
using test::makeSystemHeaderWithList;
using test::setPesPacketLength;
using test::size32;

// An MPEG-1 PES packet (ISO/IEC 11172-1, 2.4.3.3) whose header bytes after
// the length field are given verbatim.
Bytes makeMpeg1PesPacket(uint8_t streamId, const Bytes& header, const Bytes& payload) {
    return makePlainPacket(streamId, concat({header, payload}));
}

// Builds an eight-byte GOP header. Byte 5 carries only the marker bit 0x08 inside the time code,
// and byte 7 holds closed_gop in bit 6 and broken_link in bit 5, so (true, true) ends in 0x60.
Bytes gopHeader(bool closedGop, bool brokenLink) {
    return {
        0x00, 0x00, 0x01, 0xB8,
        0x00, 0x08, 0x00, static_cast<uint8_t>((closedGop ? 0x40 : 0) | (brokenLink ? 0x20 : 0))};
}

// picture_coding_type 1 = I, 2 = P, 3 = B (ISO/IEC 13818-2, 6.3.9).
Bytes pictureHeader(uint32_t temporalReference, uint8_t codingType) {
    // The ten-bit temporal reference is split: its upper eight bits fill byte 4 and its lower two
    // go to bits 7-6 of byte 5, above the coding type in bits 5-3. For 517 and type 2 that gives
    // 0x81 and 0x50. Values above 1023 lose their top bits in the cast.
    return {0x00,
            0x00,
            0x01,
            0x00,
            static_cast<uint8_t>(temporalReference >> 2),
            static_cast<uint8_t>(((temporalReference & 3) << 6) | (codingType << 3)),
            0xFF,
            0xF8};
}

// ---------------------------------------------------------------- start codes

TEST(PsPacketTest, FindStartCodePrefix) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool found;
        uint32_t offset;
    };
    // A true result only promises that four bytes are left, not that a prefix was found: the six
    // junk bytes in the third row stop at offset 2 and still return true. A caller has to look at
    // the bytes under the cursor. Three bytes fail even when they are a prefix.
    const Case cases[] = {
        {"at the start", {0x00, 0x00, 0x01, 0xBA, 0x44}, true, 0},
        {"after junk", {0x12, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x00}, true, 2},
        {"stops with four left", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, true, 2},
        {"three bytes", {0x00, 0x00, 0x01}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        const uint8_t* cursor = copy.get();
        uint32_t remaining = size32(c.bytes);
        EXPECT_EQ(findStartCodePrefix(cursor, remaining), c.found) << c.name;
        // The cursor is passed by reference and moved, so the offset is measured from the copy's
        // own start. Cursor and remaining must move by the same amount, which the next check
        // confirms.
        EXPECT_EQ(static_cast<uint32_t>(cursor - copy.get()), c.offset) << c.name;
        EXPECT_EQ(remaining, size32(c.bytes) - c.offset) << c.name;
    }
}

TEST(PsPacketTest, FindMaskedWord) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t value;
        uint32_t mask;
        bool found;
        uint32_t offset;
    };
    // The offset is that of the matching four-byte word, not of the prefix inside it. With mask
    // 0x00FFFFFF the word 0x09000001 matches at 0 although the prefix starts at 1. A word in the
    // last four bytes counts as a match. A failed search leaves the cursor where it was, and the
    // zero mask, which fits any word, still needs four bytes.
    const Case cases[] = {
        {"any start code", {0x11, 0x00, 0x00, 0x01, 0xB3}, 0x100, 0xFFFFFF00, true, 1},
        {"start code at the end", {0x11, 0x22, 0x00, 0x00, 0x01, 0xB5}, 0x100, 0xFFFFFF00, true, 2},
        {"four-byte prefix",
         {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x67},
         1,
         0xFFFFFFFF,
         true,
         3},
        {"three-byte prefix one byte on", {0x09, 0x00, 0x00, 0x01, 0x65}, 1, 0x00FFFFFF, true, 0},
        {"no match", {0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, 0x100, 0xFFFFFF00, false, 0},
        {"three bytes", {0x00, 0x00, 0x01}, 0x100, 0xFFFFFF00, false, 0},
        {"empty", {}, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        const uint8_t* cursor = copy.get();
        uint32_t remaining = size32(c.bytes);
        EXPECT_EQ(findMaskedWord(cursor, remaining, c.value, c.mask), c.found) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(cursor - copy.get()), c.offset) << c.name;
        EXPECT_EQ(remaining, size32(c.bytes) - c.offset) << c.name;
    }
}

// The first position p of [cursor, cursor + remaining - 4] whose big-endian
// word matches, tested position by position.
std::optional<size_t> firstMaskedWord(const Bytes& bytes, uint32_t value, uint32_t mask) {
    // Adding 4 to p instead of subtracting it from the size keeps the unsigned arithmetic from
    // wrapping for buffers shorter than four bytes, which then give no position at all.
    for (size_t p = 0; p + 4 <= bytes.size(); ++p) {
        // The bytes are widened to uint32_t before the shift, because a plain uint8_t would be
        // promoted to signed int and a value of 0x80 or more shifted by 24 would reach the sign
        // bit.
        const uint32_t word = (uint32_t{bytes[p]} << 24) | (uint32_t{bytes[p + 1]} << 16) |
                              (uint32_t{bytes[p + 2]} << 8) | bytes[p + 3];
        if ((word & mask) == value) {
            return p;
        }
    }
    return std::nullopt;
}

TEST(PsPacketTest, FindMaskedWordFindsTheFirstMatchOfEveryMask) {
    // Searches that jump over bytes must stop where a position by position
    // search stops: masks that fix each byte of the word (the jump follows a
    // fixed byte), none, and values with bits outside the mask (never found).
    const std::pair<uint32_t, uint32_t> searches[] = {
        {0x000001B3, 0xFFFFFFFF}, {0x000001BA, 0xFFFFFFFF}, {0x00000100, 0xFFFFFF00},
        {0x00000001, 0x00FFFFFF}, {0x00000001, 0xFFFFFFFF}, {0x47000000, 0xFF000000},
        {0x00000000, 0xFFFF0000}, {0x0B770000, 0xFFFF0000}, {0x00000000, 0x00000000},
        {0x00000101, 0xFFFFFF00}, {0x00B30000, 0x00FF0000},
    };
    // The output of mt19937 is fixed by the C++ standard, and taking remainders avoids the library
    // distributions, whose results may differ between implementations. The round number is
    // therefore enough to reproduce a failure.
    std::mt19937 rng(20261220);
    // Zero is listed three times to raise its share. Purely random bytes would hardly ever form 00
    // 00 01, so about two thirds of the bytes come from this list to give many full and near
    // matches.
    const uint8_t common[] = {0x00, 0x00, 0x00, 0x01, 0xB3, 0xBA, 0x47, 0x0B, 0x77};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 79, so buffers too short to hold one word are covered as well.
        Bytes bytes(rng() % 80);
        for (auto& b : bytes) {
            b = (rng() % 3) != 0 ? common[rng() % std::size(common)] : static_cast<uint8_t>(rng());
        }
        const auto copy = exactCopy(bytes);
        for (const auto& [value, mask] : searches) {
            const std::optional<size_t> expected = firstMaskedWord(bytes, value, mask);
            const uint8_t* cursor = copy.get();
            uint32_t remaining = size32(bytes);
            ASSERT_EQ(findMaskedWord(cursor, remaining, value, mask), expected.has_value())
                << "round " << round << " value " << value << " mask " << mask;
            // Without a match the cursor must not have moved, hence offset 0 and the full size
            // remaining.
            const size_t offset = expected.value_or(0);
            ASSERT_EQ(static_cast<size_t>(cursor - copy.get()), offset) << "round " << round;
            ASSERT_EQ(remaining, bytes.size() - offset) << "round " << round;
        }
    }
}

TEST(PsPacketTest, FindStartCodePrefixStopsWhereAByteByByteSearchStops) {
    // The rule: positions are tried while more than 4 bytes remain from
    // them; without a prefix there the cursor stops with 4 bytes left.
    std::mt19937 rng(20261221);
    const uint8_t common[] = {0x00, 0x00, 0x00, 0x01, 0xB3, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes(rng() % 40);
        for (auto& b : bytes) {
            b = (rng() % 4) != 0 ? common[rng() % std::size(common)] : static_cast<uint8_t>(rng());
        }
        size_t expected = 0;
        // The subtraction cannot wrap: expected starts at 0 and grows only while more than four
        // bytes are left, which also keeps the three reads inside the buffer. Ten bytes without a
        // prefix stop at 6.
        while (bytes.size() - expected > 4 &&
               !(bytes[expected] == 0 && bytes[expected + 1] == 0 && bytes[expected + 2] == 1)) {
            ++expected;
        }
        const auto copy = exactCopy(bytes);
        const uint8_t* cursor = copy.get();
        uint32_t remaining = size32(bytes);
        // The loop leaves at least four bytes whenever the buffer had four, so the expected result
        // is false just for buffers of zero to three bytes.
        ASSERT_EQ(findStartCodePrefix(cursor, remaining), bytes.size() - expected > 3)
            << "round " << round;
        ASSERT_EQ(static_cast<size_t>(cursor - copy.get()), expected) << "round " << round;
        ASSERT_EQ(remaining, bytes.size() - expected) << "round " << round;
    }
}

TEST(PsPacketTest, FindMaskedWordRejectsNull) {
    const uint8_t* cursor = nullptr;
    uint32_t remaining = 100;
    // Value 0 with mask 0 would match the first word of any buffer, so false here can only come
    // from the null pointer. The remaining count of 100 shows that the size is not what stops the
    // search.
    EXPECT_FALSE(findMaskedWord(cursor, remaining, 0, 0));
    EXPECT_FALSE(findStartCodePrefix(cursor, remaining));
    EXPECT_EQ(remaining, 100U);
}

// -------------------------------------------------------------- pack headers

TEST(PsPacketTest, DecodesMpeg1Scr) {
    // The SCR has 33 bits, spread over several bytes with marker bits between them. 0x1FFFFFFFF is
    // the largest value, and 0x123456789 has bit 32 set with a mixed pattern below it, so a
    // misplaced or lost group of bits shows up.
    for (const uint64_t scr :
         {uint64_t{0}, uint64_t{90000}, uint64_t{0x1FFFFFFFF}, uint64_t{0x123456789}}) {
        const Bytes pack = makeMpeg1PackHeader(scr, 0);
        EXPECT_EQ(decodeMpeg1Scr(pack.data()), scr) << scr;
    }
}

TEST(PsPacketTest, DecodesMpeg2Scr) {
    const Bytes pack = makeMpeg2PackHeader(0x1ABCDEF12, 299, 0);
    const Mpeg2Scr scr = decodeMpeg2Scr(pack.data());
    EXPECT_EQ(scr.base, 0x1ABCDEF12U);
    EXPECT_EQ(scr.extension, 299U);
    // The 27 MHz value is the 90 kHz base times 300 plus the extension, here 7177367314 * 300 +
    // 299 = 2153210194499. It needs 64-bit arithmetic, and 299 is the largest extension before the
    // base would step.
    EXPECT_EQ(scr.value27MHz, 0x1ABCDEF12ULL * 300 + 299);
}

TEST(PsPacketTest, Mpeg2PackHeaderLengthCountsStuffing) {
    // The length is the 14 fixed bytes plus the stuffing count in the low three bits of the last
    // one, so 21 is the maximum. The last check makes sure the builder really appends the stuffing
    // bytes it announces.
    EXPECT_EQ(mpeg2PackHeaderLength(makeMpeg2PackHeader(0, 0, 0).data()), 14U);
    EXPECT_EQ(mpeg2PackHeaderLength(makeMpeg2PackHeader(0, 0, 7).data()), 21U);
    EXPECT_EQ(makeMpeg2PackHeader(0, 0, 7).size(), 21U);
}

// ------------------------------------------------------------ system headers

TEST(PsPacketTest, CheckSystemHeader) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t expected;
    };
    Bytes badMarker = makeSystemHeaderWithList({0xE0, 0xE0, 0xE8});
    badMarker[10] &= ~0x20;
    Bytes shortLength = makeSystemHeaderWithList({});
    // The length field does not count the six bytes before it, so 5 means a total of 11, one less
    // than the 12 bytes of a header with an empty stream list.
    shortLength[5] = 5;  // total 11
    const Bytes twoStreams = makeSystemHeaderWithList({0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20});
    // The result is the total header size or one of two codes. Incomplete means that more bytes
    // could help, as for 17 of 18 bytes; invalid means that the bytes present are wrong. List
    // entries take three bytes each, so two entries give 12 + 6 = 18, and a list of four or five
    // bytes leaves a rest that is rejected.
    const Case cases[] = {
        {"five bytes", {0x00, 0x00, 0x01, 0xBB, 0x00}, kPsIncomplete},
        {"empty list", makeSystemHeaderWithList({}), 12},
        {"two streams", twoStreams, 18},
        {"all audio and all video", makeSystemHeaderWithList({0xB8, 0xC0, 0x20, 0xB9, 0xE0, 0xE8}),
         18},
        {"stream id 0xBA", makeSystemHeaderWithList({0xBA, 0xE0, 0xE8}), kPsInvalidHeader},
        {"two-byte remainder", makeSystemHeaderWithList({0xE0, 0xE0, 0xE8, 0xC0, 0xC0}),
         kPsInvalidHeader},
        {"one-byte remainder", makeSystemHeaderWithList({0xE0}), kPsInvalidHeader},
        {"bad marker", badMarker, kPsInvalidHeader},
        {"length 11", shortLength, kPsInvalidHeader},
        {"truncated", Bytes(twoStreams.begin(), twoStreams.end() - 1), kPsIncomplete},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        EXPECT_EQ(checkSystemHeader(copy.get(), size32(c.bytes)), c.expected) << c.name;
    }
}

TEST(PsPacketTest, CheckSystemHeaderTestsEveryMarker) {
    for (const auto& [index, bit] :
         std::initializer_list<std::pair<size_t, uint8_t>>{{6, 0x80}, {8, 0x01}, {10, 0x20}}) {
        Bytes header = makeSystemHeaderWithList({0xE0, 0xE0, 0xE8});
        // The untouched header must pass with 12 + 3 = 15 first, so that the rejection below is
        // due to the one cleared bit.
        EXPECT_EQ(checkSystemHeader(header.data(), size32(header)), 15U);
        header[index] &= static_cast<uint8_t>(~bit);
        EXPECT_EQ(checkSystemHeader(header.data(), size32(header)), kPsInvalidHeader) << index;
    }
}

// ------------------------------------------------------------ PTS fields

TEST(PsPacketTest, DecodePtsField) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        uint64_t pts;
    };
    Bytes clearedThird = makePtsField(1234);
    clearedThird[2] &= 0xFE;
    Bytes clearedFifth = makePtsField(1234);
    clearedFifth[4] &= 0xFE;
    // Bit 0 of the first byte is a marker too, but decodePtsField ignores it. The MPEG-2 header
    // parser does reject a packet with that bit cleared, as its own table shows.
    Bytes clearedFirstMarker = makePtsField(1234);
    clearedFirstMarker[0] &= 0xFE;
    const Case cases[] = {
        {"plain", makePtsField(90000), true, 90000},
        {"prefix 0011", makePtsField(90000, 0x3), true, 90000},
        {"33-bit", makePtsField(0x1DEADBEEF), true, 0x1DEADBEEF},
        {"all ones", makePtsField(0x1FFFFFFFF), true, 0x1FFFFFFFF},
        {"DTS prefix 0001", makePtsField(90000, 0x1), false, 0},
        {"prefix 0100", makePtsField(90000, 0x4), false, 0},
        {"cleared marker in byte 2", clearedThird, false, 0},
        {"cleared marker in byte 4", clearedFifth, false, 0},
        {"first marker not tested", clearedFirstMarker, true, 1234},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        uint64_t pts = 0;
        EXPECT_EQ(decodePtsField(copy.get(), pts), c.ok) << c.name;
        // After a failed decode the value in pts is left open here, so callers should go by the
        // return value.
        if (c.ok) {
            EXPECT_EQ(pts, c.pts) << c.name;
        }
    }
    uint64_t pts = 0;
    EXPECT_FALSE(decodePtsField(nullptr, pts));
}

TEST(PsPacketTest, PtsWithTopBitSetExceedsThirtyTwoBits) {
    // Cutting the value to 32 bits would leave 5, which looks like a valid time stamp, so both the
    // size and the exact value are checked.
    const Bytes field = makePtsField(0x100000000ULL + 5);
    uint64_t pts = 0;
    ASSERT_TRUE(decodePtsField(field.data(), pts));
    EXPECT_GT(pts, 0xFFFFFFFFULL);
    EXPECT_EQ(pts, 0x100000005ULL);
}

// ------------------------------------------------------------ MPEG-1 PES

struct PesCase {
    const char* name;
    Bytes bytes;
    // Either the whole packet length, counted from the start code, or kPsIncomplete or
    // kPsInvalidHeader.
    uint32_t result;
    // Compared only for accepted packets; rows that expect a failure carry 0 as a filler.
    uint32_t payloadOffset;
    bool hasPts;
    uint64_t pts;
};

void runPesCases(const std::vector<PesCase>& cases,
                 uint32_t (*parse)(const uint8_t*, uint32_t, PesHeaderInfo&)) {
    for (const PesCase& c : cases) {
        const auto copy = exactCopy(c.bytes);
        // The time stamp fields start with values no row expects together, so a parser that
        // returns early without resetting them is caught. They are compared for failed rows too:
        // hasPts must be false and pts 0 there.
        PesHeaderInfo info{};
        info.pts = 77;
        info.hasPts = true;
        EXPECT_EQ(parse(copy.get(), size32(c.bytes), info), c.result) << c.name;
        if (c.result != kPsIncomplete && c.result != kPsInvalidHeader) {
            EXPECT_EQ(info.packetLength, c.result) << c.name;
            EXPECT_EQ(info.payloadOffset, c.payloadOffset) << c.name;
        }
        EXPECT_EQ(info.hasPts, c.hasPts) << c.name;
        EXPECT_EQ(info.pts, c.pts) << c.name;
    }
}

TEST(PsPacketTest, ParseMpeg1PesHeader) {
    const Bytes payload{0xAA, 0xBB, 0xCC};
    const Bytes pts = makePtsField(3600);
    const Bytes ptsDts = concat({makePtsField(7200, 0x3), makePtsField(3600, 0x1)});
    Bytes ptsDtsBadMarker = ptsDts;
    ptsDtsBadMarker[2] &= 0xFE;
    // Six bytes of start code and length, two of stuffing, five of PTS and three of payload make
    // 16, with the payload at 13.
    const Bytes full = makeMpeg1PesPacket(0xE0, concat({{0xFF, 0xFF}, pts}), payload);
    // A packet that is all there but has a bad header is invalid, not incomplete: with 0x21 and
    // two more bytes, the five-byte PTS runs past the packet's own end. Private stream 2 has no
    // such header, so its payload starts at 6 whatever the bytes are. Padding is refused here,
    // while the MPEG-2 parser accepts it.
    const std::vector<PesCase> cases = {
        {"five bytes", {0x00, 0x00, 0x01, 0xE0, 0x00}, kPsIncomplete, 0, false, 0},
        {"truncated packet", Bytes(full.begin(), full.end() - 1), kPsIncomplete, 0, false, 0},
        {"no time stamps", makeMpeg1PesPacket(0xC0, {0x0F}, payload), 10, 7, false, 0},
        {"stuffing and PTS", full, 16, 13, true, 3600},
        {"STD buffer and PTS", makeMpeg1PesPacket(0xE0, concat({{0x60, 0x2E}, pts}), payload), 16,
         13, true, 3600},
        {"STD buffer, no stamps", makeMpeg1PesPacket(0xE0, {0xFF, 0x40, 0x20, 0x0F}, payload), 13,
         10, false, 0},
        {"PTS and DTS", makeMpeg1PesPacket(0xE0, ptsDts, payload), 19, 16, true, 7200},
        {"PTS and DTS, bad PTS marker", makeMpeg1PesPacket(0xE0, ptsDtsBadMarker, payload),
         kPsInvalidHeader, 0, false, 0},
        {"PTS beyond the packet", makeMpeg1PesPacket(0xE0, {0x21, 0x00, 0x01}, {}),
         kPsInvalidHeader, 0, false, 0},
        {"private stream 2", makeMpeg1PesPacket(0xBF, {0x00, 0x01}, payload), 11, 6, false, 0},
        {"padding", makeMpeg1PesPacket(0xBE, {0xFF, 0xFF, 0xFF, 0xFF}, {}), kPsInvalidHeader, 0,
         false, 0},
        {"bit 7 set", makeMpeg1PesPacket(0xE0, {0x80, 0x0F}, payload), kPsInvalidHeader, 0, false,
         0},
        {"unknown byte", makeMpeg1PesPacket(0xE0, {0x10}, payload), kPsInvalidHeader, 0, false, 0},
        {"empty packet", makeMpeg1PesPacket(0xE0, {}, {}), kPsInvalidHeader, 0, false, 0},
    };
    runPesCases(cases, parseMpeg1PesHeader);
}

TEST(PsPacketTest, Mpeg1PacketLengthIsStoredForInvalidHeaders) {
    const Bytes padding = makeMpeg1PesPacket(0xBE, {0xFF, 0xFF, 0xFF}, {});
    PesHeaderInfo info{};
    EXPECT_EQ(parseMpeg1PesHeader(padding.data(), size32(padding), info), kPsInvalidHeader);
    // The shared table runner skips packetLength for failed rows, so this test covers it: 6 + 3 =
    // 9 is reported although the header is rejected.
    EXPECT_EQ(info.packetLength, 9U);
}

// ------------------------------------------------------------ MPEG-2 PES

TEST(PsPacketTest, ParseMpeg2PesHeader) {
    const Bytes payload{0x00, 0x00, 0x01, 0xB3};
    // A nine-byte header with flags 11 in the top bits of byte 7 and ten bytes of header data for
    // PTS and DTS. The length in bytes 4-5 stays 0 until everything has been appended, so
    // setPesPacketLength has to come last; the total is 9 + 10 + 4 = 23.
    Bytes ptsDts{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0xC0, 0x0A};
    {
        const Bytes fields = concat({makePtsField(1000, 0x3), makePtsField(900, 0x1)});
        ptsDts.insert(ptsDts.end(), fields.begin(), fields.end());
        ptsDts.insert(ptsDts.end(), payload.begin(), payload.end());
        setPesPacketLength(ptsDts);
    }
    Bytes ptsDtsZeroLength = ptsDts;
    ptsDtsZeroLength[8] = 0;
    Bytes ptsDtsBadDtsMarker = ptsDts;
    // The DTS starts at 9 + 5 = 14, so byte 16 is its third byte, which ends in a marker bit.
    ptsDtsBadDtsMarker[16] &= 0xFE;
    Bytes flags01 = makeMpeg2Pes(0xE0, std::nullopt, payload);
    // Flags 01 would announce a DTS without a PTS. The parser takes this as a packet without a
    // time stamp and does not reject it.
    flags01[7] = 0x40;
    Bytes badPrefix = makeMpeg2Pes(0xE0, 1000, payload);
    badPrefix[6] = 0x40;
    Bytes badPtsMarker = makeMpeg2Pes(0xE0, 1000, payload);
    badPtsMarker[9] &= 0xFE;
    Bytes badPtsByte2 = makeMpeg2Pes(0xE0, 1000, payload);
    badPtsByte2[11] &= 0xFE;  // not tested for flags 10, so the decode fails later
    // Twelve bytes leave room for three of the five PTS bytes. The length field is rewritten after
    // the cut; with the old one the packet would count as incomplete and the check of the PTS
    // against the packet end would not be reached.
    Bytes cutPts = makeMpeg2Pes(0xE0, 1000, {});
    cutPts.resize(12);
    setPesPacketLength(cutPts);
    Bytes tooShort{0x00, 0x00, 0x01, 0xE0, 0x00, 0x02, 0x80, 0x00};
    const Bytes video = makeMpeg2Pes(0xE0, 0x1FFFFFFFF, payload, 2);

    // When the header passes but the PTS cannot be decoded, the packet is accepted with hasPts
    // true and pts set to all ones, so hasPts alone does not prove a usable value. Padding,
    // program stream map, private stream 2 and directory packets have no optional header and their
    // payload starts at 6, while private stream 1 is parsed like audio and video.
    const std::vector<PesCase> cases = {
        {"five bytes", {0x00, 0x00, 0x01, 0xE0, 0x00}, kPsIncomplete, 0, false, 0},
        {"truncated", Bytes(video.begin(), video.end() - 1), kPsIncomplete, 0, false, 0},
        {"PTS with stuffing", video, 20, 16, true, 0x1FFFFFFFF},
        {"no PTS", makeMpeg2Pes(0xC0, std::nullopt, payload), 13, 9, false, 0},
        {"PTS and DTS", ptsDts, 23, 19, true, 1000},
        {"flags 11, header length 0", ptsDtsZeroLength, kPsInvalidHeader, 0, false, 0},
        {"flags 11, bad DTS marker", ptsDtsBadDtsMarker, kPsInvalidHeader, 0, false, 0},
        {"flags 01", flags01, 13, 9, false, 0},
        {"bits 7-6 of byte 6 not 10", badPrefix, kPsInvalidHeader, 0, false, 0},
        {"PTS marker in byte 9", badPtsMarker, kPsInvalidHeader, 0, false, 0},
        {"PTS decode fails", badPtsByte2, 18, 14, true, ~uint64_t{0}},
        {"PTS cut by the packet end", cutPts, kPsInvalidHeader, 0, false, 0},
        {"packet shorter than 9", tooShort, kPsInvalidHeader, 0, false, 0},
        {"padding", makeMpeg1PesPacket(0xBE, {0xFF, 0xFF}, {}), 8, 6, false, 0},
        {"program stream map", makeMpeg1PesPacket(0xBC, {0x80, 0x01}, {}), 8, 6, false, 0},
        {"private stream 2", makeMpeg1PesPacket(0xBF, {0x00}, {}), 7, 6, false, 0},
        {"directory", makeMpeg1PesPacket(0xFF, {}, {}), 6, 6, false, 0},
        {"private stream 1", makeMpeg2Pes(0xBD, 45, {0x80, 0x01, 0x00, 0x01}), 18, 14, true, 45},
    };
    runPesCases(cases, parseMpeg2PesHeader);
}

TEST(PsPacketTest, Mpeg2HeaderDataLengthIsTrusted) {
    Bytes packet = makeMpeg2Pes(0xE0, std::nullopt, {0x11, 0x22});
    packet[8] = 200;  // points far past the 11-byte packet
    const auto copy = exactCopy(packet);
    PesHeaderInfo info{};
    EXPECT_EQ(parseMpeg2PesHeader(copy.get(), size32(packet), info), 11U);
    // The offset is 9 plus byte 8, so 200 gives 209, while the returned length of 11 comes from
    // bytes 4-5 alone.
    EXPECT_EQ(info.payloadOffset, 209U);
}

// ------------------------------------------------------------ payload probes

TEST(PsPacketTest, ProbeVideoPesKeyFrame) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool result;
        bool keyFrame;
    };
    const Bytes sequence{0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15};
    const Bytes tail{0x00, 0x00, 0x00, 0x00};
    const Bytes iFrame = makeMpeg2Pes(0xE0, 0, concat({pictureHeader(0, 1), tail}));
    // The first GOP or picture header decides: a GOP header makes the packet a key frame even if a
    // P picture follows, and a sequence header is passed over. In the last row the start code
    // fills the final four bytes and is not reported, although findMaskedWord would accept a match
    // there.
    const Case cases[] = {
        {"I picture", iFrame, true, true},
        {"P picture first", makeMpeg2Pes(0xE0, 0, concat({pictureHeader(2, 2), tail})), true,
         false},
        {"B picture", makeMpeg2Pes(0xE0, 0, concat({pictureHeader(2, 3), tail})), true, false},
        {"GOP header before a P picture",
         makeMpeg2Pes(0xE0, 0, concat({sequence, gopHeader(false, false), pictureHeader(2, 2)})),
         true, true},
        {"GOP header right at the start",
         makeMpeg2Pes(0xE0, std::nullopt, concat({gopHeader(true, false), tail})), true, true},
        {"nothing", makeMpeg2Pes(0xE0, 0, {0x12, 0x34, 0x56, 0x78, 0x9A}), false, false},
        {"audio stream", makeMpeg2Pes(0xC0, 0, concat({pictureHeader(0, 1), tail})), false, false},
        {"truncated", Bytes(iFrame.begin(), iFrame.end() - 1), false, false},
        {"five bytes", {0x00, 0x00, 0x01, 0xE0, 0x00}, false, false},
        {"start code in the last 4 bytes",
         makeMpeg2Pes(0xE0, 0, {0x11, 0x11, 0x00, 0x00, 0x01, 0xB8}), false, false},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        // Starting from true shows that the probe sets the flag to false when it returns false.
        bool keyFrame = true;
        EXPECT_EQ(probeVideoPesKeyFrame(copy.get(), size32(c.bytes), keyFrame), c.result) << c.name;
        EXPECT_EQ(keyFrame, c.keyFrame) << c.name;
    }
}

TEST(PsPacketTest, FindGopFlags) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool found;
        bool closedGop;
        bool brokenLink;
    };
    const Bytes gop = gopHeader(true, true);
    // The flags sit in byte 7 of the GOP header, so all eight bytes are needed. In the last row
    // the start code is at 2 and the flags would be at 9, past the eight bytes given. Later GOP
    // headers are not looked at once one is found.
    const Case cases[] = {
        {"closed", gopHeader(true, false), true, true, false},
        {"broken link", concat({{0x00, 0x00, 0x01, 0xB3}, gopHeader(false, true)}), true, false,
         true},
        {"first one wins", concat({gopHeader(false, false), gopHeader(true, true)}), true, false,
         false},
        {"none", {0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0xB5}, false, false, false},
        {"seven bytes", Bytes(gop.begin(), gop.end() - 1), false, false, false},
        {"flags cut off", concat({{0x11, 0x22}, Bytes{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08}}), false,
         false, false},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        bool closedGop = false;
        bool brokenLink = false;
        EXPECT_EQ(findGopFlags(copy.get(), size32(c.bytes), &closedGop, &brokenLink), c.found)
            << c.name;
        EXPECT_EQ(closedGop, c.closedGop) << c.name;
        EXPECT_EQ(brokenLink, c.brokenLink) << c.name;
    }
    // Both outputs are optional; with two null pointers the call only tells whether a complete GOP
    // header is present.
    EXPECT_TRUE(findGopFlags(gop.data(), size32(gop), nullptr, nullptr));
}

TEST(PsPacketTest, FindTemporalReference) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool found;
        uint32_t temporalReference;
    };
    const Case cases[] = {
        {"at the start", pictureHeader(1023, 1), true, 1023},
        {"after a GOP header", concat({gopHeader(true, false), pictureHeader(517, 2)}), true, 517},
        {"none", gopHeader(true, false), false, 0},
        {"picture header cut off",
         concat({{0x11}, Bytes{0x00, 0x00, 0x01, 0x00, 0x12, 0x40, 0xFF}}), false, 0},
        {"seven bytes", {0x00, 0x00, 0x01, 0x00, 0x12, 0x40, 0xFF}, false, 99},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        // The start value 99 separates two kinds of failure: a buffer under eight bytes leaves the
        // output alone, while a search that finds no complete picture header sets it to 0.
        uint32_t temporalReference = 99;
        EXPECT_EQ(findTemporalReference(copy.get(), size32(c.bytes), temporalReference), c.found)
            << c.name;
        EXPECT_EQ(temporalReference, c.temporalReference) << c.name;
    }
}

// ------------------------------------------------------------ robustness

// Every routine over random bytes, over prefixes of valid structures and
// over random buffers seeded with start codes, each in an exact-size heap
// copy: the sanitizers report any read outside it.
TEST(PsPacketTest, RandomAndTruncatedInputStayInBounds) {
    std::mt19937 rng(2024);
    std::vector<Bytes> inputs;
    const Bytes samples[] = {
        makeMpeg2Pes(0xE0, 1000, concat({gopHeader(true, false), pictureHeader(3, 1)})),
        makeMpeg1PesPacket(0xC0, concat({{0xFF, 0x40, 0x00}, makePtsField(5)}), {0x01, 0x02}),
        makeSystemHeaderWithList({0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20}),
        makeMpeg2PackHeader(12345, 6, 3),
        concat({pictureHeader(9, 2), gopHeader(false, true)}),
    };
    for (const Bytes& sample : samples) {
        // Both ends are included, so the empty buffer and the whole sample are tested along with
        // each cut between them.
        for (size_t n = 0; n <= sample.size(); ++n) {
            inputs.emplace_back(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    const uint8_t codes[] = {0xBA, 0xBB, 0xBC, 0xBE, 0xBF, 0xC0, 0xE0, 0xB8, 0x00, 0xFF};
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes(rng() % 64);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(rng());
        }
        // The size test must come first: three bytes would make the divisor below 0, and fewer
        // would wrap it around.
        if (bytes.size() >= 4 && (rng() & 1) != 0) {
            const size_t at = rng() % (bytes.size() - 3);
            bytes[at] = 0;
            bytes[at + 1] = 0;
            bytes[at + 2] = 1;
            bytes[at + 3] = codes[rng() % std::size(codes)];
            // Two random length bytes would nearly always exceed a buffer of at most 63 bytes, and
            // the parsers would stop at incomplete. With a length below the buffer size, a 20-byte
            // buffer holds the packet for lengths 0 to 14, so the code behind that check runs too.
            if (at == 0 && bytes.size() >= 6) {
                bytes[4] = 0;  // a PES length that fits the buffer now and then
                bytes[5] = static_cast<uint8_t>(rng() % bytes.size());
            }
        }
        inputs.push_back(std::move(bytes));
    }
    for (const Bytes& input : inputs) {
        const auto copy = exactCopy(input);
        const uint8_t* data = copy.get();
        const uint32_t size = size32(input);

        const uint8_t* cursor = data;
        uint32_t remaining = size;
        findStartCodePrefix(cursor, remaining);
        for (const auto& [value, mask] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
                 {0x100, 0xFFFFFF00}, {0x1, 0xFFFFFFFF}, {0x1, 0x00FFFFFF}}) {
            cursor = data;
            remaining = size;
            while (findMaskedWord(cursor, remaining, value, mask)) {
                ASSERT_GE(remaining, 4U);
                // Stepping one byte past the match lets the search go on; without it the same word
                // would be found forever. At least four bytes remain after a match, so the
                // decrement cannot wrap.
                ++cursor;
                --remaining;
            }
        }
        // These decoders take a pointer and no size, so the caller has to make sure that enough
        // bytes exist: 12 and 14 for the two pack headers and 5 for a PTS field. The other
        // routines get the size and are called with any length.
        if (size >= 12) {
            decodeMpeg1Scr(data);
        }
        if (size >= 14) {
            decodeMpeg2Scr(data);
            mpeg2PackHeaderLength(data);
        }
        if (size >= 5) {
            uint64_t pts = 0;
            decodePtsField(data, pts);
        }
        checkSystemHeader(data, size);
        PesHeaderInfo info{};
        parseMpeg1PesHeader(data, size, info);
        parseMpeg2PesHeader(data, size, info);
        bool keyFrame = false;
        probeVideoPesKeyFrame(data, size, keyFrame);
        bool closedGop = false;
        bool brokenLink = false;
        findGopFlags(data, size, &closedGop, &brokenLink);
        uint32_t temporalReference = 0;
        findTemporalReference(data, size, temporalReference);
    }
}

}  // namespace
}  // namespace mediainspect
