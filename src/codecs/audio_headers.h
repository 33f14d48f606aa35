// Frame-header decoders of the audio formats the system reports.  Each takes
// a pointer to the sync word; the caller guarantees at least 11 bytes (the
// TrueHD/MLP major sync needs 8).  Every decoder fails for a null argument.
#pragma once

#include <cstdint>

#include "codecs/audio_format_info.h"

namespace mediainspect {

// MPEG-1/2 audio, Layers I-III.
bool isMpegAudioSync(const uint8_t* bytes);
bool isValidMpegAudioHeader(const uint8_t* bytes);
int32_t mpegAudioSampleRate(const uint8_t* bytes);
bool parseMpegAudioHeader(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info);

// AC-3 in either byte order; frameWords receives the frame length in
// 16-bit words.
bool parseAc3Header(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info,
                    int32_t* frameWords);
// DTS core frame; reversedFlag is set to 1 for the byte-swapped sync word.
bool parseDtsHeader(const uint8_t* bytes, AudioFormatInfo* format, int32_t* reversedFlag,
                    int64_t* frameDuration);
// DVD linear PCM; bytes points at the substream id byte.
bool parseLpcmHeader(const uint8_t* bytes, AudioFormatInfo* format);
// TrueHD (F8 72 6F BA) or MLP (F8 72 6F BB) major sync.
bool parseTrueHdMajorSync(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info,
                          int32_t* accessUnitBytes);

}  // namespace mediainspect
