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

// A DVD-Video LPCM substream header as it starts a private stream 1
// payload: substream id, frame count, first access unit pointer, emphasis
// and frame number byte, the audio format byte and the dynamic range byte,
// padded to 11 bytes.
std::vector<uint8_t> makeLpcmHeader(int quantization, int frequency, int channelsMinusOne,
                                    uint8_t extraFormatBits = 0) {
    std::vector<uint8_t> bytes(kCallerBytes, 0);
    bytes[0] = 0xA0;  // substream id
    bytes[1] = 0x02;  // number of frame headers
    bytes[2] = 0x00;  // first access unit pointer
    bytes[3] = 0x04;
    bytes[4] = 0x01;  // emphasis, mute, frame number
    bytes[5] = static_cast<uint8_t>((quantization << 6) | (frequency << 4) | channelsMinusOne |
                                    extraFormatBits);
    bytes[6] = 0x80;  // dynamic range control
    return bytes;
}

TEST(LpcmHeaderTest, DecodesTheAudioFormatByte) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        AudioFormatInfo expected;  // channels, rate, bytes/s, blockAlign, bits
    };
    const Case cases[] = {
        {"0x15: 16 bits 96 kHz 6 ch", makeLpcmHeader(0, 1, 5), {6, 96000, 1152000, 12, 16}},
        {"16 bits 48 kHz stereo", makeLpcmHeader(0, 0, 1), {2, 48000, 192000, 4, 16}},
        {"20 bits 48 kHz stereo", makeLpcmHeader(1, 0, 1), {2, 48000, 240000, 5, 20}},
        {"20 bits 48 kHz mono truncates", makeLpcmHeader(1, 0, 0), {1, 48000, 96000, 2, 20}},
        {"24 bits 96 kHz 8 ch", makeLpcmHeader(2, 1, 7), {8, 96000, 2304000, 24, 24}},
        {"reserved bit 3 ignored", makeLpcmHeader(0, 0, 1, 0x08), {2, 48000, 192000, 4, 16}},
    };
    for (const Case& c : cases) {
        AudioFormatInfo format{};
        ASSERT_TRUE(parseLpcmHeader(c.bytes.data(), &format)) << c.name;
        EXPECT_EQ(format.channels, c.expected.channels) << c.name;
        EXPECT_EQ(format.sampleRate, c.expected.sampleRate) << c.name;
        EXPECT_EQ(format.bytesPerSecond, c.expected.bytesPerSecond) << c.name;
        EXPECT_EQ(format.blockAlign, c.expected.blockAlign) << c.name;
        EXPECT_EQ(format.bitsPerSample, c.expected.bitsPerSample) << c.name;
    }
}

TEST(LpcmHeaderTest, EdgeByte0x15) {
    std::vector<uint8_t> bytes(kCallerBytes, 0);
    bytes[5] = 0x15;
    AudioFormatInfo format{};
    ASSERT_TRUE(parseLpcmHeader(bytes.data(), &format));
    EXPECT_EQ(format.channels, 6);
    EXPECT_EQ(format.blockAlign, 12);
    EXPECT_EQ(format.bytesPerSecond, 1152000);
}

TEST(LpcmHeaderTest, ReservedCodesFail) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"quantization 3", makeLpcmHeader(3, 0, 1)},
        {"frequency 2", makeLpcmHeader(0, 2, 1)},
        {"frequency 3", makeLpcmHeader(1, 3, 1)},
    };
    for (const Case& c : cases) {
        AudioFormatInfo format{7, 7, 7, 7, 7};
        EXPECT_FALSE(parseLpcmHeader(c.bytes.data(), &format)) << c.name;
        EXPECT_EQ(format.channels, 0) << c.name;
        EXPECT_EQ(format.blockAlign, 0) << c.name;
        EXPECT_EQ(format.bytesPerSecond, 0) << c.name;
    }
}

TEST(LpcmHeaderTest, NullPointersFail) {
    const auto bytes = makeLpcmHeader(0, 0, 1);
    AudioFormatInfo format{};
    EXPECT_FALSE(parseLpcmHeader(nullptr, &format));
    EXPECT_FALSE(parseLpcmHeader(bytes.data(), nullptr));
}

TEST(LpcmHeaderTest, RandomBytesStayInsideTheBuffer) {
    std::mt19937 rng(0x1BC3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        uint8_t bytes[kCallerBytes];
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(byte(rng));
        }
        const uint8_t formatByte = bytes[5];
        const bool expectValid = (formatByte >> 6) != 3 && ((formatByte >> 4) & 3) < 2;
        for (size_t size : {kCallerBytes, kLpcmHeaderBytes}) {
            auto copy = exactCopy(bytes, size);
            AudioFormatInfo format{};
            EXPECT_EQ(parseLpcmHeader(copy.get(), &format), expectValid);
            if (expectValid) {
                EXPECT_EQ(format.channels, (formatByte & 7) + 1);
            }
        }
    }
}

}  // namespace
}  // namespace mediainspect
