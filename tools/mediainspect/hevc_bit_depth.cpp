#include "hevc_bit_depth.h"

#include <algorithm>
#include <memory>

#include "codecs/hevc_parameter_sets.h"

namespace mediainspect::tool {

std::optional<int32_t> hevcConfigBitDepth(const CodecConfigRecord& config) {
    const auto length = static_cast<uint32_t>(std::clamp(
        config.sequenceConfigLength, 0, static_cast<int32_t>(sizeof config.sequenceConfig)));
    const uint8_t* area = config.sequenceConfig;
    // Units behind 00 00 00 01 start codes, each up to the next one.
    for (uint32_t i = 0; i + 6 <= length; ++i) {
        if (area[i] != 0 || area[i + 1] != 0 || area[i + 2] != 0 || area[i + 3] != 1 ||
            ((area[i + 4] >> 1) & 0x3FU) != kHevcNalSps) {
            continue;
        }
        const uint32_t start = i + 4;
        uint32_t end = start;
        while (end + 4 <= length && !(area[end] == 0 && area[end + 1] == 0 && area[end + 2] == 0 &&
                                      area[end + 3] == 1)) {
            ++end;
        }
        if (end + 4 > length) {
            end = length;
        }
        auto sps = std::make_unique<HevcSequenceParameterSet>();
        if (!parseHevcSequenceParameterSet(*sps, area + start, end - start)) {
            return std::nullopt;
        }
        return hevcLumaBitDepth(*sps);
    }
    return std::nullopt;
}

}  // namespace mediainspect::tool
