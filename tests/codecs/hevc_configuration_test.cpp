#include "codecs/hevc_configuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/hevc_stream.h"
#include "codecs/hevc_test_writer.h"

namespace mediainspect {
namespace {

struct Units {
    std::vector<uint8_t> vps = test::makeHevcVps(test::HevcVpsDesc{});
    std::vector<uint8_t> sps = test::makeHevcSps(test::HevcSpsDesc{});
    std::vector<uint8_t> pps = test::makeHevcPps(test::HevcPpsDesc{});
    std::vector<uint8_t> sei = test::makeHevcSei({{5, std::vector<uint8_t>(20, 7)}});
};

bool read(const std::vector<uint8_t>& payload, HevcDecoderConfiguration& config,
          VideoDescription& video) {
    const std::vector<uint8_t> copy = payload;  // exact size
    return readHevcDecoderConfiguration(copy, config, video);
}

TEST(HevcConfigurationTest, ParameterSetsGoIntoTheAreas) {
    const Units u;
    const std::vector<uint8_t> payload = test::makeHvcCPayload({u.vps, u.sps, u.sei, u.pps}, 3, 2);
    HevcDecoderConfiguration config;
    auto video = std::make_unique<VideoDescription>();
    ASSERT_TRUE(read(payload, config, *video));
    EXPECT_EQ(config.configurationVersion, 1);
    EXPECT_EQ(config.generalProfileIdc, 2);
    EXPECT_EQ(config.generalLevelIdc, 90);
    EXPECT_EQ(config.lengthSizeMinusOne, 3);
    EXPECT_EQ(config.chromaFormatIdc, 1);
    EXPECT_EQ(config.numOfArrays, 4);
    EXPECT_EQ(config.storedUnits, 3U);
    EXPECT_EQ(config.droppedUnits, 1U);  // the SEI
    std::vector<uint8_t> sequence = {0, 0, 0, 1};
    sequence.insert(sequence.end(), u.vps.begin(), u.vps.end());
    sequence.insert(sequence.end(), {0, 0, 0, 1});
    sequence.insert(sequence.end(), u.sps.begin(), u.sps.end());
    std::vector<uint8_t> picture = {0, 0, 0, 1};
    picture.insert(picture.end(), u.pps.begin(), u.pps.end());
    ASSERT_EQ(video->sequenceConfigLength, static_cast<int32_t>(sequence.size()));
    EXPECT_EQ(std::vector<uint8_t>(video->sequenceConfig,
                                   video->sequenceConfig + video->sequenceConfigLength),
              sequence);
    ASSERT_EQ(video->pictureConfigLength, static_cast<int32_t>(picture.size()));
    EXPECT_EQ(std::vector<uint8_t>(video->pictureConfig,
                                   video->pictureConfig + video->pictureConfigLength),
              picture);
}

TEST(HevcConfigurationTest, RefusedAndCutRecords) {
    const Units u;
    const std::vector<uint8_t> good = test::makeHvcCPayload({u.vps, u.sps, u.pps});
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool ok;
        uint32_t stored;
    };
    std::vector<uint8_t> version2 = good;
    version2[0] = 2;
    std::vector<uint8_t> lengthSize3 = good;
    lengthSize3[21] = 0xFE;  // lengthSizeMinusOne 2
    std::vector<uint8_t> unitTooLong = good;
    unitTooLong[26] = 0xFF;  // the first unit's length high byte
    std::vector<uint8_t> manyUnits = good;
    manyUnits[24] = 0xFF;  // numNalus of the first array: 65281
    const Case cases[] = {
        {"good", good, true, 3},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 22), false, 0},
        {"empty", {}, false, 0},
        {"version 2", version2, false, 0},
        {"length size 3", lengthSize3, false, 0},
        {"cut in the second unit",
         std::vector<uint8_t>(good.begin(),
                              good.begin() + 28 + static_cast<ptrdiff_t>(u.vps.size()) + 5),
         true, 1},
        {"unit longer than the payload", unitTooLong, true, 0},
        {"more units than the payload holds", manyUnits, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HevcDecoderConfiguration config;
        auto video = std::make_unique<VideoDescription>();
        EXPECT_EQ(read(c.payload, config, *video), c.ok);
        EXPECT_EQ(config.storedUnits, c.stored);
        EXPECT_LE(static_cast<size_t>(video->sequenceConfigLength), sizeof video->sequenceConfig);
    }
}

TEST(HevcConfigurationTest, AreasStopAtTheirCapacity) {
    // Two hundred 200-byte SPS units: 40 KB, more than the 25600-byte area.
    std::vector<uint8_t> big = test::makeHevcSps(test::HevcSpsDesc{});
    big.resize(200, 0x55);
    const std::vector<std::vector<uint8_t>> units(200, big);
    HevcDecoderConfiguration config;
    auto video = std::make_unique<VideoDescription>();
    ASSERT_TRUE(read(test::makeHvcCPayload(units), config, *video));
    EXPECT_EQ(config.storedUnits, 25600U / 204U);
    EXPECT_EQ(config.droppedUnits, 200U - 25600U / 204U);
    EXPECT_EQ(video->sequenceConfigLength, static_cast<int32_t>((25600 / 204) * 204));
}

}  // namespace
}  // namespace mediainspect
