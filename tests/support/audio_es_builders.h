// Frames and tags of bare audio elementary streams for the tests: MPEG
// audio, AC-3, DTS core and ADTS frames of the right length (header fields
// as given, the rest zero), Xing and VBRI headers, ID3v2, ID3v1 and APEv2
// tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace mediainspect::test {

// MPEG audio: versionBits 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5; layer 1-3.
struct MpegAudioFields {
    int versionBits = 3;
    int layer = 3;
    int bitRateIndex = 9;  // 128 kbit/s for MPEG-1 Layer III
    int rateIndex = 0;     // 44.1 kHz for MPEG-1
    int padding = 0;
    int mode = 1;  // joint stereo
};

inline int mpegAudioFrameBytes(const MpegAudioFields& f) {
    static const int kMpeg1[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const int kLsf[3][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const bool mpeg1 = f.versionBits == 3;
    const int bitRate = 1000 * (mpeg1 ? kMpeg1 : kLsf)[f.layer - 1][f.bitRateIndex];
    const int rate = kRates[f.versionBits][f.rateIndex];
    if (f.layer == 1) {
        return (12 * bitRate / rate + f.padding) * 4;
    }
    if (f.layer == 3 && !mpeg1) {
        return 72 * bitRate / rate + f.padding;
    }
    return 144 * bitRate / rate + f.padding;
}

inline Bytes mpegAudioFrame(const MpegAudioFields& f) {
    Bytes frame(static_cast<size_t>(mpegAudioFrameBytes(f)), 0);
    frame[0] = 0xFF;
    frame[1] = static_cast<uint8_t>(0xE0 | (f.versionBits << 3) | ((4 - f.layer) << 1) | 1);
    frame[2] = static_cast<uint8_t>((f.bitRateIndex << 4) | (f.rateIndex << 2) | (f.padding << 1));
    frame[3] = static_cast<uint8_t>(f.mode << 6);
    return frame;
}

inline Bytes repeatFrames(const Bytes& frame, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        append(out, frame);
    }
    return out;
}

inline void putBe32(Bytes& to, size_t at, uint32_t v) {
    to[at] = static_cast<uint8_t>(v >> 24);
    to[at + 1] = static_cast<uint8_t>(v >> 16);
    to[at + 2] = static_cast<uint8_t>(v >> 8);
    to[at + 3] = static_cast<uint8_t>(v);
}

// A Xing ("Xing" or "Info") header with a frame count at `offset` of the
// frame (36 for MPEG-1 stereo).
inline Bytes withXing(Bytes frame, size_t offset, uint32_t frames, const char* tag = "Xing") {
    for (size_t i = 0; i < 4; ++i) {
        frame[offset + i] = static_cast<uint8_t>(tag[i]);
    }
    putBe32(frame, offset + 4, 1);  // frames present
    putBe32(frame, offset + 8, frames);
    return frame;
}

inline Bytes withVbri(Bytes frame, uint32_t frames, uint32_t bytes) {
    const char* tag = "VBRI";
    for (size_t i = 0; i < 4; ++i) {
        frame[36 + i] = static_cast<uint8_t>(tag[i]);
    }
    putBe32(frame, 36 + 10, bytes);
    putBe32(frame, 36 + 14, frames);
    return frame;
}

// AC-3 at 48 kHz (fscod 0); frmsizecod 8 is 128 kbit/s, 512 bytes.
inline Bytes ac3Frame(int frmsizecod = 8, int acmod = 2, bool lfe = false, int bsid = 8) {
    static const int kWords48[38] = {64,  64,  80,   80,   96,   96,   112,  112, 128, 128,
                                     160, 160, 192,  192,  224,  224,  256,  256, 320, 320,
                                     384, 384, 448,  448,  512,  512,  640,  640, 768, 768,
                                     896, 896, 1024, 1024, 1152, 1152, 1280, 1280};
    const int words = kWords48[frmsizecod];
    Bytes frame(static_cast<size_t>(words * 2), 0);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[4] = static_cast<uint8_t>(frmsizecod);
    frame[5] = static_cast<uint8_t>(bsid << 3);
    uint8_t b6 = static_cast<uint8_t>(acmod << 5);
    if (lfe) {
        b6 |= (acmod == 7 || acmod == 5) ? 0x01 : (acmod <= 1 ? 0x10 : 0x04);
    }
    frame[6] = b6;
    return frame;
}

// DTS core frame: `blocks` blocks of 32 samples, `bytes` long; AMODE 2
// (stereo), SFREQ 13 (48 kHz), RATE 15.
inline Bytes dtsFrame(int blocks = 16, int bytes = 1024, int amode = 2, int sfreq = 13) {
    Bytes frame(static_cast<size_t>(bytes), 0);
    const int nblks = blocks - 1;
    const int fsize = bytes - 1;
    const int rate = 15;
    putBe32(frame, 0, 0x7FFE8001U);
    frame[4] = static_cast<uint8_t>(0x80 | (31 << 2) | (nblks >> 6));
    frame[5] = static_cast<uint8_t>(((nblks & 0x3F) << 2) | (fsize >> 12));
    frame[6] = static_cast<uint8_t>((fsize >> 4) & 0xFF);
    frame[7] = static_cast<uint8_t>(((fsize & 0x0F) << 4) | (amode >> 2));
    frame[8] = static_cast<uint8_t>(((amode & 3) << 6) | (sfreq << 2) | (rate >> 3));
    frame[9] = static_cast<uint8_t>((rate & 7) << 5);
    return frame;
}

// ADTS: profile 1 (LC), sampling index 3 (48 kHz), two channels, no CRC.
inline Bytes adtsFrame(int length = 300, int profile = 1, int samplingIndex = 3, int channels = 2,
                       int rawBlocks = 0) {
    Bytes frame(static_cast<size_t>(length), 0);
    frame[0] = 0xFF;
    frame[1] = 0xF1;  // MPEG-4, layer 0, protection absent
    frame[2] = static_cast<uint8_t>((profile << 6) | (samplingIndex << 2) | (channels >> 2));
    frame[3] = static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11));
    frame[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    frame[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
    frame[6] = static_cast<uint8_t>(0xFC | rawBlocks);
    return frame;
}

// An ID3v2.3 tag of `bodyBytes` zero bytes after its header.
inline Bytes id3v2Tag(uint32_t bodyBytes, bool footer = false) {
    Bytes tag = {'I',
                 'D',
                 '3',
                 3,
                 0,
                 static_cast<uint8_t>(footer ? 0x10 : 0),
                 static_cast<uint8_t>((bodyBytes >> 21) & 0x7F),
                 static_cast<uint8_t>((bodyBytes >> 14) & 0x7F),
                 static_cast<uint8_t>((bodyBytes >> 7) & 0x7F),
                 static_cast<uint8_t>(bodyBytes & 0x7F)};
    tag.resize(10 + bodyBytes + (footer ? 10 : 0), 0);
    return tag;
}

inline Bytes id3v1Tag() {
    Bytes tag(128, ' ');
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    return tag;
}

// An APEv2 tag with header and footer around `itemBytes` bytes of items.
inline Bytes apeTag(uint32_t itemBytes) {
    const uint32_t size = itemBytes + 32;  // items and footer
    auto block = [size](bool header) {
        Bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
        b.insert(b.end(), {1, 0, 0, 0});                                           // items
        b.insert(b.end(), {0, 0, 0, static_cast<uint8_t>(header ? 0xA0 : 0x80)});  // flags
        b.resize(32, 0);
        return b;
    };
    Bytes tag = block(true);
    tag.resize(tag.size() + itemBytes, 'x');
    append(tag, block(false));
    return tag;
}

}  // namespace mediainspect::test
