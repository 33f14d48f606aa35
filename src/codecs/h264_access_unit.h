// Scan of one H.264 access unit in an Annex B byte stream (ITU-T H.264
// Annex B): where the first sequence parameter set and the SEI NAL units
// are, how many parameter sets there are, and whether the access unit is an
// IDR picture.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr int32_t kH264MaxSeiSlots = 128;

// Positions are byte offsets from the start of the scanned buffer and point
// at the first byte of a start code (00 00 01 or 00 00 00 01).
struct AccessUnitScan {
    int32_t keyFrame;                     // 1 when the scan stopped at an IDR slice
    int32_t spsStart;                     // start code of the first SPS; -1 when none
    int32_t spsLength;                    // bytes from that start code to the next start code
    int32_t ppsCount;                     // PPS NAL units met
    int32_t spsCount;                     // SPS NAL units met
    int32_t seiStart[kH264MaxSeiSlots];   // start code of each SEI NAL unit; -1 for a free slot
    int32_t seiLength[kH264MaxSeiSlots];  // bytes from each SEI start code to the next one
};

// Walks the buffer from NAL unit to NAL unit up to the first slice (type 1
// or 5).  The record is reset first.  An SEI or SPS that the buffer ends in
// keeps length 0.  False only for a missing buffer or record.
bool scanAccessUnit(const uint8_t* bytes, uint32_t length, AccessUnitScan* record);

// Whether one of the SEI NAL units the scan found carries a user data
// unregistered message (payloadType 5) that begins with the 32-byte marker
// payload (see h264_marker_sei.h).  `bytes` and `length` are the buffer the
// scan ran over; every slot is clamped to it.  outIndex receives the slot
// where the search stopped: the matching slot, else the number of slots
// examined minus one (-1 for none), or 128 when all 128 were examined.
bool findMarkerSei(const AccessUnitScan& record, const uint8_t* bytes, uint32_t length,
                   int32_t& outIndex);

}  // namespace mediainspect
