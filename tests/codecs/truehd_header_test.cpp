#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/audio_headers.h"
#include "support/bytes.h"

namespace mediainspect {
namespace {

using test::exactCopy;

constexpr size_t kCallerBytes = 11;

// A TrueHD major sync: sync word F8 72 6F BA, audio_sampling_frequency in
// the high nibble of byte 4, the 8-channel presentation assignment in the
// low 13 bits of bytes 6-7.  The bits around the fields are set so that a
// wrong mask would show.
std::vector<uint8_t> makeTrueHdMajorSync(int rateCode, int assignment) {
    std::vector<uint8_t> bytes(kCallerBytes, 0);
    bytes[0] = 0xF8;
    bytes[1] = 0x72;
    bytes[2] = 0x6F;
    bytes[3] = 0xBA;
    bytes[4] = static_cast<uint8_t>((rateCode << 4) | 0x0F);
    bytes[5] = 0xFF;
    bytes[6] = static_cast<uint8_t>(0xE0 | ((assignment >> 8) & 0x1F));
    bytes[7] = static_cast<uint8_t>(assignment & 0xFF);
    bytes[8] = 0xB7;  // format_sync and beyond
    return bytes;
}

// An MLP major sync: sync word F8 72 6F BB, the quantization word lengths of
// channel groups 1 and 2 in byte 4, their sampling frequencies in byte 5 and
// channel_assignment in the low 5 bits of byte 7.
std::vector<uint8_t> makeMlpMajorSync(int rateCode1, int assignment, int quantization1 = 0,
                                      int quantization2 = 0, int rateCode2 = 0xF) {
    std::vector<uint8_t> bytes(kCallerBytes, 0);
    bytes[0] = 0xF8;
    bytes[1] = 0x72;
    bytes[2] = 0x6F;
    bytes[3] = 0xBB;
    bytes[4] = static_cast<uint8_t>((quantization1 << 4) | quantization2);
    bytes[5] = static_cast<uint8_t>((rateCode1 << 4) | rateCode2);
    bytes[6] = 0xFF;  // reserved
    bytes[7] = static_cast<uint8_t>(0xE0 | (assignment & 0x1F));
    return bytes;
}

struct Parsed {
    bool ok = false;
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    int32_t accessUnitBytes = -1;
};

Parsed parse(const std::vector<uint8_t>& bytes) {
    Parsed p;
    p.ok = parseTrueHdMajorSync(bytes.data(), &p.format, &p.info, &p.accessUnitBytes);
    return p;
}

struct Arrangement {
    int assignment;
    uint32_t layout;
    uint32_t lfe;
    int32_t channels;
};

TEST(TrueHdHeaderTest, TrueHdPresentationAssignments) {
    const Arrangement cases[] = {
        {1, 2, 0, 2},    {2, 1, 0, 1},   {3, 3, 0, 3},   {5, 2, 1, 3},
        {7, 3, 1, 4},    {9, 6, 0, 4},   {11, 7, 0, 5},  {13, 6, 1, 5},
        {15, 7, 1, 6},   {23, 7, 1, 6},  {27, 18, 0, 7}, {75, 18, 0, 7},
        {143, 16, 1, 7}, {31, 18, 1, 8}, {47, 18, 1, 8}, {79, 18, 1, 8},
    };
    for (const Arrangement& c : cases) {
        const Parsed p = parse(makeTrueHdMajorSync(0, c.assignment));
        ASSERT_TRUE(p.ok) << c.assignment;
        EXPECT_EQ(p.info.detail0, c.layout) << c.assignment;
        EXPECT_EQ(p.info.detail2, c.lfe) << c.assignment;
        EXPECT_EQ(p.format.channels, c.channels) << c.assignment;
        EXPECT_EQ(p.info.detail1, 0U);
        EXPECT_EQ(p.info.detail3, 0U);
        EXPECT_EQ(p.info.detail4, 0U);
        EXPECT_EQ(p.format.bytesPerSecond, 0);
        EXPECT_EQ(p.format.blockAlign, 0);
        EXPECT_EQ(p.format.bitsPerSample, 0);
    }
}

TEST(TrueHdHeaderTest, Assignments75And143AreSevenChannels) {
    Parsed p = parse(makeTrueHdMajorSync(0, 75));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.channels, 7);
    EXPECT_EQ(p.info.detail0, 18U);
    EXPECT_EQ(p.info.detail2, 0U);

    p = parse(makeTrueHdMajorSync(0, 143));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.channels, 7);
    EXPECT_EQ(p.info.detail0, 16U);
    EXPECT_EQ(p.info.detail2, 1U);
}

TEST(TrueHdHeaderTest, UnknownTrueHdAssignmentsFail) {
    for (int assignment : {0, 4, 6, 8, 17, 63, 0x1000, 0x1FFF}) {
        EXPECT_FALSE(parse(makeTrueHdMajorSync(0, assignment)).ok) << assignment;
    }
}

TEST(TrueHdHeaderTest, SampleRateAndAccessUnitByRateCode) {
    struct Case {
        int rateCode;
        int32_t sampleRate;  // 0: the code fails
        int32_t bitsPerChannel;
    };
    const Case cases[] = {
        {0, 48000, 960}, {1, 96000, 1920}, {2, 192000, 3840},  {3, 0, 0},
        {4, 0, 0},       {5, 0, 0},        {6, 0, 0},          {7, 0, 0},
        {8, 44100, 960}, {9, 88200, 1920}, {10, 176400, 3840}, {11, 0, 0},
        {12, 0, 0},      {13, 0, 0},       {14, 0, 0},         {15, 0, 0},
    };
    for (const Case& c : cases) {
        // 3/2 with LFE: six channels.
        const Parsed truehd = parse(makeTrueHdMajorSync(c.rateCode, 15));
        const Parsed mlp = parse(makeMlpMajorSync(c.rateCode, 12));
        for (const Parsed* p : {&truehd, &mlp}) {
            EXPECT_EQ(p->ok, c.sampleRate != 0) << c.rateCode;
            if (c.sampleRate != 0) {
                EXPECT_EQ(p->format.sampleRate, c.sampleRate) << c.rateCode;
                EXPECT_EQ(p->format.channels, 6);
                EXPECT_EQ(p->accessUnitBytes, 6 * c.bitsPerChannel / 8) << c.rateCode;
            }
        }
    }
}

TEST(TrueHdHeaderTest, AccessUnitBytesScaleWithChannels) {
    EXPECT_EQ(parse(makeTrueHdMajorSync(0, 1)).accessUnitBytes, 240);    // 2 ch, 48 kHz
    EXPECT_EQ(parse(makeTrueHdMajorSync(9, 1)).accessUnitBytes, 480);    // 2 ch, 88.2 kHz
    EXPECT_EQ(parse(makeTrueHdMajorSync(2, 31)).accessUnitBytes, 3840);  // 8 ch, 192 kHz
    EXPECT_EQ(parse(makeMlpMajorSync(8, 0)).accessUnitBytes, 120);       // 1 ch, 44.1 kHz
}

TEST(TrueHdHeaderTest, MlpChannelAssignments) {
    const Arrangement cases[] = {
        {0, 1, 0, 1},  {1, 2, 0, 2},  {2, 4, 0, 3},  {3, 6, 0, 4},  {4, 2, 1, 3},  {5, 4, 1, 4},
        {6, 6, 1, 5},  {7, 3, 0, 3},  {8, 5, 0, 4},  {9, 7, 0, 5},  {10, 3, 1, 4}, {11, 5, 1, 5},
        {12, 7, 1, 6}, {13, 5, 0, 4}, {14, 7, 0, 5}, {15, 3, 1, 4}, {16, 5, 1, 5}, {17, 7, 1, 6},
        {18, 6, 1, 5}, {19, 7, 0, 5}, {20, 7, 1, 6},
    };
    for (const Arrangement& c : cases) {
        const Parsed p = parse(makeMlpMajorSync(0, c.assignment));
        ASSERT_TRUE(p.ok) << c.assignment;
        EXPECT_EQ(p.info.detail0, c.layout) << c.assignment;
        EXPECT_EQ(p.info.detail2, c.lfe) << c.assignment;
        EXPECT_EQ(p.format.channels, c.channels) << c.assignment;
        EXPECT_EQ(p.format.bitsPerSample, 0);
    }
    for (int assignment = 21; assignment < 32; ++assignment) {
        EXPECT_FALSE(parse(makeMlpMajorSync(0, assignment)).ok) << assignment;
    }
}

TEST(TrueHdHeaderTest, MlpSampleRateIsChannelGroupOne) {
    // 16-bit quantization (code 0) in byte 4 must not be read as 48 kHz.
    Parsed p = parse(makeMlpMajorSync(8, 1, /*quantization1=*/0, /*quantization2=*/0));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.sampleRate, 44100);
    // 24-bit group 1, group 2 at another (ignored) rate.
    p = parse(makeMlpMajorSync(1, 1, /*quantization1=*/2, /*quantization2=*/1, /*rateCode2=*/8));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.sampleRate, 96000);
    EXPECT_EQ(p.accessUnitBytes, 2 * 1920 / 8);
}

TEST(TrueHdHeaderTest, OtherSyncWordsFail) {
    for (uint8_t streamType : {0xB9, 0xBC, 0x00}) {
        auto bytes = makeTrueHdMajorSync(0, 1);
        bytes[3] = streamType;
        AudioFormatInfo format{7, 7, 7, 7, 7};
        AudioCodecInfo info{7, 7, 7, 7, 7};
        int32_t accessUnitBytes = -1;
        EXPECT_FALSE(parseTrueHdMajorSync(bytes.data(), &format, &info, &accessUnitBytes));
        EXPECT_EQ(format.channels, 0);
        EXPECT_EQ(info.detail0, 0U);
    }
    auto bytes = makeTrueHdMajorSync(0, 1);
    bytes[0] = 0xF9;
    EXPECT_FALSE(parse(bytes).ok);
}

TEST(TrueHdHeaderTest, NullPointersFail) {
    const auto bytes = makeTrueHdMajorSync(0, 1);
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    int32_t accessUnitBytes = 0;
    EXPECT_FALSE(parseTrueHdMajorSync(nullptr, &format, &info, &accessUnitBytes));
    EXPECT_FALSE(parseTrueHdMajorSync(bytes.data(), nullptr, &info, &accessUnitBytes));
    EXPECT_FALSE(parseTrueHdMajorSync(bytes.data(), &format, nullptr, &accessUnitBytes));
    EXPECT_FALSE(parseTrueHdMajorSync(bytes.data(), &format, &info, nullptr));
}

TEST(TrueHdHeaderTest, RandomBytesStayInsideTheBuffer) {
    std::mt19937 rng(0x7D);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 4000; ++round) {
        uint8_t bytes[kCallerBytes];
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(byte(rng));
        }
        if (round % 3 != 2) {
            bytes[0] = 0xF8;
            bytes[1] = 0x72;
            bytes[2] = 0x6F;
            bytes[3] = round % 3 == 0 ? 0xBA : 0xBB;
        }
        if (round % 2 == 0) {
            bytes[6] &= 0xE0;  // small TrueHD assignments
            bytes[7] &= 0x9F;
        }
        for (size_t size : {kCallerBytes, kTrueHdMajorSyncBytes}) {
            auto copy = exactCopy(bytes, size);
            AudioFormatInfo format{};
            AudioCodecInfo info{};
            int32_t accessUnitBytes = 0;
            if (parseTrueHdMajorSync(copy.get(), &format, &info, &accessUnitBytes)) {
                EXPECT_GE(format.channels, 1);
                EXPECT_LE(format.channels, 8);
                EXPECT_GT(format.sampleRate, 0);
                EXPECT_EQ(accessUnitBytes % 120, 0);
            }
        }
    }
}

}  // namespace
}  // namespace mediainspect
