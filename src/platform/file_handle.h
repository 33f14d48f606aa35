// PlatformFile: an operating-system file handle opened for shared reading.
// Move-only; the handle is closed on destruction.  Positions and sizes are
// 64-bit on every platform.
#pragma once

#include <cstdint>

#include "mediainspect/path_char.h"

namespace mediainspect {

class PlatformFile {
public:
    PlatformFile() = default;
    ~PlatformFile() { close(); }

    PlatformFile(const PlatformFile&) = delete;
    PlatformFile& operator=(const PlatformFile&) = delete;
    PlatformFile(PlatformFile&& other) noexcept
        : handle_(other.handle_), positionValid_(other.positionValid_), offset_(other.offset_) {
        other.handle_ = kNoHandle;
    }
    PlatformFile& operator=(PlatformFile&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            positionValid_ = other.positionValid_;
            offset_ = other.offset_;
            other.handle_ = kNoHandle;
        }
        return *this;
    }

    // Opens an existing regular file for reading, letting other openers read
    // it at the same time; never creates a file.  A file already held is
    // closed first.  path: NUL-terminated UTF-16.
    bool open(const PathChar* path);
    [[nodiscard]] bool isOpen() const { return handle_ != kNoHandle; }

    // Reads until count bytes are in or the end of the file is reached;
    // the number of bytes read (short at the end of the file or when the
    // system reports an error part way, 0 without a file).
    uint32_t read(void* buffer, uint32_t count);

    // Moves to an absolute position; a position past the end is allowed.
    // When the system refuses the position, reads return 0 until the next
    // successful seek rather than reading from wherever the file was.
    bool seek(uint64_t absolutePosition);

    // Length of the file in bytes; 0 without a file.
    uint64_t size();

    void close();

private:
    // POSIX: the file descriptor; Windows: the HANDLE value.  -1 is the
    // invalid value on both (INVALID_HANDLE_VALUE on Windows).
    static constexpr intptr_t kNoHandle = -1;

    intptr_t handle_ = kNoHandle;
    bool positionValid_ = true;
    // POSIX: the descriptor's file offset while positionValid_ (set by the
    // open, each read and each seek), so that a seek to where the file
    // already stands needs no system call.
    uint64_t offset_ = 0;
};

}  // namespace mediainspect
