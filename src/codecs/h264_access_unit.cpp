#include "codecs/h264_access_unit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "codecs/h264_marker_sei.h"
#include "codecs/h264_parameter_sets.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint64_t kUserDataUnregistered = 5;  // SEI payloadType, D.1.6

// payloadType or payloadSize of sei_message() (7.3.2.3.1): a run of 0xFF
// bytes counting 255 each, plus the byte that ends it.
uint64_t readSeiValue(ByteReader& reader) {
    uint64_t value = 0;
    while (reader.remaining() > 0 && reader.peek() == 0xFF) {
        value += 255;
        reader.skip(1);
    }
    return value + reader.u8();
}

// Whether the SEI NAL unit in bytes[start, start + length), clamped to the
// buffer, holds a user data unregistered message starting with the marker.
bool seiCarriesMarker(const uint8_t* bytes, uint32_t bufferLength, int32_t start, int32_t length,
                      const uint8_t* marker) {
    if (start < 0 || length <= 0 || static_cast<uint32_t>(start) >= bufferLength) {
        return false;
    }
    const uint32_t size =
        std::min(static_cast<uint32_t>(length), bufferLength - static_cast<uint32_t>(start));
    const std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
    if (!copy) {
        return false;
    }
    std::memcpy(copy.get(), bytes + start, size);
    const uint32_t kept = removeEmulationPrevention(copy.get(), size);

    // The slot begins at the start code; the NAL header is among the first
    // five bytes.
    uint32_t header = 0;
    const uint32_t headerSearch = std::min<uint32_t>(kept, 5);
    while (header < headerSearch && (copy[header] & 0x1F) != kNalSei) {
        ++header;
    }
    if (header == headerSearch) {
        return false;
    }

    ByteReader reader(copy.get() + header + 1, kept - header - 1);
    while (reader.remaining() > 0) {
        const uint64_t payloadType = readSeiValue(reader);
        const uint64_t payloadSize = readSeiValue(reader);
        if (reader.failed()) {
            return false;
        }
        if (payloadType == kUserDataUnregistered && payloadSize >= kMarkerSeiPayloadSize &&
            reader.remaining() >= static_cast<size_t>(kMarkerSeiPayloadSize) &&
            std::memcmp(reader.current(), marker, kMarkerSeiPayloadSize) == 0) {
            return true;
        }
        if (!reader.skip(payloadSize)) {
            return false;
        }
        if (reader.remaining() == 0 || reader.peek() == 0x80) {  // rbsp_trailing_bits
            return false;
        }
    }
    return false;
}

}  // namespace

bool scanAccessUnit(const uint8_t* bytes, uint32_t length, AccessUnitScan* record) {
    if (bytes == nullptr || record == nullptr) {
        return false;
    }
    AccessUnitScan& scan = *record;
    scan = AccessUnitScan{};
    scan.spsStart = -1;
    std::fill(std::begin(scan.seiStart), std::end(scan.seiStart), -1);

    // Positions are kept as signed 32-bit values.
    const uint32_t end = std::min<uint32_t>(length, std::numeric_limits<int32_t>::max());
    bool spsPending = false;
    bool seiPending = false;
    int32_t seiSlot = 0;
    uint32_t pos = 0;
    while (end - pos > 4) {  // bytes[pos] .. bytes[pos + 4] are inside the buffer
        uint32_t codeLength = 0;
        if (bytes[pos] == 0 && bytes[pos + 1] == 0) {
            if (bytes[pos + 2] == 1) {
                codeLength = 3;
            } else if (bytes[pos + 2] == 0 && bytes[pos + 3] == 1) {
                codeLength = 4;
            }
        }
        if (codeLength == 0) {
            ++pos;
            continue;
        }
        const auto here = static_cast<int32_t>(pos);
        if (spsPending) {
            scan.spsLength = here - scan.spsStart;
            spsPending = false;
        }
        if (seiPending) {
            scan.seiLength[seiSlot] = here - scan.seiStart[seiSlot];
            ++seiSlot;
            seiPending = false;
        }
        switch (bytes[pos + codeLength] & 0x1F) {
            case kNalSlice:
                return true;
            case kNalIdrSlice:
                scan.keyFrame = 1;
                return true;
            case kNalSei:
                if (seiSlot < kH264MaxSeiSlots) {
                    scan.seiStart[seiSlot] = here;
                    seiPending = true;
                }
                break;
            case kNalSps:
                if (scan.spsStart < 0) {
                    scan.spsStart = here;
                    spsPending = true;
                }
                ++scan.spsCount;
                break;
            case kNalPps:
                ++scan.ppsCount;
                break;
            default:
                break;
        }
        pos += codeLength;  // on to the NAL header byte
    }
    return true;
}

bool findMarkerSei(const AccessUnitScan& record, const uint8_t* bytes, uint32_t length,
                   int32_t& outIndex) {
    outIndex = -1;
    if (bytes == nullptr) {
        return false;
    }
    uint8_t marker[kMarkerSeiPayloadSize] = {};
    const bool haveMarker = markerSeiPayload(marker);
    int32_t examined = 0;
    for (int32_t slot = 0; slot < kH264MaxSeiSlots && record.seiStart[slot] >= 0; ++slot) {
        ++examined;
        if (haveMarker && seiCarriesMarker(bytes, length, record.seiStart[slot],
                                           record.seiLength[slot], marker)) {
            outIndex = slot;
            return true;
        }
    }
    outIndex = examined == kH264MaxSeiSlots ? kH264MaxSeiSlots : examined - 1;
    return false;
}

}  // namespace mediainspect
