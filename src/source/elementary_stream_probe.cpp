#include "source/elementary_stream_probe.h"

#include <memory>
#include <new>

#include "codecs/mpeg4_vol_header.h"
#include "codecs/mpeg_video_headers.h"
#include "common/start_code.h"
#include "mpeg/ps_packet.h"

namespace mediainspect {

namespace {

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kVideoObjectPlaneCode = 0xB6;

constexpr uint8_t kVisualObjectSequenceCode = 0xB0;
constexpr uint8_t kLastVideoObjectLayerCode = 0x2F;

// An MPEG-4 Part 2 elementary stream opens with a visual object sequence
// (00 00 01 B0), or, without the sequence layer, with a video object
// (00 00 01 00-1F) or video object layer (00 00 01 20-2F) start code; some
// writers begin straight at a VOP (00 00 01 B6).
bool mpeg4StartAt(const uint8_t* p) {
    if (!hasStartCodePrefix(p)) {
        return false;
    }
    return p[3] == kVisualObjectSequenceCode || p[3] == kVideoObjectPlaneCode ||
           p[3] <= kLastVideoObjectLayerCode;
}

}  // namespace

ContainerType probeVideoElementaryStream(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr || length < 4) {
        return kContainerUnknown;
    }
    const bool sequenceHeader = isStartCode(buffer, kSequenceHeaderCode);
    if (!sequenceHeader && !mpeg4StartAt(buffer)) {
        return kContainerUnknown;
    }
    // The record carries a 25600-byte header area: keep it off the stack.
    std::unique_ptr<VideoSequenceInfo> info(new (std::nothrow) VideoSequenceInfo());
    if (info == nullptr) {
        return kContainerUnknown;
    }
    if (!sequenceHeader) {
        return parseMpeg4VolHeader(buffer, length, *info) ? kContainerMpeg4Video
                                                          : kContainerUnknown;
    }
    if (!parseSequenceHeader(buffer, length, *info)) {
        return kContainerUnknown;
    }
    const uint8_t* cursor = buffer + 4;
    uint32_t remaining = length - 4;
    // findStartCodePrefix may also stop on the last 4 bytes without a
    // prefix, so the prefix is tested again.
    if (findStartCodePrefix(cursor, remaining) && remaining >= 4 &&
        isStartCode(cursor, kExtensionStartCode)) {
        return kContainerMpeg2Video;
    }
    return kContainerMpeg1Video;
}

}  // namespace mediainspect
