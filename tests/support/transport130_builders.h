// Builders of the 130-byte satellite transport for the tests: packets with
// their framing bit, a stream of packets whose framing bits alternate, the
// channel map (a program map section), content-advisory and language
// descriptors, PES headers of the forms the demultiplexer reads and an
// MPEG-2 sequence header with its extension.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/ps_builders.h"
#include "support/ts_builders.h"

namespace mediainspect::test {

inline constexpr size_t kT130PacketSize = 130;
inline constexpr size_t kT130PayloadSize = 127;
inline constexpr uint8_t kT130VideoDesignator = 6;
inline constexpr uint8_t kT130OtherDesignator = 1;
inline constexpr uint8_t kT130AuxiliaryDesignator = 0;

struct T130Header {
    uint16_t channel = 0;
    bool unitStart = false;
    bool payload = true;
    uint8_t designator = kT130OtherDesignator;
    bool bit4 = false;  // must be clear on channel-map packets
};

// One packet: the three header bytes and the payload, padded (or cut) to
// 127 bytes with `fill`.
inline Bytes makeT130Packet(const T130Header& h, bool framing, const Bytes& payload,
                            uint8_t fill = 0xFF) {
    Bytes p{static_cast<uint8_t>((framing ? 0x80 : 0) | (h.unitStart ? 0x40 : 0) |
                                 (h.payload ? 0x20 : 0) | (h.bit4 ? 0x10 : 0) |
                                 ((h.channel >> 8) & 0x0F)),
            static_cast<uint8_t>(h.channel), h.designator};
    for (size_t i = 0; i < kT130PayloadSize; ++i) {
        p.push_back(i < payload.size() ? payload[i] : fill);
    }
    return p;
}

// A run of packets whose framing bits alternate, starting with 1.
class T130Stream {
public:
    void packet(const T130Header& h, const Bytes& payload, uint8_t fill = 0xFF) {
        append(bytes_, makeT130Packet(h, framing_, payload, fill));
        framing_ = !framing_;
    }
    // `data` cut into 127-byte payloads; the first packet has the unit-start
    // bit; the last is padded with `fill`.
    void pes(uint16_t channel, uint8_t designator, const Bytes& data, uint8_t fill = 0xFF) {
        for (size_t offset = 0; offset < data.size() || offset == 0; offset += kT130PayloadSize) {
            const size_t end = std::min(data.size(), offset + kT130PayloadSize);
            const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(offset),
                              data.begin() + static_cast<std::ptrdiff_t>(end));
            packet({channel, offset == 0, true, designator}, chunk, fill);
            if (data.empty()) {
                break;
            }
        }
    }
    // The channel map on channel 1: pointer_field 0 and the section.
    void map(const Bytes& section) {
        Bytes payload{0x00};
        append(payload, section);
        pes(1, kT130OtherDesignator, payload);
    }
    // An auxiliary clock packet: C3 7D 00 and the 32-bit clock.
    void clock(uint16_t channel, uint32_t value) {
        packet(
            {channel, false, false, kT130AuxiliaryDesignator},
            {0xC3, 0x7D, 0x00, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    }
    // Packets of a channel that carry nothing the demultiplexer reads.
    void filler(uint16_t channel, int count) {
        for (int i = 0; i < count; ++i) {
            packet({channel, false, true, kT130OtherDesignator}, {});
        }
    }
    [[nodiscard]] const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    bool framing_ = true;
};

// ATSC A/65 content_advisory_descriptor (tag 0x87) with one entry per region:
// (dimension number, rating value) pairs.
struct T130RatingRegion {
    uint8_t region;
    std::vector<std::pair<uint8_t, uint8_t>> ratings;
};

inline Bytes makeContentAdvisoryDescriptor(const std::vector<T130RatingRegion>& regions,
                                           std::optional<uint8_t> countOverride = std::nullopt) {
    Bytes body{static_cast<uint8_t>(0xC0 | countOverride.value_or(regions.size()))};
    for (const T130RatingRegion& r : regions) {
        body.push_back(r.region);
        body.push_back(static_cast<uint8_t>(r.ratings.size()));
        for (const auto& [dimension, value] : r.ratings) {
            body.push_back(dimension);
            body.push_back(static_cast<uint8_t>(0xF0 | value));
        }
        body.push_back(0);  // rating_description_length
    }
    return makeDescriptor(0x87, body);
}

// ISO 639 language descriptor (tag 10): the code and audio_type 0.
inline Bytes makeLanguageDescriptor(const std::string& code) {
    return makeDescriptor(0x0A, {static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]),
                                 static_cast<uint8_t>(code[2]), 0x00});
}

// The channel map: a program map section with the stream entries.
inline Bytes makeT130ChannelMap(const std::vector<PmtStream>& streams,
                                const Bytes& programInfo = {}) {
    return makePmtSection(streams, 1, 0x120, programInfo);
}

// Video PES (00 00 01 E0) of unbounded length with a PTS, then `payload`.
inline Bytes makeT130VideoPes(std::optional<uint64_t> pts, const Bytes& payload) {
    Bytes pes = makeMpeg2Pes(0xE0, pts, payload);
    pes[4] = 0;
    pes[5] = 0;
    return pes;
}

// MPEG audio PES in MPEG-1 syntax (00 00 01 C0, PTS at byte 6).
inline Bytes makeT130AudioPes(std::optional<uint64_t> pts, const Bytes& payload) {
    return makeMpeg1Pes(0xC0, pts, payload);
}

// Private stream 1 (00 00 01 BD) with an MPEG-2 header and a PTS.
inline Bytes makeT130PrivatePes(std::optional<uint64_t> pts, const Bytes& payload) {
    return makeMpeg2Pes(0xBD, pts, payload);
}

// The picture-time user data (00 00 01 B2, byte 5 = 2) carrying `time`.
inline Bytes makeT130TimeRecord(uint32_t time) {
    return {0x00,
            0x00,
            0x01,
            0xB2,
            0x00,
            0x02,
            static_cast<uint8_t>((time >> 30) & 3),
            static_cast<uint8_t>((time >> 23) & 0x7F),
            static_cast<uint8_t>(time >> 15),
            static_cast<uint8_t>((time >> 8) & 0x7F),
            static_cast<uint8_t>(time)};
}

// MPEG-2 sequence header (12 bytes, no matrices) and sequence extension
// (10 bytes, Main profile at Main level, progressive_sequence as given).
inline Bytes makeT130SequenceHeader(uint16_t width, uint16_t height, uint8_t aspectCode,
                                    uint8_t rateCode, bool progressive = false) {
    // bit_rate_value 15000 (6 Mbit/s), vbv_buffer_size_value 112 (x 2 KiB).
    const uint32_t bitRate = 15000;
    const uint32_t vbv = 112;
    Bytes b{0x00,
            0x00,
            0x01,
            0xB3,
            static_cast<uint8_t>(width >> 4),
            static_cast<uint8_t>(((width & 0x0F) << 4) | ((height >> 8) & 0x0F)),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>((aspectCode << 4) | rateCode),
            static_cast<uint8_t>(bitRate >> 10),
            static_cast<uint8_t>(bitRate >> 2),
            static_cast<uint8_t>(((bitRate & 3) << 6) | 0x20 | ((vbv >> 5) & 0x1F)),
            static_cast<uint8_t>((vbv & 0x1F) << 3)};
    // Extension id 1, Main profile (4), Main level (8), 4:2:0.
    const Bytes extension{
        0x00, 0x00, 0x01, 0xB5, 0x14, static_cast<uint8_t>(progressive ? 0x8A : 0x82),
        0x00, 0x01, 0x00, 0x00};
    append(b, extension);
    return b;
}

}  // namespace mediainspect::test
