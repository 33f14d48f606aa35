#include "codecs/h264_parameter_sets.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "codecs/sample_aspect_table.h"
#include "common/bit_reader.h"

namespace mediainspect {

namespace {

// The RBSP of one NAL unit: a private copy with emulation prevention removed.
class Rbsp {
public:
    Rbsp(const uint8_t* bytes, uint32_t length) {
        if (bytes == nullptr) {
            return;
        }
        data_.reset(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
        if (!data_) {
            return;
        }
        if (length != 0) {
            std::memcpy(data_.get(), bytes, length);
        }
        length_ = removeEmulationPrevention(data_.get(), length);
        ok_ = true;
    }

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] BitReader reader() const { return {data_.get(), length_}; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t length_ = 0;
    bool ok_ = false;
};

int32_t asField(uint32_t value) {
    return static_cast<int32_t>(value);
}

bool isHighProfile(uint32_t profile) {
    return profile == 100 || profile == 110 || profile == 122 || profile == 128 || profile == 144;
}

bool isAcceptedProfile(uint32_t profile) {
    return profile == 66 || profile == 77 || profile == 88 || isHighProfile(profile);
}

// more_rbsp_data(): at least 9 bits left, or 1 to 8 bits that are not the
// rbsp_stop_one_bit followed by alignment zeros.
bool moreRbspData(BitReader& reader) {
    const size_t left = reader.bitsLeft();
    if (left == 0) {
        return false;
    }
    if (left >= 9) {
        return true;
    }
    const auto n = static_cast<unsigned>(left);
    return reader.peekBits(n) != (1U << (n - 1));
}

// scaling_list() of clause 7.3.2.1.1.1; values stored in scan order.
void readScalingList(BitReader& reader, uint16_t* list, int size, int32_t& useDefault) {
    int64_t last = 8;
    int64_t next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int64_t delta = reader.se();
            next = (last + delta + 256) & 0xFF;  // mod 256, non-negative
            useDefault = (j == 0 && next == 0) ? 1 : 0;
        }
        const int64_t value = next != 0 ? next : last;
        list[j] = static_cast<uint16_t>(value);
        last = value;
    }
}

// The present flags and lists of an SPS or PPS scaling matrix.
void readScalingMatrix(BitReader& reader, int listCount, int32_t* presentFlags,
                       H264ScalingLists& lists) {
    for (int i = 0; i < listCount && i < 8; ++i) {
        presentFlags[i] = asField(reader.bits(1));
        if (presentFlags[i] == 0) {
            continue;
        }
        if (i < 6) {
            readScalingList(reader, lists.ScalingList4x4[i], 16,
                            lists.UseDefaultScalingMatrix4x4Flag[i]);
        } else {
            readScalingList(reader, lists.ScalingList8x8[i - 6], 64,
                            lists.UseDefaultScalingMatrix8x8Flag[i - 6]);
        }
    }
}

// hrd_parameters() of E.1.2.  A cpb_cnt_minus1 above 31 ends the reading
// right after it; the caller goes on with the next VUI element.
void readHrdParameters(BitReader& reader, HrdParameters& hrd) {
    const uint32_t cpbCntMinus1 = reader.ue();
    hrd.cpb_cnt_minus1 = asField(cpbCntMinus1);
    if (cpbCntMinus1 >= static_cast<uint32_t>(kH264MaxHrdSchedules)) {
        return;
    }
    hrd.bit_rate_scale = asField(reader.bits(4));
    hrd.cpb_size_scale = asField(reader.bits(4));
    for (uint32_t i = 0; i <= cpbCntMinus1; ++i) {
        hrd.bit_rate_value_minus1[i] = asField(reader.ue());
        hrd.cpb_size_value_minus1[i] = asField(reader.ue());
        hrd.cbr_flag[i] = asField(reader.bits(1));
    }
    hrd.initial_cpb_removal_delay_length_minus1 = asField(reader.bits(5));
    hrd.cpb_removal_delay_length_minus1 = asField(reader.bits(5));
    hrd.dpb_output_delay_length_minus1 = asField(reader.bits(5));
    hrd.time_offset_length = asField(reader.bits(5));
}

// vui_parameters() of E.1.1.  Reading past the end gives zeros; the SPS
// stays valid.
void readVuiParameters(BitReader& reader, SequenceParameterSet& sps) {
    sps.aspect_ratio_info_present_flag = asField(reader.bits(1));
    if (sps.aspect_ratio_info_present_flag != 0) {
        sps.aspect_ratio_idc = asField(reader.bits(8));
        if (sps.aspect_ratio_idc == 255) {  // Extended_SAR
            sps.sar_width = asField(reader.bits(16));
            sps.sar_height = asField(reader.bits(16));
        }
    }
    sps.overscan_info_present_flag = asField(reader.bits(1));
    if (sps.overscan_info_present_flag != 0) {
        sps.overscan_appropriate_flag = asField(reader.bits(1));
    }
    sps.video_signal_type_present_flag = asField(reader.bits(1));
    if (sps.video_signal_type_present_flag != 0) {
        sps.video_format = asField(reader.bits(3));
        sps.video_full_range_flag = asField(reader.bits(1));
        sps.colour_description_present_flag = asField(reader.bits(1));
        if (sps.colour_description_present_flag != 0) {
            sps.colour_primaries = asField(reader.bits(8));
            sps.transfer_characteristics = asField(reader.bits(8));
            sps.matrix_coefficients = asField(reader.bits(8));
        }
    }
    sps.chroma_loc_info_present_flag = asField(reader.bits(1));
    if (sps.chroma_loc_info_present_flag != 0) {
        sps.chroma_sample_loc_type_top_field = asField(reader.ue());
        sps.chroma_sample_loc_type_bottom_field = asField(reader.ue());
    }
    sps.timing_info_present_flag = asField(reader.bits(1));
    if (sps.timing_info_present_flag != 0) {
        const uint32_t numUnitsInTick = reader.bits(32);
        const uint32_t timeScale = reader.bits(32);
        sps.num_units_in_tick = asField(numUnitsInTick);
        sps.time_scale = asField(timeScale);
        sps.fixed_frame_rate_flag = asField(reader.bits(1));
        if (timeScale != 0) {
            // One frame is two ticks (E.2.1); 100-ns units.
            sps.frameDuration = (uint64_t{numUnitsInTick} * 10000000U / timeScale) * 2U;
        }
    }
    sps.nal_hrd_parameters_present_flag = asField(reader.bits(1));
    if (sps.nal_hrd_parameters_present_flag != 0) {
        readHrdParameters(reader, sps.nalHrd);
    }
    sps.vcl_hrd_parameters_present_flag = asField(reader.bits(1));
    if (sps.vcl_hrd_parameters_present_flag != 0) {
        readHrdParameters(reader, sps.vclHrd);
    }
    if (sps.nal_hrd_parameters_present_flag != 0 || sps.vcl_hrd_parameters_present_flag != 0) {
        sps.low_delay_hrd_flag = asField(reader.bits(1));
    }
    sps.pic_struct_present_flag = asField(reader.bits(1));
    sps.bitstream_restriction_flag = asField(reader.bits(1));
    if (sps.bitstream_restriction_flag != 0) {
        sps.motion_vectors_over_pic_boundaries_flag = asField(reader.bits(1));
        sps.max_bytes_per_pic_denom = asField(reader.ue());
        sps.max_bits_per_mb_denom = asField(reader.ue());
        sps.log2_max_mv_length_horizontal = asField(reader.ue());
        sps.log2_max_mv_length_vertical = asField(reader.ue());
        sps.num_reorder_frames = asField(reader.ue());
        sps.max_dec_frame_buffering = asField(reader.ue());
    }
}

}  // namespace

uint32_t removeEmulationPrevention(uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr) {
        return 0;
    }
    uint32_t kept = 0;
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = buffer[i];
        if (byte == 0x03 && zeros >= 2) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        buffer[kept++] = byte;
    }
    return kept;
}

bool parseSequenceParameterSet(SequenceParameterSet& record, const uint8_t* bytes,
                               uint32_t length) {
    record = SequenceParameterSet{};
    const Rbsp rbsp(bytes, length);
    if (!rbsp.ok()) {
        return false;
    }
    BitReader reader = rbsp.reader();
    SequenceParameterSet& sps = record;

    reader.skip(8);  // NAL header
    const uint32_t profile = reader.bits(8);
    sps.profile_idc = asField(profile);
    if (!isAcceptedProfile(profile)) {
        return false;
    }
    sps.constraint_set0_flag = asField(reader.bits(1));
    sps.constraint_set1_flag = asField(reader.bits(1));
    sps.constraint_set2_flag = asField(reader.bits(1));
    sps.constraint_set3_flag = asField(reader.bits(1));
    // constraint_set4_flag, constraint_set5_flag and reserved_zero_2bits:
    // later editions of ITU-T H.264 give the reserved bits meanings, so
    // whatever they hold the parameter set is read.
    reader.skip(4);
    sps.level_idc = asField(reader.bits(8));
    const uint32_t spsId = reader.ue();
    sps.seq_parameter_set_id = asField(spsId);
    if (spsId > 31) {
        return false;
    }

    sps.chroma_format_idc = 1;
    if (isHighProfile(profile)) {
        sps.chroma_format_idc = asField(reader.ue());
        if (sps.chroma_format_idc == 3) {
            reader.skip(1);  // separate_colour_plane_flag
        }
        sps.bit_depth_luma_minus8 = asField(reader.ue());
        sps.bit_depth_chroma_minus8 = asField(reader.ue());
        sps.qpprime_y_zero_transform_bypass_flag = asField(reader.bits(1));
        sps.seq_scaling_matrix_present_flag = asField(reader.bits(1));
        if (sps.seq_scaling_matrix_present_flag != 0) {
            readScalingMatrix(reader, 8, sps.seq_scaling_list_present_flag, sps.scalingLists);
        }
    }

    const uint32_t log2MaxFrameNumMinus4 = reader.ue();
    sps.log2_max_frame_num_minus4 = asField(log2MaxFrameNumMinus4);
    if (log2MaxFrameNumMinus4 > 12) {
        return false;
    }
    const uint32_t pocType = reader.ue();
    sps.pic_order_cnt_type = asField(pocType);
    if (pocType > 2) {
        return false;
    }
    if (pocType == 0) {
        const uint32_t log2MaxPocLsbMinus4 = reader.ue();
        sps.log2_max_pic_order_cnt_lsb_minus4 = asField(log2MaxPocLsbMinus4);
        if (log2MaxPocLsbMinus4 > 12) {
            return false;
        }
    } else if (pocType == 1) {
        sps.delta_pic_order_always_zero_flag = asField(reader.bits(1));
        sps.offset_for_non_ref_pic = reader.se();
        sps.offset_for_top_to_bottom_field = reader.se();
        const uint32_t cycle = reader.ue();
        sps.num_ref_frames_in_pic_order_cnt_cycle = asField(cycle);
        if (cycle >= static_cast<uint32_t>(kH264MaxOffsetForRefFrame)) {
            return false;
        }
        for (uint32_t i = 0; i < cycle; ++i) {
            sps.offset_for_ref_frame[i] = reader.se();
        }
    }

    const uint32_t numRefFrames = reader.ue();
    sps.num_ref_frames = asField(numRefFrames);
    if (numRefFrames >= 17) {
        return false;
    }
    sps.gaps_in_frame_num_value_allowed_flag = asField(reader.bits(1));
    sps.pic_width_in_mbs_minus1 = asField(reader.ue());
    sps.pic_height_in_map_units_minus1 = asField(reader.ue());
    sps.frame_mbs_only_flag = asField(reader.bits(1));
    if (sps.frame_mbs_only_flag == 0) {
        sps.mb_adaptive_frame_field_flag = asField(reader.bits(1));
    }
    sps.direct_8x8_inference_flag = asField(reader.bits(1));
    sps.frame_cropping_flag = asField(reader.bits(1));
    if (sps.frame_cropping_flag != 0) {
        sps.frame_crop_left_offset = asField(reader.ue());
        sps.frame_crop_right_offset = asField(reader.ue());
        sps.frame_crop_top_offset = asField(reader.ue());
        sps.frame_crop_bottom_offset = asField(reader.ue());
    }
    // A parameter set that ends before its mandatory fields is cut short:
    // the zeros the reader gave for the missing bits are not a picture size.
    if (reader.failed()) {
        return false;
    }

    sps.vui_parameters_present_flag = asField(reader.bits(1));
    sps.frameDuration = 333666;
    sps.aspect_ratio_idc = 1;
    sps.num_units_in_tick = 1001;
    sps.time_scale = 60000;
    if (sps.vui_parameters_present_flag != 0) {
        readVuiParameters(reader, sps);
    }
    sps.valid = 1;
    return true;
}

bool parsePictureParameterSet(PictureParameterSet& record, const uint8_t* bytes, uint32_t length) {
    record = PictureParameterSet{};
    const Rbsp rbsp(bytes, length);
    if (!rbsp.ok()) {
        return false;
    }
    BitReader reader = rbsp.reader();
    PictureParameterSet& pps = record;

    reader.skip(8);  // NAL header
    pps.pic_parameter_set_id = asField(reader.ue());
    const uint32_t spsId = reader.ue();
    pps.seq_parameter_set_id = asField(spsId);
    if (spsId > 31) {
        return false;
    }
    pps.entropy_coding_mode_flag = asField(reader.bits(1));
    pps.bottom_field_pic_order_in_frame_present_flag = asField(reader.bits(1));
    const uint32_t sliceGroupsMinus1 = reader.ue();
    pps.num_slice_groups_minus1 = asField(sliceGroupsMinus1);
    if (sliceGroupsMinus1 >= static_cast<uint32_t>(kH264MaxSliceGroups)) {
        return false;
    }

    if (sliceGroupsMinus1 > 0) {
        const uint32_t mapType = reader.ue();
        pps.slice_group_map_type = asField(mapType);
        if (mapType == 0) {
            for (uint32_t group = 0; group <= sliceGroupsMinus1; ++group) {
                pps.run_length_minus1[group] = asField(reader.ue());
            }
        } else if (mapType == 2) {
            for (uint32_t group = 0; group < sliceGroupsMinus1; ++group) {
                pps.top_left[group] = asField(reader.ue());
                pps.bottom_right[group] = asField(reader.ue());
            }
        } else if (mapType >= 3 && mapType <= 5) {
            pps.slice_group_change_direction_flag = asField(reader.bits(1));
            pps.slice_group_change_rate_minus1 = asField(reader.ue());
        } else if (mapType == 6) {
            const uint32_t mapUnitsMinus1 = reader.ue();
            pps.pic_size_in_map_units_minus1 = asField(mapUnitsMinus1);
            // slice_group_id: Ceil(Log2(num_slice_groups_minus1 + 1)) bits each.
            const unsigned idBits = sliceGroupsMinus1 == 1 ? 1 : (sliceGroupsMinus1 <= 3 ? 2 : 3);
            // The count comes from the file; the loop ends when the bits do.
            const uint64_t ids = uint64_t{mapUnitsMinus1} + 1;
            for (uint64_t i = 0; i < ids && reader.ok(); ++i) {
                reader.bits(idBits);
            }
        }
    }

    const uint32_t refIdxL0 = reader.ue();
    const uint32_t refIdxL1 = reader.ue();
    pps.num_ref_idx_l0_active_minus1 = asField(refIdxL0);
    pps.num_ref_idx_l1_active_minus1 = asField(refIdxL1);
    pps.weighted_pred_flag = asField(reader.bits(1));
    pps.weighted_bipred_idc = asField(reader.bits(2));
    pps.pic_init_qp_minus26 = reader.se();
    pps.pic_init_qs_minus26 = reader.se();
    pps.chroma_qp_index_offset = reader.se();
    pps.deblocking_filter_control_present_flag = asField(reader.bits(1));
    pps.constrained_intra_pred_flag = asField(reader.bits(1));
    pps.redundant_pic_cnt_present_flag = asField(reader.bits(1));
    // Cut short before the mandatory fields end: nothing here can be trusted.
    if (reader.failed()) {
        return false;
    }

    if (moreRbspData(reader)) {
        pps.transform_8x8_mode_flag = asField(reader.bits(1));
        pps.pic_scaling_matrix_present_flag = asField(reader.bits(1));
        if (pps.pic_scaling_matrix_present_flag != 0) {
            readScalingMatrix(reader, 6 + 2 * pps.transform_8x8_mode_flag,
                              pps.pic_scaling_list_present_flag, pps.scalingLists);
        }
        pps.second_chroma_qp_index_offset = reader.se();
    } else {
        pps.second_chroma_qp_index_offset = pps.chroma_qp_index_offset;
    }

    if (refIdxL0 > 31 || refIdxL1 > 31) {
        return false;
    }
    pps.valid = 1;
    return true;
}

bool h264FrameSize(const SequenceParameterSet& sps, int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    const int64_t widthMbs = int64_t{sps.pic_width_in_mbs_minus1} + 1;
    const int64_t mapUnits = int64_t{sps.pic_height_in_map_units_minus1} + 1;
    const int64_t left = sps.frame_crop_left_offset;
    const int64_t right = sps.frame_crop_right_offset;
    const int64_t top = sps.frame_crop_top_offset;
    const int64_t bottom = sps.frame_crop_bottom_offset;
    if (widthMbs <= 0 || mapUnits <= 0 || left < 0 || right < 0 || top < 0 || bottom < 0) {
        return false;
    }
    const int64_t fieldFactor = sps.frame_mbs_only_flag != 0 ? 1 : 2;  // 2 - frame_mbs_only_flag
    // SubWidthC and SubHeightC of Table 6-1; ChromaArrayType 0 (monochrome)
    // crops in luma samples.  separate_colour_plane_flag is not kept, so
    // 4:4:4 is taken as coded with chroma.
    int64_t cropUnitX = 1;
    int64_t cropUnitY = fieldFactor;
    switch (sps.chroma_format_idc) {
        case 0:
            break;
        case 1:
            cropUnitX = 2;
            cropUnitY = 2 * fieldFactor;
            break;
        case 2:
            cropUnitX = 2;
            break;
        case 3:
            break;
        default:
            return false;
    }
    int64_t w = widthMbs * 16;
    int64_t h = fieldFactor * mapUnits * 16;
    if (sps.frame_cropping_flag != 0) {
        w -= cropUnitX * (left + right);
        h -= cropUnitY * (top + bottom);
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (w <= 0 || h <= 0 || w > kMax || h > kMax) {
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool h264SampleAspect(const SequenceParameterSet& sps, int32_t& sarW, int32_t& sarH) {
    sarW = 0;
    sarH = 0;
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

}  // namespace mediainspect
