// Builders of H.264 test fixtures: a most-significant-bit-first writer with
// Exp-Golomb codes, emulation prevention, and parameter-set, SEI and
// Annex B byte-stream builders described by small structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mediainspect::test {

class BitWriter {
public:
    BitWriter& u(unsigned n, uint64_t value) {
        for (unsigned i = n; i > 0; --i) {
            bit(((value >> (i - 1)) & 1U) != 0);
        }
        return *this;
    }
    BitWriter& flag(bool value) { return u(1, value ? 1 : 0); }
    // ue(v): leading zeros, then value + 1 in binary.
    BitWriter& ue(uint64_t value) {
        const uint64_t coded = value + 1;
        unsigned width = 0;
        while ((coded >> width) > 1) {
            ++width;
        }
        u(width, 0);
        return u(width + 1, coded);
    }
    BitWriter& se(int64_t value) {
        return ue(value > 0 ? static_cast<uint64_t>(2 * value - 1)
                            : static_cast<uint64_t>(-2 * value));
    }
    // rbsp_trailing_bits(): a stop bit and zeros up to the byte boundary.
    BitWriter& trailing() {
        bit(true);
        while (bits_ % 8 != 0) {
            bit(false);
        }
        return *this;
    }
    [[nodiscard]] size_t bitCount() const { return bits_; }
    [[nodiscard]] const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void bit(bool value) {
        if (bits_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (value) {
            bytes_.back() |= static_cast<uint8_t>(0x80U >> (bits_ % 8));
        }
        ++bits_;
    }

    std::vector<uint8_t> bytes_{};
    size_t bits_ = 0;
};

// A NAL unit from its header byte and RBSP, with emulation_prevention_three_byte
// inserted wherever two zero bytes are followed by a byte of 0..3.
inline std::vector<uint8_t> rbspToNal(uint8_t header, const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> nal{header};
    int zeros = 0;
    for (const uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            nal.push_back(0x03);
            zeros = 0;
        }
        nal.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return nal;
}

struct HrdDesc {
    uint32_t cpbCntMinus1 = 0;
    uint32_t bitRateScale = 4;
    uint32_t cpbSizeScale = 3;
    struct Schedule {
        uint32_t bitRateValueMinus1;
        uint32_t cpbSizeValueMinus1;
        bool cbr;
    };
    std::vector<Schedule> schedules{{2000, 3000, false}};
    uint32_t initialDelayLengthMinus1 = 23;
    uint32_t removalDelayLengthMinus1 = 22;
    uint32_t outputDelayLengthMinus1 = 21;
    uint32_t timeOffsetLength = 24;
};

struct VuiDesc {
    std::optional<uint32_t> aspectRatioIdc{};
    uint32_t sarWidth = 0;
    uint32_t sarHeight = 0;
    std::optional<bool> overscanAppropriate{};
    bool videoSignalType = false;
    uint32_t videoFormat = 5;
    bool fullRange = false;
    bool colourDescription = false;
    uint32_t colourPrimaries = 1;
    uint32_t transferCharacteristics = 1;
    uint32_t matrixCoefficients = 1;
    bool chromaLocation = false;
    uint32_t chromaLocTop = 0;
    uint32_t chromaLocBottom = 0;
    bool timing = false;
    uint32_t numUnitsInTick = 1001;
    uint32_t timeScale = 60000;
    bool fixedFrameRate = false;
    std::optional<HrdDesc> nalHrd{};
    std::optional<HrdDesc> vclHrd{};
    bool lowDelay = false;
    bool picStruct = false;
    bool bitstreamRestriction = false;
    bool mvOverPicBoundaries = true;
    uint32_t maxBytesPerPicDenom = 2;
    uint32_t maxBitsPerMbDenom = 1;
    uint32_t log2MaxMvLengthHorizontal = 16;
    uint32_t log2MaxMvLengthVertical = 15;
    uint32_t numReorderFrames = 2;
    uint32_t maxDecFrameBuffering = 4;
};

struct SpsDesc {
    uint32_t profileIdc = 66;
    uint32_t constraintFlags = 0;  // constraint_set0..3, set0 in the top bit
    uint32_t reservedZero4 = 0;
    uint32_t levelIdc = 30;
    uint32_t spsId = 0;
    // High profiles only.
    uint32_t chromaFormatIdc = 1;
    bool separateColourPlane = false;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
    bool qpprimeBypass = false;
    bool scalingMatrix = false;
    // Per list 0..7: absent for a list that is not present, else the
    // delta_scale values exactly as the parser will read them.
    std::vector<std::optional<std::vector<int32_t>>> scalingDeltas{};
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t pocType = 0;
    uint32_t log2MaxPocLsbMinus4 = 2;
    bool deltaPicOrderAlwaysZero = false;
    int32_t offsetForNonRefPic = 0;
    int32_t offsetForTopToBottomField = 0;
    uint32_t cycleCount = 0;
    std::vector<int32_t> offsetForRefFrame{};
    uint32_t numRefFrames = 1;
    bool gaps = false;
    uint32_t widthMbsMinus1 = 19;        // 320
    uint32_t heightMapUnitsMinus1 = 14;  // 240
    bool frameMbsOnly = true;
    bool mbAdaptive = false;
    bool direct8x8 = true;
    bool cropping = false;
    uint32_t cropLeft = 0;
    uint32_t cropRight = 0;
    uint32_t cropTop = 0;
    uint32_t cropBottom = 0;
    std::optional<VuiDesc> vui{};
};

inline void writeScalingLists(BitWriter& w, size_t count,
                              const std::vector<std::optional<std::vector<int32_t>>>& deltas) {
    for (size_t i = 0; i < count; ++i) {
        const bool present = i < deltas.size() && deltas[i].has_value();
        w.flag(present);
        if (present) {
            for (const int32_t d : *deltas[i]) {
                w.se(d);
            }
        }
    }
}

inline void writeHrd(BitWriter& w, const HrdDesc& hrd) {
    w.ue(hrd.cpbCntMinus1);
    if (hrd.cpbCntMinus1 > 31) {
        return;
    }
    w.u(4, hrd.bitRateScale).u(4, hrd.cpbSizeScale);
    for (const auto& s : hrd.schedules) {
        w.ue(s.bitRateValueMinus1).ue(s.cpbSizeValueMinus1).flag(s.cbr);
    }
    w.u(5, hrd.initialDelayLengthMinus1)
        .u(5, hrd.removalDelayLengthMinus1)
        .u(5, hrd.outputDelayLengthMinus1)
        .u(5, hrd.timeOffsetLength);
}

inline void writeVui(BitWriter& w, const VuiDesc& v) {
    w.flag(v.aspectRatioIdc.has_value());
    if (v.aspectRatioIdc) {
        w.u(8, *v.aspectRatioIdc);
        if (*v.aspectRatioIdc == 255) {
            w.u(16, v.sarWidth).u(16, v.sarHeight);
        }
    }
    w.flag(v.overscanAppropriate.has_value());
    if (v.overscanAppropriate) {
        w.flag(*v.overscanAppropriate);
    }
    w.flag(v.videoSignalType);
    if (v.videoSignalType) {
        w.u(3, v.videoFormat).flag(v.fullRange).flag(v.colourDescription);
        if (v.colourDescription) {
            w.u(8, v.colourPrimaries).u(8, v.transferCharacteristics).u(8, v.matrixCoefficients);
        }
    }
    w.flag(v.chromaLocation);
    if (v.chromaLocation) {
        w.ue(v.chromaLocTop).ue(v.chromaLocBottom);
    }
    w.flag(v.timing);
    if (v.timing) {
        w.u(32, v.numUnitsInTick).u(32, v.timeScale).flag(v.fixedFrameRate);
    }
    w.flag(v.nalHrd.has_value());
    if (v.nalHrd) {
        writeHrd(w, *v.nalHrd);
    }
    w.flag(v.vclHrd.has_value());
    if (v.vclHrd) {
        writeHrd(w, *v.vclHrd);
    }
    if (v.nalHrd || v.vclHrd) {
        w.flag(v.lowDelay);
    }
    w.flag(v.picStruct);
    w.flag(v.bitstreamRestriction);
    if (v.bitstreamRestriction) {
        w.flag(v.mvOverPicBoundaries)
            .ue(v.maxBytesPerPicDenom)
            .ue(v.maxBitsPerMbDenom)
            .ue(v.log2MaxMvLengthHorizontal)
            .ue(v.log2MaxMvLengthVertical)
            .ue(v.numReorderFrames)
            .ue(v.maxDecFrameBuffering);
    }
}

inline bool isHighProfileForTest(uint32_t profile) {
    return profile == 100 || profile == 110 || profile == 122 || profile == 128 || profile == 144 ||
           profile == 244;
}

// The SPS NAL unit (header 0x67).  mandatoryBits receives the RBSP bit count
// (NAL header included) up to and including the frame-cropping fields.
inline std::vector<uint8_t> makeSps(const SpsDesc& d, size_t* mandatoryBits = nullptr) {
    BitWriter w;
    w.u(8, d.profileIdc).u(4, d.constraintFlags).u(4, d.reservedZero4).u(8, d.levelIdc);
    w.ue(d.spsId);
    if (isHighProfileForTest(d.profileIdc)) {
        w.ue(d.chromaFormatIdc);
        if (d.chromaFormatIdc == 3) {
            w.flag(d.separateColourPlane);
        }
        w.ue(d.bitDepthLumaMinus8).ue(d.bitDepthChromaMinus8).flag(d.qpprimeBypass);
        w.flag(d.scalingMatrix);
        if (d.scalingMatrix) {
            writeScalingLists(w, 8, d.scalingDeltas);
        }
    }
    w.ue(d.log2MaxFrameNumMinus4).ue(d.pocType);
    if (d.pocType == 0) {
        w.ue(d.log2MaxPocLsbMinus4);
    } else if (d.pocType == 1) {
        w.flag(d.deltaPicOrderAlwaysZero).se(d.offsetForNonRefPic).se(d.offsetForTopToBottomField);
        w.ue(d.cycleCount);
        for (const int32_t offset : d.offsetForRefFrame) {
            w.se(offset);
        }
    }
    w.ue(d.numRefFrames).flag(d.gaps).ue(d.widthMbsMinus1).ue(d.heightMapUnitsMinus1);
    w.flag(d.frameMbsOnly);
    if (!d.frameMbsOnly) {
        w.flag(d.mbAdaptive);
    }
    w.flag(d.direct8x8).flag(d.cropping);
    if (d.cropping) {
        w.ue(d.cropLeft).ue(d.cropRight).ue(d.cropTop).ue(d.cropBottom);
    }
    if (mandatoryBits != nullptr) {
        *mandatoryBits = w.bitCount() + 8;
    }
    w.flag(d.vui.has_value());
    if (d.vui) {
        writeVui(w, *d.vui);
    }
    w.trailing();
    return rbspToNal(0x67, w.bytes());
}

struct PpsDesc {
    uint32_t ppsId = 0;
    uint32_t spsId = 0;
    bool entropyCodingMode = false;
    bool bottomFieldPicOrder = false;
    uint32_t sliceGroupsMinus1 = 0;
    uint32_t mapType = 0;
    std::vector<uint32_t> runLengthMinus1{};                          // type 0
    std::vector<std::pair<uint32_t, uint32_t>> topLeftBottomRight{};  // type 2
    bool changeDirection = false;                                     // types 3-5
    uint32_t changeRateMinus1 = 0;
    uint32_t mapUnitsMinus1 = 0;  // type 6
    std::vector<uint32_t> sliceGroupIds{};
    uint32_t refIdxL0Minus1 = 0;
    uint32_t refIdxL1Minus1 = 0;
    bool weightedPred = false;
    uint32_t weightedBipredIdc = 0;
    int32_t picInitQpMinus26 = 0;
    int32_t picInitQsMinus26 = 0;
    int32_t chromaQpIndexOffset = 0;
    bool deblockingControl = true;
    bool constrainedIntra = false;
    bool redundantPicCnt = false;
    // Optional tail (High profiles).
    bool tail = false;
    bool transform8x8 = false;
    bool scalingMatrix = false;
    std::vector<std::optional<std::vector<int32_t>>> scalingDeltas{};
    int32_t secondChromaQpIndexOffset = 0;
};

inline std::vector<uint8_t> makePps(const PpsDesc& d) {
    BitWriter w;
    w.ue(d.ppsId).ue(d.spsId).flag(d.entropyCodingMode).flag(d.bottomFieldPicOrder);
    w.ue(d.sliceGroupsMinus1);
    if (d.sliceGroupsMinus1 > 0) {
        w.ue(d.mapType);
        if (d.mapType == 0) {
            for (const uint32_t run : d.runLengthMinus1) {
                w.ue(run);
            }
        } else if (d.mapType == 2) {
            for (const auto& [topLeft, bottomRight] : d.topLeftBottomRight) {
                w.ue(topLeft).ue(bottomRight);
            }
        } else if (d.mapType >= 3 && d.mapType <= 5) {
            w.flag(d.changeDirection).ue(d.changeRateMinus1);
        } else if (d.mapType == 6) {
            w.ue(d.mapUnitsMinus1);
            const unsigned idBits =
                d.sliceGroupsMinus1 == 1 ? 1 : (d.sliceGroupsMinus1 <= 3 ? 2 : 3);
            for (const uint32_t id : d.sliceGroupIds) {
                w.u(idBits, id);
            }
        }
    }
    w.ue(d.refIdxL0Minus1).ue(d.refIdxL1Minus1).flag(d.weightedPred).u(2, d.weightedBipredIdc);
    w.se(d.picInitQpMinus26).se(d.picInitQsMinus26).se(d.chromaQpIndexOffset);
    w.flag(d.deblockingControl).flag(d.constrainedIntra).flag(d.redundantPicCnt);
    if (d.tail) {
        w.flag(d.transform8x8).flag(d.scalingMatrix);
        if (d.scalingMatrix) {
            writeScalingLists(w, d.transform8x8 ? 8 : 6, d.scalingDeltas);
        }
        w.se(d.secondChromaQpIndexOffset);
    }
    w.trailing();
    return rbspToNal(0x68, w.bytes());
}

struct SeiMessage {
    uint32_t payloadType;
    std::vector<uint8_t> payload{};
};

// An SEI NAL unit (header 0x06) holding the messages and the trailing bits.
inline std::vector<uint8_t> makeSei(const std::vector<SeiMessage>& messages) {
    std::vector<uint8_t> rbsp{};
    auto writeValue = [&rbsp](size_t value) {
        while (value >= 255) {
            rbsp.push_back(0xFF);
            value -= 255;
        }
        rbsp.push_back(static_cast<uint8_t>(value));
    };
    for (const auto& m : messages) {
        writeValue(m.payloadType);
        writeValue(m.payload.size());
        rbsp.insert(rbsp.end(), m.payload.begin(), m.payload.end());
    }
    rbsp.push_back(0x80);
    return rbspToNal(0x06, rbsp);
}

// A NAL unit of any type with a few payload bytes (slices and the like).
inline std::vector<uint8_t> makeNal(uint8_t header, std::vector<uint8_t> payload = {0x88, 0x84}) {
    std::vector<uint8_t> nal{header};
    nal.insert(nal.end(), payload.begin(), payload.end());
    return nal;
}

// An Annex B byte stream; starts receives the offset of each start code.
inline std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& nals,
                                   std::vector<int32_t>* starts = nullptr,
                                   size_t startCodeLength = 4) {
    std::vector<uint8_t> stream{};
    for (const auto& nal : nals) {
        if (starts != nullptr) {
            starts->push_back(static_cast<int32_t>(stream.size()));
        }
        if (startCodeLength == 4) {
            stream.push_back(0);
        }
        stream.insert(stream.end(), {0, 0, 1});
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    return stream;
}

}  // namespace mediainspect::test
