// MPEG-4 Part 2 video object layer header.
#pragma once

#include <cstdint>

#include "codecs/video_sequence_info.h"

namespace mediainspect {

bool parseMpeg4VolHeader(const uint8_t* data, uint32_t length, VideoSequenceInfo& info);

}  // namespace mediainspect
