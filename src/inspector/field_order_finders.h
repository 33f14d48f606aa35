// Which field of interlaced video comes first, found in the coded pictures.
// Each finder answers 0 (undecided), 1 (top field first) or 2 (bottom first).
#pragma once

#include <cstdint>

namespace mediainspect {

class ByteSource;

// MPEG-2 video in a program stream: reads the source from position 0 in
// blocks of 4096 bytes (at most 1001) and takes the field order of the
// picture coding extensions (ISO/IEC 13818-2, 6.2.3.1) that follow picture
// headers.  The last one of the first block that holds such a pair decides.
int32_t findMpeg2FieldOrder(ByteSource& source);

}  // namespace mediainspect
