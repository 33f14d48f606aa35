#include "codecs/hevc_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/hevc_parameter_sets.h"
#include "codecs/hevc_test_writer.h"

namespace mediainspect {
namespace {

std::vector<std::span<const uint8_t>> walk(const std::vector<uint8_t>& bytes, bool complete) {
    std::vector<std::span<const uint8_t>> units;
    uint32_t position = 0;
    std::span<const uint8_t> unit;
    while (nextHevcAnnexBUnit(bytes.data(), static_cast<uint32_t>(bytes.size()), position, complete,
                              unit)) {
        units.push_back(unit);
    }
    return units;
}

TEST(HevcAnnexBTest, UnitsBetweenStartCodes) {
    const std::vector<uint8_t> bytes = {0,    0,    1, 0x40, 0x01, 0xAA, 0, 0,    0,    1,    0x42,
                                        0x01, 0xBB, 0, 0,    0,    0,    1, 0x44, 0x01, 0xCC, 0};
    const auto complete = walk(bytes, true);
    ASSERT_EQ(complete.size(), 3U);
    EXPECT_EQ(std::vector<uint8_t>(complete[0].begin(), complete[0].end()),
              (std::vector<uint8_t>{0x40, 0x01, 0xAA}));
    EXPECT_EQ(std::vector<uint8_t>(complete[1].begin(), complete[1].end()),
              (std::vector<uint8_t>{0x42, 0x01, 0xBB}));  // trailing zeros dropped
    EXPECT_EQ(std::vector<uint8_t>(complete[2].begin(), complete[2].end()),
              (std::vector<uint8_t>{0x44, 0x01, 0xCC}));
    // Without `complete` the last unit has no end in the buffer.
    EXPECT_EQ(walk(bytes, false).size(), 2U);
    EXPECT_TRUE(walk({}, true).empty());
    EXPECT_TRUE(walk({0, 0, 1}, true).empty());
    EXPECT_TRUE(walk({1, 2, 3, 4, 5}, true).empty());
}

struct Stream {
    test::HevcVpsDesc vps{};
    test::HevcSpsDesc sps{};
    test::HevcPpsDesc pps{};
};

std::unique_ptr<VideoDescription> configOf(const Stream& s) {
    auto video = std::make_unique<VideoDescription>();
    for (const auto& unit :
         {test::makeHevcVps(s.vps), test::makeHevcSps(s.sps), test::makeHevcPps(s.pps)}) {
        EXPECT_TRUE(appendHevcParameterSet(unit, *video));
    }
    return video;
}

TEST(HevcStreamFactsTest, DescriptionFromTheParameterSets) {
    struct Case {
        const char* name;
        Stream stream;
        int32_t width;
        int32_t height;
        double rate;
        int64_t duration;
        int32_t aspectX;
        int32_t aspectY;
        uint8_t progressive;
        int32_t bitDepth;
    };
    std::vector<Case> cases;
    cases.push_back({"plain, no timing", Stream{}, 352, 288, 0.0, 0, 11, 9, 1, 8});
    {
        Stream s;
        s.sps.vui = test::HevcVuiDesc{};
        s.sps.vui->aspectRatioIdc = 2;  // 12:11
        s.sps.vui->timing = {{1001, 30000}};
        s.sps.width = 720;
        s.sps.height = 480;
        // The rate snaps to 29.97 as every other reader of the component does.
        cases.push_back({"12:11, 29.97", s, 720, 480, 29.97, 333667, 18, 11, 1, 8});
    }
    {
        Stream s;
        s.vps.timing = {{1, 50}};
        s.sps.vui = test::HevcVuiDesc{};
        s.sps.vui->fieldSeq = true;
        s.sps.ptl.profileIdc = 2;
        s.sps.bitDepthLumaMinus8 = 2;
        s.sps.bitDepthChromaMinus8 = 2;
        cases.push_back({"fields, VPS timing, 10 bit", s, 352, 288, 50.0, 200000, 11, 9, 0, 10});
    }
    {
        Stream s;
        s.sps.ptl.progressiveSource = false;
        s.sps.ptl.interlacedSource = true;
        cases.push_back({"interlaced source", s, 352, 288, 0.0, 0, 11, 9, 0, 8});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto video = configOf(c.stream);
        HevcStreamFacts facts;
        ASSERT_TRUE(hevcFactsFromConfig(*video, facts));
        EXPECT_EQ(facts.bitDepth, c.bitDepth);
        describeHevcVideo(facts, *video);
        EXPECT_EQ(video->width, c.width);
        EXPECT_EQ(video->height, c.height);
        EXPECT_NEAR(video->frameRate, c.rate, 1e-6);
        EXPECT_EQ(video->frameDuration, c.duration);
        EXPECT_EQ(video->aspectX, c.aspectX);
        EXPECT_EQ(video->aspectY, c.aspectY);
        EXPECT_EQ(video->progressive, c.progressive);
        EXPECT_EQ(video->profile, static_cast<int32_t>(c.stream.sps.ptl.profileIdc));
        EXPECT_EQ(video->level, 90);
    }
}

TEST(HevcStreamFactsTest, NoSpsOrNoSizeGivesNoFacts) {
    auto video = std::make_unique<VideoDescription>();
    HevcStreamFacts facts;
    EXPECT_FALSE(hevcFactsFromConfig(*video, facts));
    ASSERT_TRUE(appendHevcParameterSet(test::makeHevcVps(test::HevcVpsDesc{}), *video));
    EXPECT_FALSE(hevcFactsFromConfig(*video, facts));
    test::HevcSpsDesc zero;
    zero.width = 0;
    ASSERT_TRUE(appendHevcParameterSet(test::makeHevcSps(zero), *video));
    EXPECT_FALSE(hevcFactsFromConfig(*video, facts));
    // Other unit types are not configuration.
    EXPECT_FALSE(appendHevcParameterSet(test::makeHevcSlice(19, true), *video));
    EXPECT_FALSE(appendHevcParameterSet({}, *video));
}

TEST(HevcStreamTest, PictureTypes) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> units;
        int32_t expected;
    };
    const Case cases[] = {
        {"IDR", {test::makeHevcSei({{5, {1}}}), test::makeHevcSlice(19, true)}, 3},
        {"CRA", {test::makeHevcSlice(21, true)}, 3},
        {"BLA", {test::makeHevcSlice(16, true)}, 3},
        {"trailing", {test::makeHevcSlice(1, true)}, 1},
        {"RASL", {test::makeHevcSlice(8, true)}, 1},
        {"a later segment first",
         {test::makeHevcSlice(19, false), test::makeHevcSlice(1, true)},
         1},
        {"parameter sets only", {test::makeHevcVps(test::HevcVpsDesc{})}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = test::annexB(c.units);
        EXPECT_EQ(classifyHevcPicture(bytes.data(), static_cast<uint32_t>(bytes.size())),
                  c.expected);
    }
    EXPECT_EQ(classifyHevcPicture(nullptr, 0), -1);
}

}  // namespace
}  // namespace mediainspect
