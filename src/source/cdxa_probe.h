// The CD-XA RIFF form of video CDs: a 44-byte RIFF header ("RIFF", size,
// "CDXA", a format chunk, "data", size), then raw 2352-byte CD sectors, each
// a 24-byte header (sync, address, subheader) and 2324 bytes of data.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"

namespace mediainspect {

inline constexpr uint32_t kRiffTag = 0x52494646;       // "RIFF" at offset 0
inline constexpr uint32_t kCdxaFormType = 0x43445841;  // "CDXA" at offset 8
inline constexpr uint32_t kRiffDataTag = 0x64617461;   // "data" at offset 36
inline constexpr uint32_t kCdxaHeaderLength = 44;
inline constexpr uint32_t kCdxaSectorSize = 2352;
inline constexpr uint32_t kCdxaSectorHeaderLength = 24;

// Bytes 9-11 of an MPEG-1 pack header hold marker, the 22-bit mux_rate (in
// 50 bytes/s) and marker.  This is their value at mux_rate 3528, 176400 bytes
// per second, the single-speed CD rate of video CDs.
inline constexpr uint32_t kVideoCdMuxRateField = 0x801B91;

// kContainerVideoCd or kContainerSuperVideoCd when the first 40 sectors of a
// CD-XA RIFF file start with program-stream packs that decide it (an MPEG-1
// pack at single-speed mux_rate, or an MPEG-2 pack); else kContainerUnknown.
// Needs at least 50 sectors (117600 bytes).
ContainerType probeCdxaRiff(const uint8_t* buffer, uint32_t length);

}  // namespace mediainspect
