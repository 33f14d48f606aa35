// E-AC-3 (Enhanced AC-3) syncframes and access units, and the AC-3 and
// E-AC-3 configuration records of MP4 sample entries ("dac3", "dec3").
//
// An E-AC-3 stream is a sequence of syncframes, each one substream: an
// independent substream 0 carries the main programme (acmod and lfeon give
// its channels); dependent substreams that follow it in the same access unit
// add channels at the locations their channel map names (7.1 is an
// independent 5.1 plus a dependent substream with the rear surround pair).
// Frames of bsid 10 or lower use the AC-3 syntax and are read with the AC-3
// decoder.
//
// Every routine takes a pointer and the number of bytes readable there and
// reads through the checked readers; nothing is read beyond that count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/audio_format_info.h"

namespace mediainspect {

// Bytes of a syncframe that parseEac3Syncframe needs: syncinfo and bsi up
// to the end of the channel map of a dependent substream (90 bits).
inline constexpr size_t kEac3HeaderBytes = 12;
// Syncframes an access-unit walk looks at, at most: eight independent
// substreams with up to eight dependent substreams each.
inline constexpr int32_t kEac3MaxSyncframes = 72;
inline constexpr int32_t kEac3SamplesPerBlock = 256;

// Channel locations as a 16-bit set laid out like chanmap: the most
// significant bit is location 0.
enum Eac3Location : uint32_t {
    kEac3Left = 0x8000,
    kEac3Centre = 0x4000,
    kEac3Right = 0x2000,
    kEac3LeftSurround = 0x1000,
    kEac3RightSurround = 0x0800,
    kEac3CentrePair = 0x0400,            // Lc/Rc
    kEac3RearSurroundPair = 0x0200,      // Lrs/Rrs
    kEac3CentreSurround = 0x0100,        // Cs
    kEac3TopSurround = 0x0080,           // Ts
    kEac3DirectSurroundPair = 0x0040,    // Lsd/Rsd
    kEac3WidePair = 0x0020,              // Lw/Rw
    kEac3VerticalHeightPair = 0x0010,    // Vhl/Vhr
    kEac3VerticalHeightCentre = 0x0008,  // Vhc
    kEac3TopSurroundPair = 0x0004,       // Lts/Rts
    kEac3Lfe2 = 0x0002,
    kEac3Lfe = 0x0001,
};

enum Eac3StreamType : uint32_t {
    kEac3Independent = 0,
    kEac3Dependent = 1,
    kEac3IndependentFromAc3 = 2,  // an AC-3 stream converted to E-AC-3 syntax
};

struct Eac3Syncframe {
    bool ac3 = false;  // bsid 10 or lower: read with the AC-3 syntax
    uint32_t strmtyp = 0;
    uint32_t substreamid = 0;
    uint32_t bsid = 0;
    uint32_t fscod = 0;
    uint32_t acmod = 0;
    uint32_t lfeon = 0;
    int32_t blocks = 0;  // audio blocks of 256 samples: 1, 2, 3 or 6
    int32_t frameBytes = 0;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;  // bits per second of this syncframe alone
    bool chanmape = false;
    uint32_t chanmap = 0;    // dependent substreams with chanmape only
    uint32_t locations = 0;  // the channel locations this syncframe carries
};

// Reads the syncframe at p (available bytes readable): the E-AC-3 syntax for
// bsid 11 to 16, the AC-3 decoder for bsid 10 and below (normal byte order
// only; fscod 3 has no frame size there).  False for no sync word, fewer
// bytes than the header needs, a reserved strmtyp, sample-rate code or
// bsid, or a frame size of fewer bytes than its header.
bool parseEac3Syncframe(const uint8_t* p, size_t available, Eac3Syncframe& out);

// The channel locations of a coding mode (acmod) with or without LFE.
uint32_t eac3LocationsOf(uint32_t acmod, bool lfe);
// Channels in a location set (a pair counts two).
int32_t eac3ChannelCount(uint32_t locations);
// The speaker mask (kSpeaker* bits) of a location set.  The front pair,
// centre and LFE have bits of their own; the surround pair of the coding
// mode and the rear surround pair both give the back pair, Lc/Rc the
// front-of-centre pair and Cs the back centre; the other locations have no
// bit (their channels are counted, but not in the mask).
uint32_t eac3SpeakerMask(uint32_t locations);

// One access unit of the main programme: the independent substream 0 (or
// an AC-3 frame) at the start and the dependent substreams that follow it.
// The unit ends before the next independent substream 0; syncframes of
// other independent substreams (other programmes) and their dependent
// substreams count to its bytes but not to its channels.  Behind an AC-3
// frame (an AC-3 core) only dependent substreams belong to the unit; an AC-3
// frame without them is AC-3, with them E-AC-3 (isEac3Unit).
struct Eac3AccessUnit {
    Eac3Syncframe first;
    int32_t bytes = 0;  // every syncframe of the unit
    int32_t syncframes = 0;
    int32_t dependentSubstreams = 0;  // of the main programme
    uint32_t locations = 0;           // of the main programme
    int32_t channels = 0;
    int32_t samples = 0;  // per channel: blocks x 256
    // The walk saw where the unit ends: the next independent substream 0,
    // or the end of the data right after a syncframe.  False when a
    // syncframe header was cut by the end of the data or no syncframe
    // followed the last one.
    bool complete = false;
    // The last syncframe ended exactly at the end of the data: whole, but a
    // reader of a stream that goes on cannot yet know that no dependent
    // substream follows.
    bool endsWithData = false;
};

// Whether a unit is E-AC-3: an E-AC-3 substream 0, or an AC-3 core with
// dependent substreams.
inline bool isEac3Unit(const Eac3AccessUnit& unit) {
    return !unit.first.ac3 || unit.dependentSubstreams > 0;
}

// Walks the access unit that starts at p.  False when no independent
// substream 0 (or AC-3 frame) starts there.
bool walkEac3AccessUnit(const uint8_t* p, size_t available, Eac3AccessUnit& out);

// The shared decoder records of an access unit: channels, sample rate,
// bytes per second of the whole unit, blockAlign the unit's bytes; detail0
// acmod, detail1 the speaker mask, detail2 lfeon, detail4 bsid.
void eac3AudioFormat(const Eac3AccessUnit& unit, AudioFormatInfo& format, AudioCodecInfo& info);

// The "dac3" payload (after the box header): fscod (2), bsid (5), bsmod (3),
// acmod (3), lfeon (1), bit_rate_code (5).
struct Ac3SpecificBox {
    uint32_t fscod = 0;
    uint32_t bsid = 0;
    uint32_t bsmod = 0;
    uint32_t acmod = 0;
    uint32_t lfeon = 0;
    uint32_t bitRateCode = 0;
    int32_t sampleRate = 0;  // 0 for the reserved fscod 3
    int32_t bitRate = 0;     // bits per second; 0 for a reserved code
};
bool readAc3SpecificBox(std::span<const uint8_t> payload, Ac3SpecificBox& out);

// The "dec3" payload: data_rate (13, kbit/s), num_ind_sub (3), then per
// independent substream fscod (2), bsid (5), reserved (1), asvc (1), bsmod
// (3), acmod (3), lfeon (1), reserved (3), num_dep_sub (4) and chan_loc (9)
// or a reserved bit.  Only the first independent substream is kept.
struct Eac3SpecificBox {
    uint32_t dataRate = 0;  // kbit/s
    uint32_t independentSubstreams = 0;
    uint32_t fscod = 0;
    uint32_t bsid = 0;
    uint32_t acmod = 0;
    uint32_t lfeon = 0;
    uint32_t dependentSubstreams = 0;
    uint32_t chanLoc = 0;    // 9 bits: Lc/Rc, Lrs/Rrs, Cs, Ts, Lsd/Rsd, Lw/Rw, Vhl/Vhr, Vhc, LFE2
    int32_t sampleRate = 0;  // 0 for the reserved fscod 3
    uint32_t locations = 0;  // of the first independent substream with its dependents
};
bool readEac3SpecificBox(std::span<const uint8_t> payload, Eac3SpecificBox& out);

}  // namespace mediainspect
