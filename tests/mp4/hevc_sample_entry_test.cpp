// "hvc1" and "hev1" sample entries with "hvcC": the entry reader, the MP4
// stream parser (HEVC only with the extended detection) and the field order
// of the first sample.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/hevc_parameter_sets.h"
#include "codecs/hevc_test_writer.h"
#include "inspector/mp4_field_order_finders.h"
#include "mp4/box.h"
#include "mp4/mp4_stream_parser.h"
#include "mp4/mp4_test_files.h"
#include "mp4/sample_entries.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::Bytes;

struct ParameterSets {
    std::vector<uint8_t> vps = test::makeHevcVps(test::HevcVpsDesc{});
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps = test::makeHevcPps(test::HevcPpsDesc{});
    explicit ParameterSets(const test::HevcSpsDesc& desc) : sps(test::makeHevcSps(desc)) {}
};

test::HevcSpsDesc fieldCodedSps() {
    test::HevcSpsDesc d;
    d.ptl.profileIdc = 2;
    d.width = 720;
    d.height = 576;
    d.vui = test::HevcVuiDesc{};
    d.vui->aspectRatioIdc = 255;
    d.vui->sarWidth = 16;
    d.vui->sarHeight = 15;
    d.vui->fieldSeq = true;
    d.vui->frameFieldInfo = true;
    return d;
}

Bytes hevcEntry(const char (&type)[5], const ParameterSets& sets, uint8_t lengthSizeMinusOne = 3) {
    const std::vector<uint8_t> payload =
        test::makeHvcCPayload({sets.vps, sets.sps, sets.pps}, lengthSizeMinusOne, 2);
    return test::visualSampleEntry(type, 1920, 1080, test::box("hvcC", Bytes(payload)));
}

// A sample: the units behind 4-byte lengths.
Bytes sampleOf(const std::vector<std::vector<uint8_t>>& units, uint32_t lengthSize = 4) {
    Bytes out;
    for (const auto& u : units) {
        for (uint32_t i = lengthSize; i > 0; --i) {
            out.push_back(static_cast<uint8_t>(u.size() >> (8 * (i - 1))));
        }
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

TEST(HevcSampleEntryTest, ReadsTheConfigurationPayload) {
    const ParameterSets sets(test::HevcSpsDesc{});
    for (const char* type : {"hvc1", "hev1"}) {
        SCOPED_TRACE(type);
        const Bytes entryBytes =
            std::strcmp(type, "hvc1") == 0 ? hevcEntry("hvc1", sets) : hevcEntry("hev1", sets);
        std::unique_ptr<Box> box(readHevcSampleEntry(entryBytes));
        const auto* entry = boxAs<HevcSampleEntry>(box.get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->width, 1920);
        EXPECT_EQ(entry->height, 1080);
        ASSERT_TRUE(entry->hasConfiguration);
        const std::vector<uint8_t> payload =
            test::makeHvcCPayload({sets.vps, sets.sps, sets.pps}, 3, 2);
        const std::span<const uint8_t> stored = entry->configurationBytes();
        EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), payload);
    }
}

TEST(HevcSampleEntryTest, WithoutConfigurationOrCutShort) {
    const Bytes bare = test::visualSampleEntry("hvc1", 64, 48);
    std::unique_ptr<Box> box(readHevcSampleEntry(bare));
    const auto* entry = boxAs<HevcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->hasConfiguration);
    EXPECT_TRUE(entry->configurationBytes().empty());
    // Shorter than the visual fields: the head only.
    Bytes cut(bare.begin(), bare.begin() + 40);
    cut[3] = 40;
    std::unique_ptr<Box> head(readHevcSampleEntry(cut));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(boxAs<HevcSampleEntry>(head.get()), nullptr);
}

struct Parsed {
    int32_t result = -1;
    StreamList list;
    Mp4StreamParser parser;
};

Bytes hevcFile(const Bytes& entry, std::vector<Bytes> samples) {
    test::Mp4File file;
    test::Mp4Track track;
    track.sampleEntry = entry;
    track.samples = std::move(samples);
    file.tracks = {track};
    return test::buildMp4File(file);
}

TEST(HevcMp4ParserTest, DescribedOnlyWithTheExtendedDetection) {
    const ParameterSets sets(fieldCodedSps());
    const Bytes file = hevcFile(hevcEntry("hvc1", sets), {Bytes(100, 0), Bytes(100, 0)});
    {
        Parsed p;
        test::MemorySource source(file);
        p.result = p.parser.enumerateStreams(source, &p.list, 0);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.list.count(), 0);  // as before HEVC was known
        uint8_t hasVideo = 0;
        uint8_t hasAudio = 0;
        p.parser.mediaPresence(hasVideo, hasAudio);
        EXPECT_EQ(hasVideo, 1);
    }
    Parsed p;
    p.parser.setExtendedDetection(true);
    test::MemorySource source(file);
    p.result = p.parser.enumerateStreams(source, &p.list, 0);
    ASSERT_EQ(p.result, 1);
    ASSERT_EQ(p.list.count(), 1);
    const StreamDescription& d = *p.list.at(0);
    EXPECT_EQ(d.kind, kStreamVideo);
    EXPECT_EQ(d.codec, kCodecHevc);
    // The size of the SPS, not of the entry.
    EXPECT_EQ(d.video.width, 720);
    EXPECT_EQ(d.video.height, 576);
    EXPECT_EQ(d.video.profile, 2);
    EXPECT_EQ(d.video.progressive, 0);
    EXPECT_EQ(d.video.aspectX, 4);  // 720 x 16 : 576 x 15
    EXPECT_EQ(d.video.aspectY, 3);
    // The track's rate: 25000 / 1000.
    EXPECT_DOUBLE_EQ(d.video.frameRate, 25.0);
    EXPECT_EQ(d.video.frameDuration, 400000);
    EXPECT_EQ(d.video.sequenceConfigLength,
              static_cast<int32_t>(8 + sets.vps.size() + sets.sps.size()));
    EXPECT_EQ(d.video.pictureConfigLength, static_cast<int32_t>(4 + sets.pps.size()));
    EXPECT_EQ(std::memcmp(d.video.pictureConfig + 4, sets.pps.data(), sets.pps.size()), 0);
}

TEST(HevcMp4ParserTest, AConfigurationThatDoesNotDecodeKeepsTheEntrySize) {
    test::HevcSpsDesc broken;
    broken.chromaFormatIdc = 7;
    const ParameterSets sets(broken);
    Parsed p;
    p.parser.setExtendedDetection(true);
    test::MemorySource source(hevcFile(hevcEntry("hev1", sets), {Bytes(100, 0)}));
    p.result = p.parser.enumerateStreams(source, &p.list, 0);
    ASSERT_EQ(p.list.count(), 1);
    EXPECT_EQ(p.list.at(0)->codec, kCodecHevc);
    EXPECT_EQ(p.list.at(0)->video.width, 1920);
    EXPECT_EQ(p.list.at(0)->video.height, 1080);
}

TEST(HevcMp4FieldOrderTest, PicStructOfTheFirstSample) {
    const ParameterSets sets(fieldCodedSps());
    const std::vector<uint8_t> userData = test::makeHevcSei({{5, std::vector<uint8_t>(600, 0x33)}});
    struct Case {
        const char* name;
        uint32_t picStruct;
        int32_t expected;
    };
    const Case cases[] = {
        {"top field", 1, 1},
        {"bottom field", 2, 2},
        {"bottom paired with the previous top", 10, 1},
        {"frame", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> timing =
            test::makeHevcSei({{1, test::picTimingPayload(c.picStruct)}});
        const Bytes sample = sampleOf({userData, timing, test::makeHevcSlice(19, true)});
        const Bytes file = hevcFile(hevcEntry("hvc1", sets), {sample, sample});
        test::MemorySource source(file);
        const BoxTree tree = loadBoxTree(source);
        ASSERT_NE(tree.get(), nullptr);
        EXPECT_EQ(findHevcFieldOrder(source, tree.get()), c.expected);
    }
}

TEST(HevcMp4FieldOrderTest, LengthSizesAndCutSamples) {
    auto sps = std::make_unique<HevcSequenceParameterSet>();
    sps->frame_field_info_present_flag = 1;
    const std::vector<uint8_t> timing = test::makeHevcSei({{1, test::picTimingPayload(2)}});
    for (uint32_t lengthSize = 1; lengthSize <= 4; ++lengthSize) {
        SCOPED_TRACE(lengthSize);
        const Bytes sample = sampleOf({timing, test::makeHevcSlice(1, true)}, lengthSize);
        EXPECT_EQ(readHevcSampleFieldOrder(sample, lengthSize, *sps), 2);
        // Every cut of the sample answers without reading past it.
        for (size_t cut = 0; cut < sample.size(); ++cut) {
            const std::vector<uint8_t> copy(sample.begin(),
                                            sample.begin() + static_cast<std::ptrdiff_t>(cut));
            const int32_t order = readHevcSampleFieldOrder(copy, lengthSize, *sps);
            EXPECT_TRUE(order == 0 || order == 2) << cut;
        }
    }
    EXPECT_EQ(readHevcSampleFieldOrder(sampleOf({timing}), 0, *sps), 0);
    EXPECT_EQ(readHevcSampleFieldOrder(sampleOf({timing}), 5, *sps), 0);
}

}  // namespace
}  // namespace mediainspect
