// Builders of whole synthetic files for the container detection tests:
// program streams of fixed-size packs, transport streams of 188/192/204-byte
// packets, CD-XA RIFF video CDs, MP4 boxes, video elementary streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/video_fixtures.h"
#include "support/ps_builders.h"

namespace mediainspect::test {

// --- program streams ------------------------------------------------------

// An MPEG-2 sequence header of the given size and frame_rate_code, with its
// sequence extension, a GOP header and an I picture.
inline Bytes mpeg2VideoStart(uint32_t width = 720, uint32_t height = 576, uint32_t rateCode = 3) {
    Bytes v = makeSequenceHeader(width, height, 2, rateCode, 15000, 112, false);
    append(v, makeSequenceExtension(SequenceExtensionFields{}));
    append(v, makeGopHeader());
    append(v, makePictureHeader(0, 1));
    append(v, makeSlice(0x01));
    return v;
}

// One MPEG-2 pack: header, the packets, padding up to packSize.
inline Bytes makeMpeg2Pack(uint64_t scr, const std::vector<Bytes>& packets,
                           size_t packSize = 2048) {
    Bytes pack = makeMpeg2PackHeader(scr);
    for (const Bytes& p : packets) {
        append(pack, p);
    }
    padTo(pack, packSize);
    return pack;
}

// A pack of padding only.
inline Bytes makeMpeg2FillerPack(uint64_t scr, size_t packSize = 2048) {
    return makeMpeg2Pack(scr, {}, packSize);
}

inline Bytes makeVideoPack(uint64_t scr, const Bytes& payload, size_t packSize = 2048) {
    return makeMpeg2Pack(scr, {makeMpeg2Pes(0xE0, scr + 9000, payload)}, packSize);
}

// DVD-Video navigation pack: presentation control (PCI, 980 bytes,
// substream 0x00) and data search information (DSI, 1018 bytes, 0x01).
inline Bytes makeDvdNavigationPack(uint64_t scr) {
    Bytes pci(980, 0x00);
    Bytes dsi(1018, 0x00);
    dsi[0] = 0x01;
    return makeMpeg2Pack(scr, {makePlainPacket(0xBF, pci), makePlainPacket(0xBF, dsi)});
}

// DVD video-recording real-time data information pack (2004 bytes, 0x50).
inline Bytes makeDvdRdiPack(uint64_t scr) {
    Bytes rdi(2004, 0x00);
    rdi[0] = 0x50;
    return makeMpeg2Pack(scr, {makePlainPacket(0xBF, rdi)});
}

inline Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        append(out, p);
    }
    return out;
}

// MPEG-1 program stream: packs of 2324 bytes (first with the given SCR and
// mux_rate) holding padding.
inline Bytes makeMpeg1ProgramStream(uint64_t scr, uint32_t muxRate, int packs = 4) {
    Bytes out;
    for (int k = 0; k < packs; ++k) {
        Bytes pack = makeMpeg1PackHeader(scr + 1200 * static_cast<uint64_t>(k), muxRate);
        padTo(pack, 2324);
        append(out, pack);
    }
    return out;
}

// --- transport streams ----------------------------------------------------

// A 188-byte packet: header, optional adaptation field of `adaptationLength`
// bytes after its length byte, then the payload, stuffed with 0xFF.
inline Bytes makeTsPacket(uint32_t pid, bool payloadStart, uint32_t adaptationFieldControl,
                          const Bytes& payload, uint32_t adaptationLength = 0) {
    Bytes p{0x47, static_cast<uint8_t>((payloadStart ? 0x40 : 0) | ((pid >> 8) & 0x1F)),
            static_cast<uint8_t>(pid), static_cast<uint8_t>(adaptationFieldControl << 4)};
    if (adaptationFieldControl >= 2) {
        p.push_back(static_cast<uint8_t>(adaptationLength));
        p.insert(p.end(), adaptationLength, 0xFF);
    }
    append(p, payload);
    p.resize(188, 0xFF);
    return p;
}

// `count` video packets; packet k starts a PES when k >= firstPesPacket.
// 192-byte units carry a 4-byte time stamp before the sync byte, 204-byte
// units 16 parity bytes after the packet.
inline Bytes makeTransportStream(uint32_t stride, int count, int firstPesPacket = 0,
                                 uint32_t adaptationFieldControl = 1) {
    const Bytes pes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
    Bytes out;
    for (int k = 0; k < count; ++k) {
        const bool start = k >= firstPesPacket;
        if (stride == 192) {
            append(out, {0x12, 0x34, 0x56, 0x78});
        }
        append(out, makeTsPacket(0x100, start, adaptationFieldControl,
                                 start ? pes : Bytes(20, 0xAA), 7));
        if (stride == 204) {
            out.insert(out.end(), 16, 0x00);
        }
    }
    return out;
}

// Fixed 130-byte packets whose framing bit alternates.
inline Bytes makeTransport130Stream(int count) {
    Bytes out;
    for (int k = 0; k < count; ++k) {
        Bytes p(130, 0x11);
        p[0] = static_cast<uint8_t>((k % 2 == 0 ? 0x80 : 0x00) | 0x20);
        append(out, p);
    }
    return out;
}

// --- CD-XA RIFF -----------------------------------------------------------

inline void putTag(Bytes& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}
inline void putLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A 44-byte CD-XA RIFF header and `sectors` raw sectors whose 2324 data
// bytes are sectorData(s) (padded with zeros).
template <typename SectorData>
Bytes makeCdxaFile(int sectors, SectorData sectorData) {
    Bytes out;
    putTag(out, "RIFF");
    putLe32(out, 36 + 2352 * static_cast<uint32_t>(sectors));
    putTag(out, "CDXA");
    putTag(out, "fmt ");
    putLe32(out, 16);
    append(out, {0x00, 0x00, 0x00, 0x00, 0x11, 0x55, 0x58, 0x41, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00});
    putTag(out, "data");
    putLe32(out, 2352 * static_cast<uint32_t>(sectors));
    for (int s = 0; s < sectors; ++s) {
        out.push_back(0x00);
        out.insert(out.end(), 10, 0xFF);
        out.push_back(0x00);
        append(out, {0x00, 0x02, 0x17, 0x02, 0x01, 0x01, 0x62, 0x0F, 0x01, 0x01, 0x62, 0x0F});
        Bytes data = sectorData(s);
        data.resize(2324, 0x00);
        append(out, data);
        out.insert(out.end(), 4, 0x00);  // EDC
    }
    return out;
}

inline Bytes mpeg1VcdSector(uint32_t muxRate) {
    Bytes pack = makeMpeg1PackHeader(1000, muxRate);
    padTo(pack, 2324);
    return pack;
}

inline Bytes mpeg2SvcdSector() {
    Bytes pack = makeMpeg2PackHeader(1000);
    padTo(pack, 2324);
    return pack;
}

// --- MP4 boxes ------------------------------------------------------------

inline Bytes makeBox(const char* type, const Bytes& payload) {
    Bytes b;
    const auto size = static_cast<uint32_t>(payload.size() + 8);
    append(b, {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    putTag(b, type);
    append(b, payload);
    return b;
}

// A box header with size 1 and the given 64-bit largesize, then payload.
inline Bytes makeLargeBox(const char* type, uint64_t largeSize, const Bytes& payload) {
    Bytes b{0x00, 0x00, 0x00, 0x01};
    putTag(b, type);
    for (int i = 7; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(largeSize >> (8 * i)));
    }
    append(b, payload);
    return b;
}

inline Bytes makeFtyp(size_t padding = 0) {
    Bytes payload;
    putTag(payload, "isom");
    append(payload, {0x00, 0x00, 0x02, 0x00});
    putTag(payload, "isom");
    putTag(payload, "mp41");
    payload.insert(payload.end(), padding, 0x00);
    return makeBox("ftyp", payload);
}

// --- video elementary streams ---------------------------------------------

inline Bytes mpeg1VideoStream() {
    Bytes v = makeSequenceHeader(352, 288, 8, 3, 1150 * 1000 / 400, 20, true);
    append(v, makeGopHeader());
    append(v, makePictureHeader(0, 1));
    append(v, makeSlice(0x01));
    return v;
}

inline Bytes mpeg2VideoStream() {
    return mpeg2VideoStart();
}

}  // namespace mediainspect::test
