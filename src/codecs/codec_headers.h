// Decoder configuration bytes of a video stream (sequence-level and
// picture-level headers, or H.264 parameter sets) and picture types.
#pragma once

#include <cstdint>

namespace mediainspect {

// Whether the buffer holds a sequence header (MPEG-2 video) or a sequence
// parameter set (H.264, H.264 MVC).
bool hasVideoConfig(const uint8_t* data, uint32_t length, int32_t streamType);
// Collects the sequence-level and picture-level headers into the two output
// areas of 25600 bytes each.
bool extractCodecHeaders(const uint8_t* data, uint32_t length, uint8_t* sequenceOut,
                         int32_t& sequenceLength, uint8_t* pictureOut, int32_t& pictureLength,
                         int32_t streamType);
// MPEG-2: 0 I, 1 P, 2 B.  H.264: 3 IDR, 0 I, 1 P, 2 B.  -1 when nothing decides.
int32_t classifyPictureType(const uint8_t* data, uint32_t length, int32_t streamType);

}  // namespace mediainspect
