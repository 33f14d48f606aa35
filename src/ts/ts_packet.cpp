#include "ts/ts_packet.h"

#include "common/start_code.h"
#include "mpeg/stream_ids.h"

namespace mediainspect {

namespace {

// The farthest probe of the stride test lies 5 units of 204 bytes on; only
// positions with 8 such units behind them are tried.
constexpr uint32_t kStrideProbeSpan = 8 * 204;

bool syncRunAt(const uint8_t* buffer, uint32_t position, uint32_t unit) {
    for (uint32_t k = 1; k <= 5; ++k) {
        if (buffer[position + unit * k] != kTsSyncByte) {
            return false;
        }
    }
    return true;
}

// 00 00 01 and a PES stream identifier, with the 4 bytes inside `length`.
bool pesStartAt(const uint8_t* data, uint32_t length) {
    return length >= 4 && hasStartCodePrefix(data) && isPesStreamId(data[3]);
}

// Where the bytes after the adaptation field begin: 4 for
// adaptation_field_control 1, 5 + adaptation_field_length for 3, and 0 when
// the packet carries no payload (control 0 or 2).
uint32_t payloadStart(const uint8_t* packet) {
    const uint32_t control = tsAdaptationFieldControl(packet);
    if (control == 1) {
        return 4;
    }
    if (control == 3) {
        return 5 + static_cast<uint32_t>(packet[4]);
    }
    return 0;
}

// In a packet that starts a PES packet, where the PES payload begins: after
// the adaptation field and the whole PES header, both inside the 188 bytes.
// 0 when there is no payload, no PES start there, or the header is cut.
uint32_t pesPayloadStart(const uint8_t* packet) {
    const uint32_t s = payloadStart(packet);
    if (s == 0 || s >= kTsPacketSize || !pesStartAt(packet + s, kTsPacketSize - s)) {
        return 0;
    }
    const uint32_t header = tsPesHeaderLength(packet + s, kTsPacketSize - s);
    if (header == 0 || s + header >= kTsPacketSize) {
        return 0;
    }
    return s + header;
}

}  // namespace

PacketStride detectPacketStride(const uint8_t* buffer, uint32_t length) {
    PacketStride result{false, 0, -1};
    if (buffer == nullptr || length <= kStrideProbeSpan) {
        return result;
    }
    const uint32_t end = length - kStrideProbeSpan;
    for (uint32_t i = 0; i < end; ++i) {
        if (buffer[i] != kTsSyncByte) {
            continue;
        }
        if (syncRunAt(buffer, i, 188)) {
            return PacketStride{true, i, 0};
        }
        if (syncRunAt(buffer, i, 192)) {
            return PacketStride{true, i, 4};
        }
        if (syncRunAt(buffer, i, 204)) {
            return PacketStride{true, i, 16};
        }
    }
    return result;
}

PacketPayload locatePacketPayload(const uint8_t* packet) {
    const PacketPayload none{false, 0, 0, false};
    if (packet == nullptr) {
        return none;
    }
    const uint32_t control = tsAdaptationFieldControl(packet);
    if (tsPayloadUnitStart(packet)) {
        const uint32_t offset = pesPayloadStart(packet);
        if (offset == 0) {
            return none;
        }
        return PacketPayload{true, offset, kTsPacketSize - offset, true};
    }
    if (control == 1) {
        return PacketPayload{true, 4, 184, false};
    }
    if (control == 3 && packet[4] <= 182) {
        return PacketPayload{true, 5U + packet[4], 183U - packet[4], false};
    }
    return none;
}

uint32_t tsPesHeaderLength(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < 6) {
        return 0;
    }
    if (hasNoPesExtension(data[3])) {
        return 6;
    }
    // PES_header_data_length is byte 8; without it the length is unknown.
    if (length < 9) {
        return 0;
    }
    return 9 + static_cast<uint32_t>(data[8]);
}

bool readPts32(const uint8_t* field, uint64_t& pts) {
    if (field == nullptr) {
        return false;
    }
    if ((field[0] & 0xE0) != 0x20 || (field[2] & 1) == 0 || (field[4] & 1) == 0) {
        return false;
    }
    const uint32_t value =
        (static_cast<uint32_t>((field[0] >> 1) & 3) << 30) |
        (static_cast<uint32_t>(field[1]) << 22) | (static_cast<uint32_t>(field[2] >> 1) << 15) |
        (static_cast<uint32_t>(field[3]) << 7) | (static_cast<uint32_t>(field[4]) >> 1);
    pts = value;
    return true;
}

bool pesPayloadOffset(const uint8_t* packet, uint32_t length, int32_t& offset) {
    offset = -1;
    if (packet == nullptr || length < kTsPacketSize || packet[0] != kTsSyncByte) {
        return false;
    }
    // Only the 188 bytes of this packet are looked at, whatever follows it.
    const uint32_t size = kTsPacketSize;
    const uint32_t control = tsAdaptationFieldControl(packet);
    if (tsPayloadUnitStart(packet)) {
        const uint32_t start = pesPayloadStart(packet);
        if (start == 0) {
            return false;
        }
        offset = static_cast<int32_t>(start);
        return true;
    }
    if (control == 1) {
        offset = static_cast<int32_t>(size - 184);
    } else if (control == 3 && packet[4] < 183) {
        offset = static_cast<int32_t>(size - 183 + packet[4]);
    }
    return false;
}

bool lastPesTime(const uint8_t* buffer, uint32_t length, int32_t pid, uint32_t stride,
                 int64_t& time) {
    if (buffer == nullptr || pid < 0 || stride < kTsPacketSize) {
        return false;
    }
    bool found = false;
    const uint8_t* cursor = buffer;
    uint32_t remaining = length;
    while (remaining >= stride) {
        if (*cursor != kTsSyncByte) {
            ++cursor;
            --remaining;
            continue;
        }
        const uint8_t* packet = cursor;
        cursor += stride;
        remaining -= stride;
        if (tsTransportError(packet) || tsPid(packet) != static_cast<uint32_t>(pid) ||
            !tsPayloadUnitStart(packet)) {
            continue;
        }
        const uint32_t s = payloadStart(packet);
        // The PES header up to the end of its PTS field (s + 14) must lie
        // inside the packet.
        if (s == 0 || s + 14 > kTsPacketSize || !pesStartAt(packet + s, kTsPacketSize - s) ||
            hasNoPesExtension(packet[s + 3]) || (packet[s + 7] & 0x80) == 0) {
            continue;
        }
        uint64_t pts = 0;
        if (!readPts32(packet + s + 9, pts)) {
            continue;
        }
        time = static_cast<int64_t>(pts) * 10000 / 90;
        found = true;
    }
    return found;
}

int32_t readExpGolombUnsigned(const uint8_t* data, uint32_t bitOffset, uint32_t& value) {
    // Bytes data[0] to data[10] may be looked at, no further.
    constexpr uint64_t kBitLimit = 11 * 8;
    if (data == nullptr) {
        return -1;
    }
    const auto bitAt = [data](uint64_t position) {
        return (data[position / 8] >> (7 - position % 8)) & 1U;
    };
    uint64_t position = bitOffset;
    uint32_t zeros = 0;
    while (true) {
        if (position >= kBitLimit) {
            return -1;
        }
        if (bitAt(position) != 0) {
            break;
        }
        ++zeros;
        ++position;
    }
    ++position;
    if (position + zeros > kBitLimit) {
        return -1;
    }
    uint64_t info = 0;
    for (uint32_t i = 0; i < zeros; ++i) {
        info = (info << 1) | bitAt(position + i);
    }
    // Within 11 bytes at most 43 zeros fit; codes longer than 32 bits
    // saturate instead of wrapping to a small number.
    const uint64_t decoded = (uint64_t{1} << zeros) + info - 1;
    value = decoded > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<uint32_t>(decoded);
    return static_cast<int32_t>(2 * zeros + 1);
}

}  // namespace mediainspect
