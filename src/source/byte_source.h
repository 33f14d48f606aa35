// The unbuffered byte source over one file.  Positions and sizes are
// unsigned 64-bit values; seek takes them as a low and a high 32-bit word.
#pragma once

#include <cstdint>

namespace mediainspect {

class ByteSource {
public:
    // Reads up to count bytes at the current position; the count read (0 at
    // or past the end, on error, or without a file).
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    // Absolute position; 0 when a file is held, 1 when none is.
    virtual uint32_t seek(uint32_t positionLow, uint32_t positionHigh) = 0;
    virtual uint64_t size() = 0;
    // The position the next read starts from, as tracked by this object.
    virtual uint64_t tell() = 0;
    virtual ~ByteSource() = default;

    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    uint32_t seekTo(uint64_t position) {
        return seek(static_cast<uint32_t>(position), static_cast<uint32_t>(position >> 32));
    }
};

}  // namespace mediainspect
