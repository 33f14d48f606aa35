#include "codecs/mpeg_audio_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/audio_es_builders.h"

namespace mediainspect {
namespace {

using test::MpegAudioFields;

TEST(MpegAudioFrameTest, ElementaryHeaderCoversEveryVersion) {
    struct Case {
        const char* name;
        MpegAudioFields fields;
        MpegAudioVersion version;
        int32_t sampleRate;
        int32_t bitRate;
        int32_t frameBytes;
        int32_t samples;
    };
    const Case cases[] = {
        {"mpeg1 layer3 44.1k 128k",
         {3, 3, 9, 0, 0, 1},
         MpegAudioVersion::kMpeg1,
         44100,
         128000,
         417,
         1152},
        {"mpeg1 layer3 padded",
         {3, 3, 9, 0, 1, 1},
         MpegAudioVersion::kMpeg1,
         44100,
         128000,
         418,
         1152},
        {"mpeg1 layer2 48k 192k",
         {3, 2, 10, 1, 0, 0},
         MpegAudioVersion::kMpeg1,
         48000,
         192000,
         576,
         1152},
        {"mpeg1 layer1 32k 384k",
         {3, 1, 12, 2, 0, 0},
         MpegAudioVersion::kMpeg1,
         32000,
         384000,
         576,
         384},
        {"mpeg2 layer3 24k 64k",
         {2, 3, 8, 1, 0, 3},
         MpegAudioVersion::kMpeg2,
         24000,
         64000,
         192,
         576},
        {"mpeg2.5 layer3 8k 16k",
         {0, 3, 2, 2, 0, 3},
         MpegAudioVersion::kMpeg25,
         8000,
         16000,
         144,
         576},
        {"mpeg2.5 layer3 11.025k 32k",
         {0, 3, 4, 0, 0, 1},
         MpegAudioVersion::kMpeg25,
         11025,
         32000,
         208,
         576},
        {"mpeg2.5 layer3 12k 8k",
         {0, 3, 1, 1, 0, 3},
         MpegAudioVersion::kMpeg25,
         12000,
         8000,
         48,
         576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = test::mpegAudioFrame(c.fields);
        MpegAudioFrameHeader header;
        ASSERT_TRUE(parseMpegAudioFrameHeader(frame.data(), header));
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.sampleRate, c.sampleRate);
        EXPECT_EQ(header.bitRate, c.bitRate);
        EXPECT_EQ(header.frameBytes, c.frameBytes);
        EXPECT_EQ(header.samples, c.samples);
        EXPECT_EQ(header.channels, c.fields.mode == 3 ? 1 : 2);
    }
}

TEST(MpegAudioFrameTest, ElementaryHeaderRefusesReservedCodes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"no sync", {0xFF, 0xC3, 0x90, 0x40}},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x40}},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x40}},
        {"free format", {0xFF, 0xFB, 0x00, 0x40}},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x40}},
        {"sampling index 3", {0xFF, 0xFB, 0x9C, 0x40}},
        {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MpegAudioFrameHeader header;
        EXPECT_FALSE(parseMpegAudioFrameHeader(c.bytes.data(), header));
    }
    MpegAudioFrameHeader header;
    EXPECT_FALSE(parseMpegAudioFrameHeader(nullptr, header));
}

// The demultiplexer's routine keeps its results: MPEG-1/2 only, the
// MPEG-2.5 form is no sync for it.
TEST(MpegAudioFrameTest, DemultiplexerFrameLengthsUnchanged) {
    int32_t bytes = 0;
    int32_t duration = 0;
    const auto mp3 = test::mpegAudioFrame({3, 3, 9, 0, 1, 1});
    ASSERT_TRUE(mpegAudioFrame(mp3.data(), bytes, duration));
    EXPECT_EQ(bytes, 418);
    EXPECT_EQ(duration, 261224);
    const auto lsf = test::mpegAudioFrame({2, 3, 8, 1, 0, 3});
    ASSERT_TRUE(mpegAudioFrame(lsf.data(), bytes, duration));
    EXPECT_EQ(bytes, 192);
    EXPECT_EQ(duration, 240000);
    const auto layer1 = test::mpegAudioFrame({3, 1, 12, 2, 0, 0});
    ASSERT_TRUE(mpegAudioFrame(layer1.data(), bytes, duration));
    EXPECT_EQ(bytes, 576);
    EXPECT_EQ(duration, 120000);
    const auto mpeg25 = test::mpegAudioFrame({0, 3, 2, 2, 0, 3});
    EXPECT_FALSE(mpegAudioFrame(mpeg25.data(), bytes, duration));
}

}  // namespace
}  // namespace mediainspect
