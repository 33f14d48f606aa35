#include "source/transport_stream_probe.h"

#include <cstring>

namespace mediainspect {

namespace {

constexpr uint32_t kMinimumLength = 2040;
constexpr uint8_t kSyncByte = 0x47;
// Sync bytes tested after the first one.
constexpr uint32_t kFollowingSyncBytes = 8;
// The last payload offset at which a 00 00 01 prefix still fits a
// 188-byte packet.
constexpr uint32_t kLastPrefixOffset = 185;

// The bound: i + stride * 8 < length, guaranteed by the caller's position
// range (i <= length - 2041, stride <= 204).
bool syncBytesAt(const uint8_t* buffer, uint32_t i, uint32_t stride) {
    for (uint32_t k = 1; k <= kFollowingSyncBytes; ++k) {
        if (buffer[i + stride * k] != kSyncByte) {
            return false;
        }
    }
    return true;
}

}  // namespace

ContainerType probeTransportStream(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr || length < kMinimumLength) {
        return kContainerUnknown;
    }
    // Positions 0 .. length - 2041; every packet read below lies in
    // [i, i + 1633) or [i, i + 188), inside the buffer.
    const uint32_t positions = length - kMinimumLength;
    bool armed = false;
    for (uint32_t i = 0; i < positions; ++i) {
        if (!armed && buffer[i] != kSyncByte) {
            // Unarmed, only a sync byte starts a test: jump to the next one
            // among the positions left (i .. positions - 1).
            const auto* next = static_cast<const uint8_t*>(
                std::memchr(buffer + i, kSyncByte, static_cast<size_t>(positions - i)));
            if (next == nullptr) {
                break;
            }
            i = static_cast<uint32_t>(next - buffer);
        }
        const uint8_t* packet = buffer + i;
        if (packet[0] == kSyncByte && (syncBytesAt(buffer, i, 188) || syncBytesAt(buffer, i, 192) ||
                                       syncBytesAt(buffer, i, 204))) {
            armed = true;
        } else if (!armed) {
            continue;
        }
        // payload_unit_start_indicator
        if ((packet[1] & 0x40) == 0) {
            armed = false;
            continue;
        }
        const uint32_t adaptationFieldControl = (packet[3] >> 4) & 3;
        if (adaptationFieldControl == 0 || adaptationFieldControl == 2) {
            continue;
        }
        uint32_t j = 4;
        if (adaptationFieldControl == 3) {
            j = packet[4] + 5u;  // behind adaptation_field_length and the field
            if (j >= 186) {
                armed = false;
                continue;
            }
        }
        for (; j <= kLastPrefixOffset; ++j) {
            if (packet[j] == 0 && packet[j + 1] == 0 && packet[j + 2] == 1) {
                return kContainerTransportStream;
            }
        }
        armed = false;
    }
    return armed ? kContainerTransportStream : kContainerUnknown;
}

}  // namespace mediainspect
