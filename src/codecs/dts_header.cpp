// DTS core frame headers (ETSI TS 102 114 clause 5.3.1):
//
//   SYNC (32) 7FFE8001, FTYPE (1), SHORT (5), CPF (1), NBLKS (7), FSIZE (14),
//   AMODE (6), SFREQ (4), RATE (5), FixedBit (1), DYNF (1), TIMEF (1),
//   AUXF (1), HDCD (1), EXT_AUDIO_ID (3), EXT_AUDIO (1), ASPF (1), LFF (2), ...
//
// NBLKS straddles bytes 4 and 5, AMODE the low four bits of byte 7 and the
// top two of byte 8, SFREQ sits in bits 5-2 of byte 8, RATE in the low two
// bits of byte 8 and the top three of byte 9, LFF in bits 2-1 of byte 10.

#include <array>

#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr int32_t kSamplesPerBlock = 32;
constexpr int32_t kSamplesPerFrame = 1536;
// Channels of the user-defined AMODE codes (16-63), which say nothing of
// their count.
constexpr int32_t kUserDefinedAmodeChannels = 6;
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

// Bit rates of the 5-bit RATE codes; 0 for the open (29), variable (30)
// and lossless (31) codes.
constexpr std::array<int32_t, 32> kBitRates = {
    32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
    256000,  320000,  384000,  448000,  512000,  576000,  640000,  768000,
    960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
    1536000, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};

// Channels of the AMODE codes 0-15 (mono, four two-channel forms, 3, 3, 4,
// 4, 5, four six-channel forms, 7, 8, 8).
constexpr std::array<int32_t, 16> kAmodeChannels = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

int32_t channelsOf(uint32_t amode, uint32_t lff) {
    const int32_t main =
        amode < kAmodeChannels.size() ? kAmodeChannels[amode] : kUserDefinedAmodeChannels;
    return main + ((lff == 1 || lff == 2) ? 1 : 0);
}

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
    reader.skip(1);
    const uint8_t b7 = reader.u8();
    const uint8_t b8 = reader.u8();
    const uint8_t b9 = reader.u8();
    const uint8_t b10 = reader.u8();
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
    const int32_t bitRate = kBitRates[(static_cast<uint32_t>(b8 & 3U) << 3) | (b9 >> 5)];
    const uint32_t amode = (static_cast<uint32_t>(b7 & 0x0FU) << 2) | (b8 >> 6);
    const uint32_t lff = (b10 >> 1) & 3U;

    format->sampleRate = sampleRate;
    format->bytesPerSecond = bitRate / 8;
    format->blockAlign = static_cast<int32_t>(static_cast<int64_t>(format->bytesPerSecond) *
                                              kSamplesPerFrame / sampleRate);
    format->channels = channelsOf(amode, lff);
    format->bitsPerSample = 0;

    // sampleBlocks x 32 / sampleRate seconds, truncated to 100-ns units.
    *frameDuration =
        static_cast<int64_t>(sampleBlocks) * kSamplesPerBlock * kTicksPerSecond / sampleRate;
    return true;
}

int32_t dtsLfePresent(const uint8_t* bytes) {
    if (bytes == nullptr) {
        return 0;
    }
    ByteReader reader(bytes, kDtsHeaderBytes);
    reader.skip(10);
    const uint32_t lff = (reader.u8() >> 1) & 3U;
    return reader.ok() && (lff == 1 || lff == 2) ? 1 : 0;
}

}  // namespace mediainspect
