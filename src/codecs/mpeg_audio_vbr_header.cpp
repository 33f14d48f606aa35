// Xing / Info: "Xing" or "Info", a 32-bit flags word (bit 0: frame count,
// bit 1: byte count, bit 2: seek table, bit 3: quality), then the fields the
// flags announce, all big-endian.  It follows the side information of the
// frame: 32 bytes (MPEG-1, two channels), 17 (MPEG-1 single channel, or the
// lower sampling frequencies with two channels) or 9 (lower sampling
// frequencies, single channel), after the 4 header bytes.
//
// VBRI: "VBRI" 32 bytes after the 4 header bytes, then version (16),
// delay (16), quality (16), stream bytes (32), frames (32).

#include "codecs/mpeg_audio_vbr_header.h"

#include "common/byte_reader.h"

namespace mediainspect {

namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kVbriOffset = kHeaderBytes + 32;
constexpr uint32_t kXingFramesFlag = 1;
constexpr uint32_t kXingBytesFlag = 2;
constexpr uint32_t kLayerIndexIII = 2;

size_t xingOffset(const MpegAudioFrameHeader& header) {
    const bool mono = header.channels == 1;
    if (header.version == MpegAudioVersion::kMpeg1) {
        return kHeaderBytes + (mono ? 17 : 32);
    }
    return kHeaderBytes + (mono ? 9 : 17);
}

}  // namespace

bool readMpegAudioVbrHeader(const uint8_t* frame, size_t length, const MpegAudioFrameHeader& header,
                            MpegAudioVbrHeader& out) {
    out = MpegAudioVbrHeader{};
    if (frame == nullptr || header.layerIndex != kLayerIndexIII) {
        return false;
    }
    const size_t limit = length < static_cast<size_t>(header.frameBytes)
                             ? length
                             : static_cast<size_t>(header.frameBytes);
    const size_t xing = xingOffset(header);
    if (xing < limit) {
        ByteReader reader(frame + xing, limit - xing);
        const uint32_t tag = reader.u32();
        if (reader.ok() && (tag == 0x58696E67U /* Xing */ || tag == 0x496E666FU /* Info */)) {
            out.kind = tag == 0x58696E67U ? MpegAudioVbrKind::kXing : MpegAudioVbrKind::kInfo;
            const uint32_t flags = reader.u32();
            if ((flags & kXingFramesFlag) != 0) {
                out.frames = reader.u32();
                out.hasFrames = reader.ok();
            }
            if ((flags & kXingBytesFlag) != 0) {
                out.bytes = reader.u32();
                out.hasBytes = reader.ok();
            }
            return true;
        }
    }
    if (kVbriOffset < limit) {
        ByteReader reader(frame + kVbriOffset, limit - kVbriOffset);
        if (reader.u32() == 0x56425249U /* VBRI */) {
            out.kind = MpegAudioVbrKind::kVbri;
            reader.skip(6);  // version, delay, quality
            out.bytes = reader.u32();
            out.frames = reader.u32();
            out.hasBytes = out.hasFrames = reader.ok();
            return true;
        }
    }
    return false;
}

}  // namespace mediainspect
