#include "source/audio_frames.h"

#include <gtest/gtest.h>

#include "support/audio_es_builders.h"
#include "support/eac3_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

TEST(AudioFramesTest, EachKindGivesLengthSamplesAndFormat) {
    struct Case {
        const char* name;
        Bytes frame;
        ContainerType type;
        int32_t samples;
        int32_t sampleRate;
        int32_t channels;
    };
    const Case cases[] = {
        {"mp3", test::mpegAudioFrame({3, 3, 9, 0, 0, 1}), kContainerMpegAudio, 1152, 44100, 2},
        {"mp3 8 kHz", test::mpegAudioFrame({0, 3, 2, 2, 0, 3}), kContainerMpegAudio, 576, 8000, 1},
        {"ac3 stereo", test::ac3Frame(8, 2), kContainerAc3, 1536, 48000, 2},
        {"ac3 5.1", test::ac3Frame(30, 7, true), kContainerAc3, 1536, 48000, 6},
        {"dts", test::dtsFrame(16, 1024), kContainerDts, 512, 48000, 2},
        {"adts", test::adtsFrame(300, 1, 3, 2, 1), kContainerAacAdts, 2048, 48000, 2},
        {"e-ac-3 stereo", test::eac3Frame({}), kContainerEac3, 1536, 48000, 2},
        {"e-ac-3 7.1 unit", test::eac3SevenOneUnit(), kContainerEac3, 1536, 48000, 8},
        {"e-ac-3 of an ac-3 core",
         test::concat({test::ac3Frame(30, 7, true),
                       test::eac3Frame({.strmtyp = 1, .frameBytes = 512, .chanmap = 0x0200})}),
         kContainerEac3, 1536, 48000, 8},
        {"e-ac-3 two blocks 32 kHz",
         test::eac3Frame({.frameBytes = 256, .fscod = 2, .numblkscod = 1}), kContainerEac3, 512,
         32000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFrame frame;
        ASSERT_TRUE(readAudioFrame(kContainerUnknown, c.frame.data(), c.frame.size(), frame));
        EXPECT_EQ(frame.type, c.type);
        EXPECT_EQ(frame.bytes, static_cast<int32_t>(c.frame.size()));
        EXPECT_EQ(frame.samples, c.samples);
        EXPECT_EQ(frame.sampleRate, c.sampleRate);
        EXPECT_EQ(frame.channels, c.channels);
        AudioFrame typed;
        EXPECT_TRUE(readAudioFrame(c.type, c.frame.data(), c.frame.size(), typed));
        // Too few bytes for a header: no frame.
        EXPECT_FALSE(readAudioFrame(c.type, c.frame.data(), kAudioFrameHeaderBytes - 1, typed));
    }
}

// The first-byte filter lets through the first byte of every kind's frame
// and refuses only bytes on which the readers find no frame either.
TEST(AudioFramesTest, FirstByteFilterPassesEveryFrameTheReadersAccept) {
    struct Case {
        const char* name;
        Bytes frame;
        ContainerType type;
    };
    const Case cases[] = {
        {"mp3", test::mpegAudioFrame({3, 3, 9, 0, 0, 1}), kContainerMpegAudio},
        {"ac3", test::ac3Frame(8, 2), kContainerAc3},
        {"dts", test::dtsFrame(16, 1024), kContainerDts},
        {"adts", test::adtsFrame(300, 1, 3, 2, 1), kContainerAacAdts},
        {"e-ac-3", test::eac3Frame({}), kContainerEac3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(mayStartAudioFrame(c.type, c.frame[0]));
        EXPECT_TRUE(mayStartAudioFrame(kContainerUnknown, c.frame[0]));
        for (int b = 0; b < 256; ++b) {
            Bytes changed = c.frame;
            changed[0] = static_cast<uint8_t>(b);
            AudioFrame frame;
            if (!mayStartAudioFrame(c.type, changed[0])) {
                EXPECT_FALSE(readAudioFrame(c.type, changed.data(), changed.size(), frame)) << b;
            }
            if (!mayStartAudioFrame(kContainerUnknown, changed[0])) {
                EXPECT_FALSE(
                    readAudioFrame(kContainerUnknown, changed.data(), changed.size(), frame))
                    << b;
            }
        }
    }
    // The first bytes of the sync words, and nothing for other types.
    EXPECT_TRUE(mayStartAudioFrame(kContainerAc3, 0x77));  // byte-swapped
    EXPECT_FALSE(mayStartAudioFrame(kContainerEac3, 0x77));
    EXPECT_FALSE(mayStartAudioFrame(kContainerMpegAudio, 0x0B));
    EXPECT_FALSE(mayStartAudioFrame(kContainerDts, 0xFF));
    EXPECT_FALSE(mayStartAudioFrame(kContainerUnknown, 0x00));
    EXPECT_FALSE(mayStartAudioFrame(kContainerMp4, 0xFF));
}

TEST(AudioFramesTest, RefusedFrames) {
    struct Case {
        const char* name;
        Bytes frame;
    };
    const Case cases[] = {
        {"e-ac-3 bsid 16", test::ac3Frame(8, 2, false, 16)},
        {"dts frame too short", test::dtsFrame(16, 80)},
        {"dts too few blocks", test::dtsFrame(4, 1024)},
        {"zeros", Bytes(64, 0)},
        {"0xff", Bytes(64, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFrame frame;
        EXPECT_FALSE(readAudioFrame(kContainerUnknown, c.frame.data(), c.frame.size(), frame));
    }
}

TEST(AudioFramesTest, DtsExtensionSubstreamBelongsToTheFrame) {
    Bytes extension(200, 0);
    test::putBe32(extension, 0, 0x64582025U);
    // UserDefinedBits, index 0, short sizes, header size 15, nuExtSSFsize 199.
    extension[5] = 15 >> 3;
    extension[6] = static_cast<uint8_t>(((15 & 7) << 5) | (199 >> 11));
    extension[7] = static_cast<uint8_t>((199 >> 3) & 0xFF);
    extension[8] = static_cast<uint8_t>((199 & 7) << 5);
    const Bytes frames = test::concat({test::dtsFrame(), extension, test::dtsFrame()});
    AudioFrame frame;
    ASSERT_TRUE(readAudioFrame(kContainerDts, frames.data(), frames.size(), frame));
    EXPECT_EQ(frame.bytes, 1024 + 200);
}

TEST(AudioFramesTest, ChainNeedsAgreeingFramesAtTheirLengths) {
    const Bytes a = test::mpegAudioFrame({3, 3, 9, 0, 0, 1});
    const Bytes vbr = test::mpegAudioFrame({3, 3, 11, 0, 1, 1});  // 192 kbit/s, padded
    const Bytes mono = test::mpegAudioFrame({3, 3, 9, 0, 0, 3});
    const Bytes rate48 = test::mpegAudioFrame({3, 3, 9, 1, 0, 1});
    AudioFrame first;
    const Bytes mixed = test::concat({a, vbr, a, vbr, a});
    EXPECT_TRUE(audioFramesChainAt(kContainerUnknown, mixed.data(), mixed.size(), 0, 5, first));
    EXPECT_EQ(first.bytes, 417);
    const Bytes channels = test::concat({a, a, mono, a, a});
    EXPECT_FALSE(
        audioFramesChainAt(kContainerUnknown, channels.data(), channels.size(), 0, 5, first));
    const Bytes rates = test::concat({a, a, a, rate48, a});
    EXPECT_FALSE(audioFramesChainAt(kContainerUnknown, rates.data(), rates.size(), 0, 5, first));
    Bytes gap = test::concat({a, a, Bytes(1, 0), a, a, a});
    EXPECT_FALSE(audioFramesChainAt(kContainerUnknown, gap.data(), gap.size(), 0, 5, first));
    EXPECT_TRUE(audioFramesChainAt(kContainerUnknown, gap.data(), gap.size(), 835, 3, first));
    // The fifth header must be there.
    const Bytes four = test::repeatFrames(a, 4);
    EXPECT_FALSE(audioFramesChainAt(kContainerUnknown, four.data(), four.size(), 0, 5, first));
}

}  // namespace
}  // namespace mediainspect
