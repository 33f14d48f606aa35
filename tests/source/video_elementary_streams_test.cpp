// The H.264 byte-stream probe, the video elementary-stream describer and its
// duration measurement (picture counting, field pictures, the head and tail
// of a file larger than the read budget).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/h264_test_writer.h"
#include "mediainspect/container_type.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using Bytes = std::vector<uint8_t>;
using test::annexB;

constexpr int64_t k25FpsPeriod = 400000;

test::SpsDesc sps25(bool timing, bool frameMbsOnly = true) {
    test::SpsDesc d;
    d.profileIdc = 77;
    d.frameMbsOnly = frameMbsOnly;
    d.mbAdaptive = false;
    if (timing) {
        test::VuiDesc vui;
        vui.timing = true;
        vui.numUnitsInTick = 1;
        vui.timeScale = 50;
        vui.fixedFrameRate = true;
        d.vui = vui;
    }
    return d;
}

// A slice NAL unit: first_mb_in_slice, slice_type, pps id, frame_num (4
// bits), and for streams with field coding field_pic_flag.
Bytes slice(uint8_t header, uint32_t firstMb, std::optional<bool> fieldPic = std::nullopt) {
    test::BitWriter w;
    w.ue(firstMb);
    w.ue(header == 0x65 ? 7 : 5);
    w.ue(0);
    w.u(4, 0);
    if (fieldPic) {
        w.flag(*fieldPic);
        if (*fieldPic) {
            w.flag(false);  // bottom_field_flag
        }
    }
    w.u(8, 0x55);  // coded data that holds no start code
    w.trailing();
    return test::rbspToNal(header, w.bytes());
}

// Parameter sets, then `pictures` pictures of two slices each.
Bytes h264Stream(bool timing, int pictures, bool frameMbsOnly = true) {
    std::vector<Bytes> nals = {test::makeSps(sps25(timing, frameMbsOnly)),
                               test::makePps(test::PpsDesc{})};
    for (int i = 0; i < pictures; ++i) {
        const uint8_t header = i == 0 ? 0x65 : 0x41;
        std::optional<bool> field;
        if (!frameMbsOnly) {
            field = false;
        }
        nals.push_back(slice(header, 0, field));
        nals.push_back(slice(header, 10, field));
    }
    return annexB(nals);
}

// A P slice that names picture parameter set 1.
Bytes otherPpsSlice() {
    test::BitWriter w;
    w.ue(0).ue(5).ue(1).u(4, 1).u(8, 0x55);
    w.trailing();
    return test::rbspToNal(0x41, w.bytes());
}

ContainerType probe(const Bytes& bytes) {
    return probeH264ElementaryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// --- the probe ---------------------------------------------------------------

TEST(H264ElementaryStreamProbe, ClaimsParameterSetsAndTwoPictures) {
    const Bytes sps = test::makeSps(sps25(true));
    const Bytes pps = test::makePps(test::PpsDesc{});
    test::PpsDesc otherSps;
    otherSps.spsId = 3;
    const Bytes idr = slice(0x65, 0);
    const Bytes next = slice(0x41, 0);
    const Bytes tail = slice(0x41, 10);
    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"sps pps two pictures", annexB({sps, pps, idr, next, tail}), kContainerH264Video},
        {"three-byte start codes", annexB({sps, pps, idr, next, tail}, nullptr, 3),
         kContainerH264Video},
        {"access unit delimiter first", annexB({{0x09, 0xF0}, sps, pps, idr, next, tail}),
         kContainerH264Video},
        // One picture only: below the threshold.
        {"one picture", annexB({sps, pps, idr, tail}), kContainerUnknown},
        {"no picture parameter set", annexB({sps, idr, next, tail}), kContainerUnknown},
        {"slice before parameter sets", annexB({idr, sps, pps, idr, next, tail}),
         kContainerUnknown},
        {"pps of another sps", annexB({sps, test::makePps(otherSps), idr, next, tail}),
         kContainerUnknown},
        {"slice of another pps", annexB({sps, pps, idr, otherPpsSlice(), tail}), kContainerUnknown},
        {"forbidden bit", annexB({sps, pps, {0xC1, 0x80}, idr, next, tail}), kContainerUnknown},
        {"reserved type", annexB({sps, pps, {0x17, 0x80}, idr, next, tail}), kContainerUnknown},
        {"non-reference idr", annexB({sps, pps, slice(0x05, 0), next, tail}), kContainerUnknown},
        {"junk before the first start code", Bytes{0x12, 0x00, 0x00, 0x01, 0x67},
         kContainerUnknown},
        {"text", Bytes(200, 'a'), kContainerUnknown},
        {"empty", Bytes{}, kContainerUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probe(c.bytes), c.expected) << c.name;
    }
}

TEST(H264ElementaryStreamProbe, EveryCutOfAStreamIsReadWithinItsBytes) {
    const Bytes whole = h264Stream(true, 4);
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
        // The last NAL unit is not known to be complete: a claim needs the
        // start code after the second picture's slice.
        probe(part);
    }
    EXPECT_EQ(probe(whole), kContainerH264Video);
}

// --- description and timing -------------------------------------------------

TEST(VideoElementaryStreamDescriber, H264FrameRateFromTheVuiOrAssumed) {
    for (const bool timing : {true, false}) {
        SCOPED_TRACE(timing);
        test::MemorySource source(h264Stream(timing, 10));
        StreamList list;
        ASSERT_TRUE(describeVideoElementaryStream(source, kContainerH264Video, list));
        ASSERT_EQ(list.count(), 1);
        const StreamDescription& d = *list.at(0);
        EXPECT_EQ(d.kind, kStreamVideo);
        EXPECT_EQ(d.codec, kCodecH264Mp4);
        EXPECT_EQ(d.video.width, 320);
        EXPECT_EQ(d.video.height, 240);
        EXPECT_DOUBLE_EQ(d.video.frameRate, 25.0);
        EXPECT_EQ(d.video.frameDuration, k25FpsPeriod);
        // The configuration: the sequence parameter set after 00 00 00 01.
        ASSERT_GT(d.video.sequenceConfigLength, 4);
        EXPECT_EQ(d.video.sequenceConfig[3], 0x01);
        EXPECT_EQ(d.video.sequenceConfig[4], 0x67);

        test::MemorySource again(h264Stream(timing, 10));
        TimingSummary t{};
        bool estimated = !timing;
        ASSERT_TRUE(measureVideoElementaryStreamTiming(again, kContainerH264Video, t, estimated));
        EXPECT_EQ(estimated, !timing);
        EXPECT_EQ(t.startTime, 0);
        EXPECT_EQ(t.firstVideoTime, 0);
        EXPECT_EQ(t.firstAudioTime, -1);
        EXPECT_EQ(t.videoEnd, 10 * k25FpsPeriod);
        EXPECT_EQ(t.videoFramePeriod, k25FpsPeriod);
    }
}

TEST(VideoElementaryStreamDescriber, H264FieldPicturesCountHalf) {
    // Field coding: every picture here is a field pair's first field
    // (field_pic_flag 1), so 10 of them are five frames.
    std::vector<Bytes> nals = {test::makeSps(sps25(true, false)), test::makePps(test::PpsDesc{})};
    for (int i = 0; i < 10; ++i) {
        nals.push_back(slice(i == 0 ? 0x65 : 0x41, 0, true));
    }
    test::MemorySource source(annexB(nals));
    TimingSummary t{};
    bool estimated = true;
    ASSERT_TRUE(measureVideoElementaryStreamTiming(source, kContainerH264Video, t, estimated));
    EXPECT_FALSE(estimated);
    EXPECT_EQ(t.videoEnd, 5 * k25FpsPeriod);
}

TEST(VideoElementaryStreamDescriber, RefusesWhatItCannotDecode) {
    for (const ContainerType type :
         {kContainerMpeg2Video, kContainerMpeg4Video, kContainerH264Video, kContainerMpegAudio,
          kContainerUnknown, kContainerMp4}) {
        SCOPED_TRACE(type);
        test::MemorySource source(Bytes(5000, 0x5A));
        StreamList list;
        EXPECT_FALSE(describeVideoElementaryStream(source, type, list));
        EXPECT_EQ(list.count(), 0);
        test::MemorySource empty(Bytes{});
        TimingSummary t{};
        bool estimated = false;
        EXPECT_FALSE(measureVideoElementaryStreamTiming(empty, type, t, estimated));
    }
}

// --- MPEG-2 video: pictures, fields and group time codes ---------------------

Bytes startCode(uint8_t code) {
    return {0x00, 0x00, 0x01, code};
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// 720x576, 25 frames per second, with a Main profile sequence extension.
Bytes mpeg2SequenceHeaders(bool progressive) {
    Bytes b = startCode(0xB3);
    append(b, {0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x18});
    append(b, startCode(0xB5));
    append(b, {0x14, static_cast<uint8_t>(progressive ? 0x8A : 0x82), 0x00, 0x01, 0x00, 0x00});
    return b;
}

// group_of_pictures with a time code.
Bytes gop(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t pictures) {
    const uint32_t v =
        (hours << 26) | (minutes << 20) | (1U << 19) | (seconds << 13) | (pictures << 7);
    Bytes b = startCode(0xB8);
    append(b, {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    return b;
}

// A picture header, its coding extension (top field first, and
// repeat_first_field when asked) and a slice of `fill` bytes that hold no
// start code.
Bytes picture(uint32_t structure, size_t fill, bool repeatFirstField = false) {
    Bytes b = startCode(0x00);
    append(b, {0x00, 0x0F, 0xFF, 0xF8});
    append(b, startCode(0xB5));
    append(b, {0x8F, 0xFF, static_cast<uint8_t>(0xC0 | structure),
               static_cast<uint8_t>(repeatFirstField ? 0x82 : 0x80), 0x80});
    append(b, startCode(0x01));
    b.insert(b.end(), fill, 0x5A);
    return b;
}

TEST(VideoElementaryStreamTiming, Mpeg2FramesAndFieldPictures) {
    Bytes stream = mpeg2SequenceHeaders(false);
    append(stream, gop(0, 0, 0, 0));
    for (int i = 0; i < 6; ++i) {
        append(stream, picture(3, 100));  // frames
    }
    for (int i = 0; i < 4; ++i) {
        append(stream, picture(i % 2 == 0 ? 1 : 2, 100));  // two field pairs
    }
    test::MemorySource source(stream);
    StreamList list;
    ASSERT_TRUE(describeVideoElementaryStream(source, kContainerMpeg2Video, list));
    EXPECT_EQ(list.at(0)->codec, kCodecMpeg2Video);
    EXPECT_EQ(list.at(0)->video.width, 720);
    TimingSummary t{};
    bool estimated = true;
    ASSERT_TRUE(measureVideoElementaryStreamTiming(source, kContainerMpeg2Video, t, estimated));
    EXPECT_FALSE(estimated);
    EXPECT_EQ(t.videoEnd, 8 * k25FpsPeriod);
}

TEST(VideoElementaryStreamTiming, Mpeg2RepeatedFieldsLengthenTheFrames) {
    // 3:2 pulldown in an interlaced sequence: four coded frames, two of them
    // shown for three fields, are five frame periods.
    Bytes stream = mpeg2SequenceHeaders(false);
    append(stream, gop(0, 0, 0, 0));
    for (int i = 0; i < 4; ++i) {
        append(stream, picture(3, 100, i % 2 == 0));
    }
    test::MemorySource source(stream);
    TimingSummary t{};
    bool estimated = true;
    ASSERT_TRUE(measureVideoElementaryStreamTiming(source, kContainerMpeg2Video, t, estimated));
    EXPECT_EQ(t.videoEnd, 5 * k25FpsPeriod);
}

// A file larger than the read budget: groups of 25 frames with time codes.
Bytes largeMpeg2(bool timeCodes, int groups) {
    Bytes stream = mpeg2SequenceHeaders(true);
    for (int g = 0; g < groups; ++g) {
        append(stream, timeCodes
                           ? gop(0, static_cast<uint32_t>(g / 60), static_cast<uint32_t>(g % 60), 0)
                           : gop(0, 0, 0, 0));
        for (int i = 0; i < 25; ++i) {
            append(stream, picture(3, 1400));
        }
    }
    return stream;
}

TEST(VideoElementaryStreamTiming, LargeFileFromTheGroupTimeCodes) {
    constexpr int kGroups = 500;  // 500 s, about 17.6 MB
    const Bytes stream = largeMpeg2(true, kGroups);
    ASSERT_GT(stream.size(), kElementaryStreamReadBudget);
    test::MemorySource source(stream);
    TimingSummary t{};
    bool estimated = true;
    ASSERT_TRUE(measureVideoElementaryStreamTiming(source, kContainerMpeg2Video, t, estimated));
    // The time codes span 499 s, and the last group's 25 pictures follow.
    EXPECT_FALSE(estimated);
    EXPECT_EQ(t.videoEnd, int64_t{kGroups} * 25 * k25FpsPeriod);
}

TEST(VideoElementaryStreamTiming, LargeFileWithoutTimeCodesIsAnEstimate) {
    constexpr int kGroups = 500;
    const Bytes stream = largeMpeg2(false, kGroups);
    test::MemorySource source(stream);
    TimingSummary t{};
    bool estimated = false;
    ASSERT_TRUE(measureVideoElementaryStreamTiming(source, kContainerMpeg2Video, t, estimated));
    EXPECT_TRUE(estimated);
    const int64_t exact = int64_t{kGroups} * 25 * k25FpsPeriod;
    EXPECT_NEAR(static_cast<double>(t.videoEnd), static_cast<double>(exact), exact * 0.01);
}

}  // namespace
}  // namespace mediainspect
