// The fixed and variable headers of an AAC ADTS frame (ISO/IEC 13818-7
// clause 6.2, ISO/IEC 14496-3 clause 1.A.2.2), shared by the transport-stream
// reader and the reader of bare ADTS streams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mediainspect {

// Bytes up to and including the last bit of aac_frame_length; the
// transport-stream reader decodes no more.
inline constexpr size_t kAdtsFieldBytes = 6;
// The whole header without its CRC (7 bytes); 9 with it.
inline constexpr size_t kAdtsHeaderBytes = 7;
inline constexpr size_t kAdtsCrcBytes = 2;

struct AdtsHeader {
    uint32_t id = 0;  // 0 MPEG-4, 1 MPEG-2
    uint32_t layer = 0;
    bool protectionAbsent = true;
    uint32_t profile = 0;  // the audio object type minus one
    uint32_t samplingFrequencyIndex = 0;
    int32_t sampleRate = 0;  // 0 for the reserved and escape indices
    uint32_t channelConfiguration = 0;
    int32_t frameLength = 0;     // the whole frame, header included
    uint32_t rawDataBlocks = 0;  // number_of_raw_data_blocks_in_frame (+1 blocks)
};

// Sampling frequencies of ISO/IEC 14496-3 Table 1.18 by sampling index; 0
// for the reserved and escape values.
int32_t aacSampleRate(uint32_t index);

// Decodes the first kAdtsFieldBytes bytes at p (everything but
// number_of_raw_data_blocks_in_frame, which stays 0) when they begin with
// the 12-bit syncword; no other field is checked.
bool readAdtsFields(const uint8_t* p, AdtsHeader& out);

// The whole header (kAdtsHeaderBytes at p) of a frame that a bare stream can
// hold: syncword, layer 0, a sampling index with a frequency, a channel
// configuration and a frame length of at least its header.
bool parseAdtsHeader(const uint8_t* p, AdtsHeader& out);

}  // namespace mediainspect
