#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "codecs/audio_headers.h"
#include "support/bit_writer.h"
#include "support/bytes.h"

namespace mediainspect {
namespace {

using test::BitWriter;
using test::exactCopy;

constexpr size_t kCallerBytes = 11;

// A DTS core frame header (ETSI TS 102 114 5.3.1) up to LFF, padded to 11
// bytes.  reversedSync writes the sync word as 01 80 FE 7F and leaves the
// fields where they are.
std::vector<uint8_t> makeDtsHeader(int nblks, int sfreq, int rate, bool reversedSync = false,
                                   int amode = 9, int lff = 0) {
    BitWriter w;
    w.put(0x7FFE8001, 32);  // SYNC
    w.put(1, 1);            // FTYPE: normal frame
    w.put(31, 5);           // SHORT
    w.put(0, 1);            // CPF
    w.put(nblks, 7);        // NBLKS
    w.put(0x3FFF, 14);      // FSIZE
    w.put(amode, 6);        // AMODE
    w.put(sfreq, 4);        // SFREQ
    w.put(rate, 5);         // RATE
    w.put(0x1F, 5);         // FixedBit, DYNF, TIMEF, AUXF, HDCD
    w.put(0, 3);            // EXT_AUDIO_ID
    w.put(0, 1);            // EXT_AUDIO
    w.put(1, 1);            // ASPF
    w.put(lff, 2);          // LFF
    auto bytes = w.take(kCallerBytes);
    if (reversedSync) {
        bytes[0] = 0x01;
        bytes[1] = 0x80;
        bytes[2] = 0xFE;
        bytes[3] = 0x7F;
    }
    return bytes;
}

struct Parsed {
    bool ok = false;
    AudioFormatInfo format{};
    int32_t reversed = 0;
    int64_t frameDuration = -1;
};

Parsed parse(const std::vector<uint8_t>& bytes) {
    Parsed p;
    p.ok = parseDtsHeader(bytes.data(), &p.format, &p.reversed, &p.frameDuration);
    return p;
}

TEST(DtsHeaderTest, SampleRateBySfreq) {
    const int32_t expected[16] = {48000, 8000,  16000, 32000, 48000, 48000, 11025, 22050,
                                  44100, 48000, 48000, 12000, 24000, 48000, 48000, 48000};
    for (int sfreq = 0; sfreq < 16; ++sfreq) {
        const Parsed p = parse(makeDtsHeader(15, sfreq, 15));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.format.sampleRate, expected[sfreq]) << "SFREQ " << sfreq;
    }
}

TEST(DtsHeaderTest, BitRateFromTheFiveBitRateField) {
    // ETSI TS 102 114 Table 5-7; open, variable and lossless (29-31) have no
    // rate.
    const int32_t bitRates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,
                                  224000,  256000,  320000,  384000,  448000,  512000,  576000,
                                  640000,  768000,  960000,  1024000, 1152000, 1280000, 1344000,
                                  1408000, 1411200, 1472000, 1536000, 1920000, 2048000, 3072000,
                                  3840000, 0,       0,       0};
    for (int rate = 0; rate < 32; ++rate) {
        const Parsed p = parse(makeDtsHeader(15, 13, rate));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.format.bytesPerSecond, bitRates[rate] / 8) << "RATE " << rate;
    }
}

TEST(DtsHeaderTest, Rate15Reads768000) {
    // The two RATE bits in byte 8 count: 01111 is 768 kbit/s, not entry 7.
    const Parsed p = parse(makeDtsHeader(15, 13, 15));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.bytesPerSecond * 8, 768000);
    EXPECT_EQ(p.format.sampleRate, 48000);
    EXPECT_EQ(p.format.blockAlign, 96000 * 1536 / 48000);
    EXPECT_EQ(p.format.channels, 5);  // AMODE 9 (C, L, R, SL, SR), no LFE
    EXPECT_EQ(p.format.bitsPerSample, 0);
}

TEST(DtsHeaderTest, ChannelsFromAmodeAndLff) {
    struct Case {
        const char* name;
        int amode;
        int lff;
        int32_t channels;
        int32_t lfe;
    };
    const Case cases[] = {
        {"mono", 0, 0, 1, 0},
        {"dual mono", 1, 0, 2, 0},
        {"stereo", 2, 0, 2, 0},
        {"sum-difference", 3, 0, 2, 0},
        {"Lt/Rt", 4, 0, 2, 0},
        {"3/0", 5, 0, 3, 0},
        {"2/1", 6, 0, 3, 0},
        {"3/1", 7, 0, 4, 0},
        {"2/2", 8, 0, 4, 0},
        {"3/2", 9, 0, 5, 0},
        {"3/2 with LFE, 128x interpolation", 9, 1, 6, 1},
        {"3/2 with LFE, 64x interpolation", 9, 2, 6, 1},
        {"3/2, LFF 3 (invalid) counts no LFE", 9, 3, 5, 0},
        {"stereo with LFE", 2, 2, 3, 1},
        {"six channels", 10, 0, 6, 0},
        {"seven channels", 13, 0, 7, 0},
        {"eight channels with LFE", 15, 2, 9, 1},
        {"user defined", 40, 0, 6, 0},
    };
    for (const Case& c : cases) {
        const auto bytes = makeDtsHeader(15, 13, 15, false, c.amode, c.lff);
        const Parsed p = parse(bytes);
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(p.format.channels, c.channels) << c.name;
        EXPECT_EQ(dtsLfePresent(bytes.data()), c.lfe) << c.name;
        // The fields around AMODE and LFF are unchanged.
        EXPECT_EQ(p.format.sampleRate, 48000) << c.name;
        EXPECT_EQ(p.format.bytesPerSecond, 96000) << c.name;
    }
    EXPECT_EQ(dtsLfePresent(nullptr), 0);
}

TEST(DtsHeaderTest, FrameDurationFromSampleBlocks) {
    struct Case {
        const char* name;
        int nblks;
        int sfreq;
        int64_t duration;
    };
    const Case cases[] = {
        {"512 samples at 48 kHz", 15, 13, 106666},
        {"512 samples at 32 kHz", 15, 3, 160000},
        {"512 samples at 44.1 kHz", 15, 8, 116099},
        {"4096 samples at 44.1 kHz", 127, 8, 928798},
        {"32 samples at 8 kHz", 0, 1, 40000},
        {"2048 samples at 48 kHz", 63, 13, 426666},
        {"2080 samples at 48 kHz (NBLKS top bit in byte 4)", 64, 13, 433333},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(makeDtsHeader(c.nblks, c.sfreq, 11));
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(p.frameDuration, c.duration) << c.name;
    }
}

TEST(DtsHeaderTest, BlockAlignFromBytesPerSecond) {
    struct Case {
        int sfreq;
        int rate;
        int32_t blockAlign;
    };
    const Case cases[] = {
        {13, 7, 896},  // 224 kbit/s, 48 kHz
        {8, 6, 835},   // 192 kbit/s, 44.1 kHz: 24000 x 1536 / 44100
        {3, 0, 192},   // 32 kbit/s, 32 kHz
        {1, 5, 3072},  // 128 kbit/s, 8 kHz
    };
    for (const Case& c : cases) {
        const Parsed p = parse(makeDtsHeader(15, c.sfreq, c.rate));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.format.blockAlign, c.blockAlign) << c.sfreq << "/" << c.rate;
    }
}

TEST(DtsHeaderTest, ReversedSyncSetsTheFlagAndReadsTheSamePositions) {
    const Parsed normal = parse(makeDtsHeader(31, 8, 6));
    const Parsed reversed = parse(makeDtsHeader(31, 8, 6, /*reversedSync=*/true));
    ASSERT_TRUE(normal.ok);
    ASSERT_TRUE(reversed.ok);
    EXPECT_EQ(normal.reversed, 0);
    EXPECT_EQ(reversed.reversed, 1);
    EXPECT_EQ(reversed.format.sampleRate, normal.format.sampleRate);
    EXPECT_EQ(reversed.format.bytesPerSecond, normal.format.bytesPerSecond);
    EXPECT_EQ(reversed.frameDuration, normal.frameDuration);
}

TEST(DtsHeaderTest, NormalSyncLeavesTheFlagAlone) {
    const auto bytes = makeDtsHeader(15, 13, 11);
    AudioFormatInfo format{};
    int32_t reversed = 5;
    int64_t duration = 0;
    ASSERT_TRUE(parseDtsHeader(bytes.data(), &format, &reversed, &duration));
    EXPECT_EQ(reversed, 5);
}

TEST(DtsHeaderTest, OtherSyncWordsFail) {
    struct Case {
        const char* name;
        uint8_t sync[4];
    };
    const Case cases[] = {
        {"14-bit big-endian", {0x1F, 0xFF, 0xE8, 0x00}},
        {"14-bit little-endian", {0xFF, 0x1F, 0x00, 0xE8}},
        {"16-bit words swapped", {0xFE, 0x7F, 0x01, 0x80}},
        {"one bit off", {0x7F, 0xFE, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        auto bytes = makeDtsHeader(15, 13, 11);
        std::memcpy(bytes.data(), c.sync, 4);
        AudioFormatInfo format{7, 7, 7, 7, 7};
        int32_t reversed = 0;
        int64_t duration = -1;
        EXPECT_FALSE(parseDtsHeader(bytes.data(), &format, &reversed, &duration)) << c.name;
        EXPECT_EQ(format.sampleRate, 0) << c.name;
        EXPECT_EQ(format.channels, 0) << c.name;
        EXPECT_EQ(reversed, 0) << c.name;
    }
}

TEST(DtsHeaderTest, NullPointersFail) {
    const auto bytes = makeDtsHeader(15, 13, 11);
    AudioFormatInfo format{};
    int32_t reversed = 0;
    int64_t duration = 0;
    EXPECT_FALSE(parseDtsHeader(nullptr, &format, &reversed, &duration));
    EXPECT_FALSE(parseDtsHeader(bytes.data(), nullptr, &reversed, &duration));
    EXPECT_FALSE(parseDtsHeader(bytes.data(), &format, nullptr, &duration));
    EXPECT_FALSE(parseDtsHeader(bytes.data(), &format, &reversed, nullptr));
}

TEST(DtsHeaderTest, RandomBytesStayInsideTheBuffer) {
    std::mt19937 rng(0xD75);
    std::uniform_int_distribution<int> byte(0, 255);
    const uint8_t syncs[2][4] = {{0x7F, 0xFE, 0x80, 0x01}, {0x01, 0x80, 0xFE, 0x7F}};
    for (int round = 0; round < 4000; ++round) {
        uint8_t bytes[kCallerBytes];
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(byte(rng));
        }
        if (round % 3 != 2) {
            std::memcpy(bytes, syncs[round % 3], 4);
        }
        for (size_t size : {kCallerBytes, kDtsHeaderBytes}) {
            auto copy = exactCopy(bytes, size);
            dtsLfePresent(copy.get());
            AudioFormatInfo format{};
            int32_t reversed = 0;
            int64_t duration = 0;
            if (parseDtsHeader(copy.get(), &format, &reversed, &duration)) {
                EXPECT_GE(format.channels, 1);
                EXPECT_LE(format.channels, 9);
                EXPECT_GT(duration, 0);
                EXPECT_EQ(reversed, round % 3 == 1 ? 1 : 0);
            }
        }
    }
}

}  // namespace
}  // namespace mediainspect
