// FileHead: the bytes one operation has read from the start of a file,
// handed from container detection to the parser that reads the file next,
// so that the parser's first chunk is not read from the file again.
#pragma once

#include <cstdint>
#include <memory>

namespace mediainspect {

class ByteSource;

struct FileHead {
    std::unique_ptr<uint8_t[]> bytes;  // `capacity` bytes
    uint32_t length = 0;               // the file's first bytes held
    uint32_t capacity = 0;
};

// Reads the first chunk of `chunkBytes` from the source's position into
// `chunk`, as one read of that many bytes would.  When the source stands at
// the start of the file and `head` holds at least that much room, the chunk
// is the head's buffer (taken from it) and only the rest of the chunk is
// read from the file; otherwise a new buffer is allocated and read.  The
// source is left where the single read would leave it.  Returns the bytes
// the chunk holds; 0 at the end of the file or without memory (then `chunk`
// may be null).
uint32_t readFirstChunk(ByteSource& source, FileHead& head, uint32_t chunkBytes,
                        std::unique_ptr<uint8_t[]>& chunk);

}  // namespace mediainspect
