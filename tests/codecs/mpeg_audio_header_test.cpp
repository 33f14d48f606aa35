#include <gtest/gtest.h>

#include <array>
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

// Bytes the stream readers guarantee after a sync word.
constexpr size_t kCallerBytes = 11;

// An MPEG audio frame header followed by zero bytes up to the 11 bytes the
// readers guarantee.  layer is 1, 2 or 3; mpeg1 sets the ID bit.
std::vector<uint8_t> makeMpegAudioHeader(int layer, int bitrateIndex, int srIndex, int mode,
                                         bool mpeg1 = true, bool protectionBit = true) {
    std::vector<uint8_t> bytes(kCallerBytes, 0);
    const int layerBits = 4 - layer;  // 3 = Layer I, 2 = Layer II, 1 = Layer III
    bytes[0] = 0xFF;
    bytes[1] = static_cast<uint8_t>(0xF0 | (mpeg1 ? 0x08 : 0) | (layerBits << 1) |
                                    (protectionBit ? 1 : 0));
    bytes[2] = static_cast<uint8_t>((bitrateIndex << 4) | (srIndex << 2));
    bytes[3] = static_cast<uint8_t>(mode << 6);
    return bytes;
}

TEST(MpegAudioHeaderTest, SyncNeedsFfAndTopFourBits) {
    struct Case {
        const char* name;
        uint8_t b0;
        uint8_t b1;
        bool expected;
    };
    const Case cases[] = {
        {"FF F0", 0xFF, 0xF0, true},
        {"FF FF", 0xFF, 0xFF, true},
        {"FF FB", 0xFF, 0xFB, true},
        {"FF EF", 0xFF, 0xEF, false},
        {"FF E0 (MPEG-2.5 form)", 0xFF, 0xE0, false},
        {"FE F0", 0xFE, 0xF0, false},
        {"00 00", 0x00, 0x00, false},
    };
    for (const Case& c : cases) {
        const uint8_t bytes[2] = {c.b0, c.b1};
        auto copy = exactCopy(bytes, kMpegAudioSyncBytes);
        EXPECT_EQ(isMpegAudioSync(copy.get()), c.expected) << c.name;
    }
}

TEST(MpegAudioHeaderTest, ValidityChecksLayerSampleRateAndBitRate) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool expected;
    };
    const Case cases[] = {
        {"Layer II 48 kHz 192 kbit/s", makeMpegAudioHeader(2, 10, 1, 0), true},
        {"free format", makeMpegAudioHeader(3, 0, 0, 0), true},
        {"bitrate_index 14", makeMpegAudioHeader(1, 14, 2, 3), true},
        {"bitrate_index 15 forbidden", makeMpegAudioHeader(2, 15, 1, 0), false},
        {"sampling_frequency 3 reserved", makeMpegAudioHeader(2, 10, 3, 0), false},
        {"MPEG-2 sampling_frequency 3 reserved", makeMpegAudioHeader(2, 10, 3, 0, false), false},
        {"layer 0 reserved", {0xFF, 0xF9, 0xA4, 0x00}, false},
        // The sync word is not part of this test.
        {"no sync word", {0x00, 0x02, 0x00, 0x00}, true},
    };
    for (const Case& c : cases) {
        auto copy = exactCopy(c.bytes.data(), 3);
        EXPECT_EQ(isValidMpegAudioHeader(copy.get()), c.expected) << c.name;
    }
}

TEST(MpegAudioHeaderTest, SampleRateByIdAndIndex) {
    struct Case {
        bool mpeg1;
        int srIndex;
        int32_t expected;
    };
    const Case cases[] = {
        {true, 0, 44100},  {true, 1, 48000},  {true, 2, 32000},  {true, 3, 44100},
        {false, 0, 22050}, {false, 1, 24000}, {false, 2, 16000}, {false, 3, 44100},
    };
    for (const Case& c : cases) {
        const auto bytes = makeMpegAudioHeader(2, 8, c.srIndex, 0, c.mpeg1);
        auto copy = exactCopy(bytes.data(), 3);
        EXPECT_EQ(mpegAudioSampleRate(copy.get()), c.expected)
            << "ID " << c.mpeg1 << " index " << c.srIndex;
    }
}

TEST(MpegAudioHeaderTest, Mpeg2SamplingIndexThreeReads44100) {
    const auto bytes = makeMpegAudioHeader(3, 5, 3, 0, /*mpeg1=*/false);
    EXPECT_EQ(mpegAudioSampleRate(bytes.data()), 44100);
}

TEST(MpegAudioHeaderTest, ParsesFormatAndFrameSize) {
    struct Case {
        const char* name;
        int layer;
        int bitrateIndex;
        int srIndex;
        int mode;
        bool mpeg1;
        int32_t sampleRate;
        uint32_t bitRate;
        int32_t blockAlign;
        int32_t channels;
    };
    const Case cases[] = {
        {"Layer II 44.1 kHz varies", 2, 10, 0, 0, true, 44100, 192000, 1, 2},
        {"Layer II 48 kHz 192 kbit/s", 2, 10, 1, 1, true, 48000, 192000, 576, 2},
        {"Layer I 32 kHz 384 kbit/s", 1, 12, 2, 2, true, 32000, 384000, 576, 2},
        {"Layer I 48 kHz 448 kbit/s", 1, 14, 1, 0, true, 48000, 448000, 448, 2},
        {"Layer I 44.1 kHz varies", 1, 14, 0, 0, true, 44100, 448000, 1, 2},
        {"Layer III 48 kHz 128 kbit/s", 3, 9, 1, 1, true, 48000, 128000, 384, 2},
        {"Layer III free format", 3, 0, 1, 0, true, 48000, 0, 1, 2},
        {"Layer II free format", 2, 0, 1, 0, true, 48000, 0, 0, 2},
        {"Layer II 32 kHz mono 64 kbit/s", 2, 4, 2, 3, true, 32000, 64000, 288, 1},
        // The ID bit clear selects the lower-sampling-frequency rows; a
        // Layer III frame there holds 576 samples (factor 72).
        {"MPEG-2 Layer III 24 kHz", 3, 8, 1, 0, false, 24000, 64000, 192, 2},
        {"MPEG-2 Layer II 16 kHz", 2, 6, 2, 3, false, 16000, 48000, 432, 1},
        // 22.05 kHz pads like 44.1 kHz: 104 or 108 bytes (Layer I), 208 or
        // 209 bytes (Layer III at 64 kbit/s).
        {"MPEG-2 Layer I 22.05 kHz varies", 1, 2, 0, 0, false, 22050, 48000, 1, 2},
        {"MPEG-2 Layer III 22.05 kHz varies", 3, 8, 0, 0, false, 22050, 64000, 1, 2},
        {"MPEG-2 Layer II 22.05 kHz varies", 2, 10, 0, 3, false, 22050, 96000, 1, 1},
        {"MPEG-2 Layer I 24 kHz", 1, 2, 1, 0, false, 24000, 48000, 96, 2},
    };
    for (const Case& c : cases) {
        const auto bytes = makeMpegAudioHeader(c.layer, c.bitrateIndex, c.srIndex, c.mode, c.mpeg1);
        AudioFormatInfo format{};
        AudioCodecInfo info{};
        ASSERT_TRUE(parseMpegAudioHeader(bytes.data(), &format, &info)) << c.name;
        EXPECT_EQ(format.sampleRate, c.sampleRate) << c.name;
        EXPECT_EQ(info.detail2, c.bitRate) << c.name;
        EXPECT_EQ(format.bytesPerSecond, static_cast<int32_t>(c.bitRate / 8)) << c.name;
        EXPECT_EQ(format.blockAlign, c.blockAlign) << c.name;
        EXPECT_EQ(format.channels, c.channels) << c.name;
        EXPECT_EQ(format.bitsPerSample, 0) << c.name;
        EXPECT_EQ(info.detail0, static_cast<uint32_t>(c.layer - 1)) << c.name;
        EXPECT_EQ(info.detail1, static_cast<uint32_t>(c.mode)) << c.name;
        EXPECT_EQ(info.detail4, 0U) << c.name;
    }
}

TEST(MpegAudioHeaderTest, BitRateRowsFollowTheIdBit) {
    // kbit/s by bitrate_index 0-14: ISO/IEC 11172-3 for the ID bit set, the
    // lower-sampling-frequency rows of ISO/IEC 13818-3 for the ID bit clear.
    const std::array<std::array<uint32_t, 15>, 3> mpeg1Rows = {{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    }};
    const std::array<std::array<uint32_t, 15>, 3> lsfRows = {{
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    }};
    for (bool mpeg1 : {true, false}) {
        const auto& rows = mpeg1 ? mpeg1Rows : lsfRows;
        for (int layer = 1; layer <= 3; ++layer) {
            for (int index = 0; index < 15; ++index) {
                const auto bytes = makeMpegAudioHeader(layer, index, 1, 0, mpeg1);
                AudioFormatInfo format{};
                AudioCodecInfo info{};
                ASSERT_TRUE(parseMpegAudioHeader(bytes.data(), &format, &info));
                EXPECT_EQ(info.detail2, 1000 * rows[layer - 1][index])
                    << "ID " << mpeg1 << " layer " << layer << " index " << index;
            }
        }
    }
}

TEST(MpegAudioHeaderTest, KeepsHeaderBytesInStreamOrder) {
    auto bytes = makeMpegAudioHeader(2, 10, 1, 1, true, /*protectionBit=*/false);
    bytes[3] |= 0x25;  // mode_extension, original, emphasis
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    ASSERT_TRUE(parseMpegAudioHeader(bytes.data(), &format, &info));
    uint8_t word[4];
    std::memcpy(word, &info.detail3, sizeof(word));
    EXPECT_EQ(word[0], bytes[0]);
    EXPECT_EQ(word[1], bytes[1]);
    EXPECT_EQ(word[2], bytes[2]);
    EXPECT_EQ(word[3], bytes[3]);
    EXPECT_EQ(word[1] & 1, 0);  // protection_bit 0: a CRC follows

    bytes = makeMpegAudioHeader(2, 10, 1, 1, true, /*protectionBit=*/true);
    ASSERT_TRUE(parseMpegAudioHeader(bytes.data(), &format, &info));
    std::memcpy(word, &info.detail3, sizeof(word));
    EXPECT_EQ(word[1] & 1, 1);
}

TEST(MpegAudioHeaderTest, InvalidHeaderFailsWithZeroedRecords) {
    const std::vector<uint8_t> invalid[] = {
        makeMpegAudioHeader(2, 15, 1, 0),
        makeMpegAudioHeader(2, 10, 3, 0),
        {0xFF, 0xF9, 0xA4, 0x00, 0, 0, 0, 0, 0, 0, 0},  // layer 0
    };
    for (const auto& bytes : invalid) {
        AudioFormatInfo format{7, 7, 7, 7, 7};
        AudioCodecInfo info{7, 7, 7, 7, 7};
        EXPECT_FALSE(parseMpegAudioHeader(bytes.data(), &format, &info));
        EXPECT_EQ(format.channels, 0);
        EXPECT_EQ(format.sampleRate, 0);
        EXPECT_EQ(format.blockAlign, 0);
        EXPECT_EQ(info.detail0, 0U);
        EXPECT_EQ(info.detail3, 0U);
    }
}

TEST(MpegAudioHeaderTest, NullPointersFail) {
    const auto bytes = makeMpegAudioHeader(2, 10, 1, 0);
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    EXPECT_FALSE(isMpegAudioSync(nullptr));
    EXPECT_FALSE(isValidMpegAudioHeader(nullptr));
    EXPECT_EQ(mpegAudioSampleRate(nullptr), 0);
    EXPECT_FALSE(parseMpegAudioHeader(nullptr, &format, &info));
    EXPECT_FALSE(parseMpegAudioHeader(bytes.data(), nullptr, &info));
    EXPECT_FALSE(parseMpegAudioHeader(bytes.data(), &format, nullptr));
}

TEST(MpegAudioHeaderTest, RandomBytesStayInsideTheBuffer) {
    std::mt19937 rng(0x4D504741);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 4000; ++round) {
        uint8_t bytes[kCallerBytes];
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(byte(rng));
        }
        if (round % 2 == 0) {
            bytes[0] = 0xFF;
            bytes[1] |= 0xF0;
        }
        for (size_t size : {kCallerBytes, kMpegAudioHeaderBytes}) {
            auto copy = exactCopy(bytes, size);
            AudioFormatInfo format{};
            AudioCodecInfo info{};
            const bool parsed = parseMpegAudioHeader(copy.get(), &format, &info);
            EXPECT_EQ(parsed, isValidMpegAudioHeader(copy.get()));
            if (parsed) {
                EXPECT_EQ(format.sampleRate, mpegAudioSampleRate(copy.get()));
                EXPECT_GE(format.blockAlign, 0);
            }
        }
        auto syncCopy = exactCopy(bytes, kMpegAudioSyncBytes);
        EXPECT_EQ(isMpegAudioSync(syncCopy.get()), bytes[0] == 0xFF && bytes[1] >= 0xF0);
        auto prefixCopy = exactCopy(bytes, 3);
        (void)isValidMpegAudioHeader(prefixCopy.get());
        (void)mpegAudioSampleRate(prefixCopy.get());
    }
}

}  // namespace
}  // namespace mediainspect
