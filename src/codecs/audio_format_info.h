// Results of the audio frame-header decoders.  AudioCodecInfo is laid out
// like the audioDetail words of a StreamDescription, into which the parsers
// copy it.
#pragma once

#include <cstdint>

namespace mediainspect {

struct AudioFormatInfo {
    int32_t channels;
    int32_t sampleRate;
    int32_t bytesPerSecond;
    int32_t blockAlign;     // coded frame size; MPEG audio: 1 when it varies
    int32_t bitsPerSample;  // PCM only
};

struct AudioCodecInfo {
    uint32_t detail0;
    uint32_t detail1;
    uint32_t detail2;
    uint32_t detail3;
    uint32_t detail4;
};

static_assert(sizeof(AudioFormatInfo) == 20);
static_assert(sizeof(AudioCodecInfo) == 20);

}  // namespace mediainspect
