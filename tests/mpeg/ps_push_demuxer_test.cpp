// The program-stream push demultiplexers: packets split by stream, PES
// times attached to the units that start in their payload, MPEG audio
// frames accepted only where the next frame follows, substream frames.
#include "mpeg/ps_push_demuxer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/bytes.h"
#include "support/ps_builders.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;
using test::concat;

// A Layer II frame header: MPEG-1, no CRC, 192 kbit/s, 48 kHz, stereo:
// 576 bytes, 24 ms.
constexpr uint8_t kMp2Header[4] = {0xFF, 0xFD, 0xA4, 0x00};
// 1152 samples at 48 kHz last 24 ms, and 192 kbit/s over that time gives 144 * 192000 / 48000 =
// 576 bytes. The period below is the same 24 ms in 100-ns units, so both must change together with
// the header bytes.
constexpr int32_t kMp2FrameBytes = 576;
constexpr int32_t kMp2FramePeriod = 240000;

// Frames lie back to back, so each header but the last has another exactly 576 bytes after it. The
// 0x55 filler holds no 0xFF byte, so no sync can appear inside a frame.
Bytes mp2Frames(int count) {
    Bytes frames;
    for (int i = 0; i < count; ++i) {
        Bytes frame(kMp2FrameBytes, 0x55);
        std::copy(std::begin(kMp2Header), std::end(kMp2Header), frame.begin());
        append(frames, frame);
    }
    return frames;
}

// The ten-bit temporal reference is split: its upper eight bits fill byte 4, its lower two the top
// of byte 5, above the three-bit coding type. picture(2, 1) gives 0x00, 0x88. The result is always
// 8 bytes, which the tests count on for positions and sizes.
Bytes picture(uint32_t temporalReference, uint8_t codingType) {
    return Bytes{0x00,
                 0x00,
                 0x01,
                 0x00,
                 static_cast<uint8_t>(temporalReference >> 2),
                 static_cast<uint8_t>(((temporalReference & 3) << 6) | (codingType << 3)),
                 0xFF,
                 0xF8};
}

// Also 8 bytes long; 0x08 is the marker bit inside the time code and 0x40 the closed-GOP flag.
Bytes gopHeader() {
    return Bytes{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
}

// 100-ns units of a 90 kHz time.
int64_t hns(uint64_t ticks) {
    // One tick is 10,000,000 / 90,000 = 1000 / 9 units. Multiplying first leaves a single
    // truncation at the end; the times used here are multiples of 9 and convert exactly, such as
    // 9000 to 1,000,000 (100 ms).
    return static_cast<int64_t>(ticks) * 1000 / 9;
}

// Collects units until the demuxer reports no more. The tests call it after taking data, and unit
// positions are offsets into the bytes that were taken. The same object is refilled on each round,
// hence the copy into the vector.
std::vector<AccessUnit> walk(PsPushDemuxer& demuxer) {
    std::vector<AccessUnit> units;
    AccessUnit unit;
    while (demuxer.nextAccessUnit(unit)) {
        units.push_back(unit);
    }
    return units;
}

TEST(PsPushDemuxerTest, VideoUnitsTakeThePesTimeOnce) {
    Mpeg2PsPushDemuxer demuxer;
    const Bytes stream =
        concat({test::makeMpeg2PackHeader(0),
                test::makeMpeg2Pes(0xE0, 9000, concat({gopHeader(), picture(2, 1), picture(0, 3)})),
                test::makeMpeg2PackHeader(300), test::makeMpeg2Pes(0xE0, 12600, picture(1, 3)),
                test::makeMpeg2PackHeader(600)});
    demuxer.feed(stream.data(), static_cast<int32_t>(stream.size()));
    ASSERT_EQ(demuxer.currentVideoIndex(), 0);
    std::vector<uint8_t> data(1000);
    ASSERT_GT(demuxer.takeVideoData(0, data.data(), 1000), 0);
    const std::vector<AccessUnit> units = walk(demuxer);
    ASSERT_EQ(units.size(), 4U);
    EXPECT_EQ(units[0].unitType, kUnitGopHeader);
    // The GOP header shows the packet's time without using it up: the picture after it still gets
    // the same value.
    EXPECT_EQ(units[0].pts, hns(9000));
    EXPECT_EQ(units[1].unitType, kUnitPicture);
    EXPECT_EQ(units[1].pictureType, 1);
    EXPECT_EQ(units[1].pts, hns(9000));
    // The second picture of the packet: its time was used.
    EXPECT_EQ(units[2].pts, -1);
    EXPECT_EQ(units[3].pts, hns(12600));
    // Positions run on across packets: the first one's payload is 8 bytes of GOP header and two
    // pictures of 8, so the second packet's picture starts at 24.
    EXPECT_EQ(units[3].position, 24);
}

TEST(PsPushDemuxerTest, APacketWaitsUntilItIsWhole) {
    Mpeg2PsPushDemuxer demuxer;
    const Bytes stream =
        concat({test::makeMpeg2PackHeader(0), test::makeMpeg2Pes(0xC0, 3600, mp2Frames(2))});
    // The first 100 bytes end inside the PES packet, whose payload alone is 1152 bytes, so nothing
    // may come out yet.
    demuxer.feed(stream.data(), 100);
    std::vector<uint8_t> data(4000);
    EXPECT_EQ(demuxer.takeAudioData(0, data.data(), 4000), 0);
    demuxer.feed(stream.data() + 100, static_cast<int32_t>(stream.size() - 100));
    EXPECT_EQ(demuxer.currentAudioIndex(), 0);
    EXPECT_EQ(demuxer.takeAudioData(0, data.data(), 4000), 2 * kMp2FrameBytes);
}

TEST(PsPushDemuxerTest, AudioFramesAfterTheFirstCarryNoTime) {
    Mpeg1PsPushDemuxer demuxer;
    const Bytes stream =
        concat({test::makeMpeg1PackHeader(0), test::makeMpeg1Pes(0xC0, 3600, mp2Frames(3)),
                test::makeMpeg1PackHeader(100)});
    demuxer.feed(stream.data(), static_cast<int32_t>(stream.size()));
    std::vector<uint8_t> data(4000);
    ASSERT_EQ(demuxer.takeAudioData(0, data.data(), 4000), 3 * kMp2FrameBytes);
    const std::vector<AccessUnit> units = walk(demuxer);
    // The third frame has no header after it in the payload, yet it is expected as a unit like the
    // other two.
    ASSERT_EQ(units.size(), 3U);
    EXPECT_EQ(units[0].pts, hns(3600));
    EXPECT_EQ(units[1].pts, -1);
    EXPECT_EQ(units[2].pts, -1);
    for (const AccessUnit& unit : units) {
        EXPECT_EQ(unit.unitType, kUnitAudioFrame);
        EXPECT_EQ(unit.frameBytes, kMp2FrameBytes);
        EXPECT_EQ(unit.frameDuration, kMp2FramePeriod);
    }
    EXPECT_EQ(demuxer.audioFrameValue(), kMp2FramePeriod);
}

TEST(PsPushDemuxerTest, AFalseSyncInsideAFrameIsPassedOver) {
    // The data starts inside a frame, at bytes that look like a header of
    // another rate: they must neither be reported nor fix the stream's
    // header.
    Bytes payload{0xFF, 0xFB, 0x10, 0x00, 0x12, 0x34};
    // The false header reads as Layer III, 32 kbit/s, 44.1 kHz, so its next frame would be due
    // about 104 bytes on. That falls in the filler of the first real frame, which runs from 6 to
    // 582, and no header is found there.
    append(payload, mp2Frames(2));
    Mpeg2PsPushDemuxer demuxer;
    const Bytes stream =
        concat({test::makeMpeg2PackHeader(0), test::makeMpeg2Pes(0xC0, 3600, payload),
                test::makeMpeg2PackHeader(100)});
    demuxer.feed(stream.data(), static_cast<int32_t>(stream.size()));
    std::vector<uint8_t> data(4000);
    ASSERT_GT(demuxer.takeAudioData(0, data.data(), 4000), 0);
    const std::vector<AccessUnit> units = walk(demuxer);
    ASSERT_EQ(units.size(), 2U);
    EXPECT_EQ(units[0].position, 6);
    EXPECT_EQ(units[0].frameDuration, kMp2FramePeriod);
    // The packet's time must go to the first real frame and not be spent on the false one.
    EXPECT_EQ(units[0].pts, hns(3600));
}

TEST(PsPushDemuxerTest, LowerSamplingFrequencyFramesLastTwiceAsLong) {
    // MPEG-2 Layer II at 24 kHz, 96 kbit/s: 1152 samples, 48 ms, 576 bytes.
    Bytes frames;
    for (int i = 0; i < 2; ++i) {
        Bytes frame(576, 0x55);
        frame[0] = 0xFF;
        // Only the ID bit differs from kMp2Header (0xF5 against 0xFD). The length is again 144 *
        // 96000 / 24000 = 576 bytes, so only the duration shows whether the lower sampling rate
        // was recognised.
        frame[1] = 0xF5;
        frame[2] = 0xA4;
        frame[3] = 0x00;
        append(frames, frame);
    }
    Mpeg2PsPushDemuxer demuxer;
    const Bytes stream =
        concat({test::makeMpeg2PackHeader(0), test::makeMpeg2Pes(0xC0, 3600, frames),
                test::makeMpeg2PackHeader(100)});
    demuxer.feed(stream.data(), static_cast<int32_t>(stream.size()));
    std::vector<uint8_t> data(4000);
    ASSERT_GT(demuxer.takeAudioData(0, data.data(), 4000), 0);
    const std::vector<AccessUnit> units = walk(demuxer);
    ASSERT_EQ(units.size(), 2U);
    EXPECT_EQ(units[0].frameDuration, 480000);
    EXPECT_EQ(units[0].frameBytes, 576);
}

TEST(PsPushDemuxerTest, RemappingKeepsOnlyTheSelectedStreams) {
    Mpeg2PsPushDemuxer demuxer;
    demuxer.setRemapEnabled(true);
    demuxer.setSelectedVideo(0xE2);
    const Bytes stream =
        concat({test::makeMpeg2PackHeader(0), test::makeMpeg2Pes(0xE0, 9000, picture(0, 1)),
                test::makeMpeg2Pes(0xE2, 9000, picture(0, 2)), test::makeMpeg2PackHeader(300)});
    demuxer.feed(stream.data(), static_cast<int32_t>(stream.size()));
    std::vector<uint8_t> data(100);
    // The selected stream 0xE2 comes out at index 0, not 2. The 8 bytes are one picture, and its
    // coding type 2 tells it from the dropped one of 0xE0, which has type 1.
    ASSERT_EQ(demuxer.takeVideoData(0, data.data(), 100), 8);
    const std::vector<AccessUnit> units = walk(demuxer);
    ASSERT_EQ(units.size(), 1U);
    EXPECT_EQ(units[0].pictureType, 2);
    EXPECT_EQ(demuxer.takeVideoData(2, data.data(), 100), 0);
}

TEST(PsPushDemuxerTest, Ac3SubstreamFramesAreCountedFromThePacketHeader) {
    // AC-3 at 48 kHz, 192 kbit/s (frmsizecod 20): 384 words, 32 ms.
    Bytes frame(768, 0x00);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[4] = 0x14;  // fscod 0, frmsizecod 20
    frame[5] = 0x40;  // bsid 8
    frame[6] = 0x40;  // acmod 2
    // Substream 0x80, two frames, first access unit pointer 1. These four bytes are not part of
    // the audio taken, which is 2 * 768 bytes.
    const Bytes payload = concat({Bytes{0x80, 0x02, 0x00, 0x01}, frame, frame});
    Mpeg2PsPushDemuxer demuxer;
    const Bytes stream =
        concat({test::makeMpeg2PackHeader(0), test::makeMpeg2Pes(0xBD, 9000, payload),
                test::makeMpeg2PackHeader(300)});
    demuxer.feed(stream.data(), static_cast<int32_t>(stream.size()));
    EXPECT_EQ(demuxer.currentAudioIndex(), kMpegAudioStreams);
    std::vector<uint8_t> data(4000);
    ASSERT_EQ(demuxer.takeAudioData(kMpegAudioStreams, data.data(), 4000), 2 * 768);
    const std::vector<AccessUnit> units = walk(demuxer);
    ASSERT_EQ(units.size(), 2U);
    EXPECT_EQ(units[0].pts, hns(9000));
    // Unlike later MPEG audio frames, the second AC-3 frame does get a time: that of the packet
    // plus one frame of 1536 samples, 32 ms or 320000 units.
    EXPECT_EQ(units[1].pts, hns(9000) + 320000);
    EXPECT_EQ(units[1].position, 768);
    EXPECT_EQ(demuxer.audioFrameValue(), 320000);
}

TEST(PsPushDemuxerTest, NothingBeforeTheFirstPackIsParsed) {
    // A PES start code before any pack header (a tail window that starts
    // inside a packet) is not taken for a packet.
    const Bytes stream =
        concat({test::makeMpeg2Pes(0xC0, 3600, mp2Frames(1)), test::makeMpeg2PackHeader(0),
                test::makeMpeg2Pes(0xE0, 9000, picture(0, 1)), test::makeMpeg2PackHeader(300)});
    Mpeg2PsPushDemuxer demuxer;
    demuxer.feed(stream.data(), static_cast<int32_t>(stream.size()));
    // -1 means that no audio stream was found: the packet ahead of the pack header left no trace.
    EXPECT_EQ(demuxer.currentAudioIndex(), -1);
    EXPECT_EQ(demuxer.currentVideoIndex(), 0);
    EXPECT_EQ(demuxer.firstScr(), 0);
}

TEST(PsPushDemuxerTest, TruncatedAndRandomInputStaysInsideTheBuffers) {
    // Any bytes in any pieces: nothing but bounded work.
    uint32_t state = 12345;
    Bytes noise(200000);
    for (uint8_t& b : noise) {
        // A fixed seed and unsigned wrap-around make the noise the same on every run. Two state
        // bits being zero forces about a quarter of the bytes to 0.
        state = state * 1103515245U + 12345U;
        b = static_cast<uint8_t>(state >> 24);
        if ((state & 0x300) == 0) {
            b = 0;  // more start-code prefixes
        }
    }
    // The pack header comes first because nothing before one is parsed; without it much of the
    // noise could be skipped.
    const Bytes stream = concat({test::makeMpeg2PackHeader(0), noise});
    for (bool mpeg1 : {false, true}) {
        std::unique_ptr<PsPushDemuxer> demuxer;
        if (mpeg1) {
            demuxer = std::make_unique<Mpeg1PsPushDemuxer>();
        } else {
            demuxer = std::make_unique<Mpeg2PsPushDemuxer>();
        }
        std::vector<uint8_t> data(PsPushDemuxer::kDefaultCapacity);
        for (size_t at = 0; at < stream.size(); at += 2324) {
            const auto n = static_cast<int32_t>(std::min<size_t>(2324, stream.size() - at));
            demuxer->feed(stream.data() + at, n);
            // Every slot is emptied and walked after each piece, so units are also sought in data
            // cut at arbitrary points. Nothing is compared: the test fails only by crashing,
            // hanging or tripping a memory checker.
            for (int32_t i = 0; i < kVideoStreams; ++i) {
                demuxer->takeVideoData(i, data.data(), static_cast<int32_t>(data.size()));
                walk(*demuxer);
            }
            for (int32_t i = 0; i < kAudioStreamSlots; ++i) {
                demuxer->takeAudioData(i, data.data(), static_cast<int32_t>(data.size()));
                walk(*demuxer);
            }
        }
        demuxer->finish();
    }
}

}  // namespace
}  // namespace mediainspect
