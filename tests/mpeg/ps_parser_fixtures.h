// Builders of the pieces the program-stream parser tests put together beyond
// those of support/ps_builders.h and video_fixtures.h: audio frames of every
// kind the parsers describe, DVD substream payloads, navigation packets, and
// whole video payloads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "codecs/video_fixtures.h"
#include "support/ps_builders.h"

namespace mediainspect::test {

// MPEG-1 Layer II frame header (ISO/IEC 11172-3 2.4.1.3) and some frame
// bytes; bitrate index 10 is 192 kbit/s, sampling index 1 is 48 kHz.
inline Bytes makeMpegAudioFrame(uint8_t bitrateIndex = 10, uint8_t samplingIndex = 1,
                                uint8_t mode = 0) {
    Bytes frame{0xFF, 0xFD, static_cast<uint8_t>((bitrateIndex << 4) | (samplingIndex << 2)),
                static_cast<uint8_t>(mode << 6)};
    frame.insert(frame.end(), 28, 0x55);
    return frame;
}

// AC-3 sync frame start (ATSC A/52 5.3): syncinfo and the bsi fields up to
// lfeon.  frmsizecod 20 is 192 kbit/s.
inline Bytes makeAc3Frame(uint8_t fscod = 0, uint8_t frmsizecod = 20, uint8_t acmod = 2,
                          bool lfe = false) {
    uint8_t modeByte = static_cast<uint8_t>(acmod << 5);
    if (lfe) {
        if (acmod <= 1) {
            modeByte |= 0x10;
        } else if (acmod == 5 || acmod == 7) {
            modeByte |= 0x01;
        } else {
            modeByte |= 0x04;
        }
    }
    Bytes frame{0x0B,     0x77, 0x12, 0x34, static_cast<uint8_t>((fscod << 6) | frmsizecod),
                0x40,  // bsid 8, bsmod 0
                modeByte, 0x00};
    frame.insert(frame.end(), 24, 0x66);
    return frame;
}

// DTS core frame header (ETSI TS 102 114 5.3.1): 16 blocks of 32 samples,
// FSIZE 2032 (a 2033-byte frame, longer than the packets it is put in),
// AMODE `amode` (9: C, L, R, SL, SR), SFREQ 13 (48 kHz), RATE code 5
// (128 kbit/s here), LFF `lff` (2: an LFE channel).
inline Bytes makeDtsFrame(uint8_t amode = 9, uint8_t lff = 2) {
    Bytes frame{0x7F,
                0xFE,
                0x80,
                0x01,
                0xFC,
                0x3C,
                0x7F,
                static_cast<uint8_t>(amode >> 2),
                static_cast<uint8_t>(((amode & 3) << 6) | 0x34),
                0xA0,
                static_cast<uint8_t>((lff & 3) << 1)};
    frame.insert(frame.end(), 21, 0x77);
    return frame;
}

// A DVD private-stream-1 payload: substream id, frame count, first access
// unit pointer, then the audio.
inline Bytes makeDvdAudioPayload(uint8_t substream, const Bytes& audio) {
    Bytes payload{substream, 0x01, 0x00, 0x01};
    append(payload, audio);
    return payload;
}

// A DVD LPCM payload (substream 0xA0-0xA7): the format byte 5 gives 16 bits,
// 48 kHz, two channels by default.
inline Bytes makeLpcmPayload(uint8_t substream = 0xA0, uint8_t formatByte = 0x01) {
    Bytes payload{substream, 0x01, 0x00, 0x04, 0x00, formatByte, 0x80};
    payload.insert(payload.end(), 32, 0x12);
    return payload;
}

// A private stream 2 packet of 2004 payload bytes (a DVD navigation packet
// when the first payload byte is 0x50) with the aspect byte at packet offset
// 29.
inline Bytes makeNavigationPacket(uint8_t aspectByte, uint8_t tag = 0x50,
                                  size_t payloadLength = 2004) {
    Bytes payload(payloadLength, 0x00);
    payload[0] = tag;
    payload[29 - 6] = aspectByte;
    return makePlainPacket(0xBF, payload);
}

struct Mpeg2VideoFields {
    SequenceHeaderFields sequence{};
    bool extension = true;  // false: MPEG-1 video (a GOP header follows)
    SequenceExtensionFields sequenceExtension{};
    bool display = false;
    uint32_t displayWidth = 720;
    uint32_t displayHeight = 576;
    bool gop = true;
    bool closedGop = true;
    uint32_t temporalReference = 0;
    uint32_t pictureStructure = 3;
    bool topFieldFirst = true;
};

inline Bytes makeGop(bool closed) {
    Bytes gop = makeGopHeader();
    gop[7] = closed ? 0x40 : 0x00;
    return gop;
}

// Sequence header [+ extensions] [+ GOP] + picture header [+ picture coding
// extension] + a slice.
inline Bytes makeVideoPayload(const Mpeg2VideoFields& f) {
    Bytes out = makeSequenceHeader(f.sequence);
    if (f.extension) {
        append(out, makeSequenceExtension(f.sequenceExtension));
        if (f.display) {
            append(out, makeDisplayExtension(5, false, 0, f.displayWidth, f.displayHeight));
        }
    }
    if (f.gop) {
        append(out, makeGop(f.closedGop));
    }
    append(out, makePictureHeader(f.temporalReference, 1));
    if (f.extension) {
        append(out, makePictureCodingExtension(f.pictureStructure, f.topFieldFirst, false));
    }
    append(out, makeSlice(0x01));
    return out;
}

// Trailing padding, so that the parsers (which stop 140 bytes before the end
// of what they read) reach every packet before it.
inline void appendTail(Bytes& stream) {
    append(stream, makePadding(400));
}

}  // namespace mediainspect::test
