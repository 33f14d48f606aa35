// E-AC-3 syncframes (bsi of the enhanced syntax):
//
//   syncinfo: syncword 0x0B77 (16)
//   bsi:      strmtyp (2), substreamid (3), frmsiz (11), fscod (2),
//             fscod2 (2) when fscod is 3 else numblkscod (2), acmod (3),
//             lfeon (1), bsid (5), dialnorm (5), compre (1), [compr (8)],
//             when acmod is 0: dialnorm2 (5), compr2e (1), [compr2 (8)],
//             when strmtyp is 1: chanmape (1), [chanmap (16)], ...
//
// The frame is (frmsiz + 1) 16-bit words long and carries blocks x 256
// samples per channel.

#include "codecs/eac3_header.h"

#include <algorithm>
#include <array>
#include <bit>

#include "codecs/audio_headers.h"
#include "common/bit_reader.h"
#include "mediainspect/records.h"

namespace mediainspect {

namespace {

constexpr uint32_t kSyncword = 0x0B77;
constexpr uint32_t kMaxAc3Bsid = 10;
constexpr uint32_t kMaxEac3Bsid = 16;
constexpr uint32_t kMinEac3Bsid = 11;
constexpr int32_t kAc3Blocks = 6;

constexpr std::array<int32_t, 3> kSampleRates = {48000, 44100, 32000};
// fscod 3: the reduced rates of fscod2 (3 is reserved).
constexpr std::array<int32_t, 3> kReducedSampleRates = {24000, 22050, 16000};
constexpr std::array<int32_t, 4> kBlocksPerFrame = {1, 2, 3, 6};
// Nominal AC-3 bit rates (kbit/s) of the "dac3" bit_rate_code.
constexpr std::array<int32_t, 19> kAc3NominalKbps = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// The locations of each coding mode; 0 is the 1+1 dual-mono mode, read as
// a front pair.  In modes 4 and 5 the single surround channel is Cs.
constexpr std::array<uint32_t, 8> kModeLocations = {
    kEac3Left | kEac3Right,
    kEac3Centre,
    kEac3Left | kEac3Right,
    kEac3Left | kEac3Centre | kEac3Right,
    kEac3Left | kEac3Right | kEac3CentreSurround,
    kEac3Left | kEac3Centre | kEac3Right | kEac3CentreSurround,
    kEac3Left | kEac3Right | kEac3LeftSurround | kEac3RightSurround,
    kEac3Left | kEac3Centre | kEac3Right | kEac3LeftSurround | kEac3RightSurround,
};

constexpr uint32_t kPairLocations = kEac3CentrePair | kEac3RearSurroundPair |
                                    kEac3DirectSurroundPair | kEac3WidePair |
                                    kEac3VerticalHeightPair | kEac3TopSurroundPair;

// The chan_loc bits of "dec3", most significant first, as locations.
constexpr std::array<uint32_t, 9> kChanLocLocations = {
    kEac3CentrePair,         kEac3RearSurroundPair,     kEac3CentreSurround,
    kEac3TopSurround,        kEac3DirectSurroundPair,   kEac3WidePair,
    kEac3VerticalHeightPair, kEac3VerticalHeightCentre, kEac3Lfe2,
};

int32_t bitRateOf(int32_t frameBytes, int32_t sampleRate, int32_t blocks) {
    const int64_t samples = int64_t{blocks} * kEac3SamplesPerBlock;
    if (samples <= 0) {
        return 0;
    }
    return static_cast<int32_t>(int64_t{frameBytes} * 8 * sampleRate / samples);
}

bool readAc3Syncframe(const uint8_t* p, size_t available, Eac3Syncframe& out) {
    if (available < kAc3HeaderBytes || (p[4] >> 6) == 3) {
        return false;  // fscod 3 has no frame size in the AC-3 syntax
    }
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    int32_t frameWords = 0;
    if (!parseAc3Header(p, &format, &info, &frameWords) || frameWords <= 0) {
        return false;
    }
    out.ac3 = true;
    out.strmtyp = kEac3Independent;
    out.bsid = info.detail4;
    out.fscod = p[4] >> 6U;
    out.acmod = info.detail0;
    out.lfeon = info.detail2 & 1U;
    out.blocks = kAc3Blocks;
    out.frameBytes = frameWords * 2;
    out.sampleRate = format.sampleRate;
    out.bitRate = format.bytesPerSecond * 8;
    out.locations = eac3LocationsOf(out.acmod, out.lfeon != 0);
    return true;
}

}  // namespace

uint32_t eac3LocationsOf(uint32_t acmod, bool lfe) {
    return kModeLocations[acmod & 7U] | (lfe ? kEac3Lfe : 0U);
}

int32_t eac3ChannelCount(uint32_t locations) {
    const uint32_t set = locations & 0xFFFFU;
    return std::popcount(set) + std::popcount(set & kPairLocations);
}

uint32_t eac3SpeakerMask(uint32_t locations) {
    uint32_t mask = 0;
    const auto add = [&](uint32_t location, uint32_t bits) {
        if ((locations & location) != 0) {
            mask |= bits;
        }
    };
    add(kEac3Left, kSpeakerFrontLeft);
    add(kEac3Right, kSpeakerFrontRight);
    add(kEac3Centre, kSpeakerFrontCentre);
    add(kEac3Lfe, kSpeakerLowFrequency);
    add(kEac3LeftSurround, kSpeakerBackLeft);
    add(kEac3RightSurround, kSpeakerBackRight);
    add(kEac3RearSurroundPair, kSpeakerBackLeft | kSpeakerBackRight);
    add(kEac3CentrePair, kSpeakerFrontLeftOfCentre | kSpeakerFrontRightOfCentre);
    add(kEac3CentreSurround, kSpeakerBackCentre);
    return mask;
}

bool parseEac3Syncframe(const uint8_t* p, size_t available, Eac3Syncframe& out) {
    out = Eac3Syncframe{};
    if (p == nullptr || available < 6) {
        return false;
    }
    BitReader bits(p, std::min(available, kEac3HeaderBytes));
    if (bits.bits(16) != kSyncword) {
        return false;
    }
    // bsid sits at the same place in both syntaxes: bits 40 to 44.
    const uint32_t bsid = p[5] >> 3U;
    if (bsid <= kMaxAc3Bsid) {
        return readAc3Syncframe(p, available, out);
    }
    if (bsid < kMinEac3Bsid || bsid > kMaxEac3Bsid) {
        return false;
    }
    Eac3Syncframe f;
    f.strmtyp = bits.bits(2);
    f.substreamid = bits.bits(3);
    const uint32_t frmsiz = bits.bits(11);
    f.fscod = bits.bits(2);
    if (f.fscod == 3) {
        const uint32_t fscod2 = bits.bits(2);
        if (fscod2 == 3) {
            return false;
        }
        f.sampleRate = kReducedSampleRates[fscod2];
        f.blocks = 6;
    } else {
        f.sampleRate = kSampleRates[f.fscod];
        f.blocks = kBlocksPerFrame[bits.bits(2)];
    }
    f.acmod = bits.bits(3);
    f.lfeon = bits.bits(1);
    f.bsid = bits.bits(5);
    bits.skip(5);       // dialnorm
    if (bits.flag()) {  // compre
        bits.skip(8);   // compr
    }
    if (f.acmod == 0) {
        bits.skip(5);       // dialnorm2
        if (bits.flag()) {  // compr2e
            bits.skip(8);   // compr2
        }
    }
    if (f.strmtyp == kEac3Dependent) {
        f.chanmape = bits.flag();
        if (f.chanmape) {
            f.chanmap = bits.bits(16);
        }
    }
    if (!bits.ok() || f.strmtyp > kEac3IndependentFromAc3) {
        return false;
    }
    f.frameBytes = static_cast<int32_t>((frmsiz + 1) * 2);
    if (static_cast<size_t>(f.frameBytes) < kEac3HeaderBytes) {
        return false;
    }
    f.bitRate = bitRateOf(f.frameBytes, f.sampleRate, f.blocks);
    f.locations = f.chanmape ? f.chanmap : eac3LocationsOf(f.acmod, f.lfeon != 0);
    out = f;
    return true;
}

bool walkEac3AccessUnit(const uint8_t* p, size_t available, Eac3AccessUnit& out) {
    out = Eac3AccessUnit{};
    Eac3Syncframe first;
    if (!parseEac3Syncframe(p, available, first) || first.strmtyp == kEac3Dependent ||
        first.substreamid != 0) {
        return false;
    }
    Eac3AccessUnit unit;
    unit.first = first;
    unit.locations = first.locations;
    unit.samples = first.blocks * kEac3SamplesPerBlock;
    unit.syncframes = 1;
    size_t at = static_cast<size_t>(first.frameBytes);
    bool mainProgramme = true;  // dependent substreams still follow substream 0
    // Behind an AC-3 frame only dependent substreams belong to the unit (the
    // E-AC-3 extension of an AC-3 core, as in 7.1 with a 5.1 AC-3 core).
    while (unit.syncframes < kEac3MaxSyncframes) {
        if (at >= available) {
            unit.complete = at == available;
            unit.endsWithData = at == available;
            break;
        }
        Eac3Syncframe next;
        if (!parseEac3Syncframe(p + at, available - at, next) || next.ac3) {
            // A cut header is incomplete; anything else ends the unit.
            unit.complete = available - at >= kEac3HeaderBytes;
            break;
        }
        if (next.strmtyp != kEac3Dependent && (next.substreamid == 0 || first.ac3)) {
            unit.complete = true;
            break;
        }
        if (next.strmtyp != kEac3Dependent) {
            mainProgramme = false;  // another programme's independent substream
        } else if (mainProgramme) {
            unit.locations |= next.locations;
            ++unit.dependentSubstreams;
        }
        ++unit.syncframes;
        at += static_cast<size_t>(next.frameBytes);
    }
    unit.bytes = static_cast<int32_t>(std::min<size_t>(at, INT32_MAX));
    unit.channels = eac3ChannelCount(unit.locations);
    out = unit;
    return true;
}

void eac3AudioFormat(const Eac3AccessUnit& unit, AudioFormatInfo& format, AudioCodecInfo& info) {
    format = AudioFormatInfo{};
    info = AudioCodecInfo{};
    format.channels = unit.channels;
    format.sampleRate = unit.first.sampleRate;
    format.bytesPerSecond = bitRateOf(unit.bytes, unit.first.sampleRate, unit.first.blocks) / 8;
    format.blockAlign = unit.bytes;
    format.bitsPerSample = 0;
    info.detail0 = unit.first.acmod;
    info.detail1 = eac3SpeakerMask(unit.locations);
    info.detail2 = unit.first.lfeon;
    info.detail4 = unit.first.bsid;
}

bool readAc3SpecificBox(std::span<const uint8_t> payload, Ac3SpecificBox& out) {
    out = Ac3SpecificBox{};
    BitReader bits(payload);
    Ac3SpecificBox box;
    box.fscod = bits.bits(2);
    box.bsid = bits.bits(5);
    box.bsmod = bits.bits(3);
    box.acmod = bits.bits(3);
    box.lfeon = bits.bits(1);
    box.bitRateCode = bits.bits(5);
    if (!bits.ok()) {
        return false;
    }
    box.sampleRate = box.fscod < kSampleRates.size() ? kSampleRates[box.fscod] : 0;
    box.bitRate =
        box.bitRateCode < kAc3NominalKbps.size() ? kAc3NominalKbps[box.bitRateCode] * 1000 : 0;
    out = box;
    return true;
}

bool readEac3SpecificBox(std::span<const uint8_t> payload, Eac3SpecificBox& out) {
    out = Eac3SpecificBox{};
    BitReader bits(payload);
    Eac3SpecificBox box;
    box.dataRate = bits.bits(13);
    box.independentSubstreams = bits.bits(3) + 1;
    box.fscod = bits.bits(2);
    box.bsid = bits.bits(5);
    bits.skip(1 + 1 + 3);  // reserved, asvc, bsmod
    box.acmod = bits.bits(3);
    box.lfeon = bits.bits(1);
    bits.skip(3);  // reserved
    box.dependentSubstreams = bits.bits(4);
    if (box.dependentSubstreams > 0) {
        box.chanLoc = bits.bits(9);
    }
    if (!bits.ok()) {
        return false;
    }
    box.sampleRate = box.fscod < kSampleRates.size() ? kSampleRates[box.fscod] : 0;
    box.locations = eac3LocationsOf(box.acmod, box.lfeon != 0);
    for (size_t i = 0; i < kChanLocLocations.size(); ++i) {
        if (((box.chanLoc >> (kChanLocLocations.size() - 1 - i)) & 1U) != 0) {
            box.locations |= kChanLocLocations[i];
        }
    }
    out = box;
    return true;
}

}  // namespace mediainspect
