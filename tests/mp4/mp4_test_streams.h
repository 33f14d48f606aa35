// Coded-stream pieces and sample entries for the MP4 parser, finder and
// inspector tests: H.264 parameter sets and slices, MPEG-4 Visual video
// object layers and planes, MPEG audio frames, and the sample entries that
// carry them.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/bit_writer.h"
#include "support/mp4_builders.h"

namespace mediainspect::test {

// --- H.264 -------------------------------------------------------------------

struct SpsFields {
    uint32_t profile = 77;  // Main: no chroma or scaling fields
    uint32_t widthMbs = 45;
    uint32_t heightMapUnits = 36;  // macroblock rows, or pairs when interlaced
    bool frameMbsOnly = true;
    bool mbaff = false;
    bool vui = false;
    uint32_t aspectIdc = 1;  // written when vui is set
    uint32_t sarWidth = 0;   // for idc 255
    uint32_t sarHeight = 0;
};

// A sequence parameter set NAL unit (header byte 0x67 first), with
// log2_max_frame_num 4, pic_order_cnt_type 0 and log2_max_pic_order_cnt_lsb 4.
inline Bytes makeSps(const SpsFields& f) {
    BitWriter w;
    w.put(0x67, 8);
    w.put(f.profile, 8);
    w.put(0, 8);   // constraint flags
    w.put(30, 8);  // level 3.0
    w.ue(0);       // seq_parameter_set_id
    w.ue(0);       // log2_max_frame_num_minus4
    w.ue(0);       // pic_order_cnt_type
    w.ue(0);       // log2_max_pic_order_cnt_lsb_minus4
    w.ue(1);       // num_ref_frames
    w.put(0, 1);   // gaps_in_frame_num_value_allowed_flag
    w.ue(f.widthMbs - 1);
    w.ue(f.heightMapUnits - 1);
    w.put(f.frameMbsOnly ? 1 : 0, 1);
    if (!f.frameMbsOnly) {
        w.put(f.mbaff ? 1 : 0, 1);
    }
    w.put(1, 1);  // direct_8x8_inference_flag
    w.put(0, 1);  // frame_cropping_flag
    w.put(f.vui ? 1 : 0, 1);
    if (f.vui) {
        w.put(1, 1);  // aspect_ratio_info_present_flag
        w.put(f.aspectIdc, 8);
        if (f.aspectIdc == 255) {
            w.put(f.sarWidth, 16);
            w.put(f.sarHeight, 16);
        }
        w.put(0, 1);  // overscan_info_present_flag
        w.put(0, 1);  // video_signal_type_present_flag
        w.put(0, 1);  // chroma_loc_info_present_flag
        w.put(0, 1);  // timing_info_present_flag
        w.put(0, 1);  // nal_hrd_parameters_present_flag
        w.put(0, 1);  // vcl_hrd_parameters_present_flag
        w.put(0, 1);  // pic_struct_present_flag
        w.put(0, 1);  // bitstream_restriction_flag
    }
    w.put(1, 1);  // rbsp_stop_one_bit
    return w.finish();
}

// A picture parameter set NAL unit (0x68 first).
inline Bytes makePps(bool bottomFieldPicOrderPresent) {
    BitWriter w;
    w.put(0x68, 8);
    w.ue(0);      // pic_parameter_set_id
    w.ue(0);      // seq_parameter_set_id
    w.put(0, 1);  // entropy_coding_mode_flag
    w.put(bottomFieldPicOrderPresent ? 1 : 0, 1);
    w.ue(0);      // num_slice_groups_minus1
    w.ue(0);      // num_ref_idx_l0_default_active_minus1
    w.ue(0);      // num_ref_idx_l1_default_active_minus1
    w.put(0, 1);  // weighted_pred_flag
    w.put(0, 2);  // weighted_bipred_idc
    w.ue(0);      // pic_init_qp_minus26 (se 0)
    w.ue(0);      // pic_init_qs_minus26
    w.ue(0);      // chroma_qp_index_offset
    w.put(1, 1);  // deblocking_filter_control_present_flag
    w.put(0, 1);  // constrained_intra_pred_flag
    w.put(0, 1);  // redundant_pic_cnt_present_flag
    w.put(1, 1);  // rbsp_stop_one_bit
    return w.finish();
}

struct SliceFields {
    bool idr = true;
    bool fieldPic = false;
    bool bottomField = false;
    int32_t deltaPicOrderCntBottom = 0;  // written when the PPS has the flag
    bool writeDelta = false;
};

// The start of a slice NAL unit matching makeSps/makePps, then some bytes
// of slice data.
inline Bytes makeSlice(const SliceFields& f, bool frameMbsOnly) {
    BitWriter w;
    w.put(f.idr ? 0x65 : 0x41, 8);
    w.ue(0);      // first_mb_in_slice
    w.ue(7);      // slice_type I
    w.ue(0);      // pic_parameter_set_id
    w.put(0, 4);  // frame_num
    if (!frameMbsOnly) {
        w.put(f.fieldPic ? 1 : 0, 1);
        if (f.fieldPic) {
            w.put(f.bottomField ? 1 : 0, 1);
        }
    }
    if (f.idr) {
        w.ue(0);  // idr_pic_id
    }
    w.put(0, 4);  // pic_order_cnt_lsb
    if (f.writeDelta && !f.fieldPic) {
        const int32_t d = f.deltaPicOrderCntBottom;
        w.ue(d > 0 ? static_cast<uint32_t>(2 * d - 1) : static_cast<uint32_t>(-2 * d));
    }
    w.put(0x5A5A, 16);  // slice data stand-in
    w.put(1, 1);
    return w.finish();
}

// NAL units each behind a 4-byte length, as MP4 samples carry them.
inline Bytes lengthPrefixed(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        appendU32(out, static_cast<uint32_t>(nal.size()));
        append(out, nal);
    }
    return out;
}

// An SEI NAL unit such as x264 writes before the first slice (user data
// unregistered, 20 bytes).
inline Bytes makeSei() {
    Bytes out{0x06, 0x05, 20};
    appendZeros(out, 16);
    appendText(out, "x264");
    out.push_back(0x80);
    return out;
}

inline Bytes avc1Entry(uint16_t width, uint16_t height, const Bytes& sps, const Bytes& pps,
                       uint8_t profile = 77) {
    return visualSampleEntry("avc1", width, height, avcCBox(sps, pps, profile));
}

// --- MPEG-4 Visual -----------------------------------------------------------

// A video object layer (00 00 01 20) of rectangular shape.
inline Bytes makeVol(uint32_t width, uint32_t height, uint32_t timeResolution, bool interlaced,
                     uint32_t aspectCode = 1) {
    Bytes out = startCode(0x20);
    BitWriter w;
    w.put(0, 1);  // random_accessible_vol
    w.put(1, 8);  // video_object_type_indication: simple
    w.put(0, 1);  // is_object_layer_identifier
    w.put(aspectCode, 4);
    w.put(0, 1);  // vol_control_parameters
    w.put(0, 2);  // video_object_layer_shape: rectangular
    w.put(1, 1);  // marker
    w.put(timeResolution, 16);
    w.put(1, 1);  // marker
    w.put(0, 1);  // fixed_vop_rate
    w.put(1, 1);  // marker
    w.put(width, 13);
    w.put(1, 1);
    w.put(height, 13);
    w.put(1, 1);
    w.put(interlaced ? 1 : 0, 1);
    w.put(1, 1);  // obmc_disable
    w.put(0, 7);
    append(out, w.finish());
    return out;
}

// A group-of-VOP header and an intra video object plane (00 00 01 B6)
// with top_field_first set or clear.
inline Bytes makeVopSample(uint32_t timeIncrementBits, bool topFieldFirst) {
    Bytes out = startCode(0xB3);
    append(out, Bytes{0x00, 0x00, 0x10});
    append(out, startCode(0xB6));
    BitWriter w;
    w.put(0, 2);  // vop_coding_type I
    w.put(0, 1);  // modulo_time_base ends
    w.put(1, 1);  // marker
    w.put(0, static_cast<int>(timeIncrementBits));
    w.put(1, 1);  // marker
    w.put(1, 1);  // vop_coded
    w.put(0, 3);  // intra_dc_vlc_thr
    w.put(topFieldFirst ? 1 : 0, 1);
    w.put(0, 1);  // alternate_vertical_scan_flag
    w.put(0xABCD, 16);
    append(out, w.finish());
    return out;
}

inline Bytes mp4vEntry(uint16_t width, uint16_t height, const Bytes& vol,
                       uint32_t avgBitRate = 800000) {
    return visualSampleEntry("mp4v", width, height, esdsBox(0x20, 4, vol, 0, avgBitRate));
}

// --- audio -------------------------------------------------------------------

// An MPEG-1 Layer III frame of 128 kbit/s at 44.1 kHz, mono or stereo.
inline Bytes makeMp3Frame(bool mono) {
    Bytes out{0xFF, 0xFB, 0x90, static_cast<uint8_t>(mono ? 0xC0 : 0x00)};
    appendZeros(out, 417 - 4);
    return out;
}

inline Bytes aacEntry(const Bytes& specific, uint16_t channels = 2, uint16_t rate = 44100,
                      uint32_t avgBitRate = 128000) {
    return soundSampleEntry("mp4a", channels, 16, rate,
                            esdsBox(0x40, 5, specific, avgBitRate, avgBitRate));
}

// HE-AAC configuration with explicit hierarchical signalling: object type
// 5, the core rate index, channels, the output rate index, then object
// type 2 and an empty GASpecificConfig.
inline Bytes heAacConfig(uint8_t coreIndex, uint8_t channels, uint8_t outputIndex) {
    BitWriter w;
    w.put(5, 5);
    w.put(coreIndex, 4);
    w.put(channels, 4);
    w.put(outputIndex, 4);
    w.put(2, 5);
    w.put(0, 3);
    return w.finish();
}

}  // namespace mediainspect::test
