// Frame lengths and durations of MPEG audio frames, Layers I-III.
//
// mpegAudioFrame serves the program-stream demultiplexer: MPEG-1 and MPEG-2
// headers as isMpegAudioSync accepts them (the first 12 bits set).
// parseMpegAudioFrameHeader serves bare elementary streams and also takes
// the MPEG-2.5 form (the last syncword bit clear: 8, 11.025 and 12 kHz),
// which none of the other MPEG audio routines recognise, so that their
// results on every container stay as they are.
#pragma once

#include <cstdint>

namespace mediainspect {

// Length in bytes (padding included) and duration in 100-ns units of the
// MPEG-1/2 audio frame whose header is at p (4 bytes); false for a header
// that gives no frame (no sync, free format, reserved values).
bool mpegAudioFrame(const uint8_t* p, int32_t& frameBytes, int32_t& frameDuration);

enum class MpegAudioVersion : uint8_t { kMpeg1, kMpeg2, kMpeg25 };

// The fields of one frame header that a reader of a bare stream needs.
struct MpegAudioFrameHeader {
    MpegAudioVersion version = MpegAudioVersion::kMpeg1;
    uint32_t layerIndex = 0;   // 0 = Layer I, 1 = Layer II, 2 = Layer III
    uint32_t channelMode = 0;  // 3 = single channel
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;  // bits per second
    int32_t frameBytes = 0;
    int32_t samples = 0;      // samples per channel in the frame
    bool protection = false;  // a 16-bit CRC follows the header
};

// Decodes the 4 header bytes at p (11-bit syncword, version 1, 2 or 2.5).
// False for the reserved version, layer, bit-rate and sampling-frequency
// codes and for the free format, whose frame length no header gives.
bool parseMpegAudioFrameHeader(const uint8_t* p, MpegAudioFrameHeader& out);

}  // namespace mediainspect
