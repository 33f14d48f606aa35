// H.264 (ITU-T H.264 | ISO/IEC 14496-10) sequence and picture parameter
// sets decoded into plain records.
//
// Syntax element names are those of ITU-T H.264 clause 7.3 and Annex E.
// Every field is a signed 32-bit integer unless noted; a ue(v) value above
// INT32_MAX is stored as its bit pattern, so consumers treat negative values
// as out of range.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr int32_t kH264MaxHrdSchedules = 32;        // cpb_cnt_minus1 0..31
inline constexpr int32_t kH264MaxOffsetForRefFrame = 256;  // num_ref_frames_in_pic_order_cnt_cycle
inline constexpr int32_t kH264MaxSliceGroups = 8;          // num_slice_groups_minus1 0..7

// The scaling lists of an SPS or a PPS (clause 7.3.2.1.1.1): six 4x4 lists
// and two 8x8 lists of 16-bit values.  Values are kept in the order they
// are coded, i.e. in zig-zag (or field) scan order, not in raster order.
// Lists whose present flag is 0 stay zero.
struct H264ScalingLists {
    uint16_t ScalingList4x4[6][16];
    uint16_t ScalingList8x8[2][64];
    int32_t UseDefaultScalingMatrix4x4Flag[6];
    int32_t UseDefaultScalingMatrix8x8Flag[2];
};

// hrd_parameters() of Annex E.1.2.
struct HrdParameters {
    int32_t cpb_cnt_minus1;  // as read; above 31 the arrays below were not read
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    int32_t bit_rate_value_minus1[kH264MaxHrdSchedules];
    int32_t cpb_size_value_minus1[kH264MaxHrdSchedules];
    int32_t cbr_flag[kH264MaxHrdSchedules];
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t time_offset_length;
};

// seq_parameter_set_rbsp() of clause 7.3.2.1.1 with vui_parameters() of E.1.1.
struct SequenceParameterSet {
    int32_t profile_idc;
    int32_t constraint_set0_flag;
    int32_t constraint_set1_flag;
    int32_t constraint_set2_flag;
    int32_t constraint_set3_flag;
    int32_t level_idc;
    int32_t seq_parameter_set_id;
    int32_t seq_scaling_matrix_present_flag;
    int32_t seq_scaling_list_present_flag[8];
    H264ScalingLists scalingLists;
    int32_t bit_depth_luma_minus8;  // 0 for profiles without them
    int32_t bit_depth_chroma_minus8;
    int32_t qpprime_y_zero_transform_bypass_flag;
    int32_t log2_max_frame_num_minus4;
    int32_t pic_order_cnt_type;
    int32_t log2_max_pic_order_cnt_lsb_minus4;
    int32_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    int32_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[kH264MaxOffsetForRefFrame];
    int32_t num_ref_frames;
    int32_t gaps_in_frame_num_value_allowed_flag;
    int32_t pic_width_in_mbs_minus1;
    int32_t pic_height_in_map_units_minus1;
    int32_t frame_mbs_only_flag;
    int32_t mb_adaptive_frame_field_flag;
    int32_t direct_8x8_inference_flag;
    int32_t frame_cropping_flag;
    int32_t frame_crop_left_offset;
    int32_t frame_crop_right_offset;
    int32_t frame_crop_top_offset;
    int32_t frame_crop_bottom_offset;
    int32_t vui_parameters_present_flag;
    int32_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;  // 1 when the VUI does not give it
    int32_t sar_width;
    int32_t sar_height;
    int32_t overscan_info_present_flag;
    int32_t overscan_appropriate_flag;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t colour_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t chroma_loc_info_present_flag;
    int32_t chroma_sample_loc_type_top_field;
    int32_t chroma_sample_loc_type_bottom_field;
    int32_t timing_info_present_flag;
    int32_t num_units_in_tick;  // 1001 when the VUI does not give it
    int32_t time_scale;         // 60000 when the VUI does not give it
    int32_t fixed_frame_rate_flag;
    int32_t nal_hrd_parameters_present_flag;
    HrdParameters nalHrd;
    int32_t vcl_hrd_parameters_present_flag;
    HrdParameters vclHrd;
    int32_t low_delay_hrd_flag;
    int32_t bitstream_restriction_flag;
    int32_t motion_vectors_over_pic_boundaries_flag;
    int32_t max_bytes_per_pic_denom;
    int32_t max_bits_per_mb_denom;
    int32_t log2_max_mv_length_horizontal;
    int32_t log2_max_mv_length_vertical;
    int32_t num_reorder_frames;
    int32_t max_dec_frame_buffering;
    int32_t pic_struct_present_flag;
    uint64_t frameDuration;     // 100-ns units; 333666 unless the VUI timing gives another
    int32_t chroma_format_idc;  // 1 for profiles without it
    int32_t valid;              // 1 after a successful parse
};

// pic_parameter_set_rbsp() of clause 7.3.2.2.
struct PictureParameterSet {
    int32_t pic_parameter_set_id;
    int32_t seq_parameter_set_id;
    int32_t entropy_coding_mode_flag;
    int32_t transform_8x8_mode_flag;
    int32_t pic_scaling_matrix_present_flag;
    int32_t pic_scaling_list_present_flag[8];
    H264ScalingLists scalingLists;
    int32_t bottom_field_pic_order_in_frame_present_flag;
    int32_t num_slice_groups_minus1;
    int32_t slice_group_map_type;
    int32_t run_length_minus1[kH264MaxSliceGroups];
    int32_t top_left[kH264MaxSliceGroups];
    int32_t bottom_right[kH264MaxSliceGroups];
    int32_t slice_group_change_direction_flag;
    int32_t slice_group_change_rate_minus1;
    int32_t pic_size_in_map_units_minus1;
    int32_t num_ref_idx_l0_active_minus1;
    int32_t num_ref_idx_l1_active_minus1;
    int32_t weighted_pred_flag;
    int32_t weighted_bipred_idc;
    int32_t pic_init_qp_minus26;
    int32_t pic_init_qs_minus26;
    int32_t chroma_qp_index_offset;
    int32_t second_chroma_qp_index_offset;
    int32_t deblocking_filter_control_present_flag;
    int32_t constrained_intra_pred_flag;
    int32_t redundant_pic_cnt_present_flag;
    int32_t valid;  // 1 after a successful parse
};

// Removes emulation_prevention_three_byte (clause 7.4.1) in place: a 0x03
// that follows two zero bytes is dropped, also as the last byte.  Returns
// the number of bytes kept.
uint32_t removeEmulationPrevention(uint8_t* buffer, uint32_t length);

// Both parsers take the NAL unit from its header byte on (no start code, no
// length prefix), work on a private copy and never change the caller's
// bytes.  The record is reset first; on failure it is left partly filled
// with valid 0.
bool parseSequenceParameterSet(SequenceParameterSet& record, const uint8_t* bytes, uint32_t length);
bool parsePictureParameterSet(PictureParameterSet& record, const uint8_t* bytes, uint32_t length);

// Picture size after frame cropping (clause 7.4.2.1.1: CropUnitX/CropUnitY
// from chroma_format_idc and frame_mbs_only_flag).  Reads the fields as they
// are; false (and 0x0) when they give no positive size.
bool h264FrameSize(const SequenceParameterSet& sps, int32_t& width, int32_t& height);

// Sample aspect ratio from aspect_ratio_idc by Table E-1 (255: sar_width and
// sar_height).  Reads aspect_ratio_idc whatever the present flags say.
// Unspecified and reserved values give 0:0 and false.
bool h264SampleAspect(const SequenceParameterSet& sps, int32_t& sarW, int32_t& sarH);

}  // namespace mediainspect
