// Builders of synthetic MPEG-2 transport-stream pieces shared by the tests:
// 188-byte packets, packet units of 192 and 204 bytes, PES headers and
// packets, PAT and PMT sections and their packetisation, and the spreading
// of a PES packet over the packets of one PID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/bytes.h"
#include "support/ps_builders.h"

namespace mediainspect::test {

inline constexpr size_t kTsBuilderPacketSize = 188;

// One 188-byte packet.  adaptation_field_control `afc`; for 2 and 3 the
// adaptation field has `adaptationLength` bytes after its length byte (flags
// 0, then stuffing 0xFF).  The payload is cut at the packet end; the rest of
// the packet is 0xFF.  `continuity` goes into the low four bits of byte 3.
inline Bytes makeTsPacket(uint32_t pid, bool pusi, uint32_t afc, uint8_t adaptationLength,
                          const Bytes& payload, uint8_t continuity = 0) {
    Bytes packet(kTsBuilderPacketSize, 0xFF);
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>((pusi ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<uint8_t>(pid);
    packet[3] = static_cast<uint8_t>((afc << 4) | (continuity & 0x0F));
    size_t at = 4;
    if (afc == 2 || afc == 3) {
        packet[4] = adaptationLength;
        if (adaptationLength > 0) {
            packet[5] = 0x00;
        }
        at = 5 + static_cast<size_t>(adaptationLength);
    }
    for (size_t i = 0; i < payload.size() && at + i < kTsBuilderPacketSize; ++i) {
        packet[at + i] = payload[i];
    }
    return packet;
}

// A packet whose payload (afc 1, or afc 3 with an adaptation field that
// stuffs the packet) is exactly `payload` (at most 184 bytes).
inline Bytes makeTsPacketExact(uint32_t pid, bool pusi, const Bytes& payload,
                               uint8_t continuity = 0) {
    if (payload.size() >= 184) {
        return makeTsPacket(pid, pusi, 1, 0, payload, continuity);
    }
    const size_t adaptation = 184 - payload.size() - 1;  // bytes after the length byte
    return makeTsPacket(pid, pusi, 3, static_cast<uint8_t>(adaptation), payload, continuity);
}

// Packets laid out in units of 188 + extraBytes; the extra bytes are 0x00,
// in front of the packet for 4 (as in 192-byte units) and behind it for 16.
inline Bytes makeTsUnits(const std::vector<Bytes>& packets, int32_t extraBytes) {
    Bytes out;
    for (const Bytes& packet : packets) {
        if (extraBytes == 4) {
            out.insert(out.end(), 4, 0x00);
        }
        append(out, packet);
        if (extraBytes == 16) {
            out.insert(out.end(), 16, 0x00);
        }
    }
    return out;
}

// The start of a PES packet: start code, PES_packet_length `packetLength`,
// the flags and, when `pts` is given, a PTS (with `dts` a PTS/DTS pair);
// `extraHeader` stuffing bytes follow inside the header.  Stream ids
// without header extension get the six bytes only.
inline Bytes makeTsPesHeader(uint8_t streamId, std::optional<uint64_t> pts,
                             std::optional<uint64_t> dts = std::nullopt, uint8_t extraHeader = 0,
                             uint16_t packetLength = 0) {
    Bytes pes{0x00,
              0x00,
              0x01,
              streamId,
              static_cast<uint8_t>(packetLength >> 8),
              static_cast<uint8_t>(packetLength)};
    const bool noExtension = streamId == 0xBC || streamId == 0xBE || streamId == 0xBF ||
                             streamId == 0xF0 || streamId == 0xF1 || streamId == 0xF2 ||
                             streamId == 0xF8 || streamId == 0xFF;
    if (noExtension) {
        return pes;
    }
    const bool both = pts.has_value() && dts.has_value();
    pes.push_back(0x80);
    pes.push_back(pts ? (both ? 0xC0 : 0x80) : 0x00);
    pes.push_back(static_cast<uint8_t>((pts ? 5 : 0) + (both ? 5 : 0) + extraHeader));
    if (pts) {
        append(pes, makePtsField(*pts, both ? 0x3 : 0x2));
    }
    if (both) {
        append(pes, makePtsField(*dts, 0x1));
    }
    pes.insert(pes.end(), extraHeader, 0xFF);
    return pes;
}

inline Bytes makeTsPesPacket(uint8_t streamId, std::optional<uint64_t> pts, const Bytes& payload) {
    Bytes pes = makeTsPesHeader(streamId, pts);
    append(pes, payload);
    return pes;
}

// Spreads `data` (a PES packet, or any payload bytes) over packets of `pid`:
// the first packet has payload_unit_start set when `pusi`, every packet
// carries 184 bytes of payload, and the last one is padded with an
// adaptation field so that no byte follows the data.
inline std::vector<Bytes> packetizePayload(uint32_t pid, const Bytes& data, bool pusi = true,
                                           uint8_t firstContinuity = 0) {
    std::vector<Bytes> packets;
    size_t at = 0;
    uint8_t continuity = firstContinuity;
    do {
        const size_t n = data.size() - at < 184 ? data.size() - at : 184;
        const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(at + n));
        packets.push_back(makeTsPacketExact(pid, pusi && at == 0, chunk, continuity));
        continuity = static_cast<uint8_t>((continuity + 1) & 0x0F);
        at += n;
    } while (at < data.size());
    return packets;
}

// A long-form section: table_id, section_syntax_indicator 1, '0', reserved
// bits, section_length covering `body` plus the five bytes after it and the
// CRC, table_id_extension, version 0, current_next 1, section numbers 0/0,
// the body and a CRC of four zero bytes (the reader does not check it).
// `sectionLengthOverride` replaces the computed section_length when set.
inline Bytes makeLongSection(uint8_t tableId, uint16_t tableIdExtension, const Bytes& body,
                             std::optional<uint16_t> sectionLengthOverride = std::nullopt,
                             uint8_t sectionNumber = 0, uint8_t lastSectionNumber = 0) {
    const uint16_t sectionLength =
        sectionLengthOverride.value_or(static_cast<uint16_t>(5 + body.size() + 4));
    Bytes s{tableId,
            static_cast<uint8_t>(0xB0 | ((sectionLength >> 8) & 0x0F)),
            static_cast<uint8_t>(sectionLength),
            static_cast<uint8_t>(tableIdExtension >> 8),
            static_cast<uint8_t>(tableIdExtension),
            0xC1,
            sectionNumber,
            lastSectionNumber};
    append(s, body);
    s.insert(s.end(), 4, 0x00);
    return s;
}

struct PatEntry {
    uint16_t programNumber;
    uint16_t pid;  // network PID for program 0, else program_map_PID
};

// A PAT section (table_id 0) with the entries in order.
inline Bytes makePatSection(const std::vector<PatEntry>& entries, uint16_t transportStreamId = 1) {
    Bytes body;
    for (const PatEntry& e : entries) {
        body.push_back(static_cast<uint8_t>(e.programNumber >> 8));
        body.push_back(static_cast<uint8_t>(e.programNumber));
        body.push_back(static_cast<uint8_t>(0xE0 | ((e.pid >> 8) & 0x1F)));
        body.push_back(static_cast<uint8_t>(e.pid));
    }
    return makeLongSection(0x00, transportStreamId, body);
}

// A descriptor: tag, length, body.
inline Bytes makeDescriptor(uint8_t tag, const Bytes& body) {
    Bytes d{tag, static_cast<uint8_t>(body.size())};
    append(d, body);
    return d;
}

// Registration descriptor (tag 5) with a format identifier such as "HDMV".
inline Bytes makeRegistrationDescriptor(uint32_t formatIdentifier = 0x48444D56) {
    return makeDescriptor(
        0x05,
        {static_cast<uint8_t>(formatIdentifier >> 24), static_cast<uint8_t>(formatIdentifier >> 16),
         static_cast<uint8_t>(formatIdentifier >> 8), static_cast<uint8_t>(formatIdentifier)});
}

// AC-3 descriptor of DVB (tag 0x6A) with no optional fields.
inline Bytes makeAc3Descriptor() {
    return makeDescriptor(0x6A, {0x00});
}

struct PmtStream {
    uint8_t streamType;
    uint16_t pid;
    Bytes descriptors;  // ES_info
};

// A PMT section (table_id 2) for `programNumber` with PCR_PID `pcrPid`,
// program_info descriptors and the stream entries in order.
inline Bytes makePmtSection(const std::vector<PmtStream>& streams, uint16_t programNumber = 1,
                            uint16_t pcrPid = 0x100, const Bytes& programInfo = {}) {
    Bytes body{static_cast<uint8_t>(0xE0 | ((pcrPid >> 8) & 0x1F)), static_cast<uint8_t>(pcrPid),
               static_cast<uint8_t>(0xF0 | ((programInfo.size() >> 8) & 0x0F)),
               static_cast<uint8_t>(programInfo.size())};
    append(body, programInfo);
    for (const PmtStream& s : streams) {
        body.push_back(s.streamType);
        body.push_back(static_cast<uint8_t>(0xE0 | ((s.pid >> 8) & 0x1F)));
        body.push_back(static_cast<uint8_t>(s.pid));
        body.push_back(static_cast<uint8_t>(0xF0 | ((s.descriptors.size() >> 8) & 0x0F)));
        body.push_back(static_cast<uint8_t>(s.descriptors.size()));
        append(body, s.descriptors);
    }
    return makeLongSection(0x02, programNumber, body);
}

// The packets of PID `pid` that carry one section: pointer_field
// `pointerField` (with that many 0xFF bytes before the section) in the first
// packet, which may have an adaptation field of `adaptationLength` bytes
// (afc 3; 0 means afc 1); continuation packets carry 184 bytes each; the
// rest of the last packet is 0xFF stuffing.
inline std::vector<Bytes> packetizeSection(uint32_t pid, const Bytes& section,
                                           uint8_t pointerField = 0,
                                           std::optional<uint8_t> adaptationLength = std::nullopt) {
    Bytes first{pointerField};
    first.insert(first.end(), pointerField, 0xFF);
    const size_t firstRoom = 184 - (adaptationLength ? *adaptationLength + 1U : 0U) - first.size();
    const size_t n = section.size() < firstRoom ? section.size() : firstRoom;
    first.insert(first.end(), section.begin(), section.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<Bytes> packets;
    packets.push_back(adaptationLength ? makeTsPacket(pid, true, 3, *adaptationLength, first)
                                       : makeTsPacket(pid, true, 1, 0, first));
    size_t at = n;
    uint8_t continuity = 1;
    while (at < section.size()) {
        const size_t m = section.size() - at < 184 ? section.size() - at : 184;
        const Bytes chunk(section.begin() + static_cast<std::ptrdiff_t>(at),
                          section.begin() + static_cast<std::ptrdiff_t>(at + m));
        packets.push_back(makeTsPacket(pid, false, 1, 0, chunk, continuity));
        continuity = static_cast<uint8_t>((continuity + 1) & 0x0F);
        at += m;
    }
    return packets;
}

}  // namespace mediainspect::test
