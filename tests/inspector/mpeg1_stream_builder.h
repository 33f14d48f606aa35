// Builds small MPEG-1 program streams (ISO/IEC 11172-1) for the tests of
// the MediaInspector and of the command-line tool: packs, PES packets with a
// PTS, an MPEG-1 video sequence header with a closed GOP and an I picture,
// and MPEG-1 Layer II audio frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/bytes.h"

namespace mediainspect::test {

class StreamBitWriter {
public:
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1U));
            if (++used_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                used_ = 0;
            }
        }
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int used_ = 0;
};

// Pack header with SCR 0 (2.4.3.2 of ISO/IEC 11172-1).
inline std::vector<uint8_t> makePackHeader(uint32_t muxRate) {
    std::vector<uint8_t> out = startCode(0xBA);
    StreamBitWriter w;
    w.bits(0x2, 4);
    w.bits(0, 3);  // SCR 32..30
    w.bits(1, 1);
    w.bits(0, 15);
    w.bits(1, 1);
    w.bits(0, 15);
    w.bits(1, 1);
    w.bits(1, 1);
    w.bits(muxRate, 22);
    w.bits(1, 1);
    append(out, w.bytes());
    return out;
}

// PES packet with a PTS and no STD buffer field.
inline std::vector<uint8_t> makePesPacket(uint8_t streamId, uint64_t pts,
                                          const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out = startCode(streamId);
    const size_t length = payload.size() + 5;
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    StreamBitWriter w;
    w.bits(0x2, 4);
    w.bits(static_cast<uint32_t>(pts >> 30) & 7U, 3);
    w.bits(1, 1);
    w.bits(static_cast<uint32_t>(pts >> 15) & 0x7FFFU, 15);
    w.bits(1, 1);
    w.bits(static_cast<uint32_t>(pts) & 0x7FFFU, 15);
    w.bits(1, 1);
    append(out, w.bytes());
    append(out, payload);
    return out;
}

inline std::vector<uint8_t> makePaddingPacket(size_t length) {
    std::vector<uint8_t> out = startCode(0xBE);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), length, 0xFF);
    return out;
}

// Sequence header, closed GOP and an I picture (ISO/IEC 11172-2 2.4.2).
inline std::vector<uint8_t> makeMpeg1VideoPayload(uint32_t width, uint32_t height,
                                                  uint32_t aspectCode) {
    std::vector<uint8_t> out = startCode(0xB3);
    StreamBitWriter seq;
    seq.bits(width, 12);
    seq.bits(height, 12);
    seq.bits(aspectCode, 4);
    seq.bits(3, 4);      // 25 frames per second
    seq.bits(2875, 18);  // 1150000 bit/s in units of 400
    seq.bits(1, 1);
    seq.bits(20, 10);  // VBV buffer
    seq.bits(0, 1);
    seq.bits(0, 1);
    seq.bits(0, 1);
    append(out, seq.bytes());

    append(out, startCode(0xB8));
    StreamBitWriter gop;
    gop.bits(0, 1);
    gop.bits(0, 5);
    gop.bits(0, 6);
    gop.bits(1, 1);
    gop.bits(0, 6);
    gop.bits(0, 6);
    gop.bits(1, 1);  // closed_gop
    gop.bits(0, 1);
    gop.bits(0, 5);
    append(out, gop.bytes());

    append(out, startCode(0x00));
    StreamBitWriter pic;
    pic.bits(0, 10);  // temporal_reference
    pic.bits(1, 3);   // I picture
    pic.bits(0xFFFF, 16);
    pic.bits(0, 1);
    pic.bits(0, 2);
    append(out, pic.bytes());
    append(out, startCode(0x01));
    out.insert(out.end(), 200, 0x55);
    return out;
}

// Two MPEG-1 Layer II frames, 48 kHz, 192 kbit/s, stereo, no CRC.
inline std::vector<uint8_t> makeLayer2Payload() {
    std::vector<uint8_t> out;
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<uint8_t> header = {0xFF, 0xFD, 0xA4, 0x00};
        append(out, header);
        out.insert(out.end(), 576 - 4, 0x00);
    }
    return out;
}

// A pack with video (PTS 90000, 25 frames per second, 1150000 bit/s), a
// pack with Layer II audio (PTS 90000), two packs of padding and the end
// code: about 5.6 KB.
inline std::vector<uint8_t> makeMpeg1ProgramStream(uint32_t muxRate, uint32_t width,
                                                   uint32_t height, uint32_t aspectCode) {
    std::vector<uint8_t> out;
    append(out, makePackHeader(muxRate));
    append(out, makePesPacket(0xE0, 90000, makeMpeg1VideoPayload(width, height, aspectCode)));
    append(out, makePackHeader(muxRate));
    append(out, makePesPacket(0xC0, 90000, makeLayer2Payload()));
    append(out, makePackHeader(muxRate));
    append(out, makePaddingPacket(2000));
    append(out, makePackHeader(muxRate));
    append(out, makePaddingPacket(2000));
    append(out, startCode(0xB9));
    return out;
}

}  // namespace mediainspect::test
