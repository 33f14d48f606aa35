// AC-3 synchronisation frame headers (ATSC A/52 clause 5.3):
//
//   syncinfo: syncword 0x0B77 (16), crc1 (16), fscod (2), frmsizecod (6)
//   bsi:      bsid (5), bsmod (3), acmod (3), [cmixlev (2)], [surmixlev (2)],
//             [dsurmod (2)], lfeon (1), ...
//
// Streams written as byte-swapped 16-bit words (77 0B ...) are accepted too:
// each pair of bytes is exchanged, so the fscod byte is byte 5, the bsid
// byte byte 4 and the acmod byte byte 7.

#include <array>

#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr size_t kFrameSizeCodes = 38;
constexpr int32_t kSamplesPerFrame = 1536;

// Nominal bit rate in kbit/s for each pair of frmsizecod values.
constexpr std::array<int32_t, kFrameSizeCodes / 2> kNominalKbps = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// A/52 Table 5.18: words per syncframe by fscod and frmsizecod.  fscod 3 is
// reserved and has no row; it is read with the 48 kHz row, matching the
// 48000 Hz sample rate reported for it.
// clang-format off
constexpr std::array<std::array<int16_t, kFrameSizeCodes>, 4> kFrameWords = {{
    // 48 kHz
    {  64,   64,   80,   80,   96,   96,  112,  112,  128,  128,
      160,  160,  192,  192,  224,  224,  256,  256,  320,  320,
      384,  384,  448,  448,  512,  512,  640,  640,  768,  768,
      896,  896, 1024, 1024, 1152, 1152, 1280, 1280},
    // 44.1 kHz
    {  69,   70,   87,   88,  104,  105,  121,  122,  139,  140,
      174,  175,  208,  209,  243,  244,  278,  279,  348,  349,
      417,  418,  487,  488,  557,  558,  696,  697,  835,  836,
      975,  976, 1114, 1115, 1253, 1254, 1393, 1394},
    // 32 kHz
    {  96,   96,  120,  120,  144,  144,  168,  168,  192,  192,
      240,  240,  288,  288,  336,  336,  384,  384,  480,  480,
      576,  576,  672,  672,  768,  768,  960,  960, 1152, 1152,
     1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
    // fscod 3 (reserved): as 48 kHz
    {  64,   64,   80,   80,   96,   96,  112,  112,  128,  128,
      160,  160,  192,  192,  224,  224,  256,  256,  320,  320,
      384,  384,  448,  448,  512,  512,  640,  640,  768,  768,
      896,  896, 1024, 1024, 1152, 1152, 1280, 1280},
}};
// clang-format on

constexpr std::array<int32_t, 4> kSampleRates = {48000, 44100, 32000, 48000};

// Full-bandwidth channels by acmod (0 is the 1+1 dual-mono mode).
constexpr std::array<int32_t, 8> kChannels = {2, 1, 2, 3, 3, 4, 4, 5};

// Position of lfeon in the acmod byte: it follows acmod and the optional
// cmixlev (3-front modes), surmixlev (surround modes) and dsurmod (2/0).
constexpr std::array<uint8_t, 8> kLfeBit = {4, 4, 2, 2, 2, 0, 2, 0};

}  // namespace

bool parseAc3Header(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info,
                    int32_t* frameWords) {
    if (bytes == nullptr || format == nullptr || info == nullptr || frameWords == nullptr) {
        return false;
    }
    *format = AudioFormatInfo{};
    *info = AudioCodecInfo{};

    ByteReader reader(bytes, kAc3HeaderBytes);
    std::array<uint8_t, kAc3HeaderBytes> h{};
    for (uint8_t& b : h) {
        b = reader.u8();
    }
    if (!reader.ok()) {
        return false;
    }

    uint8_t rateByte = 0;
    uint8_t bsidByte = 0;
    uint8_t acmodByte = 0;
    if (h[0] == 0x0B && h[1] == 0x77) {
        rateByte = h[4];
        bsidByte = h[5];
        acmodByte = h[6];
    } else if (h[0] == 0x77 && h[1] == 0x0B) {
        rateByte = h[5];
        bsidByte = h[4];
        acmodByte = h[7];
    } else {
        return false;
    }

    const size_t fscod = rateByte >> 6;
    const size_t frmsizecod = rateByte & 0x3FU;
    format->sampleRate = kSampleRates[fscod];
    if (frmsizecod >= kFrameSizeCodes) {
        return false;
    }

    format->bytesPerSecond = kNominalKbps[frmsizecod / 2] * 125;
    *frameWords = kFrameWords[fscod][frmsizecod];

    const uint32_t bsid = bsidByte >> 3;
    const size_t acmod = acmodByte >> 5;
    const uint32_t lfeon = (acmodByte >> kLfeBit[acmod]) & 1U;
    info->detail4 = bsid;
    info->detail0 = static_cast<uint32_t>(acmod);
    info->detail1 = 0;
    info->detail2 = lfeon;
    format->channels = kChannels[acmod] + static_cast<int32_t>(lfeon);

    format->blockAlign = static_cast<int32_t>(static_cast<int64_t>(format->bytesPerSecond) *
                                              kSamplesPerFrame / format->sampleRate);
    format->bitsPerSample = 0;
    return true;
}

}  // namespace mediainspect
