#include "source/transport130_probe.h"

namespace mediainspect {

namespace {

constexpr uint32_t kMinimumLength = 1300;
constexpr uint32_t kPacketSize = 130;
constexpr uint32_t kPacketsTested = 9;

}  // namespace

ContainerType probeTransport130Packets(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr || length < kMinimumLength) {
        return kContainerUnknown;
    }
    // Positions 0 .. length - 1301; the last byte tested, i + 1040, stays
    // below length - 260.
    const uint32_t positions = length - kMinimumLength;
    for (uint32_t i = 0; i < positions; ++i) {
        const uint8_t first = buffer[i] & 0x80;
        uint8_t expected = first;
        bool alternates = true;
        for (uint32_t k = 1; k < kPacketsTested; ++k) {
            expected ^= 0x80;
            if ((buffer[i + kPacketSize * k] & 0x80) != expected) {
                alternates = false;
                break;
            }
        }
        if (alternates) {
            return kContainerTransport130;
        }
    }
    return kContainerUnknown;
}

}  // namespace mediainspect
