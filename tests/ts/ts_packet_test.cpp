#include "ts/ts_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/ps_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::concat;
using test::exactCopy;
using test::makePtsField;
using test::size32;

// The start of a PES packet: start code, length 0 (unbounded video), the
// flags and, when `pts` is given, a PTS; `extraHeader` bytes of stuffing
// follow inside the header.
Bytes makePesHeader(uint8_t streamId, std::optional<uint64_t> pts, uint8_t extraHeader = 0) {
    Bytes pes{0x00, 0x00, 0x01, streamId, 0x00, 0x00};
    const bool noExtension = streamId == 0xBC || streamId == 0xBE || streamId == 0xBF ||
                             streamId == 0xF0 || streamId == 0xF1 || streamId == 0xF2 ||
                             streamId == 0xF8 || streamId == 0xFF;
    if (noExtension) {
        return pes;
    }
    pes.push_back(0x80);
    pes.push_back(pts ? 0x80 : 0x00);
    pes.push_back(static_cast<uint8_t>((pts ? 5 : 0) + extraHeader));
    if (pts) {
        const Bytes field = makePtsField(*pts);
        pes.insert(pes.end(), field.begin(), field.end());
    }
    pes.insert(pes.end(), extraHeader, 0xFF);
    return pes;
}

Bytes makePesPacket(uint8_t streamId, std::optional<uint64_t> pts, const Bytes& payload) {
    Bytes pes = makePesHeader(streamId, pts);
    pes.insert(pes.end(), payload.begin(), payload.end());
    return pes;
}

// One 188-byte packet.  adaptation_field_control `afc`; for 2 and 3 the
// adaptation field has `adaptationLength` bytes after its length byte.  The
// payload is cut at the packet end; the rest is filled with 0xFF.
Bytes makeTsPacket(uint32_t pid, bool pusi, uint32_t afc, uint8_t adaptationLength,
                   const Bytes& payload) {
    Bytes packet(kTsPacketSize, 0xFF);
    packet[0] = kTsSyncByte;
    packet[1] = static_cast<uint8_t>((pusi ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<uint8_t>(pid);
    packet[3] = static_cast<uint8_t>((afc << 4) | 0x07);
    size_t at = 4;
    if (afc == 2 || afc == 3) {
        packet[4] = adaptationLength;
        if (adaptationLength > 0) {
            packet[5] = 0x00;  // no adaptation field flags
        }
        at = 5 + static_cast<size_t>(adaptationLength);
    }
    for (size_t i = 0; i < payload.size() && at + i < kTsPacketSize; ++i) {
        packet[at + i] = payload[i];
    }
    return packet;
}

// Packets laid out in units of 188 + extraBytes; the extra bytes are 0x00,
// in front of the packet for 4 (as in 192-byte units) and behind it for 16.
Bytes makeUnits(const std::vector<Bytes>& packets, int32_t extraBytes) {
    Bytes out;
    for (const Bytes& packet : packets) {
        if (extraBytes == 4) {
            out.insert(out.end(), 4, 0x00);
        }
        out.insert(out.end(), packet.begin(), packet.end());
        if (extraBytes == 16) {
            out.insert(out.end(), 16, 0x00);
        }
    }
    return out;
}

std::vector<Bytes> nullPackets(size_t count) {
    return std::vector<Bytes>(count, makeTsPacket(0x1FFF, false, 1, 0, {}));
}

// ------------------------------------------------------------ packet stride

TEST(TsPacketTest, DetectPacketStride) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool found;
        uint32_t offset;
        int32_t extraBytes;
    };
    Bytes both = makeUnits(nullPackets(12), 0);
    for (size_t k = 1; k <= 5; ++k) {
        both[192 * k] = kTsSyncByte;  // payload bytes that also pass the 192-byte test
    }
    Bytes fourGood = makeUnits(nullPackets(20), 0);
    fourGood[188 * 3] = 0x00;  // packets 0 to 3 each see the missing sync byte
    Bytes junkFirst = concat({Bytes(10, 0x11), makeUnits(nullPackets(12), 0)});
    Bytes falseStart = concat({Bytes{kTsSyncByte}, Bytes(6, 0x11), makeUnits(nullPackets(12), 0)});
    const Bytes exact = makeUnits(nullPackets(12), 0);
    const Case cases[] = {
        {"188", exact, true, 0, 0},
        {"192, sync at 4", makeUnits(nullPackets(12), 4), true, 4, 4},
        {"204", makeUnits(nullPackets(12), 16), true, 0, 16},
        {"188 preferred over 192", both, true, 0, 0},
        {"junk before", junkFirst, true, 10, 0},
        {"lone sync byte first", falseStart, true, 7, 0},
        {"a probe misses", fourGood, true, 4 * 188, 0},
        {"8 packets, 1504 bytes", makeUnits(nullPackets(8), 0), false, 0, -1},
        {"exactly 1632 bytes", Bytes(exact.begin(), exact.begin() + 1632), false, 0, -1},
        {"1633 bytes", Bytes(exact.begin(), exact.begin() + 1633), true, 0, 0},
        {"no sync bytes", Bytes(3000, 0x00), false, 0, -1},
        {"empty", {}, false, 0, -1},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        const PacketStride stride = detectPacketStride(copy.get(), size32(c.bytes));
        EXPECT_EQ(stride.found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(stride.firstPacketOffset, c.offset) << c.name;
        }
        EXPECT_EQ(stride.extraBytes, c.extraBytes) << c.name;
    }
    EXPECT_FALSE(detectPacketStride(nullptr, 5000).found);
}

TEST(TsPacketTest, PositionsInTheLastSpanAreNotTried) {
    // Packets start only 1632 bytes before the end: i < length - 1632 fails.
    const Bytes buffer = concat({Bytes(400, 0x00), makeUnits(nullPackets(8), 0), Bytes(128, 0)});
    ASSERT_EQ(buffer.size(), 400U + 1504 + 128);
    EXPECT_FALSE(detectPacketStride(buffer.data(), size32(buffer)).found);
}

// ------------------------------------------------------------ payload

TEST(TsPacketTest, LocatePacketPayload) {
    struct Case {
        const char* name;
        Bytes packet;
        bool present;
        uint32_t offset;
        uint32_t length;
        bool pesStart;
    };
    const Bytes video = makePesPacket(0xE0, 90000, {0x00, 0x00, 0x01, 0xB3});
    Bytes longHeader = makePesHeader(0xE0, std::nullopt, 170);  // header 179 bytes
    Bytes fullHeader = makePesHeader(0xE0, std::nullopt, 175);  // header 184 bytes
    Bytes overlongHeader = makePesHeader(0xE0, std::nullopt, 0);
    overlongHeader[8] = 255;
    const Case cases[] = {
        {"PES start, payload only", makeTsPacket(0x100, true, 1, 0, video), true, 18, 170, true},
        {"PES start after adaptation field, 5 header bytes",
         makeTsPacket(0x100, true, 3, 7, makePesHeader(0xE0, 0)), true, 26, 162, true},
        {"padding stream header", makeTsPacket(0x100, true, 1, 0, makePesHeader(0xBE, {})), true,
         10, 178, true},
        {"PES start, header of 179 bytes", makeTsPacket(0x100, true, 1, 0, longHeader), true, 183,
         5, true},
        {"PES header reaches the packet end", makeTsPacket(0x100, true, 1, 0, fullHeader), false, 0,
         0, false},
        {"PES header beyond the packet", makeTsPacket(0x100, true, 1, 0, overlongHeader), false, 0,
         0, false},
        {"PES start, control 2", makeTsPacket(0x100, true, 2, 183, {}), false, 0, 0, false},
        {"PES start, control 0", makeTsPacket(0x100, true, 0, 0, video), false, 0, 0, false},
        {"PES start, no start code", makeTsPacket(0x100, true, 1, 0, {0x00, 0x00, 0x02, 0xE0}),
         false, 0, 0, false},
        {"PES start, stream id 0xBB", makeTsPacket(0x100, true, 1, 0, makePesHeader(0xBB, {})),
         false, 0, 0, false},
        {"PES start, adaptation field fills the packet", makeTsPacket(0x100, true, 3, 183, {}),
         false, 0, 0, false},
        {"PES start, adaptation field too long", makeTsPacket(0x100, true, 3, 250, {}), false, 0, 0,
         false},
        {"PES start, 3 bytes left", makeTsPacket(0x100, true, 3, 180, {0x00, 0x00, 0x01}), false, 0,
         0, false},
        {"PES start, 5 bytes left", makeTsPacket(0x100, true, 3, 178, video), false, 0, 0, false},
        {"continuation, payload only", makeTsPacket(0x100, false, 1, 0, {}), true, 4, 184, false},
        {"continuation, empty adaptation field", makeTsPacket(0x100, false, 3, 0, {}), true, 5, 183,
         false},
        {"continuation, one payload byte", makeTsPacket(0x100, false, 3, 182, {}), true, 187, 1,
         false},
        {"continuation, adaptation length 183", makeTsPacket(0x100, false, 3, 183, {}), false, 0, 0,
         false},
        {"continuation, adaptation length 255", makeTsPacket(0x100, false, 3, 255, {}), false, 0, 0,
         false},
        {"continuation, control 2", makeTsPacket(0x100, false, 2, 183, {}), false, 0, 0, false},
        {"continuation, control 0", makeTsPacket(0x100, false, 0, 0, {}), false, 0, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.packet.size(), kTsPacketSize) << c.name;
        const auto copy = exactCopy(c.packet);
        const PacketPayload payload = locatePacketPayload(copy.get());
        EXPECT_EQ(payload.present, c.present) << c.name;
        if (c.present) {
            EXPECT_EQ(payload.offset, c.offset) << c.name;
            EXPECT_EQ(payload.length, c.length) << c.name;
            EXPECT_EQ(payload.offset + payload.length, kTsPacketSize) << c.name;
            EXPECT_EQ(payload.pesStart, c.pesStart) << c.name;
        }
    }
    EXPECT_FALSE(locatePacketPayload(nullptr).present);
}

TEST(TsPacketTest, TsPesHeaderLength) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {"video with PTS", makePesHeader(0xE0, 1), 14},
        {"video, 5 header bytes", makePesHeader(0xE0, std::nullopt, 5), 14},
        {"audio without PTS", makePesHeader(0xC0, std::nullopt), 9},
        {"private stream 1", makePesHeader(0xBD, 1, 3), 17},
        {"program stream map", makePesHeader(0xBC, {}), 6},
        {"padding", makePesHeader(0xBE, {}), 6},
        {"private stream 2", makePesHeader(0xBF, {}), 6},
        {"ECM", makePesHeader(0xF0, {}), 6},
        {"EMM", makePesHeader(0xF1, {}), 6},
        {"DSM-CC", makePesHeader(0xF2, {}), 6},
        {"H.222.1 type E", makePesHeader(0xF8, {}), 6},
        {"directory", makePesHeader(0xFF, {}), 6},
        {"five bytes", {0x00, 0x00, 0x01, 0xE0, 0x00}, 0},
        {"extension cut off", {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        EXPECT_EQ(tsPesHeaderLength(copy.get(), size32(c.bytes)), c.expected) << c.name;
    }
}

// ------------------------------------------------------------ PTS

TEST(TsPacketTest, ReadPts32) {
    struct Case {
        const char* name;
        Bytes field;
        bool found;
        uint64_t pts;
    };
    Bytes clearedThird = makePtsField(5000);
    clearedThird[2] &= 0xFE;
    Bytes clearedFifth = makePtsField(5000);
    clearedFifth[4] &= 0xFE;
    Bytes clearedFirst = makePtsField(5000);
    clearedFirst[0] &= 0xFE;
    Bytes first31 = makePtsField(5000);
    first31[0] = 0x31;
    Bytes first11 = makePtsField(5000);
    first11[0] = 0x11;
    const Case cases[] = {
        {"plain", makePtsField(90000), true, 90000},
        {"bit 32 dropped", makePtsField((uint64_t{1} << 32) + 90000), true, 90000},
        {"largest 32-bit value", makePtsField(0xFFFFFFFF), true, 0xFFFFFFFF},
        {"all 33 bits set", makePtsField(0x1FFFFFFFF), true, 0xFFFFFFFF},
        {"prefix 0011", makePtsField(1234, 0x3), true, 1234},
        {"first byte 0x31", first31, true, 5000},
        {"first byte 0x11", first11, false, 0},
        {"marker in the third byte", clearedThird, false, 0},
        {"marker in the fifth byte", clearedFifth, false, 0},
        {"marker in the first byte not tested", clearedFirst, true, 5000},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.field);
        uint64_t pts = 7;
        EXPECT_EQ(readPts32(copy.get(), pts), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(pts, c.pts) << c.name;
        }
    }
    uint64_t pts = 0;
    EXPECT_FALSE(readPts32(nullptr, pts));
}

// ------------------------------------------------------------ key-frame probes

TEST(TsPacketTest, PesPayloadOffset) {
    struct Case {
        const char* name;
        Bytes packet;
        uint32_t length;
        bool result;
        int32_t offset;
    };
    const Bytes video = makePesPacket(0xE0, 90000, {0x00, 0x00, 0x01, 0x09, 0xF0});
    Bytes notSync = makeTsPacket(0x100, true, 1, 0, video);
    notSync[0] = 0x46;
    const Case cases[] = {
        {"PES start", makeTsPacket(0x100, true, 1, 0, video), 188, true, 18},
        {"PES start after adaptation field",
         makeTsPacket(0x100, true, 3, 7, makePesHeader(0xE0, 0)), 188, true, 26},
        {"PES start, header to the end",
         makeTsPacket(0x100, true, 1, 0, makePesHeader(0xE0, std::nullopt, 175)), 188, false, -1},
        {"PES start, control 2", makeTsPacket(0x100, true, 2, 183, {}), 188, false, -1},
        {"PES start, no start code", makeTsPacket(0x100, true, 1, 0, {0x00, 0x01}), 188, false, -1},
        {"PES start, adaptation field fills the packet", makeTsPacket(0x100, true, 3, 183, {}), 188,
         false, -1},
        {"PES start, 4 bytes left", makeTsPacket(0x100, true, 3, 179, video), 188, false, -1},
        {"continuation, payload only", makeTsPacket(0x100, false, 1, 0, video), 188, false, 4},
        {"continuation, adaptation field", makeTsPacket(0x100, false, 3, 10, {}), 188, false, 15},
        {"continuation, adaptation length 183", makeTsPacket(0x100, false, 3, 183, {}), 188, false,
         -1},
        {"continuation, control 2", makeTsPacket(0x100, false, 2, 183, {}), 188, false, -1},
        {"continuation, control 0", makeTsPacket(0x100, false, 0, 0, {}), 188, false, -1},
        {"short buffer", Bytes(187, 0x47), 187, false, -1},
        {"no sync byte", notSync, 188, false, -1},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.packet);
        int32_t offset = 99;
        EXPECT_EQ(pesPayloadOffset(copy.get(), c.length, offset), c.result) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
}

TEST(TsPacketTest, PesPayloadOffsetLooksOnlyAtItsPacket) {
    // Two packets in one buffer: offsets stay those of the first packet.
    const Bytes buffer = concat({makeTsPacket(0x100, false, 1, 0, {}),
                                 makeTsPacket(0x100, true, 1, 0, makePesHeader(0xE0, 0))});
    int32_t offset = 0;
    EXPECT_FALSE(pesPayloadOffset(buffer.data(), size32(buffer), offset));
    EXPECT_EQ(offset, 4);
}

TEST(TsPacketTest, LastPesTime) {
    const uint32_t pid = 0x1E1;
    const auto pesAt = [&](uint64_t pts) {
        return makeTsPacket(pid, true, 1, 0, makePesPacket(0xE0, pts, {0x00, 0x00, 0x01, 0x09}));
    };
    Bytes errored = pesAt(900000);
    errored[1] |= 0x80;
    Bytes badMarker = pesAt(900000);
    badMarker[4 + 9 + 2] &= 0xFE;
    const Bytes first = pesAt(90000);
    const Bytes second = makeTsPacket(pid, true, 3, 20, makePesPacket(0xC0, 180000, {}));
    const Bytes otherPid =
        makeTsPacket(0x1E2, true, 1, 0, makePesPacket(0xE0, 900000, {0x00, 0x00, 0x01}));
    const Bytes noPusi = makeTsPacket(pid, false, 1, 0, makePesPacket(0xE0, 900000, {}));
    const Bytes padding = makeTsPacket(pid, true, 1, 0, makePesHeader(0xBE, {}));
    const Bytes noPts = makeTsPacket(pid, true, 1, 0, makePesPacket(0xE0, std::nullopt, {1}));
    const Bytes ptsCutOff =
        makeTsPacket(pid, true, 3, 170, makePesPacket(0xE0, 900000, {}));  // s = 175
    const Bytes control2 = makeTsPacket(pid, true, 2, 183, {});

    struct Case {
        const char* name;
        Bytes buffer;
        int32_t pid;
        uint32_t stride;
        bool found;
        int64_t time;
    };
    const int64_t firstTime = 10000000;  // 90000 ticks
    const int64_t secondTime = int64_t{180000} * 10000 / 90;
    const Bytes wide = makeUnits({first, second}, 16);
    const Bytes ignored =
        makeUnits({errored, otherPid, noPusi, padding, noPts, ptsCutOff, control2, badMarker}, 0);
    const Case cases[] = {
        {"last one wins", makeUnits({first, second, nullPackets(1)[0]}, 0), int32_t{pid}, 188, true,
         secondTime},
        {"later packets without a time are ignored",
         concat({makeUnits({first, second}, 0), ignored}), int32_t{pid}, 188, true, secondTime},
        {"nothing usable", ignored, int32_t{pid}, 188, false, -5},
        {"resynchronises after junk",
         concat({Bytes(7, 0x11), makeUnits({first}, 0), Bytes(3, 0x22), makeUnits({second}, 0)}),
         int32_t{pid}, 188, true, secondTime},
        // The leading 4 bytes leave the last unit 188 bytes long: too short
        // for the stride, so a third unit is needed for the second to count.
        {"192-byte units", makeUnits({first, second, nullPackets(1)[0]}, 4), int32_t{pid}, 192,
         true, secondTime},
        {"192-byte units, last one too short", makeUnits({first, second}, 4), int32_t{pid}, 192,
         true, firstTime},
        {"204-byte units", makeUnits({second, first}, 16), int32_t{pid}, 204, true, firstTime},
        {"last unit shorter than the stride", Bytes(wide.begin(), wide.begin() + 400), int32_t{pid},
         204, true, firstTime},
        {"pid -1", makeUnits({first}, 0), -1, 188, false, -5},
        {"stride below a packet", makeUnits({first}, 0), int32_t{pid}, 100, false, -5},
        {"stride 0", makeUnits({first}, 0), int32_t{pid}, 0, false, -5},
        {"empty", {}, int32_t{pid}, 188, false, -5},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.buffer);
        int64_t time = -5;
        EXPECT_EQ(lastPesTime(copy.get(), size32(c.buffer), c.pid, c.stride, time), c.found)
            << c.name;
        EXPECT_EQ(time, c.time) << c.name;
    }
}

TEST(TsPacketTest, LastPesTimeDropsBit32) {
    const Bytes packet =
        makeTsPacket(0x100, true, 1, 0, makePesPacket(0xE0, (uint64_t{1} << 32) + 90000, {0x00}));
    int64_t time = 0;
    ASSERT_TRUE(lastPesTime(packet.data(), size32(packet), 0x100, 188, time));
    EXPECT_EQ(time, 10000000);
}

// ------------------------------------------------------------ Exp-Golomb

// Eleven bytes holding the given '0'/'1' string from bit `offset` on,
// zero-filled elsewhere.
Bytes bitsAt(const std::string& bits, uint32_t offset = 0, uint8_t fill = 0x00) {
    Bytes out(11, fill);
    for (size_t i = 0; i < bits.size(); ++i) {
        const size_t position = offset + i;
        const auto mask = static_cast<uint8_t>(0x80 >> (position % 8));
        if (bits[i] == '1') {
            out[position / 8] |= mask;
        } else {
            out[position / 8] &= static_cast<uint8_t>(~mask);
        }
    }
    return out;
}

TEST(TsPacketTest, ReadExpGolombUnsigned) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t bitOffset;
        int32_t consumed;
        uint32_t value;
    };
    const Case cases[] = {
        {"1", bitsAt("1"), 0, 1, 0},
        {"010", bitsAt("010"), 0, 3, 1},
        {"011", bitsAt("011"), 0, 3, 2},
        {"00100", bitsAt("00100"), 0, 5, 3},
        {"00111", bitsAt("00111"), 0, 5, 6},
        {"across a byte", bitsAt("0001001", 6), 6, 7, 8},
        {"last bit of byte 10", bitsAt("1", 87), 87, 1, 0},
        {"ends on byte 10", bitsAt("011", 85), 85, 3, 2},
        {"31 zeros", bitsAt(std::string(31, '0') + "1" + std::string(31, '1')), 0, 63, 0xFFFFFFFE},
        {"32 zeros saturate", bitsAt(std::string(32, '0') + "1" + std::string(32, '1')), 0, 65,
         0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.bytes.size(), 11U);
        const auto copy = exactCopy(c.bytes);
        uint32_t value = 12345;
        EXPECT_EQ(readExpGolombUnsigned(copy.get(), c.bitOffset, value), c.consumed) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(TsPacketTest, ReadExpGolombUnsignedNeverPassesByteTen) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t bitOffset;
    };
    const Case cases[] = {
        {"zeros to the end", bitsAt(""), 0},
        {"zeros from the middle", bitsAt(std::string(16, '0'), 72, 0xFF), 72},
        {"info bits past byte 10", bitsAt("01", 86), 86},
        {"offset past byte 10", bitsAt("", 0, 0xFF), 88},
        {"huge offset", bitsAt("", 0, 0xFF), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.bytes);
        uint32_t value = 0;
        EXPECT_EQ(readExpGolombUnsigned(copy.get(), c.bitOffset, value), -1) << c.name;
    }
    uint32_t value = 0;
    EXPECT_EQ(readExpGolombUnsigned(nullptr, 0, value), -1);
}

TEST(TsPacketTest, ReadExpGolombUnsignedReadsCodesInSequence) {
    // slice header start: first_mb_in_slice 0, slice_type 7, pic_parameter_set_id 0.
    const Bytes bytes = bitsAt(
        "1"
        "0001000"
        "1");
    uint32_t bitOffset = 0;
    uint32_t values[3] = {};
    for (uint32_t& value : values) {
        const int32_t used = readExpGolombUnsigned(bytes.data(), bitOffset, value);
        ASSERT_GT(used, 0);
        bitOffset += static_cast<uint32_t>(used);
    }
    EXPECT_EQ(values[0], 0U);
    EXPECT_EQ(values[1], 7U);
    EXPECT_EQ(values[2], 0U);
    EXPECT_EQ(bitOffset, 9U);
}

// ------------------------------------------------------------ robustness

// Random packets and buffers, each an exact-size heap copy, through every
// routine: the sanitizers report any read outside the copy.
TEST(TsPacketTest, RandomAndTruncatedInputStayInBounds) {
    std::mt19937 rng(777);
    const auto randomPacket = [&rng]() {
        Bytes payload(rng() % 200);
        for (auto& b : payload) {
            b = static_cast<uint8_t>(rng());
        }
        if (payload.size() >= 14 && (rng() & 1) != 0) {
            const Bytes header = makePesHeader(static_cast<uint8_t>(0xB8 + rng() % 72),
                                               rng() % 1000, static_cast<uint8_t>(rng() % 4));
            const size_t n = std::min(header.size(), payload.size());
            std::copy_n(header.begin(), n, payload.begin());
            if ((rng() & 3) == 0) {
                payload[8] = static_cast<uint8_t>(rng());
            }
        }
        Bytes packet = makeTsPacket(rng() % 4 == 0 ? 0x100 : rng() & 0x1FFF, (rng() & 1) != 0,
                                    rng() % 4, static_cast<uint8_t>(rng()), payload);
        if ((rng() & 7) == 0) {
            packet[1] |= 0x80;
        }
        return packet;
    };

    for (int i = 0; i < 3000; ++i) {
        const Bytes packet = randomPacket();
        const auto copy = exactCopy(packet);
        const PacketPayload payload = locatePacketPayload(copy.get());
        if (payload.present) {
            ASSERT_LE(payload.offset + payload.length, kTsPacketSize);
            ASSERT_GT(payload.length, 0U);
        }
        int32_t offset = 0;
        if (pesPayloadOffset(copy.get(), kTsPacketSize, offset)) {
            ASSERT_GT(offset, 0);
            ASSERT_LT(offset, static_cast<int32_t>(kTsPacketSize));
        }
        int64_t time = 0;
        lastPesTime(copy.get(), kTsPacketSize, 0x100, 188, time);
        for (uint32_t n = 0; n <= 20; ++n) {
            const auto head = exactCopy(Bytes(packet.begin() + 4, packet.begin() + 4 + n));
            tsPesHeaderLength(head.get(), n);
            pesPayloadOffset(head.get(), n, offset);
        }
        uint64_t pts = 0;
        readPts32(copy.get() + 183, pts);
    }

    for (int i = 0; i < 300; ++i) {
        Bytes buffer;
        constexpr int32_t kExtras[] = {0, 4, 16};
        const int32_t extra = kExtras[rng() % 3];
        std::vector<Bytes> packets;
        for (size_t n = rng() % 14; n > 0; --n) {
            packets.push_back(randomPacket());
        }
        buffer = makeUnits(packets, extra);
        buffer.resize(buffer.size() - std::min<size_t>(buffer.size(), rng() % 300));
        for (size_t n = rng() % 5; n > 0 && !buffer.empty(); --n) {
            buffer[rng() % buffer.size()] = static_cast<uint8_t>(rng());
        }
        const auto copy = exactCopy(buffer);
        const PacketStride stride = detectPacketStride(copy.get(), size32(buffer));
        if (stride.found) {
            ASSERT_LT(stride.firstPacketOffset, buffer.size());
        }
        int64_t time = 0;
        for (const uint32_t step : {0U, 1U, 187U, 188U, 192U, 204U, 100000U}) {
            lastPesTime(copy.get(), size32(buffer), 0x100, step, time);
        }
        for (uint32_t at = 0; at + kTsPacketSize <= buffer.size(); at += 17) {
            locatePacketPayload(copy.get() + at);
            int32_t offset = 0;
            pesPayloadOffset(copy.get() + at, size32(buffer) - at, offset);
        }
    }

    for (int i = 0; i < 3000; ++i) {
        Bytes bytes(11);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>((rng() & 3) == 0 ? rng() : 0);
        }
        const auto copy = exactCopy(bytes);
        uint32_t value = 0;
        const uint32_t bitOffset = rng() % 100;
        const int32_t used = readExpGolombUnsigned(copy.get(), bitOffset, value);
        if (used >= 0) {
            ASSERT_LE(bitOffset + static_cast<uint32_t>(used), 88U);
        }
    }
}

}  // namespace
}  // namespace mediainspect
