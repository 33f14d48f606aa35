// Recognises a bare MPEG video elementary stream by its first start code:
// an MPEG-1 or MPEG-2 sequence header (ISO/IEC 11172-2, ISO/IEC 13818-2) or
// an MPEG-4 Part 2 video object plane (ISO/IEC 14496-2).
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"

namespace mediainspect {

// kContainerMpeg1Video or kContainerMpeg2Video for a buffer that begins with
// a valid sequence header (MPEG-2 when the next start code is an extension),
// kContainerMpeg4Video for one that begins 00 00 01 B6 and holds a valid
// video object layer header; else kContainerUnknown.
ContainerType probeVideoElementaryStream(const uint8_t* buffer, uint32_t length);

}  // namespace mediainspect
