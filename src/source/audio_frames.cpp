#include "source/audio_frames.h"

#include <algorithm>

#include "codecs/adts_header.h"
#include "codecs/audio_format_info.h"
#include "codecs/audio_headers.h"
#include "codecs/eac3_header.h"
#include "codecs/mpeg_audio_frame.h"
#include "common/bit_reader.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr int32_t kAc3SamplesPerFrame = 1536;
constexpr int32_t kAacSamplesPerBlock = 1024;
// The highest bsid of AC-3 syntax; E-AC-3 (bsid 16) frames are laid out
// differently and are not read.
constexpr uint32_t kMaxAc3Bsid = 10;
// A DTS core frame: FSIZE + 1 bytes with FSIZE at least 95; at least 6
// blocks of 32 samples (NBLKS 5 or more).
constexpr int32_t kMinDtsFrameBytes = 96;
constexpr int32_t kMinDtsBlocks = 6;
constexpr int32_t kDtsSamplesPerBlock = 32;

uint64_t pack(ContainerType type, int32_t sampleRate, uint32_t fields) {
    return (uint64_t{type} << 56) |
           (static_cast<uint64_t>(static_cast<uint32_t>(sampleRate)) << 24) | (fields & 0xFFFFFFU);
}

bool readMpegAudio(const uint8_t* p, AudioFrame& out) {
    MpegAudioFrameHeader header;
    if (!parseMpegAudioFrameHeader(p, header)) {
        return false;
    }
    out.type = kContainerMpegAudio;
    out.bytes = header.frameBytes;
    out.samples = header.samples;
    out.sampleRate = header.sampleRate;
    out.channels = header.channels;
    out.bitRate = header.bitRate;
    out.signature = pack(out.type, header.sampleRate,
                         (static_cast<uint32_t>(header.version) << 8) | (header.layerIndex << 4) |
                             static_cast<uint32_t>(header.channels));
    return true;
}

bool readAc3(const uint8_t* p, AudioFrame& out) {
    const bool normal = p[0] == 0x0B && p[1] == 0x77;
    const bool swapped = p[0] == 0x77 && p[1] == 0x0B;
    if (!normal && !swapped) {
        return false;
    }
    // fscod 3 is reserved: no frame length.
    const uint8_t fscodByte = normal ? p[4] : p[5];
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    int32_t frameWords = 0;
    if ((fscodByte >> 6) == 3 || !parseAc3Header(p, &format, &info, &frameWords) ||
        info.detail4 > kMaxAc3Bsid || frameWords <= 0) {
        return false;
    }
    out.type = kContainerAc3;
    out.bytes = frameWords * 2;
    out.samples = kAc3SamplesPerFrame;
    out.sampleRate = format.sampleRate;
    out.channels = format.channels;
    out.bitRate = format.bytesPerSecond * 8;
    out.signature = pack(out.type, format.sampleRate,
                         (swapped ? 0x800000U : 0U) | (info.detail4 << 8) | (info.detail0 << 4) |
                             (info.detail2 & 1U));
    return true;
}

// Length of the DTS-HD extension substream that follows a core frame at
// p + offset (sync word 64 58 20 25, UserDefinedBits (8), nExtSSIndex (2),
// bHeaderSizeType (1), then the header size and nuExtSSFsize - 1 in 8 and
// 16 bits, or 12 and 20 bits), 0 when none follows within `available`.
size_t dtsExtensionBytes(const uint8_t* p, size_t available, size_t offset) {
    if (offset >= available) {
        return 0;
    }
    BitReader bits(p + offset, available - offset);
    if (bits.bits(32) != 0x64582025U) {
        return 0;
    }
    bits.skip(8 + 2);
    const bool longSizes = bits.bits(1) != 0;
    bits.skip(longSizes ? 12 : 8);
    const uint32_t size = bits.bits(longSizes ? 20 : 16) + 1;
    return bits.ok() ? size : 0;
}

bool readDts(const uint8_t* p, size_t available, AudioFrame& out) {
    if (p[0] != 0x7F) {
        return false;  // not the first byte of the sync word: the common case
    }
    ByteReader reader(p, kDtsHeaderBytes);
    if (reader.u32() != 0x7FFE8001U) {
        return false;
    }
    const uint8_t b4 = reader.u8();
    const uint8_t b5 = reader.u8();
    const uint8_t b6 = reader.u8();
    const uint8_t b7 = reader.u8();
    const uint8_t b8 = reader.u8();
    AudioFormatInfo format{};
    int32_t reversed = 0;
    int64_t frameDuration = 0;
    if (!reader.ok() || !parseDtsHeader(p, &format, &reversed, &frameDuration)) {
        return false;
    }
    // NBLKS (7 bits) straddles bytes 4 and 5, FSIZE (14 bits) bytes 5 to 7.
    const int32_t blocks = ((((b4 & 1) << 6) | (b5 >> 2))) + 1;
    const int32_t frameBytes = (((b5 & 3) << 12) | (b6 << 4) | (b7 >> 4)) + 1;
    if (blocks < kMinDtsBlocks || frameBytes < kMinDtsFrameBytes) {
        return false;
    }
    out.type = kContainerDts;
    out.bytes = frameBytes + dtsExtensionBytes(p, available, static_cast<size_t>(frameBytes));
    out.samples = blocks * kDtsSamplesPerBlock;
    out.sampleRate = format.sampleRate;
    out.channels = format.channels;
    out.bitRate = format.bytesPerSecond * 8;
    // AMODE (6 bits) and SFREQ; the LFE flag.
    const uint32_t amodeAndRate = ((b7 & 0x0FU) << 8) | (b8 & 0xFCU);
    out.signature = pack(out.type, format.sampleRate,
                         (amodeAndRate << 4) | static_cast<uint32_t>(dtsLfePresent(p)));
    return true;
}

// An E-AC-3 access unit: the independent substream 0 (or an AC-3 core) and
// the substreams that follow it up to the next one (7.1 alternates two
// syncframes of different coding modes, which a frame of its own each would
// not chain).
// The signature is that of substream 0 and the channels of the whole unit.
bool readEac3(const uint8_t* p, size_t available, AudioFrame& out) {
    Eac3AccessUnit unit;
    if (!walkEac3AccessUnit(p, available, unit) || !isEac3Unit(unit)) {
        return false;
    }
    const Eac3Syncframe& first = unit.first;
    out.type = kContainerEac3;
    out.bytes = unit.bytes;
    out.samples = unit.samples;
    out.sampleRate = first.sampleRate;
    out.channels = unit.channels;
    out.bitRate = static_cast<int32_t>(int64_t{unit.bytes} * 8 * first.sampleRate /
                                       std::max(unit.samples, 1));
    out.signature = pack(out.type, first.sampleRate,
                         (first.bsid << 16) | (static_cast<uint32_t>(first.blocks) << 8) |
                             (first.acmod << 4) | first.lfeon);
    return true;
}

bool readAdts(const uint8_t* p, AudioFrame& out) {
    // The low four bits of the syncword and layer 0 first (a run of 0xFF
    // bytes has layer 3).
    if ((p[1] & 0xF6U) != 0xF0U) {
        return false;
    }
    AdtsHeader header;
    if (!parseAdtsHeader(p, header)) {
        return false;
    }
    out.type = kContainerAacAdts;
    out.bytes = header.frameLength;
    out.samples = kAacSamplesPerBlock * static_cast<int32_t>(header.rawDataBlocks + 1);
    out.sampleRate = header.sampleRate;
    out.channels = static_cast<int32_t>(header.channelConfiguration);
    out.bitRate = 0;
    out.signature = pack(out.type, header.sampleRate,
                         (header.id << 12) | (header.profile << 8) |
                             (header.samplingFrequencyIndex << 4) | header.channelConfiguration);
    return true;
}

}  // namespace

bool readAudioFrame(ContainerType type, const uint8_t* p, size_t available, AudioFrame& out) {
    out = AudioFrame{};
    if (p == nullptr || available < kAudioFrameHeaderBytes || !mayStartAudioFrame(type, p[0])) {
        return false;
    }
    switch (type) {
        case kContainerMpegAudio:
            return readMpegAudio(p, out);
        case kContainerAc3:
            return readAc3(p, out);
        case kContainerDts:
            return readDts(p, available, out);
        case kContainerAacAdts:
            return readAdts(p, out);
        case kContainerEac3:
            return readEac3(p, available, out);
        case kContainerUnknown:
            // The sync words exclude each other: MPEG audio layer 0 is
            // reserved, the ADTS layer is 0; AC-3 and E-AC-3 share theirs
            // and are told apart by bsid (E-AC-3 first: an AC-3 core with
            // dependent substreams is E-AC-3).  Only the readers whose sync
            // word starts with the first byte are tried.
            switch (p[0]) {
                case 0xFF:
                    return readMpegAudio(p, out) || readAdts(p, out);
                case 0x0B:
                    return readEac3(p, available, out) || readAc3(p, out);
                case 0x77:
                    return readAc3(p, out);  // byte-swapped AC-3
                case 0x7F:
                    return readDts(p, available, out);
                default:
                    return false;
            }
        default:
            return false;
    }
}

bool audioFramesChainAt(ContainerType type, const uint8_t* data, size_t length, size_t position,
                        int count, AudioFrame& first) {
    if (data == nullptr || position >= length ||
        !readAudioFrame(type, data + position, length - position, first)) {
        return false;
    }
    size_t at = position;
    int32_t bytes = first.bytes;
    for (int k = 1; k < count; ++k) {
        at += static_cast<size_t>(bytes);
        AudioFrame next;
        if (at >= length || !readAudioFrame(first.type, data + at, length - at, next) ||
            next.signature != first.signature) {
            return false;
        }
        bytes = next.bytes;
    }
    return true;
}

}  // namespace mediainspect
