#include "codecs/hevc_configuration.h"

#include "codecs/hevc_stream.h"
#include "common/byte_reader.h"

namespace mediainspect {

bool readHevcDecoderConfiguration(std::span<const uint8_t> payload, HevcDecoderConfiguration& out,
                                  VideoDescription& video) {
    out = HevcDecoderConfiguration{};
    ByteReader reader(payload.data(), payload.size());
    out.configurationVersion = reader.u8();
    const uint8_t profile = reader.u8();
    out.generalProfileSpace = static_cast<uint8_t>(profile >> 6);
    out.generalTierFlag = static_cast<uint8_t>((profile >> 5) & 1U);
    out.generalProfileIdc = static_cast<uint8_t>(profile & 0x1FU);
    out.generalProfileCompatibilityFlags = reader.u32();
    reader.skip(6);  // general_constraint_indicator_flags
    out.generalLevelIdc = reader.u8();
    reader.skip(2);  // min_spatial_segmentation_idc
    reader.skip(1);  // parallelismType
    out.chromaFormatIdc = static_cast<uint8_t>(reader.u8() & 3U);
    out.bitDepthLumaMinus8 = static_cast<uint8_t>(reader.u8() & 7U);
    out.bitDepthChromaMinus8 = static_cast<uint8_t>(reader.u8() & 7U);
    out.avgFrameRate = reader.u16();
    out.lengthSizeMinusOne = static_cast<uint8_t>(reader.u8() & 3U);
    out.numOfArrays = reader.u8();
    if (!reader.ok() || out.configurationVersion != 1 || out.lengthSizeMinusOne == 2) {
        return false;
    }
    for (uint32_t array = 0; array < out.numOfArrays; ++array) {
        reader.skip(1);  // array_completeness, NAL_unit_type
        const uint16_t units = reader.u16();
        if (!reader.ok()) {
            break;
        }
        for (uint32_t i = 0; i < units; ++i) {
            const uint16_t unitLength = reader.u16();
            if (!reader.ok() || unitLength > reader.remaining()) {
                return true;  // the arrays end where the payload does
            }
            const std::span<const uint8_t> nal = reader.bytes(unitLength);
            if (appendHevcParameterSet(nal, video)) {
                ++out.storedUnits;
            } else {
                ++out.droppedUnits;
            }
        }
    }
    return true;
}

}  // namespace mediainspect
