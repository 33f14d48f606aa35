// MPEG-1/MPEG-2 audio frame headers, Layers I-III (ISO/IEC 11172-3 clause
// 2.4.2.3, ISO/IEC 13818-3 clause 2.4.2.3).
//
//   b0..b1  syncword (12 bits), ID, layer (2), protection_bit
//   b2      bitrate_index (4), sampling_frequency (2), padding_bit, private_bit
//   b3      mode (2), mode_extension (2), copyright, original/copy, emphasis (2)

#include <array>
#include <cstring>

#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

// Bytes 1 and 2 are all that the validity test and the sampling frequency need.
constexpr size_t kMpegAudioPrefixBytes = 3;

// bitrate_index 0 is the free format; 15 is forbidden and refused earlier.
constexpr size_t kBitRateIndices = 15;

// Bit rates in kbit/s by layer index (0 = Layer I, 1 = Layer II,
// 2 = Layer III): ISO/IEC 11172-3 Table 2.4.2.3 for the ID bit set, and the
// lower-sampling-frequency rows of ISO/IEC 13818-3 Table 2.4.2.3 for the ID
// bit clear, where Layers II and III share one row.
constexpr std::array<std::array<uint16_t, kBitRateIndices>, 3> kBitRateKbps = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
}};
constexpr std::array<std::array<uint16_t, kBitRateIndices>, 3> kLsfBitRateKbps = {{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};

constexpr uint32_t kLayerIndexI = 0;
constexpr uint32_t kLayerIndexIII = 2;
constexpr uint32_t kSingleChannelMode = 3;

// Sampling frequency from the header bytes 1 and 2.  The MPEG-2.5 form (the
// low bit of the syncword clear) is not distinguished.
int32_t sampleRateOf(uint8_t b1, uint8_t b2) {
    static constexpr std::array<int32_t, 4> kMpeg1Rates = {44100, 48000, 32000, 44100};
    static constexpr std::array<int32_t, 4> kMpeg2Rates = {22050, 24000, 16000, 44100};
    const size_t index = (b2 >> 2) & 3U;
    const bool mpeg1 = (b1 & 0x08U) != 0;
    return mpeg1 ? kMpeg1Rates[index] : kMpeg2Rates[index];
}

bool isValidHeader(uint8_t b1, uint8_t b2) {
    return (b2 & 0x0CU) != 0x0CU && (b1 & 0x06U) != 0 && b2 < 0xF0;
}

}  // namespace

bool isMpegAudioSync(const uint8_t* bytes) {
    if (bytes == nullptr) {
        return false;
    }
    ByteReader reader(bytes, kMpegAudioSyncBytes);
    const uint8_t b0 = reader.u8();
    const uint8_t b1 = reader.u8();
    return reader.ok() && b0 == 0xFF && b1 >= 0xF0;
}

bool isValidMpegAudioHeader(const uint8_t* bytes) {
    if (bytes == nullptr) {
        return false;
    }
    ByteReader reader(bytes, kMpegAudioPrefixBytes);
    reader.skip(1);
    const uint8_t b1 = reader.u8();
    const uint8_t b2 = reader.u8();
    return reader.ok() && isValidHeader(b1, b2);
}

int32_t mpegAudioSampleRate(const uint8_t* bytes) {
    if (bytes == nullptr) {
        return 0;
    }
    ByteReader reader(bytes, kMpegAudioPrefixBytes);
    reader.skip(1);
    const uint8_t b1 = reader.u8();
    const uint8_t b2 = reader.u8();
    return reader.ok() ? sampleRateOf(b1, b2) : 0;
}

bool parseMpegAudioHeader(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info) {
    if (bytes == nullptr || format == nullptr || info == nullptr) {
        return false;
    }
    *format = AudioFormatInfo{};
    *info = AudioCodecInfo{};

    ByteReader reader(bytes, kMpegAudioHeaderBytes);
    std::array<uint8_t, kMpegAudioHeaderBytes> header{};
    for (uint8_t& b : header) {
        b = reader.u8();
    }
    if (!reader.ok() || !isValidHeader(header[1], header[2])) {
        return false;
    }

    const uint32_t mode = header[3] >> 6;
    info->detail1 = mode;
    format->channels = mode == kSingleChannelMode ? 1 : 2;
    // The header bytes in stream order, so that the protection_bit is bit 0
    // of the second byte of the word.
    static_assert(sizeof(info->detail3) == kMpegAudioHeaderBytes);
    std::memcpy(&info->detail3, header.data(), header.size());

    // layer: 3 = Layer I, 2 = Layer II, 1 = Layer III, 0 reserved.
    const uint32_t layerBits = (header[1] >> 1) & 3U;
    if (layerBits == 0) {
        return false;
    }
    const uint32_t layerIndex = 3 - layerBits;
    info->detail0 = layerIndex;

    const int32_t sampleRate = sampleRateOf(header[1], header[2]);
    format->sampleRate = sampleRate;

    const size_t bitRateIndex = header[2] >> 4;  // below 15: the header is valid
    const bool mpeg1 = (header[1] & 0x08U) != 0;
    const uint32_t bitRate =
        1000U * (mpeg1 ? kBitRateKbps : kLsfBitRateKbps)[layerIndex][bitRateIndex];
    info->detail2 = bitRate;
    format->bytesPerSecond = static_cast<int32_t>(bitRate / 8);

    // Frame length in bytes; 1 where it varies from frame to frame (the
    // padding slot of the 44.1 kHz family, 44.1 and 22.05 kHz, where no
    // bit rate divides into whole frames; the free format of Layer III).
    const auto rate = static_cast<uint32_t>(sampleRate);
    uint32_t blockAlign = 0;
    if (sampleRate == 44100 || sampleRate == 22050) {
        blockAlign = 1;
    } else if (layerIndex == kLayerIndexIII && bitRateIndex == 0) {
        blockAlign = 1;
    } else if (layerIndex == kLayerIndexI) {
        blockAlign = (12 * bitRate / rate) * 4;
    } else if (layerIndex == kLayerIndexIII && !mpeg1) {
        // A lower-sampling-frequency Layer III frame holds 576 samples.
        blockAlign = 72 * bitRate / rate;
    } else {
        blockAlign = 144 * bitRate / rate;
    }
    format->blockAlign = static_cast<int32_t>(blockAlign);
    format->bitsPerSample = 0;
    return true;
}

}  // namespace mediainspect
