// Names the container of a file from its first bytes.  Detection never looks
// at the file name.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"
#include "source/file_head.h"

namespace mediainspect {

class ByteSource;

// hint: the host's detection hint; only kContainerTransport130 enables the
// 130-byte transport test.  0 for a null, empty or unrecognised source.
// extended: the host set kPropertyExtendedDetection; where the container
// tests give 0, bare H.264 and audio elementary streams (types 15 to 19) and
// bare HEVC streams (20) are then also recognised.  Without it the result
// never is 15 to 20.
// head: when given, detection's buffer gets room for head->capacity bytes
// (at least the 512 KiB it reads) and is handed over there, holding the
// file's first bytes, for the reader that reads the file next.
ContainerType detectContainer(ByteSource* source, uint32_t hint, bool extended = false,
                              FileHead* head = nullptr);

struct CdxaOffset {
    bool found;
    uint64_t offset;  // 44 (the first sector) for a CD-XA RIFF file, else 0
};
CdxaOffset cdxaDataOffset(ByteSource& source);

}  // namespace mediainspect
