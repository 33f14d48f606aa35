// MPEG-1/MPEG-2 video headers: the sequence header, the sequence, sequence
// display and picture coding extensions.  Each routine takes a pointer to a
// start code and the number of bytes available from it.
#pragma once

#include <cstdint>

#include "codecs/video_sequence_info.h"

namespace mediainspect {

// 00 00 01 B3 at data.  headerLength is stored before the availability test.
bool parseSequenceHeader(const uint8_t* data, uint32_t available, VideoSequenceInfo& info);
// The profile of a sequence extension from its byte 4 (extension id, then
// the escape bit and the 3-bit profile of profile_and_level_indication):
// the 3-bit profile (1 High ... 5 Simple), plus 8 when the escape bit is
// set, so that the 4:2:2 profile (profile_and_level_indication 0x82 or
// 0x85) reads 8 instead of the reserved 0.
int32_t mpeg2ProfileCode(uint8_t extensionByte4);
// 00 00 01 B5 with extension id 1 (sequence extension).
bool applySequenceExtension(const uint8_t* extension, uint32_t available, VideoSequenceInfo& info);
// Display size of the first sequence display extension in the buffer; the
// outputs stay as they were when there is none.  False only for null data.
bool findDisplaySize(const uint8_t* data, uint32_t length, int32_t& displayWidth,
                     int32_t& displayHeight);
bool readProgressiveSequence(const uint8_t* extension, uint32_t available, int32_t& progressive);
bool findTransfer11Flag(const uint8_t* data, uint32_t length, int32_t& flag);
// fieldOrder: 0 unknown, 1 top field first, 2 bottom field first.  Either
// output may be null.
bool parsePictureCodingExtension(const uint8_t* data, uint32_t available, int32_t* fieldOrder,
                                 int32_t* progressiveFrame);

}  // namespace mediainspect
