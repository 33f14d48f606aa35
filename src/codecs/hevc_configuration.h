// The HEVC decoder configuration record of MP4 and QuickTime files (the
// payload of an "hvcC" box): the general profile fields, the NAL unit length
// size of the samples and the arrays of parameter-set NAL units.
#pragma once

#include <cstdint>
#include <span>

#include "mediainspect/records.h"

namespace mediainspect {

// The fixed part of the record before numOfArrays.
inline constexpr uint32_t kHevcConfigurationHeaderBytes = 23;

struct HevcDecoderConfiguration {
    uint8_t configurationVersion = 0;
    uint8_t generalProfileSpace = 0;
    uint8_t generalTierFlag = 0;
    uint8_t generalProfileIdc = 0;
    uint32_t generalProfileCompatibilityFlags = 0;
    uint8_t generalLevelIdc = 0;
    uint8_t chromaFormatIdc = 0;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
    uint16_t avgFrameRate = 0;  // pictures per 256 seconds, 0 unspecified
    uint8_t lengthSizeMinusOne = 0;
    uint8_t numOfArrays = 0;
    // Parameter sets stored into the description's areas, and those of the
    // arrays that did not fit them.
    uint32_t storedUnits = 0;
    uint32_t droppedUnits = 0;
};

// Reads the record from the bytes of the box payload (after the box
// header).  Every VPS, SPS and PPS of its arrays goes into the video
// description's configuration areas (appendHevcParameterSet); units of other
// types (SEI arrays) are skipped.  A NAL unit count or length the payload
// cannot hold ends the arrays there.  False when the fixed part is cut short
// or configurationVersion is not 1, or lengthSizeMinusOne is 2 (no such
// length size).
bool readHevcDecoderConfiguration(std::span<const uint8_t> payload, HevcDecoderConfiguration& out,
                                  VideoDescription& video);

}  // namespace mediainspect
