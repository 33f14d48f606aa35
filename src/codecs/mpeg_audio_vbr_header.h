// The header that an encoder writes into the first frame of an MPEG audio
// Layer III stream to give the stream's frame and byte counts: Xing (or
// "Info", the same layout, for constant bit rate), and VBRI.  The frame that
// carries it holds no audio.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mpeg_audio_frame.h"

namespace mediainspect {

enum class MpegAudioVbrKind : uint8_t { kNone, kXing, kInfo, kVbri };

struct MpegAudioVbrHeader {
    MpegAudioVbrKind kind = MpegAudioVbrKind::kNone;
    bool hasFrames = false;
    uint32_t frames = 0;  // audio frames after the one that carries the header
    bool hasBytes = false;
    uint32_t bytes = 0;  // stream bytes, this frame included
};

// Looks for the header in the frame at `frame` (`length` bytes, the whole
// frame or what of it is at hand) whose header `header` describes.  False
// when there is none.
bool readMpegAudioVbrHeader(const uint8_t* frame, size_t length, const MpegAudioFrameHeader& header,
                            MpegAudioVbrHeader& out);

}  // namespace mediainspect
