// Builders of H.265 test fixtures on top of the support bit writer: VPS, SPS,
// PPS, SEI and slice NAL units described by small structs, emulation
// prevention, Annex B streams and "hvcC" payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/bit_writer.h"

namespace mediainspect::test {

inline void se(BitWriter& w, int32_t value) {
    w.ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value));
}

// rbsp_trailing_bits(): the stop bit; finish() pads with zeros.
inline std::vector<uint8_t> finishRbsp(BitWriter& w) {
    w.put(1, 1);
    return w.finish();
}

// Inserts emulation_prevention_three_byte where two zeros meet a byte of 3
// or less, and puts the two-byte NAL unit header in front.
inline std::vector<uint8_t> hevcNal(uint32_t type, const std::vector<uint8_t>& rbsp,
                                    uint32_t temporalIdPlus1 = 1) {
    std::vector<uint8_t> nal{static_cast<uint8_t>(type << 1),
                             static_cast<uint8_t>(temporalIdPlus1)};
    int zeros = 0;
    for (const uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        nal.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return nal;
}

struct HevcPtlDesc {
    uint32_t profileIdc = 1;
    uint32_t tier = 0;
    uint32_t compatibility = 0x60000000;
    bool progressiveSource = true;
    bool interlacedSource = false;
    uint32_t levelIdc = 90;
    // Sub-layers: profile and level present flags of each.
    bool subLayerProfilePresent = false;
    bool subLayerLevelPresent = false;
};

inline void writePtl(BitWriter& w, const HevcPtlDesc& p, uint32_t maxSubLayersMinus1) {
    w.put(0, 2);  // general_profile_space
    w.put(p.tier, 1);
    w.put(p.profileIdc, 5);
    w.put(p.compatibility, 32);
    w.put(p.progressiveSource ? 1 : 0, 1);
    w.put(p.interlacedSource ? 1 : 0, 1);
    w.put(0, 1);  // non_packed
    w.put(1, 1);  // frame_only
    w.put(0, 32);
    w.put(0, 12);  // 43 + 1 bits
    w.put(p.levelIdc, 8);
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        w.put(p.subLayerProfilePresent ? 1 : 0, 1);
        w.put(p.subLayerLevelPresent ? 1 : 0, 1);
    }
    if (maxSubLayersMinus1 > 0) {
        for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) {
            w.put(0, 2);
        }
    }
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (p.subLayerProfilePresent) {
            // profile space, tier and profile 2, all-ones compatibility,
            // then 48 zero bits.
            w.put(2, 8);
            w.put(0xFFFFFFFFU, 32);
            w.put(0, 32);
            w.put(0, 16);
        }
        if (p.subLayerLevelPresent) {
            w.put(0xAB, 8);
        }
    }
}

struct HevcVpsDesc {
    uint32_t vpsId = 0;
    uint32_t maxSubLayersMinus1 = 0;
    HevcPtlDesc ptl{};
    uint32_t maxLayerId = 0;
    uint32_t numLayerSetsMinus1 = 0;
    std::optional<std::pair<uint32_t, uint32_t>> timing{};  // units, scale
};

inline std::vector<uint8_t> makeHevcVps(const HevcVpsDesc& d) {
    BitWriter w;
    w.put(d.vpsId, 4);
    w.put(3, 2);  // base layer internal, available
    w.put(0, 6);  // vps_max_layers_minus1
    w.put(d.maxSubLayersMinus1, 3);
    w.put(1, 1);
    w.put(0xFFFF, 16);
    writePtl(w, d.ptl, d.maxSubLayersMinus1);
    w.put(1, 1);  // ordering info for every sub-layer
    for (uint32_t i = 0; i <= d.maxSubLayersMinus1; ++i) {
        w.ue(4);
        w.ue(2);
        w.ue(0);
    }
    w.put(d.maxLayerId, 6);
    w.ue(d.numLayerSetsMinus1);
    for (uint32_t i = 1; i <= d.numLayerSetsMinus1; ++i) {
        for (uint32_t j = 0; j <= d.maxLayerId; ++j) {
            w.put(1, 1);
        }
    }
    w.put(d.timing ? 1 : 0, 1);
    if (d.timing) {
        w.put(d.timing->first, 32);
        w.put(d.timing->second, 32);
        w.put(0, 1);  // poc proportional
        w.ue(0);      // vps_num_hrd_parameters
    }
    w.put(0, 1);  // vps_extension_flag
    return hevcNal(32, finishRbsp(w));
}

// One short-term reference picture set: coded explicitly (negative and
// positive counts) or, for a set after the first, predicted from the one
// before it with `predictedFlags` (used_by_curr_pic_flag, use_delta_flag
// pairs: 1 for a used one, 0 0 for one dropped).
struct HevcRpsDesc {
    uint32_t negative = 1;
    uint32_t positive = 0;
    bool predicted = false;
    std::vector<bool> predictedUse{};  // one per entry of the reference set + 1
};

struct HevcVuiDesc {
    std::optional<uint32_t> aspectRatioIdc{};
    uint32_t sarWidth = 0;
    uint32_t sarHeight = 0;
    bool videoSignal = false;
    bool fieldSeq = false;
    bool frameFieldInfo = false;
    bool defaultDisplayWindow = false;
    std::optional<std::pair<uint32_t, uint32_t>> timing{};  // units, scale
    // HRD parameters after the timing: NAL HRD with one schedule.
    bool hrd = false;
    bool subPicHrd = false;
    uint32_t cpbCntMinus1 = 0;
    bool bitstreamRestriction = false;
};

struct HevcSpsDesc {
    uint32_t vpsId = 0;
    uint32_t maxSubLayersMinus1 = 0;
    HevcPtlDesc ptl{};
    uint32_t spsId = 0;
    uint32_t chromaFormatIdc = 1;
    bool separateColourPlane = false;
    uint32_t width = 352;
    uint32_t height = 288;
    std::optional<std::vector<uint32_t>> conformanceWindow{};  // left, right, top, bottom
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
    uint32_t pocLsbMinus4 = 4;
    uint32_t maxDecPicBufferingMinus1 = 4;
    uint32_t log2MinCbMinus3 = 0;
    uint32_t log2DiffMaxMinCb = 3;
    bool scalingList = false;  // with sps_scaling_list_data_present_flag
    bool pcm = false;
    std::vector<HevcRpsDesc> shortTermSets{HevcRpsDesc{}};
    std::optional<uint32_t> shortTermSetCount{};  // overrides the count written
    std::optional<uint32_t> longTermCount{};
    std::optional<HevcVuiDesc> vui{};
};

inline void writeHrd(BitWriter& w, const HevcVuiDesc& v, uint32_t maxSubLayersMinus1) {
    w.put(1, 1);  // nal_hrd_parameters_present_flag
    w.put(0, 1);  // vcl
    w.put(v.subPicHrd ? 1 : 0, 1);
    if (v.subPicHrd) {
        w.put(23, 8);
        w.put(4, 5);
        w.put(1, 1);
        w.put(6, 5);
    }
    w.put(3, 4);
    w.put(5, 4);
    if (v.subPicHrd) {
        w.put(2, 4);
    }
    w.put(23, 5);
    w.put(15, 5);  // au_cpb_removal_delay_length_minus1
    w.put(4, 5);   // dpb_output_delay_length_minus1
    for (uint32_t i = 0; i <= maxSubLayersMinus1; ++i) {
        w.put(0, 1);  // fixed_pic_rate_general_flag
        w.put(0, 1);  // fixed_pic_rate_within_cvs_flag
        w.put(0, 1);  // low_delay_hrd_flag
        w.ue(v.cpbCntMinus1);
        for (uint32_t j = 0; j <= v.cpbCntMinus1 && v.cpbCntMinus1 < 40; ++j) {
            w.ue(1000);
            w.ue(2000);
            if (v.subPicHrd) {
                w.ue(10);
                w.ue(20);
            }
            w.put(0, 1);
        }
    }
}

inline std::vector<uint8_t> makeHevcSps(const HevcSpsDesc& d) {
    BitWriter w;
    w.put(d.vpsId, 4);
    w.put(d.maxSubLayersMinus1, 3);
    w.put(1, 1);
    writePtl(w, d.ptl, d.maxSubLayersMinus1);
    w.ue(d.spsId);
    w.ue(d.chromaFormatIdc);
    if (d.chromaFormatIdc == 3) {
        w.put(d.separateColourPlane ? 1 : 0, 1);
    }
    w.ue(d.width);
    w.ue(d.height);
    w.put(d.conformanceWindow ? 1 : 0, 1);
    if (d.conformanceWindow) {
        for (const uint32_t offset : *d.conformanceWindow) {
            w.ue(offset);
        }
    }
    w.ue(d.bitDepthLumaMinus8);
    w.ue(d.bitDepthChromaMinus8);
    w.ue(d.pocLsbMinus4);
    w.put(1, 1);  // sub-layer ordering info for every sub-layer
    for (uint32_t i = 0; i <= d.maxSubLayersMinus1; ++i) {
        w.ue(d.maxDecPicBufferingMinus1);
        w.ue(2);
        w.ue(0);
    }
    w.ue(d.log2MinCbMinus3);
    w.ue(d.log2DiffMaxMinCb);
    w.ue(0);
    w.ue(3);
    w.ue(1);
    w.ue(1);
    w.put(d.scalingList ? 1 : 0, 1);
    if (d.scalingList) {
        w.put(1, 1);  // sps_scaling_list_data_present_flag
        for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
            for (uint32_t m = 0; m < 6; m += (sizeId == 3) ? 3 : 1) {
                if (m == 0) {
                    w.put(1, 1);  // explicit list
                    const uint32_t coefs = sizeId == 0 ? 16 : 64;
                    if (sizeId > 1) {
                        se(w, 8);
                    }
                    for (uint32_t i = 0; i < coefs; ++i) {
                        se(w, i % 2 == 0 ? 1 : -1);
                    }
                } else {
                    w.put(0, 1);
                    w.ue(1);  // copy of the matrix before it
                }
            }
        }
    }
    w.put(0, 2);  // amp, sao
    w.put(d.pcm ? 1 : 0, 1);
    if (d.pcm) {
        w.put(7, 4);
        w.put(7, 4);
        w.ue(0);
        w.ue(1);
        w.put(0, 1);
    }
    w.ue(d.shortTermSetCount.value_or(static_cast<uint32_t>(d.shortTermSets.size())));
    for (size_t i = 0; i < d.shortTermSets.size(); ++i) {
        const HevcRpsDesc& r = d.shortTermSets[i];
        if (i != 0) {
            w.put(r.predicted ? 1 : 0, 1);
        }
        if (r.predicted) {
            w.put(0, 1);  // delta_rps_sign
            w.ue(0);      // abs_delta_rps_minus1
            for (const bool use : r.predictedUse) {
                w.put(use ? 1 : 0, 1);  // used_by_curr_pic_flag
                if (!use) {
                    w.put(0, 1);  // use_delta_flag
                }
            }
            continue;
        }
        w.ue(r.negative);
        w.ue(r.positive);
        for (uint32_t k = 0; k < r.negative + r.positive && k < 40; ++k) {
            w.ue(0);
            w.put(1, 1);
        }
    }
    w.put(d.longTermCount ? 1 : 0, 1);
    if (d.longTermCount) {
        w.ue(*d.longTermCount);
        for (uint32_t i = 0; i < *d.longTermCount && i < 40; ++i) {
            w.put(i, static_cast<int>(d.pocLsbMinus4 + 4));
            w.put(1, 1);
        }
    }
    w.put(1, 1);  // temporal mvp
    w.put(1, 1);  // strong intra smoothing
    w.put(d.vui ? 1 : 0, 1);
    if (d.vui) {
        const HevcVuiDesc& v = *d.vui;
        w.put(v.aspectRatioIdc ? 1 : 0, 1);
        if (v.aspectRatioIdc) {
            w.put(*v.aspectRatioIdc, 8);
            if (*v.aspectRatioIdc == 255) {
                w.put(v.sarWidth, 16);
                w.put(v.sarHeight, 16);
            }
        }
        w.put(0, 1);  // overscan
        w.put(v.videoSignal ? 1 : 0, 1);
        if (v.videoSignal) {
            w.put(5, 3);
            w.put(0, 1);
            w.put(1, 1);
            w.put(1, 8);
            w.put(1, 8);
            w.put(1, 8);
        }
        w.put(0, 1);  // chroma loc
        w.put(0, 1);  // neutral chroma
        w.put(v.fieldSeq ? 1 : 0, 1);
        w.put(v.frameFieldInfo ? 1 : 0, 1);
        w.put(v.defaultDisplayWindow ? 1 : 0, 1);
        if (v.defaultDisplayWindow) {
            w.ue(8);
            w.ue(8);
            w.ue(0);
            w.ue(0);
        }
        w.put(v.timing ? 1 : 0, 1);
        if (v.timing) {
            w.put(v.timing->first, 32);
            w.put(v.timing->second, 32);
            w.put(0, 1);  // poc proportional
            w.put(v.hrd ? 1 : 0, 1);
            if (v.hrd) {
                writeHrd(w, v, d.maxSubLayersMinus1);
            }
        }
        w.put(v.bitstreamRestriction ? 1 : 0, 1);
        if (v.bitstreamRestriction) {
            w.put(0, 3);
            w.ue(0);
            w.ue(2);
            w.ue(1);
            w.ue(15);
            w.ue(15);
        }
    }
    w.put(0, 1);  // sps_extension_present_flag
    return hevcNal(33, finishRbsp(w));
}

struct HevcPpsDesc {
    uint32_t ppsId = 0;
    uint32_t spsId = 0;
    uint32_t refL0 = 2;
    uint32_t refL1 = 0;
    bool tiles = false;
    uint32_t tileColumnsMinus1 = 1;
    uint32_t tileRowsMinus1 = 1;
    bool uniformSpacing = true;
};

inline std::vector<uint8_t> makeHevcPps(const HevcPpsDesc& d) {
    BitWriter w;
    w.ue(d.ppsId);
    w.ue(d.spsId);
    w.put(0, 1);
    w.put(0, 1);
    w.put(0, 3);
    w.put(1, 1);
    w.put(0, 1);
    w.ue(d.refL0);
    w.ue(d.refL1);
    se(w, 0);
    w.put(0, 1);
    w.put(0, 1);
    w.put(1, 1);  // cu_qp_delta_enabled_flag
    w.ue(1);
    se(w, 0);
    se(w, 0);
    w.put(0, 4);
    w.put(d.tiles ? 1 : 0, 1);
    w.put(0, 1);
    if (d.tiles) {
        w.ue(d.tileColumnsMinus1);
        w.ue(d.tileRowsMinus1);
        w.put(d.uniformSpacing ? 1 : 0, 1);
        if (!d.uniformSpacing) {
            for (uint32_t i = 0; i < d.tileColumnsMinus1 + d.tileRowsMinus1 && i < 64; ++i) {
                w.ue(3);
            }
        }
        w.put(1, 1);
    }
    w.put(1, 1);  // loop filter across slices
    w.put(0, 1);  // deblocking control
    w.put(0, 1);  // scaling list
    w.put(0, 1);  // lists modification
    w.ue(0);
    w.put(0, 1);
    w.put(0, 1);  // extension
    return hevcNal(34, finishRbsp(w));
}

// A prefix SEI unit of the given messages (type, payload bytes).
inline std::vector<uint8_t> makeHevcSei(
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& messages) {
    std::vector<uint8_t> rbsp;
    for (const auto& [type, payload] : messages) {
        uint32_t t = type;
        while (t >= 255) {
            rbsp.push_back(0xFF);
            t -= 255;
        }
        rbsp.push_back(static_cast<uint8_t>(t));
        size_t s = payload.size();
        while (s >= 255) {
            rbsp.push_back(0xFF);
            s -= 255;
        }
        rbsp.push_back(static_cast<uint8_t>(s));
        rbsp.insert(rbsp.end(), payload.begin(), payload.end());
    }
    rbsp.push_back(0x80);
    return hevcNal(39, rbsp);
}

// The payload of a picture timing message: pic_struct, source_scan_type 0,
// duplicate_flag 0.
inline std::vector<uint8_t> picTimingPayload(uint32_t picStruct) {
    BitWriter w;
    w.put(picStruct, 4);
    w.put(0, 2);
    w.put(0, 1);
    w.put(1, 1);
    return w.finish();
}

// A slice segment NAL unit: first_slice_segment_in_pic_flag, for IRAP types
// no_output_of_prior_pics_flag, slice_pic_parameter_set_id, then filler.
inline std::vector<uint8_t> makeHevcSlice(uint32_t type, bool first, uint32_t ppsId = 0) {
    BitWriter w;
    w.put(first ? 1 : 0, 1);
    if (type >= 16 && type <= 23) {
        w.put(0, 1);
    }
    w.ue(ppsId);
    w.put(0x5A5A, 16);
    return hevcNal(type, finishRbsp(w));
}

// Units behind four-byte start codes.
inline std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> out;
    for (const auto& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// An "hvcC" payload (after the box header) with one array per unit type.
inline std::vector<uint8_t> makeHvcCPayload(const std::vector<std::vector<uint8_t>>& units,
                                            uint8_t lengthSizeMinusOne = 3,
                                            uint8_t profileIdc = 1) {
    std::vector<uint8_t> out{1,    profileIdc,
                             0x60, 0,
                             0,    0,
                             0x90, 0,
                             0,    0,
                             0,    0,
                             90,   0xF0,
                             0x00, 0xFC,
                             0xFD, 0xF8,
                             0xF8, 0,
                             0,    static_cast<uint8_t>(0x0C | lengthSizeMinusOne)};
    out.push_back(static_cast<uint8_t>(units.size()));
    for (const auto& u : units) {
        out.push_back(static_cast<uint8_t>(0x80 | ((u.empty() ? 0 : u[0]) >> 1)));
        out.push_back(0);
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(u.size() >> 8));
        out.push_back(static_cast<uint8_t>(u.size()));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

}  // namespace mediainspect::test
