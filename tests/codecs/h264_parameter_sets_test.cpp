#include "codecs/h264_parameter_sets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/h264_test_writer.h"

namespace mediainspect {
namespace {

using test::BitWriter;
using test::HrdDesc;
using test::makePps;
using test::makeSps;
using test::PpsDesc;
using test::rbspToNal;
using test::SpsDesc;
using test::VuiDesc;

// Parses from an exact-size heap copy so that the sanitizer sees any read
// past the end.
bool parseSps(const std::vector<uint8_t>& nal, SequenceParameterSet& sps, size_t length) {
    const std::vector<uint8_t> copy(nal.begin(), nal.begin() + static_cast<ptrdiff_t>(length));
    return parseSequenceParameterSet(sps, copy.data(), static_cast<uint32_t>(copy.size()));
}
bool parseSps(const std::vector<uint8_t>& nal, SequenceParameterSet& sps) {
    return parseSps(nal, sps, nal.size());
}
bool parsePps(const std::vector<uint8_t>& nal, PictureParameterSet& pps, size_t length) {
    const std::vector<uint8_t> copy(nal.begin(), nal.begin() + static_cast<ptrdiff_t>(length));
    return parsePictureParameterSet(pps, copy.data(), static_cast<uint32_t>(copy.size()));
}
bool parsePps(const std::vector<uint8_t>& nal, PictureParameterSet& pps) {
    return parsePps(nal, pps, nal.size());
}

// ---------------------------------------------------------------------------
// removeEmulationPrevention

TEST(H264EmulationPreventionTest, RemovesThreeBytesAfterTwoZeros) {
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"prefix", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {"last byte", {0x65, 0x00, 0x00, 0x03}, {0x65, 0x00, 0x00}},
        {"two in a row",
         {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00},
         {0x00, 0x00, 0x00, 0x00, 0x00}},
        {"count restarts", {0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
        {"one zero only", {0x00, 0x03, 0x01}, {0x00, 0x03, 0x01}},
        {"zeros broken", {0x00, 0x01, 0x00, 0x03}, {0x00, 0x01, 0x00, 0x03}},
        {"other last byte", {0x12, 0x03}, {0x12, 0x03}},
        {"three zeros", {0x00, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x02}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer = c.in;
        const uint32_t kept =
            removeEmulationPrevention(buffer.data(), static_cast<uint32_t>(buffer.size()));
        buffer.resize(kept);
        EXPECT_EQ(buffer, c.expected) << c.name;
    }
    EXPECT_EQ(removeEmulationPrevention(nullptr, 5), 0U);
}

TEST(H264EmulationPreventionTest, WriterRoundTrip) {
    const std::vector<uint8_t> rbsp = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00};
    std::vector<uint8_t> nal = rbspToNal(0x67, rbsp);
    EXPECT_GT(nal.size(), rbsp.size() + 1);
    const uint32_t kept = removeEmulationPrevention(nal.data(), static_cast<uint32_t>(nal.size()));
    nal.resize(kept);
    nal.erase(nal.begin());
    EXPECT_EQ(nal, rbsp);
}

// ---------------------------------------------------------------------------
// Sequence parameter sets

TEST(H264SequenceParameterSetTest, BaselineFields) {
    SpsDesc d;
    d.constraintFlags = 0b1100;
    d.levelIdc = 31;
    d.spsId = 3;
    d.log2MaxFrameNumMinus4 = 5;
    d.log2MaxPocLsbMinus4 = 6;
    d.numRefFrames = 4;
    d.gaps = true;
    d.widthMbsMinus1 = 79;
    d.heightMapUnitsMinus1 = 44;
    d.direct8x8 = false;
    const auto nal = makeSps(d);
    ASSERT_EQ(nal[1], 0x42);  // profile byte 66

    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(nal, sps));
    EXPECT_EQ(sps.valid, 1);
    EXPECT_EQ(sps.profile_idc, 66);
    EXPECT_EQ(sps.constraint_set0_flag, 1);
    EXPECT_EQ(sps.constraint_set1_flag, 1);
    EXPECT_EQ(sps.constraint_set2_flag, 0);
    EXPECT_EQ(sps.constraint_set3_flag, 0);
    EXPECT_EQ(sps.level_idc, 31);
    EXPECT_EQ(sps.seq_parameter_set_id, 3);
    EXPECT_EQ(sps.chroma_format_idc, 1);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 0);
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 0);
    EXPECT_EQ(sps.log2_max_frame_num_minus4, 5);
    EXPECT_EQ(sps.pic_order_cnt_type, 0);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 6);
    EXPECT_EQ(sps.num_ref_frames, 4);
    EXPECT_EQ(sps.gaps_in_frame_num_value_allowed_flag, 1);
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 79);
    EXPECT_EQ(sps.pic_height_in_map_units_minus1, 44);
    EXPECT_EQ(sps.frame_mbs_only_flag, 1);
    EXPECT_EQ(sps.mb_adaptive_frame_field_flag, 0);
    EXPECT_EQ(sps.direct_8x8_inference_flag, 0);
    EXPECT_EQ(sps.frame_cropping_flag, 0);
    EXPECT_EQ(sps.vui_parameters_present_flag, 0);
    // Defaults without VUI.
    EXPECT_EQ(sps.aspect_ratio_idc, 1);
    EXPECT_EQ(sps.num_units_in_tick, 1001);
    EXPECT_EQ(sps.time_scale, 60000);
    EXPECT_EQ(sps.frameDuration, 333666U);

    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(h264FrameSize(sps, width, height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

TEST(H264SequenceParameterSetTest, LeavesCallerBytesAlone) {
    VuiDesc vui;
    vui.aspectRatioIdc = 255;  // sar 0:0 gives 32 zero bits, so emulation prevention
    const auto nal = makeSps({.vui = vui});
    const std::vector<uint8_t> before = nal;
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSequenceParameterSet(sps, nal.data(), static_cast<uint32_t>(nal.size())));
    EXPECT_EQ(nal, before);
}

TEST(H264SequenceParameterSetTest, ProfileGate) {
    struct Case {
        uint32_t profile;
        bool accepted;
    };
    const Case cases[] = {{66, true},  {77, true},  {88, true},   {100, true},  {110, true},
                          {122, true}, {128, true}, {144, true},  {244, false}, {0, false},
                          {44, false}, {83, false}, {118, false}, {255, false}};
    for (const auto& c : cases) {
        SequenceParameterSet sps{};
        EXPECT_EQ(parseSps(makeSps({.profileIdc = c.profile}), sps), c.accepted) << c.profile;
        EXPECT_EQ(sps.valid, c.accepted ? 1 : 0) << c.profile;
        EXPECT_EQ(sps.profile_idc, static_cast<int32_t>(c.profile));
    }
}

TEST(H264SequenceParameterSetTest, Profile244FailsWhateverFollows) {
    std::mt19937 random(244);
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> nal = {0x67, 244};
        const size_t extra = random() % 40;
        for (size_t j = 0; j < extra; ++j) {
            nal.push_back(static_cast<uint8_t>(random()));
        }
        SequenceParameterSet sps{};
        EXPECT_FALSE(parseSps(nal, sps));
        EXPECT_EQ(sps.valid, 0);
    }
}

TEST(H264SequenceParameterSetTest, RangeChecksFail) {
    struct Case {
        const char* name;
        SpsDesc desc;
        bool accepted;
    };
    const Case cases[] = {
        // constraint_set4/5 and the later reserved bits are read, not judged.
        {"reserved bits set", {.reservedZero4 = 1}, true},
        {"sps id 31", {.spsId = 31}, true},
        {"sps id 32", {.spsId = 32}, false},
        {"log2 max frame num 12", {.log2MaxFrameNumMinus4 = 12}, true},
        {"log2 max frame num 13", {.log2MaxFrameNumMinus4 = 13}, false},
        {"poc type 2", {.pocType = 2}, true},
        {"poc type 3", {.pocType = 3}, false},
        {"poc lsb 12", {.log2MaxPocLsbMinus4 = 12}, true},
        {"poc lsb 13", {.log2MaxPocLsbMinus4 = 13}, false},
        {"poc cycle 256", {.pocType = 1, .cycleCount = 256}, false},
        {"num ref frames 16", {.numRefFrames = 16}, true},
        {"num ref frames 17", {.numRefFrames = 17}, false},
    };
    for (const auto& c : cases) {
        SequenceParameterSet sps{};
        EXPECT_EQ(parseSps(makeSps(c.desc), sps), c.accepted) << c.name;
        EXPECT_EQ(sps.valid, c.accepted ? 1 : 0) << c.name;
    }
}

TEST(H264SequenceParameterSetTest, ConstraintSet4And5AndReservedBitsAreAccepted) {
    // Later editions of ITU-T H.264 define constraint_set4_flag and
    // constraint_set5_flag (encoders set them for progressive and
    // intra-only streams); the fields after them read as without them.
    for (const uint32_t bits : {0b1000U, 0b0100U, 0b1100U, 0b0011U, 0b1111U}) {
        SpsDesc desc;
        desc.profileIdc = 100;
        desc.constraintFlags = 0b0001;
        desc.reservedZero4 = bits;
        desc.levelIdc = 41;
        desc.widthMbsMinus1 = 119;
        desc.heightMapUnitsMinus1 = 67;
        SequenceParameterSet sps{};
        ASSERT_TRUE(parseSps(makeSps(desc), sps)) << bits;
        EXPECT_EQ(sps.valid, 1);
        EXPECT_EQ(sps.constraint_set3_flag, 1);
        EXPECT_EQ(sps.level_idc, 41);
        EXPECT_EQ(sps.pic_width_in_mbs_minus1, 119);
        EXPECT_EQ(sps.pic_height_in_map_units_minus1, 67);
    }
}

TEST(H264SequenceParameterSetTest, FrameDurationFromTiming) {
    struct Case {
        const char* name;
        std::optional<VuiDesc> vui;
        uint64_t duration;
    };
    VuiDesc ntsc;
    ntsc.timing = true;
    ntsc.numUnitsInTick = 1001;
    ntsc.timeScale = 60000;
    VuiDesc pal = ntsc;
    pal.numUnitsInTick = 1;
    pal.timeScale = 50;
    VuiDesc zeroScale = ntsc;
    zeroScale.timeScale = 0;
    VuiDesc noTiming;
    noTiming.aspectRatioIdc = 1;
    VuiDesc big = ntsc;  // 32-bit tick counts must not overflow
    big.numUnitsInTick = 0xFFFFFFFF;
    big.timeScale = 0xFFFFFFFF;
    const Case cases[] = {
        {"1001/60000", ntsc, 333666},        {"1/50", pal, 400000},
        {"no timing", noTiming, 333666},     {"no VUI", std::nullopt, 333666},
        {"time scale 0", zeroScale, 333666}, {"full range", big, 20000000},
    };
    for (const auto& c : cases) {
        SequenceParameterSet sps{};
        ASSERT_TRUE(parseSps(makeSps({.vui = c.vui}), sps)) << c.name;
        EXPECT_EQ(sps.frameDuration, c.duration) << c.name;
    }
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps({.vui = pal}), sps));
    EXPECT_EQ(sps.timing_info_present_flag, 1);
    EXPECT_EQ(sps.num_units_in_tick, 1);
    EXPECT_EQ(sps.time_scale, 50);
}

TEST(H264SequenceParameterSetTest, FullVui) {
    VuiDesc v;
    v.aspectRatioIdc = 255;
    v.sarWidth = 64;
    v.sarHeight = 45;
    v.overscanAppropriate = true;
    v.videoSignalType = true;
    v.videoFormat = 2;
    v.fullRange = true;
    v.colourDescription = true;
    v.colourPrimaries = 9;
    v.transferCharacteristics = 16;
    v.matrixCoefficients = 10;
    v.chromaLocation = true;
    v.chromaLocTop = 2;
    v.chromaLocBottom = 3;
    v.timing = true;
    v.numUnitsInTick = 1;
    v.timeScale = 48;
    v.fixedFrameRate = true;
    HrdDesc nal;
    nal.cpbCntMinus1 = 1;
    nal.schedules = {{1000, 2000, false}, {5000, 6000, true}};
    v.nalHrd = nal;
    v.vclHrd = HrdDesc{};
    v.lowDelay = true;
    v.picStruct = true;
    v.bitstreamRestriction = true;

    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps({.profileIdc = 77, .vui = v}), sps));
    EXPECT_EQ(sps.vui_parameters_present_flag, 1);
    EXPECT_EQ(sps.aspect_ratio_info_present_flag, 1);
    EXPECT_EQ(sps.aspect_ratio_idc, 255);
    EXPECT_EQ(sps.sar_width, 64);
    EXPECT_EQ(sps.sar_height, 45);
    EXPECT_EQ(sps.overscan_info_present_flag, 1);
    EXPECT_EQ(sps.overscan_appropriate_flag, 1);
    EXPECT_EQ(sps.video_signal_type_present_flag, 1);
    EXPECT_EQ(sps.video_format, 2);
    EXPECT_EQ(sps.video_full_range_flag, 1);
    EXPECT_EQ(sps.colour_description_present_flag, 1);
    EXPECT_EQ(sps.colour_primaries, 9);
    EXPECT_EQ(sps.transfer_characteristics, 16);
    EXPECT_EQ(sps.matrix_coefficients, 10);
    EXPECT_EQ(sps.chroma_loc_info_present_flag, 1);
    EXPECT_EQ(sps.chroma_sample_loc_type_top_field, 2);
    EXPECT_EQ(sps.chroma_sample_loc_type_bottom_field, 3);
    EXPECT_EQ(sps.fixed_frame_rate_flag, 1);
    EXPECT_EQ(sps.frameDuration, 416666U);
    EXPECT_EQ(sps.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(sps.nalHrd.cpb_cnt_minus1, 1);
    EXPECT_EQ(sps.nalHrd.bit_rate_scale, 4);
    EXPECT_EQ(sps.nalHrd.cpb_size_scale, 3);
    EXPECT_EQ(sps.nalHrd.bit_rate_value_minus1[0], 1000);
    EXPECT_EQ(sps.nalHrd.cpb_size_value_minus1[0], 2000);
    EXPECT_EQ(sps.nalHrd.cbr_flag[0], 0);
    EXPECT_EQ(sps.nalHrd.bit_rate_value_minus1[1], 5000);
    EXPECT_EQ(sps.nalHrd.cpb_size_value_minus1[1], 6000);
    EXPECT_EQ(sps.nalHrd.cbr_flag[1], 1);
    EXPECT_EQ(sps.nalHrd.initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(sps.nalHrd.cpb_removal_delay_length_minus1, 22);
    EXPECT_EQ(sps.nalHrd.dpb_output_delay_length_minus1, 21);
    EXPECT_EQ(sps.nalHrd.time_offset_length, 24);
    EXPECT_EQ(sps.vcl_hrd_parameters_present_flag, 1);
    EXPECT_EQ(sps.vclHrd.cpb_cnt_minus1, 0);
    EXPECT_EQ(sps.vclHrd.bit_rate_value_minus1[0], 2000);
    EXPECT_EQ(sps.low_delay_hrd_flag, 1);
    EXPECT_EQ(sps.pic_struct_present_flag, 1);
    EXPECT_EQ(sps.bitstream_restriction_flag, 1);
    EXPECT_EQ(sps.motion_vectors_over_pic_boundaries_flag, 1);
    EXPECT_EQ(sps.max_bytes_per_pic_denom, 2);
    EXPECT_EQ(sps.max_bits_per_mb_denom, 1);
    EXPECT_EQ(sps.log2_max_mv_length_horizontal, 16);
    EXPECT_EQ(sps.log2_max_mv_length_vertical, 15);
    EXPECT_EQ(sps.num_reorder_frames, 2);
    EXPECT_EQ(sps.max_dec_frame_buffering, 4);

    int32_t sarW = 0;
    int32_t sarH = 0;
    ASSERT_TRUE(h264SampleAspect(sps, sarW, sarH));
    EXPECT_EQ(sarW, 64);
    EXPECT_EQ(sarH, 45);
}

TEST(H264SequenceParameterSetTest, HrdWithTooManySchedulesStopsThere) {
    // cpb_cnt_minus1 32: the HRD reading ends after it and the parse goes on
    // with vcl_hrd_parameters_present_flag.
    VuiDesc v;
    HrdDesc hrd;
    hrd.cpbCntMinus1 = 32;
    v.nalHrd = hrd;
    v.picStruct = true;
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps({.vui = v}), sps));
    EXPECT_EQ(sps.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(sps.nalHrd.cpb_cnt_minus1, 32);
    EXPECT_EQ(sps.nalHrd.bit_rate_scale, 0);
    EXPECT_EQ(sps.vcl_hrd_parameters_present_flag, 0);
    EXPECT_EQ(sps.low_delay_hrd_flag, 0);
    EXPECT_EQ(sps.pic_struct_present_flag, 1);
}

TEST(H264SequenceParameterSetTest, HighProfileWithScalingMatrices) {
    SpsDesc d;
    d.profileIdc = 100;
    d.bitDepthLumaMinus8 = 2;
    d.bitDepthChromaMinus8 = 1;
    d.qpprimeBypass = true;
    d.scalingMatrix = true;
    d.scalingDeltas.resize(8);
    d.scalingDeltas[0] = std::vector<int32_t>{-8};     // next 0 at the first value: use default
    d.scalingDeltas[1] = std::vector<int32_t>(16, 1);  // 9, 10, ... 24
    d.scalingDeltas[3] =
        std::vector<int32_t>{250, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // wraps to 2, 255
    d.scalingDeltas[6] = std::vector<int32_t>{5, 1, 1, -15};  // 13, 14, 15, then repeats 15
    d.scalingDeltas[7] = std::vector<int32_t>(64, 0);         // flat 8
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps(d), sps));
    EXPECT_EQ(sps.chroma_format_idc, 1);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 2);
    EXPECT_EQ(sps.bit_depth_chroma_minus8, 1);
    EXPECT_EQ(sps.qpprime_y_zero_transform_bypass_flag, 1);
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 1);
    const int32_t present[8] = {1, 1, 0, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sps.seq_scaling_list_present_flag[i], present[i]) << i;
    }
    const H264ScalingLists& lists = sps.scalingLists;
    EXPECT_EQ(lists.UseDefaultScalingMatrix4x4Flag[0], 1);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(lists.ScalingList4x4[0][j], 8) << j;
        EXPECT_EQ(lists.ScalingList4x4[1][j], 9 + j) << j;
        EXPECT_EQ(lists.ScalingList4x4[2][j], 0) << j;  // not present
    }
    EXPECT_EQ(lists.UseDefaultScalingMatrix4x4Flag[1], 0);
    EXPECT_EQ(lists.ScalingList4x4[3][0], 2);
    EXPECT_EQ(lists.ScalingList4x4[3][1], 255);
    EXPECT_EQ(lists.ScalingList4x4[3][15], 255);
    EXPECT_EQ(lists.ScalingList8x8[0][0], 13);
    EXPECT_EQ(lists.ScalingList8x8[0][2], 15);
    EXPECT_EQ(lists.ScalingList8x8[0][3], 15);
    EXPECT_EQ(lists.ScalingList8x8[0][63], 15);
    EXPECT_EQ(lists.UseDefaultScalingMatrix8x8Flag[0], 0);
    EXPECT_EQ(lists.ScalingList8x8[1][0], 8);
    EXPECT_EQ(lists.ScalingList8x8[1][63], 8);
    // The fields after the matrix are in step.
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19);
    EXPECT_EQ(sps.pic_height_in_map_units_minus1, 14);
}

TEST(H264SequenceParameterSetTest, HighProfileChromaFormats) {
    SpsDesc d;
    d.profileIdc = 122;
    d.chromaFormatIdc = 3;  // one more bit: separate_colour_plane_flag
    d.separateColourPlane = true;
    d.numRefFrames = 3;
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps(d), sps));
    EXPECT_EQ(sps.chroma_format_idc, 3);
    EXPECT_EQ(sps.num_ref_frames, 3);
    d.chromaFormatIdc = 0;
    ASSERT_TRUE(parseSps(makeSps(d), sps));
    EXPECT_EQ(sps.chroma_format_idc, 0);
    EXPECT_EQ(sps.num_ref_frames, 3);
}

TEST(H264SequenceParameterSetTest, InterlacedWithMbAdaptive) {
    SpsDesc d;
    d.profileIdc = 77;
    d.widthMbsMinus1 = 119;
    d.heightMapUnitsMinus1 = 33;  // 34 field MB rows: 1088 lines
    d.frameMbsOnly = false;
    d.mbAdaptive = true;
    d.cropping = true;
    d.cropBottom = 2;  // CropUnitY 4 for 4:2:0 fields
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps(d), sps));
    EXPECT_EQ(sps.frame_mbs_only_flag, 0);
    EXPECT_EQ(sps.mb_adaptive_frame_field_flag, 1);
    EXPECT_EQ(sps.direct_8x8_inference_flag, 1);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(h264FrameSize(sps, width, height));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
}

TEST(H264SequenceParameterSetTest, CroppingTo1080) {
    SpsDesc d;
    d.profileIdc = 100;
    d.widthMbsMinus1 = 119;
    d.heightMapUnitsMinus1 = 67;  // 1088
    d.cropping = true;
    d.cropBottom = 4;
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps(d), sps));
    EXPECT_EQ(sps.frame_cropping_flag, 1);
    EXPECT_EQ(sps.frame_crop_left_offset, 0);
    EXPECT_EQ(sps.frame_crop_right_offset, 0);
    EXPECT_EQ(sps.frame_crop_top_offset, 0);
    EXPECT_EQ(sps.frame_crop_bottom_offset, 4);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(h264FrameSize(sps, width, height));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
}

TEST(H264SequenceParameterSetTest, PocTypeOneWithCycle) {
    SpsDesc d;
    d.pocType = 1;
    d.deltaPicOrderAlwaysZero = true;
    d.offsetForNonRefPic = -2;
    d.offsetForTopToBottomField = 1;
    d.cycleCount = 3;
    d.offsetForRefFrame = {2, -4, 7};
    d.numRefFrames = 2;
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(makeSps(d), sps));
    EXPECT_EQ(sps.pic_order_cnt_type, 1);
    EXPECT_EQ(sps.delta_pic_order_always_zero_flag, 1);
    EXPECT_EQ(sps.offset_for_non_ref_pic, -2);
    EXPECT_EQ(sps.offset_for_top_to_bottom_field, 1);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 3);
    EXPECT_EQ(sps.offset_for_ref_frame[0], 2);
    EXPECT_EQ(sps.offset_for_ref_frame[1], -4);
    EXPECT_EQ(sps.offset_for_ref_frame[2], 7);
    EXPECT_EQ(sps.offset_for_ref_frame[3], 0);
    EXPECT_EQ(sps.num_ref_frames, 2);

    // The longest cycle the record holds.
    d.cycleCount = 255;
    d.offsetForRefFrame.assign(255, -1);
    ASSERT_TRUE(parseSps(makeSps(d), sps));
    EXPECT_EQ(sps.offset_for_ref_frame[254], -1);
    EXPECT_EQ(sps.num_ref_frames, 2);
}

TEST(H264SequenceParameterSetTest, TruncatedBeforeCroppingFails) {
    SpsDesc d;
    d.profileIdc = 100;
    d.widthMbsMinus1 = 119;
    d.heightMapUnitsMinus1 = 67;
    d.cropping = true;
    d.cropBottom = 4;
    VuiDesc v;
    v.aspectRatioIdc = 1;
    v.videoSignalType = true;
    v.colourDescription = true;
    v.bitstreamRestriction = true;
    d.vui = v;
    size_t mandatoryBits = 0;
    const auto nal = makeSps(d, &mandatoryBits);
    // No emulation prevention here, so NAL bytes and RBSP bits line up.
    std::vector<uint8_t> check = nal;
    ASSERT_EQ(removeEmulationPrevention(check.data(), static_cast<uint32_t>(check.size())),
              nal.size());

    for (size_t length = 0; length <= nal.size(); ++length) {
        SequenceParameterSet sps{};
        const bool complete = length * 8 >= mandatoryBits;
        EXPECT_EQ(parseSps(nal, sps, length), complete) << length;
        EXPECT_EQ(sps.valid, complete ? 1 : 0) << length;
    }
    // Cut inside the VUI: still valid, the missing VUI fields read as zeros.
    SequenceParameterSet sps{};
    ASSERT_TRUE(parseSps(nal, sps, (mandatoryBits + 7) / 8 + 1));
    EXPECT_EQ(sps.frame_crop_bottom_offset, 4);
    EXPECT_EQ(sps.bitstream_restriction_flag, 0);
}

TEST(H264SequenceParameterSetTest, MissingInput) {
    SequenceParameterSet sps{};
    sps.valid = 1;
    EXPECT_FALSE(parseSequenceParameterSet(sps, nullptr, 10));
    EXPECT_EQ(sps.valid, 0);
    const uint8_t header = 0x67;
    EXPECT_FALSE(parseSequenceParameterSet(sps, &header, 0));
    EXPECT_FALSE(parseSequenceParameterSet(sps, &header, 1));
}

TEST(H264SequenceParameterSetTest, SampleAspectTable) {
    struct Case {
        int32_t idc;
        int32_t sarWidth;
        int32_t sarHeight;
        bool known;
        int32_t w;
        int32_t h;
    };
    const Case cases[] = {
        {0, 0, 0, false, 0, 0},   {1, 0, 0, true, 1, 1},     {2, 0, 0, true, 12, 11},
        {3, 0, 0, true, 10, 11},  {4, 0, 0, true, 16, 11},   {5, 0, 0, true, 40, 33},
        {6, 0, 0, true, 24, 11},  {7, 0, 0, true, 20, 11},   {8, 0, 0, true, 32, 11},
        {9, 0, 0, true, 80, 33},  {10, 0, 0, true, 18, 11},  {11, 0, 0, true, 15, 11},
        {12, 0, 0, true, 64, 33}, {13, 0, 0, true, 160, 99}, {14, 0, 0, true, 4, 3},
        {15, 0, 0, true, 3, 2},   {16, 0, 0, true, 2, 1},    {17, 0, 0, false, 0, 0},
        {254, 0, 0, false, 0, 0}, {255, 4, 3, true, 4, 3},   {255, 0, 1, false, 0, 0},
        {255, 1, 0, false, 0, 0}, {-1, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SequenceParameterSet sps{};
        sps.aspect_ratio_idc = c.idc;
        sps.sar_width = c.sarWidth;
        sps.sar_height = c.sarHeight;
        int32_t w = -5;
        int32_t h = -5;
        EXPECT_EQ(h264SampleAspect(sps, w, h), c.known) << c.idc;
        EXPECT_EQ(w, c.w) << c.idc;
        EXPECT_EQ(h, c.h) << c.idc;
    }
}

TEST(H264SequenceParameterSetTest, FrameSizeCropUnits) {
    struct Case {
        const char* name;
        int32_t chromaFormatIdc;
        int32_t frameMbsOnly;
        int32_t left, right, top, bottom;
        bool ok;
        int32_t width, height;
    };
    // 1920x1088 coded (120 x 68 macroblocks).
    const Case cases[] = {
        {"4:2:0 frame", 1, 1, 1, 1, 0, 4, true, 1916, 1080},
        {"4:2:0 field", 1, 0, 0, 0, 1, 1, true, 1920, 1080},
        {"4:2:2 frame", 2, 1, 2, 0, 0, 8, true, 1916, 1080},
        {"4:2:2 field", 2, 0, 0, 0, 0, 4, true, 1920, 1080},
        {"4:4:4 frame", 3, 1, 0, 8, 0, 8, true, 1912, 1080},
        {"monochrome frame", 0, 1, 8, 0, 0, 8, true, 1912, 1080},
        {"monochrome field", 0, 0, 0, 0, 0, 4, true, 1920, 1080},
        {"no cropping", 1, 1, 0, 0, 0, 0, true, 1920, 1088},
        {"crop everything", 1, 1, 480, 480, 0, 0, false, 0, 0},
        {"negative offset", 1, 1, -1, 0, 0, 0, false, 0, 0},
        {"bad chroma format", 4, 1, 0, 0, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SequenceParameterSet sps{};
        sps.pic_width_in_mbs_minus1 = 119;
        sps.pic_height_in_map_units_minus1 = c.frameMbsOnly != 0 ? 67 : 33;
        sps.frame_mbs_only_flag = c.frameMbsOnly;
        sps.chroma_format_idc = c.chromaFormatIdc;
        sps.frame_cropping_flag = 1;
        sps.frame_crop_left_offset = c.left;
        sps.frame_crop_right_offset = c.right;
        sps.frame_crop_top_offset = c.top;
        sps.frame_crop_bottom_offset = c.bottom;
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_EQ(h264FrameSize(sps, width, height), c.ok) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
    // Sizes from a hostile SPS (ue values stored as bit patterns) are refused.
    SequenceParameterSet sps{};
    sps.chroma_format_idc = 1;
    sps.frame_mbs_only_flag = 1;
    sps.pic_width_in_mbs_minus1 = -1;  // 0xFFFFFFFF
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(h264FrameSize(sps, width, height));
    sps.pic_width_in_mbs_minus1 = 0x7FFFFFFF;
    EXPECT_FALSE(h264FrameSize(sps, width, height));
}

// ---------------------------------------------------------------------------
// Picture parameter sets

TEST(H264PictureParameterSetTest, WithoutTail) {
    PpsDesc d;
    d.ppsId = 2;
    d.spsId = 1;
    d.entropyCodingMode = true;
    d.bottomFieldPicOrder = true;
    d.refIdxL0Minus1 = 3;
    d.refIdxL1Minus1 = 1;
    d.weightedPred = true;
    d.weightedBipredIdc = 2;
    d.picInitQpMinus26 = -3;
    d.picInitQsMinus26 = 4;
    d.chromaQpIndexOffset = -2;
    d.constrainedIntra = true;
    d.redundantPicCnt = true;
    PictureParameterSet pps{};
    ASSERT_TRUE(parsePps(makePps(d), pps));
    EXPECT_EQ(pps.valid, 1);
    EXPECT_EQ(pps.pic_parameter_set_id, 2);
    EXPECT_EQ(pps.seq_parameter_set_id, 1);
    EXPECT_EQ(pps.entropy_coding_mode_flag, 1);
    EXPECT_EQ(pps.bottom_field_pic_order_in_frame_present_flag, 1);
    EXPECT_EQ(pps.num_slice_groups_minus1, 0);
    EXPECT_EQ(pps.num_ref_idx_l0_active_minus1, 3);
    EXPECT_EQ(pps.num_ref_idx_l1_active_minus1, 1);
    EXPECT_EQ(pps.weighted_pred_flag, 1);
    EXPECT_EQ(pps.weighted_bipred_idc, 2);
    EXPECT_EQ(pps.pic_init_qp_minus26, -3);
    EXPECT_EQ(pps.pic_init_qs_minus26, 4);
    EXPECT_EQ(pps.chroma_qp_index_offset, -2);
    EXPECT_EQ(pps.deblocking_filter_control_present_flag, 1);
    EXPECT_EQ(pps.constrained_intra_pred_flag, 1);
    EXPECT_EQ(pps.redundant_pic_cnt_present_flag, 1);
    EXPECT_EQ(pps.transform_8x8_mode_flag, 0);
    EXPECT_EQ(pps.second_chroma_qp_index_offset, -2);
}

TEST(H264PictureParameterSetTest, WithTailAndScalingMatrix) {
    PpsDesc d;
    d.chromaQpIndexOffset = 1;
    d.tail = true;
    d.transform8x8 = true;
    d.scalingMatrix = true;
    d.scalingDeltas.resize(8);
    d.scalingDeltas[2] = std::vector<int32_t>(16, 2);  // 10, 12, ... 40
    d.scalingDeltas[7] = std::vector<int32_t>{-8};     // use default
    d.secondChromaQpIndexOffset = -5;
    PictureParameterSet pps{};
    ASSERT_TRUE(parsePps(makePps(d), pps));
    EXPECT_EQ(pps.transform_8x8_mode_flag, 1);
    EXPECT_EQ(pps.pic_scaling_matrix_present_flag, 1);
    EXPECT_EQ(pps.pic_scaling_list_present_flag[2], 1);
    EXPECT_EQ(pps.pic_scaling_list_present_flag[7], 1);
    EXPECT_EQ(pps.pic_scaling_list_present_flag[6], 0);
    EXPECT_EQ(pps.scalingLists.ScalingList4x4[2][0], 10);
    EXPECT_EQ(pps.scalingLists.ScalingList4x4[2][15], 40);
    EXPECT_EQ(pps.scalingLists.UseDefaultScalingMatrix8x8Flag[1], 1);
    EXPECT_EQ(pps.chroma_qp_index_offset, 1);
    EXPECT_EQ(pps.second_chroma_qp_index_offset, -5);

    // Without transform_8x8_mode_flag only the six 4x4 lists are coded.
    d.transform8x8 = false;
    d.scalingDeltas.resize(6);
    ASSERT_TRUE(parsePps(makePps(d), pps));
    EXPECT_EQ(pps.pic_scaling_list_present_flag[2], 1);
    EXPECT_EQ(pps.pic_scaling_list_present_flag[7], 0);
    EXPECT_EQ(pps.second_chroma_qp_index_offset, -5);
}

TEST(H264PictureParameterSetTest, SliceGroupMaps) {
    PpsDesc type0;
    type0.sliceGroupsMinus1 = 2;
    type0.mapType = 0;
    type0.runLengthMinus1 = {4, 5, 6};
    type0.chromaQpIndexOffset = 3;
    PictureParameterSet pps{};
    ASSERT_TRUE(parsePps(makePps(type0), pps));
    EXPECT_EQ(pps.num_slice_groups_minus1, 2);
    EXPECT_EQ(pps.slice_group_map_type, 0);
    EXPECT_EQ(pps.run_length_minus1[0], 4);
    EXPECT_EQ(pps.run_length_minus1[2], 6);
    EXPECT_EQ(pps.chroma_qp_index_offset, 3);

    PpsDesc type2;
    type2.sliceGroupsMinus1 = 7;
    type2.mapType = 2;
    for (uint32_t i = 0; i < 7; ++i) {
        type2.topLeftBottomRight.emplace_back(i, 100 + i);
    }
    type2.chromaQpIndexOffset = 3;
    ASSERT_TRUE(parsePps(makePps(type2), pps));
    EXPECT_EQ(pps.top_left[6], 6);
    EXPECT_EQ(pps.bottom_right[6], 106);
    EXPECT_EQ(pps.top_left[7], 0);
    EXPECT_EQ(pps.chroma_qp_index_offset, 3);

    PpsDesc type4;
    type4.sliceGroupsMinus1 = 1;
    type4.mapType = 4;
    type4.changeDirection = true;
    type4.changeRateMinus1 = 9;
    type4.chromaQpIndexOffset = 3;
    ASSERT_TRUE(parsePps(makePps(type4), pps));
    EXPECT_EQ(pps.slice_group_change_direction_flag, 1);
    EXPECT_EQ(pps.slice_group_change_rate_minus1, 9);
    EXPECT_EQ(pps.chroma_qp_index_offset, 3);

    for (const uint32_t groupsMinus1 : {1U, 3U, 4U, 7U}) {
        PpsDesc type6;
        type6.sliceGroupsMinus1 = groupsMinus1;
        type6.mapType = 6;
        type6.mapUnitsMinus1 = 9;
        type6.sliceGroupIds.assign(10, 1);
        type6.chromaQpIndexOffset = 3;
        ASSERT_TRUE(parsePps(makePps(type6), pps)) << groupsMinus1;
        EXPECT_EQ(pps.pic_size_in_map_units_minus1, 9);
        EXPECT_EQ(pps.chroma_qp_index_offset, 3) << groupsMinus1;
    }
}

TEST(H264PictureParameterSetTest, HugeSliceGroupIdCountEndsWithTheBits) {
    // pic_size_in_map_units_minus1 near 2^32 with a handful of bytes: the
    // id loop stops when the data does and the parse fails.
    PpsDesc d;
    d.sliceGroupsMinus1 = 7;
    d.mapType = 6;
    d.mapUnitsMinus1 = 0xFFFFFFFE;
    d.sliceGroupIds.assign(4, 5);
    PictureParameterSet pps{};
    EXPECT_FALSE(parsePps(makePps(d), pps));
    EXPECT_EQ(pps.valid, 0);
}

TEST(H264PictureParameterSetTest, RangeChecksFail) {
    struct Case {
        const char* name;
        PpsDesc desc;
        bool accepted;
    };
    const Case cases[] = {
        {"sps id 31", {.spsId = 31}, true},
        {"sps id 32", {.spsId = 32}, false},
        {"eight slice groups", {.sliceGroupsMinus1 = 7, .mapType = 3}, true},
        {"nine slice groups", {.sliceGroupsMinus1 = 8, .mapType = 3}, false},
        {"l0 31", {.refIdxL0Minus1 = 31}, true},
        {"l0 32", {.refIdxL0Minus1 = 32}, false},
        {"l1 32", {.refIdxL1Minus1 = 32}, false},
    };
    for (const auto& c : cases) {
        PictureParameterSet pps{};
        EXPECT_EQ(parsePps(makePps(c.desc), pps), c.accepted) << c.name;
        EXPECT_EQ(pps.valid, c.accepted ? 1 : 0) << c.name;
    }
}

TEST(H264PictureParameterSetTest, MoreRbspDataAtTheEnd) {
    // Mandatory fields of exactly 24 bits: pic_parameter_set_id 3, one slice
    // group, chroma_qp_index_offset 2.
    BitWriter w;
    w.ue(3).ue(0).flag(false).flag(false).ue(0);
    w.ue(0).ue(0).flag(false).u(2, 0).se(0).se(0).se(2).flag(false).flag(false).flag(false);
    ASSERT_EQ(w.bitCount(), 24U);

    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        int32_t transform8x8;
        int32_t secondChromaQpIndexOffset;
    };
    const Case cases[] = {
        {"trailing bits only", {0x80}, 0, 2},
        {"no bits left", {}, 0, 2},
        {"one byte that is not the stop pattern", {0xA0}, 1, 0},  // 1, 0, ue '1'
        {"nine bits or more", {0x80, 0x00}, 1, 0},  // zeros after the flags read as ue 0
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> rbsp = w.bytes();
        rbsp.insert(rbsp.end(), c.tail.begin(), c.tail.end());
        PictureParameterSet pps{};
        ASSERT_TRUE(parsePps(rbspToNal(0x68, rbsp), pps)) << c.name;
        EXPECT_EQ(pps.pic_parameter_set_id, 3) << c.name;
        EXPECT_EQ(pps.chroma_qp_index_offset, 2) << c.name;
        EXPECT_EQ(pps.transform_8x8_mode_flag, c.transform8x8) << c.name;
        EXPECT_EQ(pps.second_chroma_qp_index_offset, c.secondChromaQpIndexOffset) << c.name;
    }
}

TEST(H264PictureParameterSetTest, TruncatedMandatoryFieldsFail) {
    PpsDesc d;
    d.ppsId = 200;
    d.spsId = 17;
    d.refIdxL0Minus1 = 9;
    d.chromaQpIndexOffset = -7;
    const auto nal = makePps(d);
    PictureParameterSet full{};
    ASSERT_TRUE(parsePps(nal, full));
    for (size_t length = 0; length + 1 < nal.size(); ++length) {
        PictureParameterSet pps{};
        EXPECT_FALSE(parsePps(nal, pps, length)) << length;
        EXPECT_EQ(pps.valid, 0);
    }
}

// ---------------------------------------------------------------------------
// Hostile input: random bytes, truncations and bit flips of good NAL units,
// each parsed from an exact-size heap copy.

TEST(H264ParameterSetsRobustnessTest, RandomAndDamagedInput) {
    std::vector<std::vector<uint8_t>> seeds;
    {
        VuiDesc v;
        v.aspectRatioIdc = 255;
        v.sarWidth = 4;
        v.sarHeight = 3;
        v.timing = true;
        v.nalHrd = HrdDesc{};
        v.vclHrd = HrdDesc{};
        v.bitstreamRestriction = true;
        SpsDesc high;
        high.profileIdc = 100;
        high.scalingMatrix = true;
        high.scalingDeltas.resize(8);
        high.scalingDeltas[6] = std::vector<int32_t>(64, 1);
        high.pocType = 1;
        high.cycleCount = 2;
        high.offsetForRefFrame = {1, 2};
        high.cropping = true;
        high.cropBottom = 4;
        high.vui = v;
        seeds.push_back(makeSps(high));
        seeds.push_back(makeSps({}));
        PpsDesc pps;
        pps.sliceGroupsMinus1 = 3;
        pps.mapType = 6;
        pps.mapUnitsMinus1 = 5;
        pps.sliceGroupIds.assign(6, 2);
        pps.tail = true;
        pps.transform8x8 = true;
        pps.scalingMatrix = true;
        pps.scalingDeltas.resize(8);
        pps.scalingDeltas[0] = std::vector<int32_t>(16, 3);
        seeds.push_back(makePps(pps));
    }
    std::mt19937 random(4242);
    auto exercise = [](const std::vector<uint8_t>& bytes) {
        SequenceParameterSet sps{};
        PictureParameterSet pps{};
        parseSps(bytes, sps);
        parsePps(bytes, pps);
        int32_t a = 0;
        int32_t b = 0;
        h264FrameSize(sps, a, b);
        h264SampleAspect(sps, a, b);
    };
    for (const auto& seed : seeds) {
        for (size_t length = 0; length <= seed.size(); ++length) {
            exercise(
                std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<ptrdiff_t>(length)));
        }
        for (int i = 0; i < 500; ++i) {
            std::vector<uint8_t> damaged = seed;
            const size_t flips = 1 + random() % 4;
            for (size_t f = 0; f < flips; ++f) {
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1U << (random() % 8));
            }
            exercise(damaged);
        }
    }
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes(random() % 48);
        for (auto& byte : bytes) {
            // Mostly zeros and ones, so that long Exp-Golomb codes occur.
            byte = (random() % 3 == 0) ? static_cast<uint8_t>(random()) : 0;
        }
        if (!bytes.empty() && (i % 2) == 0) {
            bytes[0] = 0x67;
        }
        if (bytes.size() > 1 && (i % 4) == 0) {
            bytes[1] = 100;
        }
        exercise(bytes);
    }
}

}  // namespace
}  // namespace mediainspect
