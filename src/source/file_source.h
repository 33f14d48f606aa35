// FileSource: the one way the system reads a media file.  A thin, unbuffered
// object over the system's file handle; construction never fails for an
// unopenable file (the object then holds no file).
#pragma once

#include <cstdint>

#include "mediainspect/path_char.h"
#include "platform/file_handle.h"
#include "source/byte_source.h"

namespace mediainspect {

class FileSource final : public ByteSource {
public:
    // path: NUL-terminated UTF-16 path.
    explicit FileSource(const PathChar* path);
    ~FileSource() override;

    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t seek(uint32_t positionLow, uint32_t positionHigh) override;
    uint64_t size() override;
    uint64_t tell() override { return position_; }

    [[nodiscard]] bool isOpen() const { return file_.isOpen(); }
    [[nodiscard]] const PathString& widePath() const { return widePath_; }

    // FileSource objects made so far in this process: an operation that
    // answers from what it keeps makes none, which tests count.
    static uint64_t constructedCount();

private:
    PlatformFile file_;
    uint64_t position_ = 0;
    PathString widePath_;
};

// Bytes delivered by the reads of every FileSource of the process since it
// started (relaxed atomic counters, one per thread, summed here; for
// benchmarks and diagnostics, it carries no behaviour).  Exact once the
// reads counted have returned on their threads.
uint64_t fileSourceBytesRead();

}  // namespace mediainspect
