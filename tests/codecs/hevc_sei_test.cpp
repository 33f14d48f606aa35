#include "codecs/hevc_sei.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/hevc_parameter_sets.h"
#include "codecs/hevc_test_writer.h"

namespace mediainspect {
namespace {

using Messages = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

HevcSequenceParameterSet timedSps(bool frameFieldInfo) {
    HevcSequenceParameterSet sps{};
    sps.frame_field_info_present_flag = frameFieldInfo ? 1 : 0;
    return sps;
}

TEST(HevcSeiTest, PicStructOfThePictureTimingMessage) {
    const std::vector<uint8_t> userData(300, 0x41);  // a size coded as 0xFF 0x2D
    struct Case {
        const char* name;
        Messages messages;
        int32_t expected;
    };
    const Case cases[] = {
        {"alone", {{1, test::picTimingPayload(1)}}, 1},
        {"after user data", {{5, userData}, {1, test::picTimingPayload(2)}}, 2},
        {"after a message of type 300", {{300, {1, 2, 3}}, {1, test::picTimingPayload(12)}}, 12},
        {"none", {{5, userData}}, -1},
        {"recovery point only", {{6, {0x80}}}, -1},
    };
    const HevcSequenceParameterSet sps = timedSps(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> nal = test::makeHevcSei(c.messages);
        EXPECT_EQ(hevcPicStruct(nal, sps), c.expected);
    }
}

TEST(HevcSeiTest, NoPicStructWithoutFrameFieldInfo) {
    const std::vector<uint8_t> nal = test::makeHevcSei({{1, test::picTimingPayload(1)}});
    EXPECT_EQ(hevcPicStruct(nal, timedSps(false)), -1);
}

TEST(HevcSeiTest, CutAndForeignUnitsGiveNothing) {
    const HevcSequenceParameterSet sps = timedSps(true);
    const std::vector<uint8_t> nal =
        test::makeHevcSei({{5, std::vector<uint8_t>(40, 1)}, {1, test::picTimingPayload(1)}});
    // Cut inside the first message: its size runs past the end.
    for (size_t length = 0; length < 40; ++length) {
        const std::vector<uint8_t> cut(nal.begin(), nal.begin() + static_cast<ptrdiff_t>(length));
        EXPECT_EQ(hevcPicStruct(cut, sps), -1) << length;
    }
    std::vector<uint8_t> suffix = nal;
    suffix[0] = static_cast<uint8_t>(kHevcNalSuffixSei << 1);
    EXPECT_EQ(hevcPicStruct(suffix, sps), -1);
}

TEST(HevcSeiTest, FieldOrderOfEveryPicStruct) {
    const int32_t expected[16] = {0, 1, 2, 1, 2, 1, 2, 0, 0, 2, 1, 1, 2, 0, 0, 0};
    for (int32_t picStruct = 0; picStruct < 16; ++picStruct) {
        EXPECT_EQ(hevcFieldOrderForPicStruct(picStruct), expected[picStruct]) << picStruct;
    }
    EXPECT_EQ(hevcFieldOrderForPicStruct(-1), 0);
}

TEST(HevcFieldOrderScanTest, DecidesBeforeTheSecondPicture) {
    const HevcSequenceParameterSet sps = timedSps(true);
    const std::vector<uint8_t> timing = test::makeHevcSei({{1, test::picTimingPayload(2)}});
    const std::vector<uint8_t> idr = test::makeHevcSlice(19, true);
    const std::vector<uint8_t> trail = test::makeHevcSlice(1, true);
    {
        HevcFieldOrderScan scan(sps);
        EXPECT_FALSE(scan.feed(idr));
        EXPECT_TRUE(scan.feed(timing));  // the second picture's message
        EXPECT_EQ(scan.order(), 2);
    }
    {
        HevcFieldOrderScan scan(sps);
        EXPECT_FALSE(scan.feed(idr));
        EXPECT_TRUE(scan.feed(trail));  // a second picture without a message
        EXPECT_EQ(scan.order(), 0);
        EXPECT_TRUE(scan.feed(timing));  // decided: later units change nothing
        EXPECT_EQ(scan.order(), 0);
    }
    {
        HevcFieldOrderScan scan(sps);
        EXPECT_TRUE(scan.feed(test::makeHevcSei({{1, test::picTimingPayload(0)}})));
        EXPECT_EQ(scan.order(), 0);
    }
}

}  // namespace
}  // namespace mediainspect
