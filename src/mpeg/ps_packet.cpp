#include "mpeg/ps_packet.h"

#include <cstring>

#include "common/byte_reader.h"

namespace mediainspect {

namespace {

// The whole PES packet at data: 6 + PES_packet_length bytes, all of them
// inside `available`.  kPsIncomplete when the length field or the packet is
// cut by the end.
uint32_t wholePesPacketLength(const uint8_t* data, uint32_t available) {
    if (data == nullptr || available < 6) {
        return kPsIncomplete;
    }
    const uint32_t packetLength = 6 + static_cast<uint32_t>(loadBE16(data + 4));
    return available < packetLength ? kPsIncomplete : packetLength;
}

// A byte of the searched word that the mask fixes in full, by its offset in
// the word (0 the most significant byte) and value; offset -1 when there is
// none.  Bytes 00 and 01 are taken last: zero bytes are common in media data
// and every start code prefix holds both, so memchr would stop at them far
// more often than at the code byte of a start code (00 00 01 B3 is found by
// its B3).
struct MaskedWordAnchor {
    int32_t offset = -1;
    uint8_t byte = 0;
};

int32_t anchorRank(uint8_t byte) {
    return byte > 1 ? 2 : byte;
}

MaskedWordAnchor maskedWordAnchor(uint32_t value, uint32_t mask) {
    MaskedWordAnchor anchor;
    for (int32_t k = 0; k < 4; ++k) {
        const auto shift = static_cast<uint32_t>(24 - 8 * k);
        if (((mask >> shift) & 0xFFU) != 0xFFU) {
            continue;
        }
        const auto byte = static_cast<uint8_t>(value >> shift);
        if (anchor.offset < 0 || anchorRank(byte) > anchorRank(anchor.byte)) {
            anchor.offset = k;
            anchor.byte = byte;
        }
    }
    return anchor;
}

}  // namespace

bool findStartCodePrefix(const uint8_t*& cursor, uint32_t& remaining) {
    if (cursor == nullptr) {
        return false;
    }
    // Positions are tried while more than 4 bytes remain from them (0 ..
    // remaining - 5, whose prefixes lie in the first remaining - 2 bytes);
    // without a prefix there the cursor stops 4 bytes before the end.
    uint32_t skip = 0;
    if (remaining > 4) {
        const uint32_t searched = remaining - 2;
        const uint32_t at = findStartCodePrefixFrom(cursor, searched, 0);
        skip = at < searched ? at : remaining - 4;
    }
    cursor += skip;
    remaining -= skip;
    return remaining > 3;
}

bool findMaskedWord(const uint8_t*& cursor, uint32_t& remaining, uint32_t value, uint32_t mask) {
    if (cursor == nullptr || remaining < 4) {
        return false;
    }
    // Candidate positions: cursor .. last; the word at a candidate ends at
    // last + 3, the final byte of the buffer.
    const uint8_t* const last = cursor + (remaining - 4);
    const MaskedWordAnchor anchor = maskedWordAnchor(value, mask);
    if (anchor.offset < 0) {
        // No byte of the word is fixed in full: test every position.
        for (const uint8_t* p = cursor; p <= last; ++p) {
            if ((loadBE32(p) & mask) == value) {
                remaining -= static_cast<uint32_t>(p - cursor);
                cursor = p;
                return true;
            }
        }
        return false;
    }
    // Only a position whose anchor byte has its value can hold the word, so
    // memchr jumps over the others.  The search range for the anchor byte
    // of candidates p .. last is [p + offset, last + offset], inside the
    // buffer since offset <= 3.
    const auto offset = static_cast<uint32_t>(anchor.offset);
    const uint8_t* p = cursor;
    while (p <= last) {
        const auto span = static_cast<size_t>(last - p) + 1;
        const auto* hit = static_cast<const uint8_t*>(std::memchr(p + offset, anchor.byte, span));
        if (hit == nullptr) {
            return false;
        }
        const uint8_t* const candidate = hit - offset;  // in [p, last]
        if ((loadBE32(candidate) & mask) == value) {
            remaining -= static_cast<uint32_t>(candidate - cursor);
            cursor = candidate;
            return true;
        }
        p = candidate + 1;
    }
    return false;
}

uint64_t decodeMpeg1Scr(const uint8_t* pack) {
    return (static_cast<uint64_t>(pack[4] & 0x0E) << 29) | (static_cast<uint64_t>(pack[5]) << 22) |
           (static_cast<uint64_t>(pack[6] & 0xFE) << 14) | (static_cast<uint64_t>(pack[7]) << 7) |
           (static_cast<uint64_t>(pack[8]) >> 1);
}

Mpeg2Scr decodeMpeg2Scr(const uint8_t* pack) {
    Mpeg2Scr scr{};
    scr.base = (static_cast<uint64_t>((pack[4] >> 3) & 7) << 30) |
               (static_cast<uint64_t>(pack[4] & 3) << 28) | (static_cast<uint64_t>(pack[5]) << 20) |
               (static_cast<uint64_t>((pack[6] >> 3) & 0x1F) << 15) |
               (static_cast<uint64_t>(pack[6] & 3) << 13) | (static_cast<uint64_t>(pack[7]) << 5) |
               (static_cast<uint64_t>(pack[8]) >> 3);
    scr.extension =
        (static_cast<uint32_t>(pack[8] & 3) << 7) | (static_cast<uint32_t>(pack[9]) >> 1);
    scr.value27MHz = scr.base * 300 + scr.extension;
    return scr;
}

uint32_t mpeg2PackHeaderLength(const uint8_t* pack) {
    return 14 + (pack[13] & 7U);
}

uint32_t checkSystemHeader(const uint8_t* data, uint32_t available) {
    if (data == nullptr || available < 6) {
        return kPsIncomplete;
    }
    ByteReader reader(data, available);
    reader.skip(4);
    const uint32_t total = 6 + static_cast<uint32_t>(reader.u16());
    if (total <= 11) {
        return kPsInvalidHeader;
    }
    if (available < total) {
        return kPsIncomplete;
    }
    // rate_bound, audio_bound and video_bound each carry a marker bit
    // (ISO/IEC 11172-1, 2.4.3.2).
    if ((data[6] & 0x80) == 0 || (data[8] & 0x01) == 0 || (data[10] & 0x20) == 0) {
        return kPsInvalidHeader;
    }
    for (uint32_t entry = 12; entry < total; entry += 3) {
        const uint8_t streamId = data[entry];
        if (streamId != 0xB8 && streamId != 0xB9 && streamId < 0xBC) {
            return kPsInvalidHeader;
        }
    }
    if ((total - 12) % 3 != 0) {
        return kPsInvalidHeader;
    }
    return total;
}

uint32_t parseMpeg1PesHeader(const uint8_t* data, uint32_t available, PesHeaderInfo& info) {
    info = PesHeaderInfo{};
    const uint32_t packetLength = wholePesPacketLength(data, available);
    if (packetLength == kPsIncomplete) {
        return kPsIncomplete;
    }
    info.packetLength = packetLength;
    if (data[3] == kPrivateStream2) {
        info.payloadOffset = 6;
        return packetLength;
    }
    // ISO/IEC 11172-1, 2.4.3.3: stuffing, an optional STD buffer field, then
    // 0x0F or a PTS / PTS+DTS field.
    uint32_t offset = 6;
    while (offset < packetLength) {
        const uint8_t b = data[offset];
        if (b == 0xFF) {
            ++offset;
            continue;
        }
        if ((b & 0x80) != 0) {
            return kPsInvalidHeader;
        }
        if ((b & 0xC0) == 0x40) {
            offset += 2;
            continue;
        }
        if (b == 0x0F) {
            info.payloadOffset = offset + 1;
            return packetLength;
        }
        uint32_t fieldLength = 0;
        if (b >= 0x20 && b <= 0x2F) {
            fieldLength = 5;
        } else if (b >= 0x30 && b <= 0x3F) {
            fieldLength = 10;
        } else {
            return kPsInvalidHeader;
        }
        uint64_t pts = 0;
        if (offset + fieldLength > packetLength || !decodePtsField(data + offset, pts)) {
            return kPsInvalidHeader;
        }
        info.hasPts = true;
        info.pts = pts;
        info.payloadOffset = offset + fieldLength;
        return packetLength;
    }
    return kPsInvalidHeader;
}

uint32_t parseMpeg2PesHeader(const uint8_t* data, uint32_t available, PesHeaderInfo& info) {
    info = PesHeaderInfo{};
    const uint32_t packetLength = wholePesPacketLength(data, available);
    if (packetLength == kPsIncomplete) {
        return kPsIncomplete;
    }
    if (hasNoPesExtension(data[3])) {
        info.packetLength = packetLength;
        info.payloadOffset = 6;
        return packetLength;
    }
    // ISO/IEC 13818-1, 2.4.3.6.  The fields tested must lie inside the
    // packet; a time stamp field cut off by the packet end is invalid.
    if (packetLength < 9 || (data[6] & 0xC0) != 0x80) {
        return kPsInvalidHeader;
    }
    const uint32_t ptsDtsFlags = data[7] >> 6;
    if (ptsDtsFlags == 2) {
        if (packetLength < 14 || (data[9] & 1) == 0) {
            return kPsInvalidHeader;
        }
    } else if (ptsDtsFlags == 3) {
        if (packetLength < 19 || data[8] == 0 || data[9] < 0x30 || data[9] > 0x3F ||
            (data[9] & 1) == 0 || (data[11] & 1) == 0 || (data[13] & 1) == 0 ||
            (data[14] & 1) == 0 || (data[16] & 1) == 0 || (data[18] & 1) == 0) {
            return kPsInvalidHeader;
        }
    }
    // PES_header_data_length is trusted: the payload offset may lie beyond
    // the packet, and callers bound their reads by the packet length.
    info.payloadOffset = 9 + static_cast<uint32_t>(data[8]);
    info.packetLength = packetLength;
    if ((data[7] & 0x80) != 0) {
        info.hasPts = true;
        uint64_t pts = 0;
        info.pts = decodePtsField(data + 9, pts) ? pts : ~uint64_t{0};
    }
    return packetLength;
}

bool decodePtsField(const uint8_t* bytes, uint64_t& pts) {
    if (bytes == nullptr) {
        return false;
    }
    const uint8_t b0 = bytes[0];
    if ((b0 & 0xE0) != 0x20 || (bytes[2] & 1) == 0 || (bytes[4] & 1) == 0) {
        return false;
    }
    pts = (static_cast<uint64_t>((b0 >> 3) & 1) << 32) | (static_cast<uint64_t>(b0 & 6) << 29) |
          (static_cast<uint64_t>(loadBE16(bytes + 1) & 0xFFFE) << 14) |
          (static_cast<uint64_t>(loadBE16(bytes + 3)) >> 1);
    return true;
}

bool probeVideoPesKeyFrame(const uint8_t* packet, uint32_t available, bool& keyFrame) {
    keyFrame = false;
    const uint32_t packetLength = wholePesPacketLength(packet, available);
    if (packetLength == kPsIncomplete || !isVideoStreamId(packet[3])) {
        return false;
    }
    uint32_t window = 0xFFFFFFFF;
    // The last byte taken into the window lies 4 bytes before the packet end,
    // so the picture_coding_type byte after a picture start code is inside.
    for (uint32_t i = 6; i + 4 <= packetLength; ++i) {
        window = (window << 8) | packet[i];
        if (window == 0x000001B8) {
            keyFrame = true;
            return true;
        }
        if (window == 0x00000100) {
            // ISO/IEC 13818-2, 6.2.3: temporal_reference (10 bits), then
            // picture_coding_type (3 bits); 1 is an I picture.
            keyFrame = ((packet[i + 2] >> 3) & 7) == 1;
            return true;
        }
    }
    return false;
}

bool findGopFlags(const uint8_t* data, uint32_t length, bool* closedGop, bool* brokenLink) {
    if (data == nullptr || length < 8) {
        return false;
    }
    for (uint32_t p = 0; p + 4 <= length; ++p) {
        if (!isStartCode(data + p, 0xB8)) {
            continue;
        }
        // The first GOP header decides; one whose flags lie beyond the
        // buffer is not usable.
        if (p + 8 > length) {
            return false;
        }
        // ISO/IEC 13818-2, 6.2.2.6: time_code (25 bits), closed_gop,
        // broken_link.
        const uint32_t word = loadBE32(data + p + 4);
        if (closedGop != nullptr) {
            *closedGop = (word & 0x40) != 0;
        }
        if (brokenLink != nullptr) {
            *brokenLink = (word & 0x20) != 0;
        }
        return true;
    }
    return false;
}

bool findTemporalReference(const uint8_t* data, uint32_t length, uint32_t& temporalReference) {
    if (data == nullptr || length < 8) {
        return false;
    }
    temporalReference = 0;
    for (uint32_t p = 0; p + 8 <= length; ++p) {
        if (isStartCode(data + p, 0x00)) {
            temporalReference = (static_cast<uint32_t>(data[p + 4]) << 2) | (data[p + 5] >> 6);
            return true;
        }
    }
    return false;
}

}  // namespace mediainspect
