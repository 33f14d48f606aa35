// Major sync of Dolby TrueHD and MLP access units: the sync word F8 72 6F
// followed by the stream type (BA = TrueHD, BB = MLP), then 32 bits of
// format information.
//
// TrueHD format information:
//   audio_sampling_frequency (4, high nibble of byte 4), the multichannel
//   types and reserved bits (4), the 2ch and 6ch presentation channel
//   modifiers (2 + 2), 6ch_presentation_channel_assignment (5),
//   8ch_presentation_channel_modifier (2) and the 13-bit
//   8ch_presentation_channel_assignment in the low bits of bytes 6-7.
//
// MLP format information:
//   quantization_word_length for channel groups 1 and 2 (4 + 4, byte 4),
//   audio_sampling_frequency for channel groups 1 and 2 (4 + 4, byte 5),
//   reserved (11) and the 5-bit channel_assignment in the low bits of byte 7.
//   The sample rate reported for MLP is that of channel group 1, coded like
//   the TrueHD audio_sampling_frequency.
//
// For both forms the access-unit size is that of 24-bit PCM over one access
// unit: 40 samples at 48/44.1 kHz, 80 at 96/88.2 kHz, 160 at 192/176.4 kHz,
// i.e. channels x (960, 1920, 3840) / 8 bytes.

#include <array>

#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr uint32_t kTrueHdSync = 0xF8726FBAU;
constexpr uint32_t kMlpSync = 0xF8726FBBU;

struct ChannelArrangement {
    uint32_t layout;  // channel layout code (detail0)
    uint32_t lfe;     // 1 when an LFE channel is present (detail2)
    int32_t channels;
};

struct TrueHdAssignment {
    uint32_t assignment;  // 8ch_presentation_channel_assignment
    ChannelArrangement arrangement;
};

constexpr std::array<TrueHdAssignment, 16> kTrueHdAssignments = {{
    {1, {2, 0, 2}},
    {2, {1, 0, 1}},
    {3, {3, 0, 3}},
    {5, {2, 1, 3}},
    {7, {3, 1, 4}},
    {9, {6, 0, 4}},
    {11, {7, 0, 5}},
    {13, {6, 1, 5}},
    {15, {7, 1, 6}},
    {23, {7, 1, 6}},
    {27, {18, 0, 7}},
    {75, {18, 0, 7}},
    {143, {16, 1, 7}},
    {31, {18, 1, 8}},
    {47, {18, 1, 8}},
    {79, {18, 1, 8}},
}};

// MLP channel_assignment 0-20.
constexpr std::array<ChannelArrangement, 21> kMlpAssignments = {{
    {1, 0, 1}, {2, 0, 2}, {4, 0, 3}, {6, 0, 4}, {2, 1, 3}, {4, 1, 4}, {6, 1, 5},
    {3, 0, 3}, {5, 0, 4}, {7, 0, 5}, {3, 1, 4}, {5, 1, 5}, {7, 1, 6}, {5, 0, 4},
    {7, 0, 5}, {3, 1, 4}, {5, 1, 5}, {7, 1, 6}, {6, 1, 5}, {7, 0, 5}, {7, 1, 6},
}};

const ChannelArrangement* findTrueHdArrangement(uint32_t assignment) {
    for (const TrueHdAssignment& entry : kTrueHdAssignments) {
        if (entry.assignment == assignment) {
            return &entry.arrangement;
        }
    }
    return nullptr;
}

// audio_sampling_frequency: bit 3 selects the 44.1 kHz family, bits 2-0 the
// multiple (1x, 2x, 4x).  Answers 0 for the codes not in use.
int32_t sampleRateOf(uint32_t code) {
    switch (code) {
        case 0:
            return 48000;
        case 1:
            return 96000;
        case 2:
            return 192000;
        case 8:
            return 44100;
        case 9:
            return 88200;
        case 10:
            return 176400;
        default:
            return 0;
    }
}

// Bits of one access unit per channel: 24-bit samples x (40, 80, 160).
int32_t accessUnitBitsPerChannel(uint32_t rateCode) {
    static constexpr std::array<int32_t, 3> kBits = {960, 1920, 3840};
    return kBits[rateCode & 3U];  // rateCode is one of 0-2 or 8-10 here
}

}  // namespace

bool parseTrueHdMajorSync(const uint8_t* bytes, AudioFormatInfo* format, AudioCodecInfo* info,
                          int32_t* accessUnitBytes) {
    if (bytes == nullptr || format == nullptr || info == nullptr || accessUnitBytes == nullptr) {
        return false;
    }
    *format = AudioFormatInfo{};
    *info = AudioCodecInfo{};

    ByteReader reader(bytes, kTrueHdMajorSyncBytes);
    const uint32_t sync = reader.u32();
    const uint8_t b4 = reader.u8();
    const uint8_t b5 = reader.u8();
    const uint8_t b6 = reader.u8();
    const uint8_t b7 = reader.u8();
    if (!reader.ok() || (sync != kTrueHdSync && sync != kMlpSync)) {
        return false;
    }

    const ChannelArrangement* arrangement = nullptr;
    uint32_t rateCode = 0;
    if (sync == kTrueHdSync) {
        const uint32_t assignment = (static_cast<uint32_t>(b6 & 0x1FU) << 8) | b7;
        arrangement = findTrueHdArrangement(assignment);
        rateCode = b4 >> 4;
    } else {
        const uint32_t assignment = b7 & 0x1FU;
        if (assignment < kMlpAssignments.size()) {
            arrangement = &kMlpAssignments[assignment];
        }
        rateCode = b5 >> 4;  // channel group 1
    }
    if (arrangement == nullptr) {
        return false;
    }
    info->detail0 = arrangement->layout;
    info->detail2 = arrangement->lfe;
    format->channels = arrangement->channels;

    const int32_t sampleRate = sampleRateOf(rateCode);
    if (sampleRate == 0) {
        return false;
    }
    format->sampleRate = sampleRate;
    *accessUnitBytes = format->channels * accessUnitBitsPerChannel(rateCode) / 8;
    return true;
}

}  // namespace mediainspect
