// Walks the top-level boxes of an MP4/QuickTime file (ISO/IEC 14496-12
// clause 4.2) by their headers alone, looking for a movie box and a media
// data box.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"

namespace mediainspect {

class ByteSource;

// Internal to detection: both "moov" and "mdat" were found at top level.
inline constexpr ContainerType kContainerMovieAndMediaData = 14;
// The walk gives up after this many boxes.
inline constexpr uint32_t kMaxTopLevelBoxes = 100000;

// kContainerMovieAndMediaData when both boxes are found, else
// kContainerUnknown.  Moves the source's position.
ContainerType walkTopLevelBoxes(ByteSource& source);

}  // namespace mediainspect
