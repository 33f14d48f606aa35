// Recognises the satellite transport of fixed 130-byte packets by the
// framing bit (bit 7 of the first byte) that alternates between packets.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"

namespace mediainspect {

// kContainerTransport130 when, at some position, the framing bits of nine
// packets 130 bytes apart alternate; else kContainerUnknown.  Needs at least
// 1300 bytes.
ContainerType probeTransport130Packets(const uint8_t* buffer, uint32_t length);

}  // namespace mediainspect
