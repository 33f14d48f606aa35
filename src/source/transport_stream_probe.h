// Recognises an MPEG-2 transport stream (ISO/IEC 13818-1) of 188-, 192- or
// 204-byte packets at the start of a buffer.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"

namespace mediainspect {

// kContainerTransportStream when, at a position with nine sync bytes one
// packet stride apart (or right after such positions), a packet with
// payload_unit_start_indicator set carries a 00 00 01 prefix in its payload;
// else kContainerUnknown.  Needs at least 2040 bytes.
ContainerType probeTransportStream(const uint8_t* buffer, uint32_t length);

}  // namespace mediainspect
