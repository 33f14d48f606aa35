// Builders of synthetic MPEG-1 and MPEG-2 program-stream pieces shared by the
// tests: PTS fields, pack headers, system headers, PES packets, padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "support/bytes.h"

namespace mediainspect::test {

// Five bytes of a PTS field (ISO/IEC 13818-1, 2.4.3.7) with a 4-bit prefix.
inline Bytes makePtsField(uint64_t pts, uint8_t prefix = 0x2) {
    return {
        static_cast<uint8_t>((prefix << 4) | (((pts >> 30) & 7) << 1) | 1),
        static_cast<uint8_t>(pts >> 22),
        static_cast<uint8_t>((((pts >> 15) & 0x7F) << 1) | 1),
        static_cast<uint8_t>(pts >> 7),
        static_cast<uint8_t>(((pts & 0x7F) << 1) | 1),
    };
}

// ISO/IEC 11172-1 2.4.3.2 pack header, 12 bytes; muxRate in 50 bytes/s.
inline Bytes makeMpeg1PackHeader(uint64_t scr, uint32_t muxRate = 3528) {
    const uint32_t muxField = 0x800001 | (muxRate << 1);
    return {0x00,
            0x00,
            0x01,
            0xBA,
            static_cast<uint8_t>(0x20 | (((scr >> 30) & 7) << 1) | 1),
            static_cast<uint8_t>(scr >> 22),
            static_cast<uint8_t>((((scr >> 15) & 0x7F) << 1) | 1),
            static_cast<uint8_t>(scr >> 7),
            static_cast<uint8_t>(((scr & 0x7F) << 1) | 1),
            static_cast<uint8_t>(muxField >> 16),
            static_cast<uint8_t>(muxField >> 8),
            static_cast<uint8_t>(muxField)};
}

// ISO/IEC 13818-1 2.5.3.3 pack header, 14 bytes plus stuffing.
inline Bytes makeMpeg2PackHeader(uint64_t base, uint32_t extension = 0, uint8_t stuffing = 0,
                                 uint32_t muxRate = 25200) {
    Bytes pack{0x00,
               0x00,
               0x01,
               0xBA,
               static_cast<uint8_t>(0x44 | (((base >> 30) & 7) << 3) | ((base >> 28) & 3)),
               static_cast<uint8_t>(base >> 20),
               static_cast<uint8_t>(0x04 | (((base >> 15) & 0x1F) << 3) | ((base >> 13) & 3)),
               static_cast<uint8_t>(base >> 5),
               static_cast<uint8_t>(0x04 | ((base & 0x1F) << 3) | ((extension >> 7) & 3)),
               static_cast<uint8_t>(((extension & 0x7F) << 1) | 1),
               static_cast<uint8_t>(muxRate >> 14),
               static_cast<uint8_t>(muxRate >> 6),
               static_cast<uint8_t>(((muxRate & 0x3F) << 2) | 3),
               static_cast<uint8_t>(0xF8 | stuffing)};
    pack.insert(pack.end(), stuffing, 0xFF);
    return pack;
}

inline void setPesPacketLength(Bytes& packet) {
    const size_t length = packet.size() - 6;
    packet[4] = static_cast<uint8_t>(length >> 8);
    packet[5] = static_cast<uint8_t>(length);
}

// MPEG-2 PES packet (ISO/IEC 13818-1 2.4.3.6) with an optional PTS and
// `stuffing` bytes of 0xFF in the header.
inline Bytes makeMpeg2Pes(uint8_t streamId, std::optional<uint64_t> pts, const Bytes& payload,
                          uint8_t stuffing = 0) {
    Bytes packet{0x00, 0x00, 0x01, streamId, 0, 0, 0x80, 0x00, 0x00};
    if (pts) {
        packet[7] = 0x80;
        append(packet, makePtsField(*pts));
    }
    packet.insert(packet.end(), stuffing, 0xFF);
    packet[8] = static_cast<uint8_t>(packet.size() - 9);
    append(packet, payload);
    setPesPacketLength(packet);
    return packet;
}

// MPEG-1 PES packet (ISO/IEC 11172-1 2.4.3.3) with an optional PTS.
inline Bytes makeMpeg1Pes(uint8_t streamId, std::optional<uint64_t> pts, const Bytes& payload) {
    Bytes packet{0x00, 0x00, 0x01, streamId, 0, 0};
    if (pts) {
        append(packet, makePtsField(*pts));
    } else {
        packet.push_back(0x0F);
    }
    append(packet, payload);
    setPesPacketLength(packet);
    return packet;
}

// A packet without header extension (padding, private stream 2, ...):
// start code, length, payload.
inline Bytes makePlainPacket(uint8_t streamId, const Bytes& payload) {
    Bytes packet{0x00, 0x00, 0x01, streamId, 0, 0};
    append(packet, payload);
    setPesPacketLength(packet);
    return packet;
}

// A padding packet of exactly `total` bytes (at least 6).
inline Bytes makePadding(size_t total, uint8_t fill = 0xFF) {
    return makePlainPacket(0xBE, Bytes(total - 6, fill));
}

// Pads `pack` with a padding packet to `size` bytes (when 6 or more short).
inline void padTo(Bytes& pack, size_t size) {
    if (pack.size() + 6 <= size) {
        append(pack, makePadding(size - pack.size()));
    }
}

// ISO/IEC 13818-1 2.5.3.5 (ISO/IEC 11172-1 2.4.3.2) system header with the
// given stream list bytes after the fixed part; the marker bits are set.
inline Bytes makeSystemHeaderWithList(const Bytes& streamList) {
    Bytes header{0x00, 0x00, 0x01, 0xBB, 0, 0, 0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF};
    append(header, streamList);
    setPesPacketLength(header);
    return header;
}

// A system header with one three-byte entry per stream id.
inline Bytes makeSystemHeader(std::initializer_list<uint8_t> streamIds) {
    Bytes streamList;
    for (const uint8_t id : streamIds) {
        append(streamList, {id, 0xE0, 0xE8});
    }
    return makeSystemHeaderWithList(streamList);
}

}  // namespace mediainspect::test
