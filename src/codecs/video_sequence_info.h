// The decoded facts of a video sequence header (MPEG-1/2 sequence header
// with its extensions, or an MPEG-4 Part 2 video object layer).  The caller
// zero-fills it before a parse.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr int32_t kVideoHeaderArea = 25600;

struct VideoSequenceInfo {
    int32_t profile;         // MPEG-2: 3-bit profile from the sequence extension
    int32_t level;           // MPEG-2: 4-bit level
    int32_t width;           // horizontal_size (plus extension bits for MPEG-2)
    int32_t height;          // vertical_size
    int32_t vbvBufferBytes;  // VBV buffer size in bytes
    int64_t frameDuration;   // frame period in 100-ns units
    double frameRate;        // frames per second
    int32_t ticksPerFrame;   // frame period in 90 kHz ticks
    int32_t bitRate;         // bits per second; 0 for variable
    int32_t aspectX;
    int32_t aspectY;
    int32_t headerLength;  // 12, 76 or 140 (MPEG-4: offset of the first GOV/VOP)
    // MPEG-4: the layer has no fixed VOP rate (fixed_vop_rate 0), so
    // frameRate is an assumed default, not the stream's.
    int32_t frameRateAssumed;
    uint8_t headerBytes[kVideoHeaderArea];
};

// Stream-type selector of the routines that serve MPEG-2 video and H.264
// (the transport-stream stream_type values).
inline constexpr int32_t kStreamTypeMpeg2Video = 2;
inline constexpr int32_t kStreamTypeH264 = 27;
inline constexpr int32_t kStreamTypeH264Mvc = 32;
inline constexpr int32_t kStreamTypeHevc = 36;  // 0x24

}  // namespace mediainspect
