// FileSource: unbuffered reads straight through to the system's file handle.
#include "source/file_source.h"

#include <atomic>

namespace mediainspect {

namespace {

std::atomic<uint64_t> bytesRead{0};
std::atomic<uint64_t> constructed{0};

}  // namespace

uint64_t fileSourceBytesRead() {
    return bytesRead.load(std::memory_order_relaxed);
}

uint64_t FileSource::constructedCount() {
    return constructed.load(std::memory_order_relaxed);
}

FileSource::FileSource(const PathChar* path) {
    constructed.fetch_add(1, std::memory_order_relaxed);
    if (path == nullptr) {
        return;
    }
    widePath_ = path;
    // A missing, locked or unconvertible path leaves the source without a
    // file; every operation then answers as documented for that case.
    file_.open(path);
}

FileSource::~FileSource() = default;

uint32_t FileSource::read(void* buffer, uint32_t count) {
    if (!file_.isOpen()) {
        return 0;
    }
    const uint32_t got = file_.read(buffer, count);
    position_ += got;
    bytesRead.fetch_add(got, std::memory_order_relaxed);
    return got;
}

uint32_t FileSource::seek(uint32_t positionLow, uint32_t positionHigh) {
    position_ = (static_cast<uint64_t>(positionHigh) << 32) | positionLow;
    if (!file_.isOpen()) {
        return 1;
    }
    // A refused position is not reported here: the next read comes back short.
    file_.seek(position_);
    return 0;
}

uint64_t FileSource::size() {
    return file_.size();
}

}  // namespace mediainspect
