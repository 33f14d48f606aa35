#include "codecs/audio_frame_sync.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/bytes.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;
using test::exactCopy;

// A Layer II frame at 192 kbit/s and 48 kHz: 576 bytes, the header first.
constexpr size_t kMp2FrameBytes = 576;
Bytes mp2Frame(uint8_t fill = 0x55) {
    Bytes frame{0xFF, 0xFD, 0xA4, 0x00};
    frame.resize(kMp2FrameBytes, fill);
    return frame;
}

// Bytes that look like a Layer I header (32 kbit/s, 44.1 kHz, mono: a
// 32-byte frame) inside other frame data.
const Bytes kFalseLayerI{0xFF, 0xFF, 0x10, 0xC0};

// AC-3 at 48 kHz and 192 kbit/s (frmsizecod 20): 768 bytes.
constexpr size_t kAc3FrameBytes = 768;
Bytes ac3Frame(uint8_t frmsizecod = 20) {
    Bytes frame{0x0B, 0x77, 0x12, 0x34, frmsizecod, 0x40, 0x40, 0x00};
    frame.resize(kAc3FrameBytes, 0x66);
    return frame;
}

// DTS core frame with FSIZE 240: 241 bytes.
constexpr size_t kDtsFrameBytes = 241;
Bytes dtsFrame() {
    Bytes frame{0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x0F, 0x02, 0x74, 0xA0, 0x04};
    frame.resize(kDtsFrameBytes, 0x77);
    return frame;
}

TEST(AudioFrameSyncTest, MpegAudioFrameLengthAndDuration) {
    int32_t bytes = 0;
    int32_t duration = 0;
    const Bytes frame = mp2Frame();
    ASSERT_TRUE(mpegAudioFrame(frame.data(), bytes, duration));
    EXPECT_EQ(bytes, 576);
    EXPECT_EQ(duration, 240000);  // 1152 samples at 48 kHz, 100-ns units
    ASSERT_TRUE(mpegAudioFrame(kFalseLayerI.data(), bytes, duration));
    EXPECT_EQ(bytes, 32);
    const Bytes freeFormat{0xFF, 0xFD, 0x04, 0x00};
    EXPECT_FALSE(mpegAudioFrame(freeFormat.data(), bytes, duration));
}

TEST(AudioFrameSyncTest, NextMpegAudioHeader) {
    Bytes data = mp2Frame();
    append(data, mp2Frame());
    EXPECT_EQ(checkNextMpegAudioHeader(data.data(), data.size(), 0, kMp2FrameBytes),
              NextFrameHeader::kFollows);
    // Padding and mode extension may change from frame to frame.
    data[kMp2FrameBytes + 2] |= 0x02;
    data[kMp2FrameBytes + 3] |= 0x30;
    EXPECT_EQ(checkNextMpegAudioHeader(data.data(), data.size(), 0, kMp2FrameBytes),
              NextFrameHeader::kFollows);
    data[kMp2FrameBytes + 2] = 0x94;  // another bit rate
    EXPECT_EQ(checkNextMpegAudioHeader(data.data(), data.size(), 0, kMp2FrameBytes),
              NextFrameHeader::kContradicts);
    EXPECT_EQ(checkNextMpegAudioHeader(data.data(), kMp2FrameBytes + 3, 0, kMp2FrameBytes),
              NextFrameHeader::kBeyondData);
}

struct FindCase {
    const char* name;
    Bytes data;
    size_t from;
    Bytes following;
    size_t expected;  // SIZE_MAX: none (the data's length)
};

size_t runMpeg(const FindCase& c) {
    const auto copy = exactCopy(c.data.data(), c.data.size());
    const auto next = exactCopy(c.following.data(), c.following.size());
    return findMpegAudioFrame(copy.get(), c.from, c.data.size(), 4,
                              {next.get(), c.following.size()});
}

TEST(AudioFrameSyncTest, FindMpegAudioFrame) {
    // Frame data with a false header 10 bytes in, then two true frames.
    Bytes falseFirst(10, 0x00);
    append(falseFirst, kFalseLayerI);
    falseFirst.resize(100, 0x11);
    append(falseFirst, mp2Frame());
    append(falseFirst, mp2Frame());

    // The true frame runs past the end of the data.
    Bytes cutFrame(20, 0x00);
    append(cutFrame, kFalseLayerI);
    cutFrame.resize(200, 0x11);
    Bytes lastFrame = mp2Frame();
    lastFrame.resize(300);
    append(cutFrame, lastFrame);

    // Only a false header, followed by other bytes at its frame length.
    Bytes onlyFalse = kFalseLayerI;
    onlyFalse.resize(200, 0x22);

    // A false header whose frame runs past the data, before a true one whose
    // next header lies in the following bytes.
    Bytes bothCut(30, 0x00);
    append(bothCut, {0xFF, 0xFD, 0xE4, 0x00});  // 384 kbit/s: 1152 bytes
    bothCut.resize(400, 0x33);
    append(bothCut, lastFrame);
    Bytes nextFrames(276, 0x55);  // the rest of the last frame
    append(nextFrames, mp2Frame());

    const FindCase cases[] = {
        {"false header before two true frames", falseFirst, 0, {}, 100},
        {"search starts after the first true frame", falseFirst, 101, {}, 100 + kMp2FrameBytes},
        {"last frame cut by the data end", cutFrame, 0, {}, 200},
        {"a contradicted header is no header", onlyFalse, 0, {}, SIZE_MAX},
        {"nothing at hand contradicts the first cut frame", bothCut, 0, {}, 30},
        {"the following bytes confirm the later header", bothCut, 0, nextFrames, 400},
        {"empty data", {}, 0, {}, SIZE_MAX},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runMpeg(c), c.expected == SIZE_MAX ? c.data.size() : c.expected);
    }
}

TEST(AudioFrameSyncTest, FindAc3AndDtsFrames) {
    // AC-3: a false sync word (a valid header of another rate) before two
    // true frames; the 44.1 kHz odd/even frame size code pair counts as the
    // same rate.
    Bytes ac3(40, 0x00);
    append(ac3, {0x0B, 0x77, 0x00, 0x00, 0x0A, 0x40, 0x40, 0x00});
    ac3.resize(90, 0x12);
    append(ac3, ac3Frame());
    append(ac3, ac3Frame());
    const auto ac3Copy = exactCopy(ac3.data(), ac3.size());
    EXPECT_EQ(findAc3Frame(ac3Copy.get(), 0, ac3.size(), 11), 90U);
    // 44.1 kHz frmsizecod 20 is 417 words, 21 is 418.
    Bytes pair = ac3Frame(0x40 | 20);
    pair.resize(834, 0x66);
    append(pair, ac3Frame(0x40 | 21));
    const auto pairCopy = exactCopy(pair.data(), pair.size());
    EXPECT_EQ(findAc3Frame(pairCopy.get(), 0, pair.size(), 11), 0U);

    // DTS: a true frame followed by the next, and a lone false sync word.
    Bytes dts(7, 0x00);
    append(dts, {0x7F, 0xFE, 0x80, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00});
    dts.resize(60, 0x44);
    append(dts, dtsFrame());
    append(dts, dtsFrame());
    const auto dtsCopy = exactCopy(dts.data(), dts.size());
    EXPECT_EQ(findDtsFrame(dtsCopy.get(), 0, dts.size(), 11), 60U);
    // The frame cut by the data end; the following bytes decide.
    const size_t cut = 60 + 100;
    Bytes wrong(600, 0x00);
    Bytes right(kDtsFrameBytes - 100, 0x44);
    append(right, dtsFrame());
    EXPECT_EQ(findDtsFrame(dtsCopy.get(), 0, cut, 11, {wrong.data(), wrong.size()}), cut);
    EXPECT_EQ(findDtsFrame(dtsCopy.get(), 0, cut, 11, {right.data(), right.size()}), 60U);
    EXPECT_EQ(findDtsFrame(nullptr, 0, 10, 11), 10U);
}

}  // namespace
}  // namespace mediainspect
