// The extended detection in the tool: on by default, so that bare H.264,
// MPEG audio, AC-3, DTS and AAC files are recognised and elementary streams
// are described and timed; --plain leaves the component's plain results.
#pragma once

#include <optional>

#include "mediainspect/media_inspector.h"

namespace mediainspect::tool {

class Inspector;

inline constexpr const char* kPlainOptionHelp =
    "switch the extended detection (property 0x1002) off: only the containers the component "
    "recognises by default, elementary video streams without summaries or timing, exactly the "
    "component's plain results";

inline constexpr const char* kExtendedDetectionFooter = R"footer(
Elementary streams:
  By default the tool sets the extended detection (property 0x1002): bare
  H.264 (container h264), MPEG audio (mpegaudio: MP1, MP2, MP3), AC-3 (ac3),
  DTS (dts) and ADTS AAC (aac) files are recognised, and these and the MPEG
  video elementary streams (mpeg1video, mpeg2video, mpeg4video) are reported
  with video or audio, codecConfig, timing and duration like other files.
  timing.estimated (JSON) or "(estimate)" says the duration is an estimate:
  a file larger than 16 MiB measured from its head and tail, or a rate the
  stream does not state (H.264 without VUI timing: 25 frames per second).
  E-AC-3 is read the same way: bare E-AC-3 files (eac3), transport streams
  with stream type 0x87 or 0x06 and the enhanced AC-3 descriptor, and
  "ec-3" (E-AC-3) and "ac-3" (AC-3) tracks of MP4 and QuickTime files;
  audio.channelLayoutName gives its layout as ffprobe names it.
  --plain switches it off and gives the component's plain results.
)footer";

// Sets the property on the inspector's object; false when it is refused.
bool setExtendedDetection(Inspector& inspector, bool on);

// Property 0x1009 of the file inspected last: whether its duration is an
// estimate; nothing when the component answers no timing.
std::optional<bool> readTimingEstimated(IMediaProperties& properties);

}  // namespace mediainspect::tool
