// DTS core frame headers (ETSI TS 102 114 clause 5.3.1):
//
//   SYNC (32) 7FFE8001, FTYPE (1), SHORT (5), CPF (1), NBLKS (7), FSIZE (14),
//   AMODE (6), SFREQ (4), RATE (5), ...
//
// NBLKS straddles bytes 4 and 5, SFREQ sits in bits 5-2 of byte 8 and RATE
// in the low two bits of byte 8 and the top three of byte 9.

#include <array>

#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr int32_t kSamplesPerBlock = 32;
constexpr int32_t kSamplesPerFrame = 1536;
constexpr int32_t kDtsChannels = 6;
constexpr int64_t kTicksPerSecond = 10000000;  // 100-ns units

// SFREQ codes; the reserved codes are read as 48000.
int32_t sampleRateOf(uint32_t sfreq) {
    switch (sfreq) {
        case 1:
            return 8000;
        case 2:
            return 16000;
        case 3:
            return 32000;
        case 6:
            return 11025;
        case 7:
            return 22050;
        case 8:
            return 44100;
        case 11:
            return 12000;
        case 12:
            return 24000;
        default:
            return 48000;
    }
}

// Bit rates of the RATE codes 0-7, looked up by the low three bits of the
// 5-bit code (the top three bits of byte 9), so that higher codes fold onto
// these eight.
constexpr std::array<int32_t, 8> kBitRates = {32000,  56000,  64000,  96000,
                                              112000, 128000, 192000, 224000};

}  // namespace

bool parseDtsHeader(const uint8_t* bytes, AudioFormatInfo* format, int32_t* reversedFlag,
                    int64_t* frameDuration) {
    if (bytes == nullptr || format == nullptr || reversedFlag == nullptr ||
        frameDuration == nullptr) {
        return false;
    }
    *format = AudioFormatInfo{};

    ByteReader reader(bytes, kDtsHeaderBytes);
    const uint32_t sync = reader.u32();
    const uint8_t b4 = reader.u8();
    const uint8_t b5 = reader.u8();
    reader.skip(2);
    const uint8_t b8 = reader.u8();
    const uint8_t b9 = reader.u8();
    if (!reader.ok()) {
        return false;
    }
    if (sync == 0x0180FE7FU) {
        // Byte-reversed sync word; the fields below are still taken from the
        // same byte positions.
        *reversedFlag = 1;
    } else if (sync != 0x7FFE8001U) {
        return false;
    }

    const int32_t sampleBlocks = ((static_cast<int32_t>(b4 & 1U) << 6) | (b5 >> 2)) + 1;
    const int32_t sampleRate = sampleRateOf((b8 >> 2) & 0x0FU);
    const int32_t bitRate = kBitRates[b9 >> 5];

    format->sampleRate = sampleRate;
    format->bytesPerSecond = bitRate / 8;
    format->blockAlign = static_cast<int32_t>(static_cast<int64_t>(format->bytesPerSecond) *
                                              kSamplesPerFrame / sampleRate);
    format->channels = kDtsChannels;
    format->bitsPerSample = 0;

    // sampleBlocks x 32 / sampleRate seconds, truncated to 100-ns units.
    *frameDuration =
        static_cast<int64_t>(sampleBlocks) * kSamplesPerBlock * kTicksPerSecond / sampleRate;
    return true;
}

}  // namespace mediainspect
