// Frame lengths of MPEG audio (ISO/IEC 11172-3 clause 2.4.3.1, ISO/IEC
// 13818-3 clause 2.4.3.1): a Layer I frame is 384 samples in 4-byte slots,
// Layers II and III 1152 samples in bytes, Layer III at the lower sampling
// frequencies 576 samples.  MPEG-2.5 halves the MPEG-2 sampling frequencies
// and keeps their bit-rate table.

#include "codecs/mpeg_audio_frame.h"

#include <array>

#include "codecs/audio_format_info.h"
#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100-ns units
constexpr uint32_t kSingleChannelMode = 3;

// Frame length in bytes and samples for a layer, the lower-sampling-
// frequency flag, a bit rate and a sampling frequency; 0 bytes when the
// values give no frame.
void frameSize(uint32_t layerIndex, bool lsf, int64_t bitRate, int64_t rate, int64_t padding,
               int32_t& frameBytes, int32_t& samples) {
    frameBytes = 0;
    samples = 0;
    if (bitRate <= 0 || rate <= 0) {
        return;
    }
    switch (layerIndex) {
        case 0:  // Layer I: 384 samples in 4-byte slots
            samples = 384;
            frameBytes = static_cast<int32_t>((12 * bitRate / rate + padding) * 4);
            break;
        case 1:  // Layer II
            samples = 1152;
            frameBytes = static_cast<int32_t>(144 * bitRate / rate + padding);
            break;
        default:  // Layer III: half the samples at the lower sampling frequencies
            samples = lsf ? 576 : 1152;
            frameBytes = static_cast<int32_t>((lsf ? 72 : 144) * bitRate / rate + padding);
            break;
    }
}

}  // namespace

bool mpegAudioFrame(const uint8_t* p, int32_t& frameBytes, int32_t& frameDuration) {
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    if (!isMpegAudioSync(p) || !parseMpegAudioHeader(p, &format, &info)) {
        return false;
    }
    const auto bitRate = static_cast<int64_t>(info.detail2);
    const int64_t rate = format.sampleRate;
    if (bitRate <= 0 || rate <= 0) {
        return false;
    }
    const bool lsf = (p[1] & 0x08) == 0;
    const int64_t padding = (p[2] >> 1) & 1;
    int32_t samples = 0;
    frameSize(info.detail0, lsf, bitRate, rate, padding, frameBytes, samples);
    frameDuration = static_cast<int32_t>(samples * kTicksPerSecond / rate);
    return frameBytes > 4;
}

bool parseMpegAudioFrameHeader(const uint8_t* p, MpegAudioFrameHeader& out) {
    out = MpegAudioFrameHeader{};
    // The first byte of the frame sync first: most positions a search tries
    // fail here.
    if (p == nullptr || p[0] != 0xFF) {
        return false;
    }
    ByteReader reader(p, kMpegAudioHeaderBytes);
    std::array<uint8_t, kMpegAudioHeaderBytes> header{};
    for (uint8_t& b : header) {
        b = reader.u8();
    }
    if (!reader.ok() || header[0] != 0xFF || (header[1] & 0xE0U) != 0xE0U) {
        return false;
    }
    // version: 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5, 1 reserved.
    const uint32_t versionBits = (header[1] >> 3) & 3U;
    const uint32_t layerBits = (header[1] >> 1) & 3U;
    const uint32_t bitRateIndex = header[2] >> 4;
    const uint32_t rateIndex = (header[2] >> 2) & 3U;
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 ||
        rateIndex == 3) {
        return false;
    }
    // The shared decoder reads an MPEG-2.5 header as MPEG-2 (it does not look
    // at the last syncword bit): its bit rate is right, its sampling
    // frequency twice the true one.
    std::array<uint8_t, kMpegAudioHeaderBytes> decoded = header;
    decoded[1] = static_cast<uint8_t>(decoded[1] | 0x10U);
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    if (!parseMpegAudioHeader(decoded.data(), &format, &info)) {
        return false;
    }
    out.version = versionBits == 3   ? MpegAudioVersion::kMpeg1
                  : versionBits == 2 ? MpegAudioVersion::kMpeg2
                                     : MpegAudioVersion::kMpeg25;
    out.layerIndex = info.detail0;
    out.channelMode = info.detail1;
    out.channels = info.detail1 == kSingleChannelMode ? 1 : 2;
    out.sampleRate =
        out.version == MpegAudioVersion::kMpeg25 ? format.sampleRate / 2 : format.sampleRate;
    out.bitRate = static_cast<int32_t>(info.detail2);
    out.protection = (header[1] & 1U) == 0;
    const int64_t padding = (header[2] >> 1) & 1U;
    frameSize(out.layerIndex, out.version != MpegAudioVersion::kMpeg1, out.bitRate, out.sampleRate,
              padding, out.frameBytes, out.samples);
    return out.frameBytes > static_cast<int32_t>(kMpegAudioHeaderBytes);
}

}  // namespace mediainspect
