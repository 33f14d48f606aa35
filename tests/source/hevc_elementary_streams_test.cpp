// Bare HEVC Annex B streams: the probe, detection with and without the
// extended detection, the description, the field order and the timing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/hevc_test_writer.h"
#include "source/container_detection.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using Units = std::vector<std::vector<uint8_t>>;

struct StreamDesc {
    test::HevcVpsDesc vps{};
    test::HevcSpsDesc sps{};
    test::HevcPpsDesc pps{};
    int pictures = 25;
    uint32_t picStruct = 0;  // with frame_field_info_present_flag set in the VUI
};

test::HevcSpsDesc timedSps(uint32_t scale = 25) {
    test::HevcSpsDesc d;
    d.vui = test::HevcVuiDesc{};
    d.vui->timing = {{1, scale}};
    return d;
}

// Parameter sets, then an IDR picture and trailing pictures, each of one
// slice segment; with frame_field_info each picture carries its timing.
Units streamUnits(const StreamDesc& s) {
    Units units = {test::makeHevcVps(s.vps), test::makeHevcSps(s.sps), test::makeHevcPps(s.pps)};
    const bool timed = s.sps.vui && s.sps.vui->frameFieldInfo;
    for (int i = 0; i < s.pictures; ++i) {
        if (timed) {
            units.push_back(test::makeHevcSei({{1, test::picTimingPayload(s.picStruct)}}));
        }
        units.push_back(test::makeHevcSlice(i == 0 ? 19 : 1, true, s.pps.ppsId));
        units.push_back(test::makeHevcSlice(i == 0 ? 19 : 1, false, s.pps.ppsId));
    }
    return units;
}

ContainerType probe(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> copy = bytes;  // exact size
    return probeHevcElementaryStream(copy.data(), static_cast<uint32_t>(copy.size()));
}

TEST(HevcElementaryStreamProbeTest, ClaimsConsistentStreamsOnly) {
    const StreamDesc plain;
    Units noVps = streamUnits(plain);
    noVps.erase(noVps.begin());
    Units slicesFirst = streamUnits(plain);
    std::swap(slicesFirst[0], slicesFirst[3]);
    Units reserved = streamUnits(plain);
    reserved.insert(reserved.begin() + 3, test::hevcNal(45, {0x80}));
    Units otherLayer = streamUnits(plain);
    otherLayer[4][1] = static_cast<uint8_t>(otherLayer[4][1] | 0x08);  // nuh_layer_id 1
    StreamDesc otherVps;
    otherVps.sps.vpsId = 1;
    StreamDesc otherSps;
    otherSps.pps.spsId = 2;
    Units otherPps = streamUnits(plain);
    otherPps[3] = test::makeHevcSlice(19, true, 5);
    StreamDesc onePicture;
    onePicture.pictures = 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"plain", test::annexB(streamUnits(plain)), kContainerHevcVideo},
        {"three-byte start codes",
         [&] {
             std::vector<uint8_t> out;
             for (const auto& u : streamUnits(plain)) {
                 out.insert(out.end(), {0, 0, 1});
                 out.insert(out.end(), u.begin(), u.end());
             }
             return out;
         }(),
         kContainerHevcVideo},
        {"no VPS", test::annexB(noVps), kContainerUnknown},
        {"a slice before the parameter sets", test::annexB(slicesFirst), kContainerUnknown},
        {"a reserved NAL unit type", test::annexB(reserved), kContainerUnknown},
        {"a second layer", test::annexB(otherLayer), kContainerUnknown},
        {"SPS of another VPS", test::annexB(streamUnits(otherVps)), kContainerUnknown},
        {"PPS of another SPS", test::annexB(streamUnits(otherSps)), kContainerUnknown},
        {"slice of another PPS", test::annexB(otherPps), kContainerUnknown},
        {"one picture", test::annexB(streamUnits(onePicture)), kContainerUnknown},
        {"text", std::vector<uint8_t>(4096, 'a'), kContainerUnknown},
        {"no start code first",
         [&] {
             std::vector<uint8_t> out(16, 0x47);
             const auto s = test::annexB(streamUnits(plain));
             out.insert(out.end(), s.begin(), s.end());
             return out;
         }(),
         kContainerUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.bytes), c.expected);
    }
}

TEST(HevcElementaryStreamProbeTest, DetectionOnlyWithTheExtendedDetection) {
    const std::vector<uint8_t> bytes = test::annexB(streamUnits(StreamDesc{}));
    test::MemorySource plain(bytes);
    EXPECT_EQ(detectContainer(&plain, 0, false), kContainerUnknown);
    test::MemorySource extended(bytes);
    EXPECT_EQ(detectContainer(&extended, 0, true), kContainerHevcVideo);
    EXPECT_TRUE(isElementaryStreamType(kContainerHevcVideo));
    EXPECT_FALSE(isAudioElementaryStreamType(kContainerHevcVideo));
}

TEST(HevcElementaryStreamTest, DescriptionAndTiming) {
    struct Case {
        const char* name;
        StreamDesc stream;
        double rate;
        int64_t videoEnd;
        bool estimated;
    };
    StreamDesc timed;
    timed.sps = timedSps(25);
    StreamDesc vpsTimed;
    vpsTimed.vps.timing = {{1001, 30000}};
    vpsTimed.pictures = 30;
    StreamDesc untimed;
    untimed.pictures = 10;
    const Case cases[] = {
        {"VUI timing", timed, 25.0, 10000000, false},
        {"VPS timing", vpsTimed, 29.97, 30 * 333667, false},
        {"no timing: 25 assumed", untimed, 25.0, 4000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = test::annexB(streamUnits(c.stream));
        test::MemorySource source(bytes);
        StreamList list;
        ASSERT_TRUE(describeVideoElementaryStream(source, kContainerHevcVideo, list));
        ASSERT_EQ(list.count(), 1);
        const StreamDescription& d = *list.at(0);
        EXPECT_EQ(d.kind, kStreamVideo);
        EXPECT_EQ(d.codec, kCodecHevc);
        EXPECT_EQ(d.video.width, 352);
        EXPECT_EQ(d.video.height, 288);
        EXPECT_NEAR(d.video.frameRate, c.rate, 1e-9);
        EXPECT_GT(d.video.sequenceConfigLength, 0);
        EXPECT_GT(d.video.pictureConfigLength, 0);
        TimingSummary timing{};
        bool estimated = !c.estimated;
        ASSERT_TRUE(
            measureVideoElementaryStreamTiming(source, kContainerHevcVideo, timing, estimated));
        EXPECT_EQ(estimated, c.estimated);
        EXPECT_EQ(timing.startTime, 0);
        EXPECT_EQ(timing.firstVideoTime, 0);
        EXPECT_EQ(timing.firstAudioTime, -1);
        EXPECT_EQ(timing.videoEnd, c.videoEnd);
    }
}

TEST(HevcElementaryStreamTest, FieldOrderFromThePictureTiming) {
    struct Case {
        const char* name;
        uint32_t picStruct;
        bool frameFieldInfo;
        int32_t expected;
    };
    const Case cases[] = {
        {"top field", 1, true, 1},
        {"bottom field", 2, true, 2},
        {"top and bottom", 3, true, 1},
        {"frame", 0, true, 0},
        {"no frame field info", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamDesc s;
        s.sps = timedSps(50);
        s.sps.vui->fieldSeq = true;
        s.sps.vui->frameFieldInfo = c.frameFieldInfo;
        s.picStruct = c.picStruct;
        s.pictures = 4;
        const std::vector<uint8_t> bytes = test::annexB(streamUnits(s));
        EXPECT_EQ(hevcElementaryStreamFieldOrder(bytes.data(), static_cast<uint32_t>(bytes.size())),
                  c.expected);
        test::MemorySource source(bytes);
        StreamList list;
        ASSERT_TRUE(describeVideoElementaryStream(source, kContainerHevcVideo, list));
        EXPECT_EQ(list.at(0)->video.progressive, 0);
    }
}

TEST(HevcElementaryStreamTest, NoDescriptionWithoutParameterSets) {
    const std::vector<uint8_t> slices =
        test::annexB({test::makeHevcSlice(19, true), test::makeHevcSlice(1, true)});
    test::MemorySource source(slices);
    StreamList list;
    EXPECT_FALSE(describeVideoElementaryStream(source, kContainerHevcVideo, list));
    TimingSummary timing{};
    bool estimated = false;
    EXPECT_FALSE(
        measureVideoElementaryStreamTiming(source, kContainerHevcVideo, timing, estimated));
    test::MemorySource empty(std::vector<uint8_t>{});
    EXPECT_FALSE(describeVideoElementaryStream(empty, kContainerHevcVideo, list));
}

}  // namespace
}  // namespace mediainspect
