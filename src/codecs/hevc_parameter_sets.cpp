#include "codecs/hevc_parameter_sets.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "codecs/h264_parameter_sets.h"
#include "codecs/sample_aspect_table.h"
#include "common/bit_reader.h"

namespace mediainspect {

namespace {

constexpr uint32_t kNalHeaderBits = 16;

// The RBSP of one NAL unit: a private copy with emulation prevention removed
// (the same rule as H.264's).
class HevcRbsp {
public:
    HevcRbsp(const uint8_t* bytes, uint32_t length) {
        if (bytes == nullptr || length < 2) {
            return;
        }
        data_.reset(new (std::nothrow) uint8_t[length]);
        if (!data_) {
            return;
        }
        std::memcpy(data_.get(), bytes, length);
        length_ = removeEmulationPrevention(data_.get(), length);
        ok_ = true;
    }

    [[nodiscard]] bool ok() const { return ok_; }
    // A reader placed after the two-byte NAL unit header.
    [[nodiscard]] BitReader reader() const {
        BitReader reader(data_.get(), length_);
        reader.skip(kNalHeaderBits);
        return reader;
    }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t length_ = 0;
    bool ok_ = false;
};

int32_t asField(uint32_t value) {
    return static_cast<int32_t>(value);
}

// profile_tier_level(1, maxNumSubLayersMinus1) of clause 7.3.3.
void readProfileTierLevel(BitReader& reader, uint32_t maxNumSubLayersMinus1,
                          HevcProfileTierLevel& ptl) {
    ptl.general_profile_space = asField(reader.bits(2));
    ptl.general_tier_flag = asField(reader.bits(1));
    ptl.general_profile_idc = asField(reader.bits(5));
    ptl.general_profile_compatibility_flags = reader.bits(32);
    ptl.general_progressive_source_flag = asField(reader.bits(1));
    ptl.general_interlaced_source_flag = asField(reader.bits(1));
    ptl.general_non_packed_constraint_flag = asField(reader.bits(1));
    ptl.general_frame_only_constraint_flag = asField(reader.bits(1));
    reader.skip(43);  // the constraint flags of the later profiles, or reserved
    reader.skip(1);   // general_inbld_flag or reserved
    ptl.general_level_idc = asField(reader.bits(8));
    bool profilePresent[kHevcMaxSubLayers] = {};
    bool levelPresent[kHevcMaxSubLayers] = {};
    for (uint32_t i = 0; i < maxNumSubLayersMinus1 && i < kHevcMaxSubLayers; ++i) {
        profilePresent[i] = reader.flag();
        levelPresent[i] = reader.flag();
    }
    if (maxNumSubLayersMinus1 > 0) {
        for (uint32_t i = maxNumSubLayersMinus1; i < 8; ++i) {
            reader.skip(2);  // reserved_zero_2bits
        }
    }
    for (uint32_t i = 0; i < maxNumSubLayersMinus1 && i < kHevcMaxSubLayers; ++i) {
        if (profilePresent[i]) {
            // profile space, tier, profile, 32 compatibility flags, four
            // source flags, 43 constraint bits and one more.
            reader.skip(88);
        }
        if (levelPresent[i]) {
            reader.skip(8);  // sub_layer_level_idc
        }
    }
}

// sub_layer_hrd_parameters() of E.2.3.
void skipSubLayerHrd(BitReader& reader, uint32_t cpbCnt, bool subPic) {
    for (uint32_t i = 0; i < cpbCnt && reader.ok(); ++i) {
        reader.ue();  // bit_rate_value_minus1
        reader.ue();  // cpb_size_value_minus1
        if (subPic) {
            reader.ue();  // cpb_size_du_value_minus1
            reader.ue();  // bit_rate_du_value_minus1
        }
        reader.skip(1);  // cbr_flag
    }
}

// hrd_parameters(commonInfPresentFlag, maxNumSubLayersMinus1) of E.2.2.
// False when a count is out of range.
bool readHrdParameters(BitReader& reader, bool commonInf, uint32_t maxNumSubLayersMinus1,
                       HevcHrdFacts& hrd) {
    if (commonInf) {
        hrd.nal_hrd_parameters_present_flag = asField(reader.bits(1));
        hrd.vcl_hrd_parameters_present_flag = asField(reader.bits(1));
        if (hrd.nal_hrd_parameters_present_flag != 0 || hrd.vcl_hrd_parameters_present_flag != 0) {
            hrd.sub_pic_hrd_params_present_flag = asField(reader.bits(1));
            if (hrd.sub_pic_hrd_params_present_flag != 0) {
                reader.skip(8);  // tick_divisor_minus2
                hrd.du_cpb_removal_delay_increment_length_minus1 = asField(reader.bits(5));
                hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = asField(reader.bits(1));
                hrd.dpb_output_delay_du_length_minus1 = asField(reader.bits(5));
            }
            reader.skip(8);  // bit_rate_scale, cpb_size_scale
            if (hrd.sub_pic_hrd_params_present_flag != 0) {
                reader.skip(4);  // cpb_size_du_scale
            }
            reader.skip(5);  // initial_cpb_removal_delay_length_minus1
            hrd.au_cpb_removal_delay_length_minus1 = asField(reader.bits(5));
            hrd.dpb_output_delay_length_minus1 = asField(reader.bits(5));
        }
    }
    const bool subPic = hrd.sub_pic_hrd_params_present_flag != 0;
    for (uint32_t i = 0; i <= maxNumSubLayersMinus1 && i < kHevcMaxSubLayers; ++i) {
        const bool fixedGeneral = reader.flag();
        bool fixedWithinCvs = true;
        if (!fixedGeneral) {
            fixedWithinCvs = reader.flag();
        }
        bool lowDelay = false;
        if (fixedWithinCvs) {
            reader.ue();  // elemental_duration_in_tc_minus1
        } else {
            lowDelay = reader.flag();
        }
        uint32_t cpbCntMinus1 = 0;
        if (!lowDelay) {
            cpbCntMinus1 = reader.ue();
            if (cpbCntMinus1 >= kHevcMaxHrdSchedules) {
                return false;
            }
        }
        if (hrd.nal_hrd_parameters_present_flag != 0) {
            skipSubLayerHrd(reader, cpbCntMinus1 + 1, subPic);
        }
        if (hrd.vcl_hrd_parameters_present_flag != 0) {
            skipSubLayerHrd(reader, cpbCntMinus1 + 1, subPic);
        }
        if (reader.failed()) {
            return false;
        }
    }
    return true;
}

// scaling_list_data() of clause 7.3.4.  False when a predicted matrix
// refers outside the lists before it.
bool skipScalingListData(BitReader& reader) {
    for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
        for (uint32_t matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
            const bool predMode = reader.flag();
            if (!predMode) {
                const uint32_t delta = reader.ue();  // scaling_list_pred_matrix_id_delta
                if (delta > (sizeId == 3 ? matrixId / 3 : matrixId)) {
                    return false;
                }
                continue;
            }
            const uint32_t coefNum = sizeId == 0 ? 16 : 64;
            if (sizeId > 1) {
                reader.se();  // scaling_list_dc_coef_minus8
            }
            for (uint32_t i = 0; i < coefNum && reader.ok(); ++i) {
                reader.se();  // scaling_list_delta_coef
            }
        }
    }
    return reader.ok();
}

// st_ref_pic_set(stRpsIdx) of clause 7.3.7 as the SPS codes it; numDeltaPocs
// holds NumDeltaPocs of the sets before it and receives this one's.  False
// when a count is out of range.
bool readShortTermRefPicSet(BitReader& reader, uint32_t index, uint32_t* numDeltaPocs) {
    bool interPrediction = false;
    if (index != 0) {
        interPrediction = reader.flag();
    }
    if (interPrediction) {
        // In the SPS the set is predicted from the one before it
        // (delta_idx_minus1 is coded in slice headers only).
        reader.skip(1);  // delta_rps_sign
        const uint32_t absDeltaMinus1 = reader.ue();
        if (absDeltaMinus1 >= (1U << 15)) {
            return false;
        }
        const uint32_t refCount = numDeltaPocs[index - 1];
        uint32_t count = 0;
        for (uint32_t j = 0; j <= refCount && reader.ok(); ++j) {
            const bool usedByCurrent = reader.flag();
            bool useDelta = true;
            if (!usedByCurrent) {
                useDelta = reader.flag();
            }
            if (useDelta) {
                ++count;
            }
        }
        if (count > kHevcMaxDeltaPocs) {
            return false;
        }
        numDeltaPocs[index] = count;
        return reader.ok();
    }
    const uint32_t negative = reader.ue();
    const uint32_t positive = reader.ue();
    if (negative > kHevcMaxDeltaPocs || positive > kHevcMaxDeltaPocs - negative) {
        return false;
    }
    for (uint32_t i = 0; i < negative + positive && reader.ok(); ++i) {
        reader.ue();     // delta_poc_s0_minus1 or delta_poc_s1_minus1
        reader.skip(1);  // used_by_curr_pic_s0_flag or used_by_curr_pic_s1_flag
    }
    numDeltaPocs[index] = negative + positive;
    return reader.ok();
}

// vui_parameters() of E.2.1.  False when the HRD part is out of range;
// bits missing at the end read as zeros.
bool readVuiParameters(BitReader& reader, HevcSequenceParameterSet& sps) {
    sps.aspect_ratio_info_present_flag = asField(reader.bits(1));
    if (sps.aspect_ratio_info_present_flag != 0) {
        sps.aspect_ratio_idc = asField(reader.bits(8));
        if (sps.aspect_ratio_idc == 255) {  // EXTENDED_SAR
            sps.sar_width = asField(reader.bits(16));
            sps.sar_height = asField(reader.bits(16));
        }
    }
    if (reader.flag()) {  // overscan_info_present_flag
        reader.skip(1);   // overscan_appropriate_flag
    }
    sps.video_signal_type_present_flag = asField(reader.bits(1));
    if (sps.video_signal_type_present_flag != 0) {
        sps.video_format = asField(reader.bits(3));
        sps.video_full_range_flag = asField(reader.bits(1));
        if (reader.flag()) {  // colour_description_present_flag
            sps.colour_primaries = asField(reader.bits(8));
            sps.transfer_characteristics = asField(reader.bits(8));
            sps.matrix_coeffs = asField(reader.bits(8));
        }
    }
    if (reader.flag()) {  // chroma_loc_info_present_flag
        reader.ue();      // chroma_sample_loc_type_top_field
        reader.ue();      // chroma_sample_loc_type_bottom_field
    }
    reader.skip(1);  // neutral_chroma_indication_flag
    sps.field_seq_flag = asField(reader.bits(1));
    sps.frame_field_info_present_flag = asField(reader.bits(1));
    if (reader.flag()) {  // default_display_window_flag
        for (int i = 0; i < 4; ++i) {
            reader.ue();  // def_disp_win offsets
        }
    }
    sps.vui_timing_info_present_flag = asField(reader.bits(1));
    if (sps.vui_timing_info_present_flag != 0) {
        sps.vui_num_units_in_tick = reader.bits(32);
        sps.vui_time_scale = reader.bits(32);
        if (reader.flag()) {  // vui_poc_proportional_to_timing_flag
            reader.ue();      // vui_num_ticks_poc_diff_one_minus1
        }
        sps.vui_hrd_parameters_present_flag = asField(reader.bits(1));
        if (sps.vui_hrd_parameters_present_flag != 0 &&
            !readHrdParameters(reader, true, static_cast<uint32_t>(sps.sps_max_sub_layers_minus1),
                               sps.hrd)) {
            return false;
        }
    }
    // bitstream_restriction_flag and its fields are not needed.
    return true;
}

}  // namespace

bool readHevcNalHeader(const uint8_t* bytes, uint32_t length, HevcNalHeader& out) {
    out = HevcNalHeader{};
    if (bytes == nullptr || length < 2 || (bytes[0] & 0x80) != 0) {
        return false;
    }
    const uint32_t temporalIdPlus1 = bytes[1] & 0x07U;
    if (temporalIdPlus1 == 0) {
        return false;
    }
    out.type = (bytes[0] >> 1) & 0x3FU;
    out.layerId = ((bytes[0] & 0x01U) << 5) | (bytes[1] >> 3);
    out.temporalId = temporalIdPlus1 - 1;
    return true;
}

bool parseHevcVideoParameterSet(HevcVideoParameterSet& record, const uint8_t* bytes,
                                uint32_t length) {
    record = HevcVideoParameterSet{};
    HevcNalHeader header{};
    if (!readHevcNalHeader(bytes, length, header) || header.type != kHevcNalVps) {
        return false;
    }
    const HevcRbsp rbsp(bytes, length);
    if (!rbsp.ok()) {
        return false;
    }
    BitReader reader = rbsp.reader();
    HevcVideoParameterSet& vps = record;
    vps.vps_video_parameter_set_id = asField(reader.bits(4));
    reader.skip(2);  // vps_base_layer_internal_flag, vps_base_layer_available_flag
    vps.vps_max_layers_minus1 = asField(reader.bits(6));
    const uint32_t maxSubLayersMinus1 = reader.bits(3);
    vps.vps_max_sub_layers_minus1 = asField(maxSubLayersMinus1);
    if (maxSubLayersMinus1 >= kHevcMaxSubLayers) {
        return false;
    }
    vps.vps_temporal_id_nesting_flag = asField(reader.bits(1));
    reader.skip(16);  // vps_reserved_0xffff_16bits
    readProfileTierLevel(reader, maxSubLayersMinus1, vps.ptl);
    const bool orderingForAll = reader.flag();
    for (uint32_t i = orderingForAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        reader.ue();  // vps_max_dec_pic_buffering_minus1
        reader.ue();  // vps_max_num_reorder_pics
        reader.ue();  // vps_max_latency_increase_plus1
    }
    const uint32_t maxLayerId = reader.bits(6);
    vps.vps_max_layer_id = asField(maxLayerId);
    const uint32_t layerSetsMinus1 = reader.ue();
    vps.vps_num_layer_sets_minus1 = asField(layerSetsMinus1);
    if (layerSetsMinus1 >= kHevcMaxVpsLayerSets || reader.failed()) {
        return false;
    }
    for (uint32_t i = 1; i <= layerSetsMinus1 && reader.ok(); ++i) {
        reader.skip(maxLayerId + 1);  // layer_id_included_flag
    }
    vps.vps_timing_info_present_flag = asField(reader.bits(1));
    if (vps.vps_timing_info_present_flag != 0) {
        vps.vps_num_units_in_tick = reader.bits(32);
        vps.vps_time_scale = reader.bits(32);
    }
    // The HRD parameters after the timing are not needed.
    if (reader.failed()) {
        return false;
    }
    vps.valid = 1;
    return true;
}

bool parseHevcSequenceParameterSet(HevcSequenceParameterSet& record, const uint8_t* bytes,
                                   uint32_t length) {
    record = HevcSequenceParameterSet{};
    HevcNalHeader header{};
    if (!readHevcNalHeader(bytes, length, header) || header.type != kHevcNalSps) {
        return false;
    }
    const HevcRbsp rbsp(bytes, length);
    if (!rbsp.ok()) {
        return false;
    }
    BitReader reader = rbsp.reader();
    HevcSequenceParameterSet& sps = record;
    sps.sps_video_parameter_set_id = asField(reader.bits(4));
    const uint32_t maxSubLayersMinus1 = reader.bits(3);
    sps.sps_max_sub_layers_minus1 = asField(maxSubLayersMinus1);
    if (maxSubLayersMinus1 >= kHevcMaxSubLayers) {
        return false;
    }
    sps.sps_temporal_id_nesting_flag = asField(reader.bits(1));
    readProfileTierLevel(reader, maxSubLayersMinus1, sps.ptl);
    const uint32_t spsId = reader.ue();
    sps.sps_seq_parameter_set_id = asField(spsId);
    if (spsId > kHevcMaxSpsId) {
        return false;
    }
    const uint32_t chromaFormat = reader.ue();
    sps.chroma_format_idc = asField(chromaFormat);
    if (chromaFormat > 3) {
        return false;
    }
    if (chromaFormat == 3) {
        sps.separate_colour_plane_flag = asField(reader.bits(1));
    }
    sps.pic_width_in_luma_samples = asField(reader.ue());
    sps.pic_height_in_luma_samples = asField(reader.ue());
    sps.conformance_window_flag = asField(reader.bits(1));
    if (sps.conformance_window_flag != 0) {
        sps.conf_win_left_offset = asField(reader.ue());
        sps.conf_win_right_offset = asField(reader.ue());
        sps.conf_win_top_offset = asField(reader.ue());
        sps.conf_win_bottom_offset = asField(reader.ue());
    }
    const uint32_t lumaDepthMinus8 = reader.ue();
    const uint32_t chromaDepthMinus8 = reader.ue();
    sps.bit_depth_luma_minus8 = asField(lumaDepthMinus8);
    sps.bit_depth_chroma_minus8 = asField(chromaDepthMinus8);
    if (lumaDepthMinus8 > 8 || chromaDepthMinus8 > 8) {
        return false;
    }
    const uint32_t pocLsbMinus4 = reader.ue();
    sps.log2_max_pic_order_cnt_lsb_minus4 = asField(pocLsbMinus4);
    if (pocLsbMinus4 > 12) {
        return false;
    }
    const bool orderingForAll = reader.flag();
    for (uint32_t i = orderingForAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        sps.sps_max_dec_pic_buffering_minus1 = asField(reader.ue());
        sps.sps_max_num_reorder_pics = asField(reader.ue());
        reader.ue();  // sps_max_latency_increase_plus1
    }
    if (static_cast<uint32_t>(sps.sps_max_dec_pic_buffering_minus1) >= kHevcMaxDeltaPocs) {
        return false;
    }
    sps.log2_min_luma_coding_block_size_minus3 = asField(reader.ue());
    sps.log2_diff_max_min_luma_coding_block_size = asField(reader.ue());
    // A coding tree block of 8 to 64 luma samples.
    if (static_cast<uint32_t>(sps.log2_min_luma_coding_block_size_minus3) > 3 ||
        static_cast<uint32_t>(sps.log2_diff_max_min_luma_coding_block_size) > 3) {
        return false;
    }
    reader.ue();  // log2_min_luma_transform_block_size_minus2
    reader.ue();  // log2_diff_max_min_luma_transform_block_size
    reader.ue();  // max_transform_hierarchy_depth_inter
    reader.ue();  // max_transform_hierarchy_depth_intra
    sps.scaling_list_enabled_flag = asField(reader.bits(1));
    if (sps.scaling_list_enabled_flag != 0 && reader.flag() && !skipScalingListData(reader)) {
        return false;
    }
    reader.skip(2);  // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    sps.pcm_enabled_flag = asField(reader.bits(1));
    if (sps.pcm_enabled_flag != 0) {
        reader.skip(8);  // pcm sample bit depths
        reader.ue();     // log2_min_pcm_luma_coding_block_size_minus3
        reader.ue();     // log2_diff_max_min_pcm_luma_coding_block_size
        reader.skip(1);  // pcm_loop_filter_disabled_flag
    }
    const uint32_t shortTermSets = reader.ue();
    sps.num_short_term_ref_pic_sets = asField(shortTermSets);
    if (shortTermSets > kHevcMaxShortTermRefPicSets || reader.failed()) {
        return false;
    }
    uint32_t numDeltaPocs[kHevcMaxShortTermRefPicSets] = {};
    for (uint32_t i = 0; i < shortTermSets; ++i) {
        if (!readShortTermRefPicSet(reader, i, numDeltaPocs)) {
            return false;
        }
    }
    sps.long_term_ref_pics_present_flag = asField(reader.bits(1));
    if (sps.long_term_ref_pics_present_flag != 0) {
        const uint32_t longTerm = reader.ue();
        sps.num_long_term_ref_pics_sps = asField(longTerm);
        if (longTerm > kHevcMaxLongTermRefPicsSps) {
            return false;
        }
        for (uint32_t i = 0; i < longTerm; ++i) {
            reader.skip(pocLsbMinus4 + 4);  // lt_ref_pic_poc_lsb_sps
            reader.skip(1);                 // used_by_curr_pic_lt_sps_flag
        }
    }
    sps.sps_temporal_mvp_enabled_flag = asField(reader.bits(1));
    sps.strong_intra_smoothing_enabled_flag = asField(reader.bits(1));
    // A parameter set that ends before its mandatory fields is cut short.
    if (reader.failed()) {
        return false;
    }
    sps.vui_parameters_present_flag = asField(reader.bits(1));
    if (sps.vui_parameters_present_flag != 0 && !readVuiParameters(reader, sps)) {
        return false;
    }
    sps.valid = 1;
    return true;
}

bool parseHevcPictureParameterSet(HevcPictureParameterSet& record, const uint8_t* bytes,
                                  uint32_t length) {
    record = HevcPictureParameterSet{};
    HevcNalHeader header{};
    if (!readHevcNalHeader(bytes, length, header) || header.type != kHevcNalPps) {
        return false;
    }
    const HevcRbsp rbsp(bytes, length);
    if (!rbsp.ok()) {
        return false;
    }
    BitReader reader = rbsp.reader();
    HevcPictureParameterSet& pps = record;
    const uint32_t ppsId = reader.ue();
    const uint32_t spsId = reader.ue();
    pps.pps_pic_parameter_set_id = asField(ppsId);
    pps.pps_seq_parameter_set_id = asField(spsId);
    if (ppsId > kHevcMaxPpsId || spsId > kHevcMaxSpsId) {
        return false;
    }
    pps.dependent_slice_segments_enabled_flag = asField(reader.bits(1));
    pps.output_flag_present_flag = asField(reader.bits(1));
    pps.num_extra_slice_header_bits = asField(reader.bits(3));
    reader.skip(2);  // sign_data_hiding_enabled_flag, cabac_init_present_flag
    const uint32_t refL0 = reader.ue();
    const uint32_t refL1 = reader.ue();
    pps.num_ref_idx_l0_default_active_minus1 = asField(refL0);
    pps.num_ref_idx_l1_default_active_minus1 = asField(refL1);
    if (refL0 > 14 || refL1 > 14) {
        return false;
    }
    pps.init_qp_minus26 = reader.se();
    reader.skip(2);       // constrained_intra_pred_flag, transform_skip_enabled_flag
    if (reader.flag()) {  // cu_qp_delta_enabled_flag
        reader.ue();      // diff_cu_qp_delta_depth
    }
    reader.se();     // pps_cb_qp_offset
    reader.se();     // pps_cr_qp_offset
    reader.skip(4);  // slice chroma offsets, weighted prediction, transquant bypass
    pps.tiles_enabled_flag = asField(reader.bits(1));
    pps.entropy_coding_sync_enabled_flag = asField(reader.bits(1));
    if (pps.tiles_enabled_flag != 0) {
        const uint32_t columnsMinus1 = reader.ue();
        const uint32_t rowsMinus1 = reader.ue();
        pps.num_tile_columns_minus1 = asField(columnsMinus1);
        pps.num_tile_rows_minus1 = asField(rowsMinus1);
        if (columnsMinus1 >= kHevcMaxTileColumns || rowsMinus1 >= kHevcMaxTileRows) {
            return false;
        }
        if (!reader.flag()) {  // uniform_spacing_flag
            for (uint32_t i = 0; i < columnsMinus1 + rowsMinus1; ++i) {
                reader.ue();  // column_width_minus1, row_height_minus1
            }
        }
        reader.skip(1);  // loop_filter_across_tiles_enabled_flag
    }
    // Cut short before the fields above end: nothing here can be trusted.
    if (reader.failed()) {
        return false;
    }
    pps.valid = 1;
    return true;
}

bool hevcPictureSize(const HevcSequenceParameterSet& sps, int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    const int64_t w = sps.pic_width_in_luma_samples;
    const int64_t h = sps.pic_height_in_luma_samples;
    const int64_t left = sps.conf_win_left_offset;
    const int64_t right = sps.conf_win_right_offset;
    const int64_t top = sps.conf_win_top_offset;
    const int64_t bottom = sps.conf_win_bottom_offset;
    if (w <= 0 || h <= 0 || left < 0 || right < 0 || top < 0 || bottom < 0) {
        return false;
    }
    // SubWidthC and SubHeightC of Table 6-1; monochrome and separately coded
    // colour planes (ChromaArrayType 0) count in luma samples.
    int64_t unitX = 1;
    int64_t unitY = 1;
    if (sps.separate_colour_plane_flag == 0) {
        if (sps.chroma_format_idc == 1) {
            unitX = 2;
            unitY = 2;
        } else if (sps.chroma_format_idc == 2) {
            unitX = 2;
        }
    }
    int64_t croppedW = w;
    int64_t croppedH = h;
    if (sps.conformance_window_flag != 0) {
        croppedW -= unitX * (left + right);
        croppedH -= unitY * (top + bottom);
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (croppedW <= 0 || croppedH <= 0 || croppedW > kMax || croppedH > kMax) {
        return false;
    }
    width = static_cast<int32_t>(croppedW);
    height = static_cast<int32_t>(croppedH);
    return true;
}

bool hevcSampleAspect(const HevcSequenceParameterSet& sps, int32_t& sarW, int32_t& sarH) {
    sarW = 0;
    sarH = 0;
    if (sps.vui_parameters_present_flag == 0 || sps.aspect_ratio_info_present_flag == 0) {
        return false;
    }
    const int32_t idc = sps.aspect_ratio_idc;
    if (idc == 255) {
        sarW = sps.sar_width;
        sarH = sps.sar_height;
    } else if (idc >= 0 && idc < kSampleAspectCodes) {
        sarW = kSampleAspectTable[idc][0];
        sarH = kSampleAspectTable[idc][1];
    }
    if (sarW <= 0 || sarH <= 0) {
        sarW = 0;
        sarH = 0;
        return false;
    }
    return true;
}

double hevcPictureRate(const HevcSequenceParameterSet& sps, const HevcVideoParameterSet* vps) {
    uint32_t units = 0;
    uint32_t scale = 0;
    if (sps.vui_timing_info_present_flag != 0) {
        units = sps.vui_num_units_in_tick;
        scale = sps.vui_time_scale;
    } else if (vps != nullptr && vps->valid != 0 && vps->vps_timing_info_present_flag != 0) {
        units = vps->vps_num_units_in_tick;
        scale = vps->vps_time_scale;
    }
    if (units == 0 || scale == 0) {
        return 0.0;
    }
    return static_cast<double>(scale) / static_cast<double>(units);
}

}  // namespace mediainspect
