// FileSource: unbuffered reads straight through to the system's file handle.
#include "source/file_source.h"

#include <atomic>
#include <cstddef>

namespace mediainspect {

namespace {

// The bytes read are counted per thread, each thread in a counter of its
// own on a cache line of its own, so that threads reading files at the same
// time do not contend for one shared line on every read.  Counters are
// handed out once and never taken back; the threads beyond the table share
// its last one.  The total is their sum.
constexpr size_t kReadCounters = 256;

struct alignas(64) ReadCounter {
    std::atomic<uint64_t> bytes{0};
};

ReadCounter readCounters[kReadCounters];
std::atomic<size_t> readCountersUsed{0};
std::atomic<uint64_t> constructed{0};

ReadCounter& threadReadCounter() {
    thread_local ReadCounter* counter = nullptr;
    if (counter == nullptr) {
        const size_t index = readCountersUsed.fetch_add(1, std::memory_order_relaxed);
        counter = &readCounters[index < kReadCounters ? index : kReadCounters - 1];
    }
    return *counter;
}

}  // namespace

uint64_t fileSourceBytesRead() {
    const size_t used = readCountersUsed.load(std::memory_order_relaxed);
    const size_t count = used < kReadCounters ? used : kReadCounters;
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        total += readCounters[i].bytes.load(std::memory_order_relaxed);
    }
    return total;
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
    threadReadCounter().bytes.fetch_add(got, std::memory_order_relaxed);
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
