// Creating and writing a file by its UTF-16 path: the one way the system
// writes files (BMP pictures).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mediainspect/path_char.h"

namespace mediainspect {

class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter() { close(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates the file at the NUL-terminated path for reading and writing,
    // replacing an existing one, with normal attributes and (where the
    // system has share modes) without sharing.  False when it cannot be
    // created or a file is already held.
    bool create(const PathChar* path);
    // Writes all `count` bytes at the current position; false when the
    // system wrote fewer or no file is held.
    bool write(const void* data, size_t count);
    // Closes the file; false when the close failed or no file was held.
    bool close();
    [[nodiscard]] bool isOpen() const { return handle_ != kNoHandle; }

private:
    // A POSIX descriptor or a Win32 HANDLE; -1 is the invalid value of both.
    static constexpr intptr_t kNoHandle = -1;
    intptr_t handle_ = kNoHandle;
};

}  // namespace mediainspect
