// KeptBytesSource: a file source as one operation reads it again.  The
// bytes the operation has already read from [start, start + length) of the
// file come from its buffer; every other read goes to the file.  The bytes
// delivered are the file's either way (reads past the kept bytes still
// reach the file, which may have grown); reads from the buffer make no
// system call.  When the view goes, the file is left at the position the
// view stands at, as if every read had gone to the file.
#pragma once

#include <cstdint>

#include "source/byte_source.h"

namespace mediainspect {

class KeptBytesSource final : public ByteSource {
public:
    // kept: the file's bytes from `start` on, `length` of them; they must
    // outlive the view.
    KeptBytesSource(ByteSource& file, uint64_t start, const uint8_t* kept, uint32_t length);
    ~KeptBytesSource() override;
    KeptBytesSource(const KeptBytesSource&) = delete;
    KeptBytesSource& operator=(const KeptBytesSource&) = delete;

    uint32_t read(void* buffer, uint32_t count) override;
    // The file is held (the operation read from it): 0.  The file itself is
    // moved only when a read goes to it.
    uint32_t seek(uint32_t positionLow, uint32_t positionHigh) override;
    uint64_t size() override { return file_.size(); }
    uint64_t tell() override { return position_; }

private:
    ByteSource& file_;
    uint64_t start_;
    const uint8_t* kept_;
    uint32_t length_;
    uint64_t position_;
};

}  // namespace mediainspect
