// Duration measurement of MP4 and QuickTime files from their track tables:
// the end of the described video and audio track and their frame periods.
#pragma once

#include "mediainspect/records.h"

namespace mediainspect {

struct Box;

// The timing of the file whose top-level box list is `tree`.  A track's end
// is measured only when the caller described it (`withVideo`, `withAudio`).
// Start and first times are 0.  False when the tree has no movie with a
// track.
bool measureMp4Timing(const Box* tree, bool withVideo, bool withAudio, TimingSummary& out);

}  // namespace mediainspect
