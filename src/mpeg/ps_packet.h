// Stateless routines over the packet structure of MPEG-1 and MPEG-2 program
// streams in a memory buffer: start-code search, pack headers and their
// system clock reference, system headers, PES headers with their time stamp,
// and three probes into a video PES payload.  Nothing here allocates.
//
// The u32 results share one convention: 0 means incomplete (more bytes are
// needed), kPsInvalidHeader (4) means no valid header here (the caller steps
// over 4 bytes and resynchronises), anything else is the full length.
#pragma once

#include <cstdint>

#include "common/start_code.h"
#include "mpeg/stream_ids.h"

namespace mediainspect {

inline constexpr uint32_t kPsIncomplete = 0;
inline constexpr uint32_t kPsInvalidHeader = 4;

// Code bytes that follow the 00 00 01 prefix; the PES stream identifiers
// from 0xBC on are in stream_ids.h.
inline constexpr uint8_t kPackStartCode = 0xBA;
inline constexpr uint8_t kSystemHeaderStartCode = 0xBB;
// The whole pack start code 00 00 01 BA as a big-endian word (findMaskedWord).
inline constexpr uint32_t kPackStartWord = 0x100U | kPackStartCode;
// Any start code 00 00 01 xx: findMaskedWord's value and mask.
inline constexpr uint32_t kStartCodePrefixWord = 0x100U;
inline constexpr uint32_t kStartCodePrefixMask = 0xFFFFFF00U;

// 00 00 01 BA at p; the caller guarantees 4 bytes.
inline bool isPackStart(const uint8_t* p) {
    return isStartCode(p, kPackStartCode);
}

struct PesHeaderInfo {
    uint32_t payloadOffset;  // from the first byte of the start code
    uint32_t packetLength;   // 6 + PES_packet_length
    bool hasPts;
    uint64_t pts;  // 33 bits, 90 kHz; 0 when there is none
};

struct Mpeg2Scr {
    uint64_t base;       // 33 bits, 90 kHz
    uint32_t extension;  // 9 bits
    uint64_t value27MHz;
};

// Advances while more than 4 bytes remain and the three bytes at the cursor
// are not 00 00 01.  True when more than 3 bytes remain at the stop.
bool findStartCodePrefix(const uint8_t*& cursor, uint32_t& remaining);
// Advances until (big-endian word at cursor) & mask == value; false, with
// cursor and count unchanged, when no such word lies in the buffer.
bool findMaskedWord(const uint8_t*& cursor, uint32_t& remaining, uint32_t value, uint32_t mask);

// The pack pointer addresses the 00 00 01 BA start code; the caller has
// checked that 12 (MPEG-1) or 14 (MPEG-2) bytes are there.
uint64_t decodeMpeg1Scr(const uint8_t* pack);
Mpeg2Scr decodeMpeg2Scr(const uint8_t* pack);
uint32_t mpeg2PackHeaderLength(const uint8_t* pack);
// The MPEG-2 pack header at `pack`, with its stuffing, lies inside
// `available` bytes.
inline bool wholeMpeg2PackHeader(const uint8_t* pack, uint32_t available) {
    return available >= 14 && available >= mpeg2PackHeaderLength(pack);
}

uint32_t checkSystemHeader(const uint8_t* data, uint32_t available);
uint32_t parseMpeg1PesHeader(const uint8_t* data, uint32_t available, PesHeaderInfo& info);
uint32_t parseMpeg2PesHeader(const uint8_t* data, uint32_t available, PesHeaderInfo& info);
// Five bytes of a PTS (or DTS) field.
bool decodePtsField(const uint8_t* bytes, uint64_t& pts);

bool probeVideoPesKeyFrame(const uint8_t* packet, uint32_t available, bool& keyFrame);
bool findGopFlags(const uint8_t* data, uint32_t length, bool* closedGop, bool* brokenLink);
bool findTemporalReference(const uint8_t* data, uint32_t length, uint32_t& temporalReference);

// 90 kHz ticks to 100-ns units and back, truncating.
inline int64_t ticksToHundredNs(int64_t ticks) {
    return ticks * 1000 / 9;
}
inline int64_t hundredNsToTicks(int64_t units) {
    return units * 9 / 1000;
}

}  // namespace mediainspect
