// The bit depth of HEVC video, read from the SPS of the decoder
// configuration the component hands out (kPropertyCodecConfig).
#pragma once

#include <cstdint>
#include <optional>

#include "mediainspect/records.h"

namespace mediainspect::tool {

// 8 + bit_depth_luma_minus8 of the first SPS of the sequence area; nothing
// when the area holds no SPS that decodes.
std::optional<int32_t> hevcConfigBitDepth(const CodecConfigRecord& config);

}  // namespace mediainspect::tool
