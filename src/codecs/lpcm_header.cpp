// DVD-Video linear PCM substream header in private stream 1.  The pointer
// is at the substream id (0xA0-0xA7); byte 5 is the audio format byte:
//
//   bits 7-6  quantization word length: 0 = 16, 1 = 20, 2 = 24 bits
//   bits 5-4  sampling frequency: 0 = 48 kHz, 1 = 96 kHz
//   bit  3    reserved
//   bits 2-0  number of channels - 1

#include <array>

#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr size_t kAudioFormatByte = 5;

}  // namespace

bool parseLpcmHeader(const uint8_t* bytes, AudioFormatInfo* format) {
    if (bytes == nullptr || format == nullptr) {
        return false;
    }
    *format = AudioFormatInfo{};

    ByteReader reader(bytes, kLpcmHeaderBytes);
    reader.skip(kAudioFormatByte);
    const uint8_t audioFormat = reader.u8();
    if (!reader.ok()) {
        return false;
    }

    static constexpr std::array<int32_t, 4> kBitsPerSample = {16, 20, 24, 0};
    const int32_t bitsPerSample = kBitsPerSample[audioFormat >> 6];
    if (bitsPerSample == 0) {
        return false;
    }
    format->bitsPerSample = bitsPerSample;

    const uint32_t frequencyCode = (audioFormat >> 4) & 3U;
    if (frequencyCode > 1) {
        return false;
    }
    format->sampleRate = frequencyCode == 0 ? 48000 : 96000;

    format->channels = static_cast<int32_t>(audioFormat & 7U) + 1;
    format->blockAlign = format->bitsPerSample * format->channels / 8;
    format->bytesPerSecond = format->blockAlign * format->sampleRate;
    return true;
}

}  // namespace mediainspect
