// ADTS header, bit by bit:
//   syncword 12, ID 1, layer 2, protection_absent 1, profile 2,
//   sampling_frequency_index 4, private_bit 1, channel_configuration 3,
//   original_copy 1, home 1, copyright_identification_bit 1,
//   copyright_identification_start 1, aac_frame_length 13,
//   adts_buffer_fullness 11, number_of_raw_data_blocks_in_frame 2.

#include "codecs/adts_header.h"

#include <array>

#include "common/bit_reader.h"

namespace mediainspect {

int32_t aacSampleRate(uint32_t index) {
    constexpr std::array<int32_t, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};
    return index < kRates.size() ? kRates[index] : 0;
}

namespace {

bool readHeader(const uint8_t* p, size_t length, AdtsHeader& out) {
    out = AdtsHeader{};
    // The 12-bit syncword 0xFFF first: most positions a search tries fail
    // here, before the bit reader is set up.
    if (p == nullptr || length < 2 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) {
        return false;
    }
    BitReader bits(p, length);
    if (bits.bits(12) != 0xFFF) {
        return false;
    }
    out.id = bits.bits(1);
    out.layer = bits.bits(2);
    out.protectionAbsent = bits.bits(1) != 0;
    out.profile = bits.bits(2);
    out.samplingFrequencyIndex = bits.bits(4);
    out.sampleRate = aacSampleRate(out.samplingFrequencyIndex);
    bits.skip(1);  // private_bit
    out.channelConfiguration = bits.bits(3);
    bits.skip(4);  // original_copy, home, the two copyright bits
    out.frameLength = static_cast<int32_t>(bits.bits(13));
    if (length >= kAdtsHeaderBytes) {
        bits.skip(11);  // adts_buffer_fullness
        out.rawDataBlocks = bits.bits(2);
    }
    return bits.ok();
}

}  // namespace

bool readAdtsFields(const uint8_t* p, AdtsHeader& out) {
    return readHeader(p, kAdtsFieldBytes, out);
}

bool parseAdtsHeader(const uint8_t* p, AdtsHeader& out) {
    if (!readHeader(p, kAdtsHeaderBytes, out)) {
        return false;
    }
    const size_t headerBytes = kAdtsHeaderBytes + (out.protectionAbsent ? 0 : kAdtsCrcBytes);
    return out.layer == 0 && out.sampleRate > 0 &&
           out.frameLength > static_cast<int32_t>(headerBytes);
}

}  // namespace mediainspect
