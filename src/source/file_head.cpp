#include "source/file_head.h"

#include <algorithm>
#include <new>
#include <utility>

#include "source/byte_source.h"

namespace mediainspect {

uint32_t readFirstChunk(ByteSource& source, FileHead& head, uint32_t chunkBytes,
                        std::unique_ptr<uint8_t[]>& chunk) {
    if (head.bytes != nullptr && head.capacity >= chunkBytes && head.length > 0 &&
        source.tell() == 0) {
        chunk = std::move(head.bytes);
        uint32_t length = std::min(head.length, chunkBytes);
        head = FileHead{};
        // The rest of the chunk from the file (which may have grown since
        // the head was read).
        source.seekTo(length);
        if (length < chunkBytes) {
            length += std::min(source.read(chunk.get() + length, chunkBytes - length),
                               chunkBytes - length);
        }
        return length;
    }
    head = FileHead{};
    chunk.reset(new (std::nothrow) uint8_t[chunkBytes]);
    if (chunk == nullptr) {
        return 0;
    }
    return std::min(source.read(chunk.get(), chunkBytes), chunkBytes);
}

}  // namespace mediainspect
