#include "source/cdxa_probe.h"

#include "common/byte_reader.h"
#include "mpeg/ps_packet.h"

namespace mediainspect {

namespace {

constexpr uint32_t kMinimumLength = 50 * kCdxaSectorSize;
constexpr uint32_t kSectorsTested = 40;

}  // namespace

ContainerType probeCdxaRiff(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr || length < kMinimumLength) {
        return kContainerUnknown;
    }
    if (loadBE32(buffer) != kRiffTag || loadBE32(buffer + 8) != kCdxaFormType ||
        loadBE32(buffer + 36) != kRiffDataTag) {
        return kContainerUnknown;
    }
    // The last sector tested ends at 68 + 2352 * 40 + 4, well inside the
    // 117600 bytes required above.
    for (uint32_t s = 0; s < kSectorsTested; ++s) {
        const uint8_t* q =
            buffer + kCdxaHeaderLength + kCdxaSectorHeaderLength + kCdxaSectorSize * s;
        if (!isPackStart(q) || !isPackStart(q + kCdxaSectorSize)) {
            continue;
        }
        if ((q[4] >> 4) == 0x2) {
            const uint32_t muxField = (static_cast<uint32_t>(q[9]) << 16) | (q[10] << 8) | q[11];
            if (muxField <= kVideoCdMuxRateField) {
                return kContainerVideoCd;
            }
        } else if ((q[4] >> 6) == 0x1) {
            return kContainerSuperVideoCd;
        }
    }
    return kContainerUnknown;
}

}  // namespace mediainspect
