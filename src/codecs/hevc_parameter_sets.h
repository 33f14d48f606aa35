// H.265 (ITU-T H.265 | ISO/IEC 23008-2) video, sequence and picture
// parameter sets decoded into plain records.
//
// Syntax element names are those of ITU-T H.265 clause 7.3 and Annex E.
// Fields are signed 32-bit integers unless noted; a ue(v) value above
// INT32_MAX is stored as its bit pattern, so consumers treat negative values
// as out of range.  Every parser takes the NAL unit from its two-byte header
// on (no start code, no length prefix), works on a private copy with the
// emulation prevention removed and never changes the caller's bytes.  The
// record is reset first; on failure it is left partly filled with valid 0.
#pragma once

#include <cstdint>

namespace mediainspect {

// NAL unit types (Table 7-1) the readers look at.
inline constexpr uint32_t kHevcNalBlaWLp = 16;        // first IRAP type
inline constexpr uint32_t kHevcNalRsvIrapVcl23 = 23;  // last IRAP type
inline constexpr uint32_t kHevcNalVps = 32;
inline constexpr uint32_t kHevcNalSps = 33;
inline constexpr uint32_t kHevcNalPps = 34;
inline constexpr uint32_t kHevcNalAccessUnitDelimiter = 35;
inline constexpr uint32_t kHevcNalPrefixSei = 39;
inline constexpr uint32_t kHevcNalSuffixSei = 40;

// Bounds of the parameter sets (clause 7.4.3).
inline constexpr uint32_t kHevcMaxVpsId = 15;
inline constexpr uint32_t kHevcMaxSpsId = 15;
inline constexpr uint32_t kHevcMaxPpsId = 63;
inline constexpr uint32_t kHevcMaxSubLayers = 7;
inline constexpr uint32_t kHevcMaxShortTermRefPicSets = 64;
inline constexpr uint32_t kHevcMaxLongTermRefPicsSps = 32;
// A reference picture set holds at most MaxDpbSize - 1 pictures.
inline constexpr uint32_t kHevcMaxDeltaPocs = 16;
inline constexpr uint32_t kHevcMaxHrdSchedules = 32;  // cpb_cnt_minus1 0..31
inline constexpr uint32_t kHevcMaxVpsLayerSets = 1024;
inline constexpr uint32_t kHevcMaxVpsHrdParameters = 1024;
inline constexpr uint32_t kHevcMaxTileColumns = 20;
inline constexpr uint32_t kHevcMaxTileRows = 22;

// The nal_unit_header() of clause 7.3.1.2.
struct HevcNalHeader {
    uint32_t type;        // nal_unit_type
    uint32_t layerId;     // nuh_layer_id
    uint32_t temporalId;  // nuh_temporal_id_plus1 - 1
};

// False when the unit is shorter than its header, forbidden_zero_bit is
// set or nuh_temporal_id_plus1 is 0.
bool readHevcNalHeader(const uint8_t* bytes, uint32_t length, HevcNalHeader& out);

// IRAP pictures (types 16 to 23) are the random access points.
constexpr bool isHevcIrapType(uint32_t type) {
    return type >= kHevcNalBlaWLp && type <= kHevcNalRsvIrapVcl23;
}
// The slice segment types of Table 7-1 (0 to 9 and 16 to 21).
constexpr bool isHevcSliceType(uint32_t type) {
    return type <= 9 || (type >= kHevcNalBlaWLp && type <= 21);
}

// profile_tier_level() of clause 7.3.3: the general part (the sub-layer
// parts are read and skipped).
struct HevcProfileTierLevel {
    int32_t general_profile_space;
    int32_t general_tier_flag;
    int32_t general_profile_idc;
    uint32_t general_profile_compatibility_flags;  // flag j in bit 31 - j
    int32_t general_progressive_source_flag;
    int32_t general_interlaced_source_flag;
    int32_t general_non_packed_constraint_flag;
    int32_t general_frame_only_constraint_flag;
    int32_t general_level_idc;
};

// video_parameter_set_rbsp() of clause 7.3.2.1, up to the timing.
struct HevcVideoParameterSet {
    int32_t vps_video_parameter_set_id;
    int32_t vps_max_layers_minus1;
    int32_t vps_max_sub_layers_minus1;
    int32_t vps_temporal_id_nesting_flag;
    HevcProfileTierLevel ptl;
    int32_t vps_max_layer_id;
    int32_t vps_num_layer_sets_minus1;
    int32_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick;
    uint32_t vps_time_scale;
    int32_t valid;
};

// The HRD facts the picture timing message needs (hrd_parameters(), E.2.2).
struct HevcHrdFacts {
    int32_t nal_hrd_parameters_present_flag;
    int32_t vcl_hrd_parameters_present_flag;
    int32_t sub_pic_hrd_params_present_flag;
    int32_t au_cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t dpb_output_delay_du_length_minus1;
    int32_t du_cpb_removal_delay_increment_length_minus1;
    int32_t sub_pic_cpb_params_in_pic_timing_sei_flag;
};

// seq_parameter_set_rbsp() of clause 7.3.2.2 with vui_parameters() of E.2.1
// (the extensions after the VUI are not read).
struct HevcSequenceParameterSet {
    int32_t sps_video_parameter_set_id;
    int32_t sps_max_sub_layers_minus1;
    int32_t sps_temporal_id_nesting_flag;
    HevcProfileTierLevel ptl;
    int32_t sps_seq_parameter_set_id;
    int32_t chroma_format_idc;
    int32_t separate_colour_plane_flag;
    int32_t pic_width_in_luma_samples;
    int32_t pic_height_in_luma_samples;
    int32_t conformance_window_flag;
    int32_t conf_win_left_offset;
    int32_t conf_win_right_offset;
    int32_t conf_win_top_offset;
    int32_t conf_win_bottom_offset;
    int32_t bit_depth_luma_minus8;
    int32_t bit_depth_chroma_minus8;
    int32_t log2_max_pic_order_cnt_lsb_minus4;
    int32_t sps_max_dec_pic_buffering_minus1;  // of the highest sub-layer
    int32_t sps_max_num_reorder_pics;
    int32_t log2_min_luma_coding_block_size_minus3;
    int32_t log2_diff_max_min_luma_coding_block_size;
    int32_t scaling_list_enabled_flag;
    int32_t pcm_enabled_flag;
    int32_t num_short_term_ref_pic_sets;
    int32_t long_term_ref_pics_present_flag;
    int32_t num_long_term_ref_pics_sps;
    int32_t sps_temporal_mvp_enabled_flag;
    int32_t strong_intra_smoothing_enabled_flag;
    int32_t vui_parameters_present_flag;
    int32_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;  // 0 when the VUI does not give it
    int32_t sar_width;
    int32_t sar_height;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coeffs;
    int32_t field_seq_flag;
    int32_t frame_field_info_present_flag;
    int32_t vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick;
    uint32_t vui_time_scale;
    int32_t vui_hrd_parameters_present_flag;
    HevcHrdFacts hrd;
    int32_t valid;
};

// pic_parameter_set_rbsp() of clause 7.3.2.3, up to the extension flags.
struct HevcPictureParameterSet {
    int32_t pps_pic_parameter_set_id;
    int32_t pps_seq_parameter_set_id;
    int32_t dependent_slice_segments_enabled_flag;
    int32_t output_flag_present_flag;
    int32_t num_extra_slice_header_bits;
    int32_t num_ref_idx_l0_default_active_minus1;
    int32_t num_ref_idx_l1_default_active_minus1;
    int32_t init_qp_minus26;
    int32_t tiles_enabled_flag;
    int32_t entropy_coding_sync_enabled_flag;
    int32_t num_tile_columns_minus1;
    int32_t num_tile_rows_minus1;
    int32_t valid;
};

bool parseHevcVideoParameterSet(HevcVideoParameterSet& record, const uint8_t* bytes,
                                uint32_t length);
bool parseHevcSequenceParameterSet(HevcSequenceParameterSet& record, const uint8_t* bytes,
                                   uint32_t length);
bool parseHevcPictureParameterSet(HevcPictureParameterSet& record, const uint8_t* bytes,
                                  uint32_t length);

// The picture size after the conformance window, whose offsets count in
// chroma samples (SubWidthC, SubHeightC of Table 6-1).  False (and 0x0) when
// the fields give no positive size.
bool hevcPictureSize(const HevcSequenceParameterSet& sps, int32_t& width, int32_t& height);

// Sample aspect ratio from aspect_ratio_idc by Table E.1 (255: sar_width and
// sar_height).  Without aspect information, and for unspecified and reserved
// values, 0:0 and false.
bool hevcSampleAspect(const HevcSequenceParameterSet& sps, int32_t& sarW, int32_t& sarH);

// The picture rate the timing gives (time_scale / num_units_in_tick, one
// picture per tick): the SPS's VUI timing, else the VPS's when one is given.
// 0 when neither states it.
double hevcPictureRate(const HevcSequenceParameterSet& sps, const HevcVideoParameterSet* vps);

// The bit depth of the luma samples (8 + bit_depth_luma_minus8).
inline int32_t hevcLumaBitDepth(const HevcSequenceParameterSet& sps) {
    return 8 + sps.bit_depth_luma_minus8;
}

}  // namespace mediainspect
