// Frame-header decoders of the audio formats the system reports.  Each takes
// a pointer to the sync word; the caller guarantees at least 11 bytes (the
// TrueHD/MLP major sync needs 8).  Every decoder fails for a null argument,
// zeroes the AudioFormatInfo (and the AudioCodecInfo it fills) before it
// writes, and reads no more than the byte count given next to it below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/audio_format_info.h"

namespace mediainspect {

// Bytes read from the pointer by each decoder.
inline constexpr size_t kMpegAudioSyncBytes = 2;    // isMpegAudioSync
inline constexpr size_t kMpegAudioHeaderBytes = 4;  // the other MPEG audio routines read <= 4
inline constexpr size_t kAc3HeaderBytes = 8;        // sync word, crc1, fscod ... acmod byte
inline constexpr size_t kDtsHeaderBytes = 11;       // sync word ... LFF
inline constexpr size_t kLpcmHeaderBytes = 6;       // substream id ... audio format byte 5
inline constexpr size_t kTrueHdMajorSyncBytes = 8;  // sync word and format information

// MPEG-1/2 audio, Layers I-III (ISO/IEC 11172-3, ISO/IEC 13818-3).
// isMpegAudioSync reads 2 bytes, isValidMpegAudioHeader and
// mpegAudioSampleRate 3, parseMpegAudioHeader 4.  mpegAudioSampleRate
// answers 0 for a null pointer.
bool isMpegAudioSync(const uint8_t* bytes);
bool isValidMpegAudioHeader(const uint8_t* bytes);
int32_t mpegAudioSampleRate(const uint8_t* bytes);
bool parseMpegAudioHeader(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info);

// AC-3 (ATSC A/52) in either byte order; reads 8 bytes.  frameWords
// receives the frame length in 16-bit words.
bool parseAc3Header(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info,
                    int32_t* frameWords);
// DTS core frame (ETSI TS 102 114); reads 11 bytes.  reversedFlag is set to
// 1 for the byte-reversed sync word and left as it is otherwise;
// frameDuration receives the frame's duration in 100-ns units.  channels
// come from AMODE plus one for an LFE channel (LFF 1 or 2).
bool parseDtsHeader(const uint8_t* bytes, AudioFormatInfo* format, int32_t* reversedFlag,
                    int64_t* frameDuration);
// 1 when the DTS core frame at bytes has an LFE channel (LFF 1 or 2), else
// 0 (also for a null pointer); reads 11 bytes.
int32_t dtsLfePresent(const uint8_t* bytes);
// DVD linear PCM; bytes points at the substream id byte; reads 6 bytes.
bool parseLpcmHeader(const uint8_t* bytes, AudioFormatInfo* format);
// TrueHD (F8 72 6F BA) or MLP (F8 72 6F BB) major sync; reads 8 bytes.
// accessUnitBytes receives the size of one access unit of 24-bit PCM.
bool parseTrueHdMajorSync(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info,
                          int32_t* accessUnitBytes);

}  // namespace mediainspect
