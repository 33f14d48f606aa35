#include "codecs/hevc_parameter_sets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/hevc_test_writer.h"

namespace mediainspect {
namespace {

using test::HevcPpsDesc;
using test::HevcRpsDesc;
using test::HevcSpsDesc;
using test::HevcVpsDesc;
using test::HevcVuiDesc;

// Parses from an exact-size heap copy (cut to `length`) so that the
// sanitizer sees any read past the end.
bool parseSps(const std::vector<uint8_t>& nal, HevcSequenceParameterSet& sps, size_t length) {
    const std::vector<uint8_t> copy(nal.begin(), nal.begin() + static_cast<ptrdiff_t>(length));
    return parseHevcSequenceParameterSet(sps, copy.data(), static_cast<uint32_t>(copy.size()));
}
bool parseSps(const std::vector<uint8_t>& nal, HevcSequenceParameterSet& sps) {
    return parseSps(nal, sps, nal.size());
}

TEST(HevcNalHeaderTest, ReadsTypeLayerAndTemporalId) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        HevcNalHeader expected;
    };
    const Case cases[] = {
        {"vps", {0x40, 0x01}, true, {32, 0, 0}},
        {"sps", {0x42, 0x01}, true, {33, 0, 0}},
        {"idr with temporal id 2", {0x26, 0x03}, true, {19, 0, 2}},
        {"layer 63", {0x41, 0xF9}, true, {32, 63, 0}},
        {"forbidden bit", {0xC0, 0x01}, false, {}},
        {"temporal id plus1 zero", {0x40, 0x00}, false, {}},
        {"one byte", {0x40}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HevcNalHeader header{};
        ASSERT_EQ(readHevcNalHeader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), header),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(header.type, c.expected.type);
            EXPECT_EQ(header.layerId, c.expected.layerId);
            EXPECT_EQ(header.temporalId, c.expected.temporalId);
        }
    }
}

TEST(HevcVideoParameterSetTest, ReadsProfileAndTiming) {
    HevcVpsDesc d;
    d.vpsId = 3;
    d.ptl.profileIdc = 2;
    d.ptl.levelIdc = 120;
    d.timing = {{1001, 60000}};
    const std::vector<uint8_t> nal = test::makeHevcVps(d);
    HevcVideoParameterSet vps{};
    ASSERT_TRUE(parseHevcVideoParameterSet(vps, nal.data(), static_cast<uint32_t>(nal.size())));
    EXPECT_EQ(vps.valid, 1);
    EXPECT_EQ(vps.vps_video_parameter_set_id, 3);
    EXPECT_EQ(vps.ptl.general_profile_idc, 2);
    EXPECT_EQ(vps.ptl.general_level_idc, 120);
    EXPECT_EQ(vps.vps_timing_info_present_flag, 1);
    EXPECT_EQ(vps.vps_num_units_in_tick, 1001U);
    EXPECT_EQ(vps.vps_time_scale, 60000U);
}

TEST(HevcVideoParameterSetTest, SubLayersAreSkippedAndBoundsHold) {
    struct Case {
        const char* name;
        HevcVpsDesc desc;
        bool ok;
    };
    HevcVpsDesc subLayers;
    subLayers.maxSubLayersMinus1 = 3;
    subLayers.ptl.subLayerProfilePresent = true;
    subLayers.ptl.subLayerLevelPresent = true;
    subLayers.timing = {{1, 50}};
    HevcVpsDesc sevenSubLayers;  // vps_max_sub_layers_minus1 7: no such stream
    sevenSubLayers.maxSubLayersMinus1 = 7;
    HevcVpsDesc layerSets;
    layerSets.maxLayerId = 5;
    layerSets.numLayerSetsMinus1 = 3;
    layerSets.timing = {{1, 25}};
    HevcVpsDesc tooManySets;
    tooManySets.numLayerSetsMinus1 = 1024;
    const Case cases[] = {
        {"sub-layers with profile and level", subLayers, true},
        {"eight sub-layers", sevenSubLayers, false},
        {"layer sets", layerSets, true},
        {"1025 layer sets", tooManySets, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> nal = test::makeHevcVps(c.desc);
        HevcVideoParameterSet vps{};
        ASSERT_EQ(parseHevcVideoParameterSet(vps, nal.data(), static_cast<uint32_t>(nal.size())),
                  c.ok);
        if (c.ok && c.desc.timing) {
            EXPECT_EQ(vps.vps_time_scale, c.desc.timing->second);
        }
    }
}

struct SpsCase {
    const char* name;
    HevcSpsDesc desc;
    bool ok;
    int32_t width;
    int32_t height;
};

std::vector<SpsCase> spsCases() {
    std::vector<SpsCase> cases;
    cases.push_back({"plain 352x288", HevcSpsDesc{}, true, 352, 288});
    {
        HevcSpsDesc d;  // 4:2:0 offsets count two luma samples each
        d.width = 352;
        d.height = 288;
        d.conformanceWindow = std::vector<uint32_t>{0, 1, 0, 1};
        cases.push_back({"conformance window 4:2:0", d, true, 350, 286});
    }
    {
        HevcSpsDesc d;  // 4:2:2: two across, one down
        d.ptl.profileIdc = 4;
        d.chromaFormatIdc = 2;
        d.width = 1920;
        d.height = 1088;
        d.conformanceWindow = std::vector<uint32_t>{1, 1, 0, 8};
        cases.push_back({"conformance window 4:2:2", d, true, 1916, 1080});
    }
    {
        HevcSpsDesc d;  // 4:4:4 and monochrome: luma samples
        d.ptl.profileIdc = 4;
        d.chromaFormatIdc = 3;
        d.conformanceWindow = std::vector<uint32_t>{2, 0, 0, 8};
        cases.push_back({"conformance window 4:4:4", d, true, 350, 280});
        d.chromaFormatIdc = 0;
        cases.push_back({"conformance window 4:0:0", d, true, 350, 280});
    }
    {
        HevcSpsDesc d;  // separate colour planes count in luma samples
        d.ptl.profileIdc = 4;
        d.chromaFormatIdc = 3;
        d.separateColourPlane = true;
        d.conformanceWindow = std::vector<uint32_t>{0, 2, 0, 0};
        cases.push_back({"separate colour planes", d, true, 350, 288});
    }
    {
        HevcSpsDesc d;
        d.conformanceWindow = std::vector<uint32_t>{100, 100, 0, 0};
        cases.push_back({"window wider than the picture", d, true, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.maxSubLayersMinus1 = 2;
        d.ptl.subLayerProfilePresent = true;
        d.ptl.subLayerLevelPresent = true;
        cases.push_back({"three sub-layers", d, true, 352, 288});
    }
    {
        HevcSpsDesc d;
        d.scalingList = true;
        d.pcm = true;
        d.longTermCount = 3;
        d.shortTermSets = {HevcRpsDesc{2, 1, false, {}},
                           HevcRpsDesc{0, 0, true, {true, false, true, true}}};
        cases.push_back({"scaling lists, PCM, predicted set, long-term", d, true, 352, 288});
    }
    {
        HevcSpsDesc d;
        d.chromaFormatIdc = 4;
        cases.push_back({"chroma_format_idc 4", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.spsId = 16;
        cases.push_back({"sps id 16", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.bitDepthLumaMinus8 = 9;
        cases.push_back({"bit depth 17", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.pocLsbMinus4 = 13;
        cases.push_back({"poc lsb of 17 bits", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.log2DiffMaxMinCb = 4;
        cases.push_back({"coding tree of 128", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.maxDecPicBufferingMinus1 = 16;
        cases.push_back({"17 pictures buffered", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.shortTermSets.assign(64, HevcRpsDesc{});
        cases.push_back({"64 short-term sets", d, true, 352, 288});
        d.shortTermSets.assign(65, HevcRpsDesc{});
        cases.push_back({"65 short-term sets", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;  // a count with no sets behind it
        d.shortTermSets.clear();
        d.shortTermSetCount = 4000000;
        cases.push_back({"four million short-term sets", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.shortTermSets = {HevcRpsDesc{17, 0, false, {}}};
        cases.push_back({"17 negative pictures", d, false, 0, 0});
        d.shortTermSets = {HevcRpsDesc{9, 8, false, {}}};
        cases.push_back({"17 pictures in one set", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.longTermCount = 33;
        cases.push_back({"33 long-term pictures", d, false, 0, 0});
    }
    {
        HevcSpsDesc d;
        d.vui = HevcVuiDesc{};
        d.vui->timing = {{1, 25}};
        d.vui->hrd = true;
        d.vui->cpbCntMinus1 = 32;
        cases.push_back({"33 HRD schedules", d, false, 0, 0});
        d.vui->cpbCntMinus1 = 31;
        d.vui->subPicHrd = true;
        cases.push_back({"32 HRD schedules, sub-picture", d, true, 352, 288});
    }
    return cases;
}

TEST(HevcSequenceParameterSetTest, SizesAndBounds) {
    for (const SpsCase& c : spsCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> nal = test::makeHevcSps(c.desc);
        auto sps = std::make_unique<HevcSequenceParameterSet>();
        ASSERT_EQ(parseSps(nal, *sps), c.ok);
        EXPECT_EQ(sps->valid, c.ok ? 1 : 0);
        if (!c.ok) {
            continue;
        }
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_EQ(hevcPictureSize(*sps, width, height), c.width > 0);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(sps->chroma_format_idc, static_cast<int32_t>(c.desc.chromaFormatIdc));
        EXPECT_EQ(sps->ptl.general_profile_idc, static_cast<int32_t>(c.desc.ptl.profileIdc));
    }
}

TEST(HevcSequenceParameterSetTest, CutShortIsRefusedAtEveryLength) {
    HevcSpsDesc d;
    d.conformanceWindow = std::vector<uint32_t>{0, 1, 0, 1};
    const std::vector<uint8_t> nal = test::makeHevcSps(d);
    // Without the VUI the last byte holds the final flags and the stop bit.
    for (size_t length = 0; length + 1 < nal.size(); ++length) {
        SCOPED_TRACE(length);
        auto sps = std::make_unique<HevcSequenceParameterSet>();
        EXPECT_FALSE(parseSps(nal, *sps, length));
    }
}

TEST(HevcSequenceParameterSetTest, BitDepthsAndProfile) {
    HevcSpsDesc d;
    d.ptl.profileIdc = 2;
    d.ptl.tier = 1;
    d.ptl.levelIdc = 153;
    d.bitDepthLumaMinus8 = 2;
    d.bitDepthChromaMinus8 = 2;
    auto sps = std::make_unique<HevcSequenceParameterSet>();
    ASSERT_TRUE(parseSps(test::makeHevcSps(d), *sps));
    EXPECT_EQ(hevcLumaBitDepth(*sps), 10);
    EXPECT_EQ(sps->bit_depth_chroma_minus8, 2);
    EXPECT_EQ(sps->ptl.general_tier_flag, 1);
    EXPECT_EQ(sps->ptl.general_level_idc, 153);
    EXPECT_EQ(sps->ptl.general_profile_compatibility_flags, 0x60000000U);
}

TEST(HevcSequenceParameterSetTest, SampleAspectByTable) {
    struct Case {
        const char* name;
        std::optional<uint32_t> idc;
        uint32_t sarW;
        uint32_t sarH;
        bool ok;
        int32_t expectedW;
        int32_t expectedH;
    };
    const Case cases[] = {
        {"none", std::nullopt, 0, 0, false, 0, 0}, {"unspecified", 0U, 0, 0, false, 0, 0},
        {"square", 1U, 0, 0, true, 1, 1},          {"12:11", 2U, 0, 0, true, 12, 11},
        {"160:99", 13U, 0, 0, true, 160, 99},      {"2:1", 16U, 0, 0, true, 2, 1},
        {"reserved 17", 17U, 0, 0, false, 0, 0},   {"extended 5:4", 255U, 5, 4, true, 5, 4},
        {"extended 0:4", 255U, 0, 4, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HevcSpsDesc d;
        d.vui = HevcVuiDesc{};
        d.vui->aspectRatioIdc = c.idc;
        d.vui->sarWidth = c.sarW;
        d.vui->sarHeight = c.sarH;
        auto sps = std::make_unique<HevcSequenceParameterSet>();
        ASSERT_TRUE(parseSps(test::makeHevcSps(d), *sps));
        int32_t w = -1;
        int32_t h = -1;
        EXPECT_EQ(hevcSampleAspect(*sps, w, h), c.ok);
        EXPECT_EQ(w, c.expectedW);
        EXPECT_EQ(h, c.expectedH);
    }
}

TEST(HevcSequenceParameterSetTest, VuiFieldsAndTimingBehindTheOtherElements) {
    HevcSpsDesc d;
    d.vui = HevcVuiDesc{};
    d.vui->aspectRatioIdc = 255;
    d.vui->sarWidth = 64;
    d.vui->sarHeight = 45;
    d.vui->videoSignal = true;
    d.vui->fieldSeq = true;
    d.vui->frameFieldInfo = true;
    d.vui->defaultDisplayWindow = true;
    d.vui->timing = {{1001, 30000}};
    d.vui->hrd = true;
    d.vui->bitstreamRestriction = true;
    auto sps = std::make_unique<HevcSequenceParameterSet>();
    ASSERT_TRUE(parseSps(test::makeHevcSps(d), *sps));
    EXPECT_EQ(sps->field_seq_flag, 1);
    EXPECT_EQ(sps->frame_field_info_present_flag, 1);
    EXPECT_EQ(sps->video_format, 5);
    EXPECT_EQ(sps->vui_num_units_in_tick, 1001U);
    EXPECT_EQ(sps->vui_time_scale, 30000U);
    EXPECT_EQ(sps->hrd.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(sps->hrd.au_cpb_removal_delay_length_minus1, 15);
    EXPECT_EQ(sps->hrd.dpb_output_delay_length_minus1, 4);
    EXPECT_NEAR(hevcPictureRate(*sps, nullptr), 29.97, 0.001);
}

TEST(HevcSequenceParameterSetTest, RateFromTheVpsWhenTheSpsHasNone) {
    HevcVpsDesc vd;
    vd.timing = {{1, 50}};
    const std::vector<uint8_t> vpsNal = test::makeHevcVps(vd);
    HevcVideoParameterSet vps{};
    ASSERT_TRUE(
        parseHevcVideoParameterSet(vps, vpsNal.data(), static_cast<uint32_t>(vpsNal.size())));
    auto sps = std::make_unique<HevcSequenceParameterSet>();
    ASSERT_TRUE(parseSps(test::makeHevcSps(HevcSpsDesc{}), *sps));
    EXPECT_EQ(hevcPictureRate(*sps, nullptr), 0.0);
    EXPECT_EQ(hevcPictureRate(*sps, &vps), 50.0);
    HevcSpsDesc timed;
    timed.vui = HevcVuiDesc{};
    timed.vui->timing = {{1, 25}};
    ASSERT_TRUE(parseSps(test::makeHevcSps(timed), *sps));
    EXPECT_EQ(hevcPictureRate(*sps, &vps), 25.0);
    timed.vui->timing = {{0, 25}};
    ASSERT_TRUE(parseSps(test::makeHevcSps(timed), *sps));
    EXPECT_EQ(hevcPictureRate(*sps, nullptr), 0.0);
}

TEST(HevcSequenceParameterSetTest, OtherNalTypesAreRefused) {
    std::vector<uint8_t> nal = test::makeHevcSps(HevcSpsDesc{});
    nal[0] = static_cast<uint8_t>(34 << 1);
    auto sps = std::make_unique<HevcSequenceParameterSet>();
    EXPECT_FALSE(parseSps(nal, *sps));
}

TEST(HevcPictureParameterSetTest, IdsTilesAndBounds) {
    struct Case {
        const char* name;
        HevcPpsDesc desc;
        bool ok;
    };
    HevcPpsDesc tiles;
    tiles.ppsId = 63;
    tiles.spsId = 15;
    tiles.tiles = true;
    tiles.tileColumnsMinus1 = 19;
    tiles.tileRowsMinus1 = 21;
    tiles.uniformSpacing = false;
    HevcPpsDesc tooManyColumns = tiles;
    tooManyColumns.tileColumnsMinus1 = 20;
    HevcPpsDesc ppsId64;
    ppsId64.ppsId = 64;
    HevcPpsDesc spsId16;
    spsId16.spsId = 16;
    HevcPpsDesc refs15;
    refs15.refL0 = 15;
    const Case cases[] = {
        {"plain", HevcPpsDesc{}, true},        {"largest tiles", tiles, true},
        {"21 columns", tooManyColumns, false}, {"pps id 64", ppsId64, false},
        {"sps id 16", spsId16, false},         {"16 references", refs15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> nal = test::makeHevcPps(c.desc);
        HevcPictureParameterSet pps{};
        ASSERT_EQ(parseHevcPictureParameterSet(pps, nal.data(), static_cast<uint32_t>(nal.size())),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(pps.pps_pic_parameter_set_id, static_cast<int32_t>(c.desc.ppsId));
            EXPECT_EQ(pps.pps_seq_parameter_set_id, static_cast<int32_t>(c.desc.spsId));
            EXPECT_EQ(pps.tiles_enabled_flag, c.desc.tiles ? 1 : 0);
        }
    }
}

TEST(HevcPictureParameterSetTest, CutShortIsRefused) {
    const std::vector<uint8_t> nal = test::makeHevcPps(HevcPpsDesc{});
    for (size_t length = 0; length < 4 && length < nal.size(); ++length) {
        const std::vector<uint8_t> cut(nal.begin(), nal.begin() + static_cast<ptrdiff_t>(length));
        HevcPictureParameterSet pps{};
        EXPECT_FALSE(parseHevcPictureParameterSet(pps, cut.data(), static_cast<uint32_t>(length)))
            << length;
    }
}

TEST(HevcParameterSetsTest, EmulationPreventionIsRemovedBeforeParsing) {
    // A width of 0x10000 - 1 codes a run of zero bits: the ue() value
    // contains bytes that need emulation prevention.
    HevcSpsDesc d;
    d.width = 65535;
    d.height = 8;
    const std::vector<uint8_t> nal = test::makeHevcSps(d);
    bool escaped = false;
    for (size_t i = 2; i + 2 < nal.size(); ++i) {
        escaped = escaped || (nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3);
    }
    auto sps = std::make_unique<HevcSequenceParameterSet>();
    ASSERT_TRUE(parseSps(nal, *sps));
    EXPECT_EQ(sps->pic_width_in_luma_samples, 65535);
    EXPECT_EQ(sps->pic_height_in_luma_samples, 8);
    // The builder's fixture must have exercised the removal.
    EXPECT_TRUE(escaped);
}

}  // namespace
}  // namespace mediainspect
