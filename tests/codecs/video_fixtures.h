// Builders of synthetic video elementary-stream headers for the codec tests:
// a most-significant-bit-first bit writer, MPEG-1/2 sequence, extension,
// picture and slice headers, MPEG-4 video object layers and H.264 NAL units.
#pragma once

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"
#include "support/bytes.h"

namespace mediainspect::test {

struct SequenceHeaderFields {
    uint32_t width = 720;
    uint32_t height = 576;
    uint32_t aspect = 2;
    uint32_t rateCode = 3;
    uint32_t bitRateValue = 15000;  // units of 400 bit/s
    uint32_t vbvUnits = 112;        // units of 2048 bytes
    bool constrained = false;
    bool intraMatrix = false;
    bool nonIntraMatrix = false;
    bool marker = true;
};

// ISO/IEC 11172-2 2.4.2.3 / ISO/IEC 13818-2 6.2.2.1; the matrices are filled
// with the value 16.
inline std::vector<uint8_t> makeSequenceHeader(const SequenceHeaderFields& f) {
    BitWriter w;
    w.bytes(startCode(0xB3));
    w.put(f.width, 12);
    w.put(f.height, 12);
    w.put(f.aspect, 4);
    w.put(f.rateCode, 4);
    w.put(f.bitRateValue, 18);
    w.put(f.marker ? 1 : 0, 1);
    w.put(f.vbvUnits, 10);
    w.put(f.constrained ? 1 : 0, 1);
    w.put(f.intraMatrix ? 1 : 0, 1);
    if (f.intraMatrix) {
        w.bytes(std::vector<uint8_t>(64, 16));
    }
    w.put(f.nonIntraMatrix ? 1 : 0, 1);
    if (f.nonIntraMatrix) {
        w.bytes(std::vector<uint8_t>(64, 16));
    }
    return w.finish();
}

inline std::vector<uint8_t> makeSequenceHeader(uint32_t width, uint32_t height, uint32_t aspect,
                                               uint32_t rateCode, uint32_t bitRateValue,
                                               uint32_t vbvUnits, bool constrained) {
    SequenceHeaderFields f;
    f.width = width;
    f.height = height;
    f.aspect = aspect;
    f.rateCode = rateCode;
    f.bitRateValue = bitRateValue;
    f.vbvUnits = vbvUnits;
    f.constrained = constrained;
    return makeSequenceHeader(f);
}

struct SequenceExtensionFields {
    uint32_t profile = 4;  // Main
    uint32_t level = 8;    // Main
    bool progressive = false;
    uint32_t horizontalExtension = 0;
    uint32_t verticalExtension = 0;
    uint32_t bitRateExtension = 0;
};

// ISO/IEC 13818-2 6.2.2.3, 10 bytes.
inline std::vector<uint8_t> makeSequenceExtension(const SequenceExtensionFields& f) {
    BitWriter w;
    w.bytes(startCode(0xB5));
    w.put(1, 4);  // extension_start_code_identifier
    w.put(0, 1);  // escape bit
    w.put(f.profile, 3);
    w.put(f.level, 4);
    w.put(f.progressive ? 1 : 0, 1);
    w.put(1, 2);  // chroma_format 4:2:0
    w.put(f.horizontalExtension, 2);
    w.put(f.verticalExtension, 2);
    w.put(f.bitRateExtension, 12);
    w.put(1, 1);  // marker
    w.put(0, 8);  // vbv_buffer_size_extension
    w.put(0, 1);  // low_delay
    w.put(0, 2);  // frame_rate_extension_n
    w.put(0, 5);  // frame_rate_extension_d
    return w.finish();
}

// ISO/IEC 13818-2 6.2.2.4.
inline std::vector<uint8_t> makeDisplayExtension(uint32_t videoFormat, bool colour,
                                                 uint32_t transfer, uint32_t displayWidth,
                                                 uint32_t displayHeight) {
    BitWriter w;
    w.bytes(startCode(0xB5));
    w.put(2, 4);
    w.put(videoFormat, 3);
    w.put(colour ? 1 : 0, 1);
    if (colour) {
        w.put(1, 8);  // colour_primaries
        w.put(transfer, 8);
        w.put(1, 8);  // matrix_coefficients
    }
    w.put(displayWidth, 14);
    w.put(1, 1);
    w.put(displayHeight, 14);
    return w.finish();
}

// An extension of another kind (quant matrix extension, id 3) with a few
// payload bytes.
inline std::vector<uint8_t> makeOtherExtension(uint32_t id) {
    BitWriter w;
    w.bytes(startCode(0xB5));
    w.put(id, 4);
    w.put(0, 4);
    w.bytes({0x11, 0x22, 0x33});
    return w.finish();
}

// ISO/IEC 13818-2 6.2.3; codingType 1 I, 2 P, 3 B.
inline std::vector<uint8_t> makePictureHeader(uint32_t temporalReference, uint32_t codingType) {
    BitWriter w;
    w.bytes(startCode(0x00));
    w.put(temporalReference, 10);
    w.put(codingType, 3);
    w.put(0xFFFF, 16);  // vbv_delay
    if (codingType == 2 || codingType == 3) {
        w.put(0, 1);
        w.put(7, 3);
    }
    if (codingType == 3) {
        w.put(0, 1);
        w.put(7, 3);
    }
    w.put(0, 1);  // extra_bit_picture
    return w.finish();
}

// ISO/IEC 13818-2 6.2.3.1, 9 bytes.
inline std::vector<uint8_t> makePictureCodingExtension(uint32_t pictureStructure,
                                                       bool topFieldFirst, bool progressiveFrame) {
    BitWriter w;
    w.bytes(startCode(0xB5));
    w.put(8, 4);
    w.put(0xFFFF, 16);  // f_codes
    w.put(0, 2);        // intra_dc_precision
    w.put(pictureStructure, 2);
    w.put(topFieldFirst ? 1 : 0, 1);
    w.put(1, 1);  // frame_pred_frame_dct
    w.put(0, 5);  // concealment .. repeat_first_field
    w.put(1, 1);  // chroma_420_type
    w.put(progressiveFrame ? 1 : 0, 1);
    w.put(0, 1);  // composite_display_flag
    return w.finish();
}

inline std::vector<uint8_t> makeGopHeader() {
    return {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
}

// A slice start code with some coded bytes that hold no start code.
inline std::vector<uint8_t> makeSlice(uint8_t code) {
    return {0x00, 0x00, 0x01, code, 0x13, 0xF8, 0x7D, 0x29, 0x48, 0x8B, 0x94, 0xA5};
}

struct VolFields {
    uint32_t startCode = 0x20;
    bool objectLayerId = false;
    uint32_t verid = 1;
    uint32_t aspect = 1;
    uint32_t parWidth = 12;
    uint32_t parHeight = 11;
    bool controlParameters = false;
    bool vbvParameters = false;
    uint32_t firstHalfBitRate = 0;
    uint32_t latterHalfBitRate = 0;
    uint32_t firstHalfVbv = 0;
    uint32_t latterHalfVbv = 0;
    uint32_t shape = 0;
    uint32_t shapeExtension = 0;
    uint32_t resolution = 30000;
    bool fixedVopRate = true;
    uint32_t increment = 1001;
    int incrementBits = 15;
    uint32_t width = 352;
    uint32_t height = 288;
};

// video_object_layer() of ISO/IEC 14496-2 6.2.3 up to the picture size, plus
// a few bytes of the fields behind it.
inline std::vector<uint8_t> makeVol(const VolFields& f) {
    BitWriter w;
    w.bytes(startCode(static_cast<uint8_t>(f.startCode)));
    w.put(0, 1);  // random_accessible_vol
    w.put(1, 8);  // simple object
    w.put(f.objectLayerId ? 1 : 0, 1);
    if (f.objectLayerId) {
        w.put(f.verid, 4);
        w.put(1, 3);
    }
    w.put(f.aspect, 4);
    if (f.aspect == 15) {
        w.put(f.parWidth, 8);
        w.put(f.parHeight, 8);
    }
    w.put(f.controlParameters ? 1 : 0, 1);
    if (f.controlParameters) {
        w.put(1, 2);  // chroma_format
        w.put(1, 1);  // low_delay
        w.put(f.vbvParameters ? 1 : 0, 1);
        if (f.vbvParameters) {
            w.put(f.firstHalfBitRate, 15);
            w.put(1, 1);
            w.put(f.latterHalfBitRate, 15);
            w.put(1, 1);
            w.put(f.firstHalfVbv, 15);
            w.put(1, 1);
            w.put(f.latterHalfVbv, 3);
            w.put(0x7FF, 11);
            w.put(1, 1);
            w.put(0x7FFF, 15);
            w.put(1, 1);
        }
    }
    w.put(f.shape, 2);
    if (f.shape == 3 && f.verid != 1) {
        w.put(f.shapeExtension, 4);
    }
    w.put(1, 1);
    w.put(f.resolution, 16);
    w.put(1, 1);
    w.put(f.fixedVopRate ? 1 : 0, 1);
    if (f.fixedVopRate) {
        w.put(f.increment, f.incrementBits);
    }
    if (f.shape == 0) {
        w.put(1, 1);
        w.put(f.width, 13);
        w.put(1, 1);
        w.put(f.height, 13);
        w.put(1, 1);
    }
    w.put(0, 1);  // interlaced
    w.put(1, 1);  // obmc_disable
    w.put(0, 6);
    return w.finish();
}

// A visual object sequence and visual object header, as they precede the
// layer in an elementary stream.
inline std::vector<uint8_t> makeVolPrefix() {
    return {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x09, 0x00, 0x00, 0x01, 0x00};
}

// An H.264 NAL unit with a four- or three-byte start code.
inline std::vector<uint8_t> makeNal(uint8_t nalType, const std::vector<uint8_t>& payload,
                                    bool fourBytePrefix = true) {
    std::vector<uint8_t> out;
    if (fourBytePrefix) {
        out.push_back(0x00);
    }
    append(out, {0x00, 0x00, 0x01, static_cast<uint8_t>(0x60 | nalType)});
    append(out, payload);
    return out;
}

// A slice header: first_mb_in_slice, slice_type, pic_parameter_set_id, then
// the rbsp stop bit.
inline std::vector<uint8_t> makeSlicePayload(uint32_t firstMb, uint32_t sliceType) {
    BitWriter w;
    w.ue(firstMb);
    w.ue(sliceType);
    w.ue(0);
    w.put(1, 1);
    return w.finish();
}

}  // namespace mediainspect::test
