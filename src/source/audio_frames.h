// One frame of a bare audio elementary stream, read the same way for the
// five kinds: MPEG audio, AC-3, DTS core, AAC in ADTS frames and E-AC-3 (one
// frame is one access unit: substream 0 and its dependent substreams).  A frame
// gives its length (so that the next one can be found) and a signature of
// the fields that stay the same along one stream (layer or profile,
// sampling frequency, channels), so that a run of frames can be checked for
// agreement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mediainspect/container_type.h"

namespace mediainspect {

// Bytes of a frame header that readAudioFrame may look at (the DTS core
// header is the longest).
inline constexpr size_t kAudioFrameHeaderBytes = 11;

struct AudioFrame {
    ContainerType type = kContainerUnknown;
    int32_t bytes = 0;    // the whole frame
    int32_t samples = 0;  // per channel
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitRate = 0;     // nominal bits per second from the header; 0 none (ADTS)
    uint64_t signature = 0;  // equal along one stream
};

// Whether a frame of the given type (kContainerUnknown: of any of the five)
// may start with the byte `first`: the first byte of its sync word (0xFF for
// MPEG audio and ADTS, 0x0B for AC-3 and E-AC-3, 0x77 for byte-swapped AC-3,
// 0x7F for DTS).  A search tries the readers only where this holds.
inline bool mayStartAudioFrame(ContainerType type, uint8_t first) {
    switch (type) {
        case kContainerMpegAudio:
        case kContainerAacAdts:
            return first == 0xFF;
        case kContainerAc3:
            return first == 0x0B || first == 0x77;
        case kContainerEac3:
            return first == 0x0B;
        case kContainerDts:
            return first == 0x7F;
        case kContainerUnknown:
            return first == 0xFF || first == 0x0B || first == 0x77 || first == 0x7F;
        default:
            return false;
    }
}

// Reads the frame of the given type whose header starts at p, with
// `available` bytes from p on (fewer than the header needs: false).  With
// kContainerUnknown every type is tried.
bool readAudioFrame(ContainerType type, const uint8_t* p, size_t available, AudioFrame& out);

// True when `count` frames agreeing with the one at p follow each other at
// their frame lengths inside data[position, length); `first` receives the
// first of them.
bool audioFramesChainAt(ContainerType type, const uint8_t* data, size_t length, size_t position,
                        int count, AudioFrame& first);

}  // namespace mediainspect
