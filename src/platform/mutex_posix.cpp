#include <mutex>
#include <new>

#include "platform/mutex.h"

namespace mediainspect {

namespace {

static_assert(sizeof(std::mutex) <= PlatformMutex::kStorageBytes);
static_assert(alignof(std::mutex) <= alignof(std::max_align_t));

}  // namespace

PlatformMutex::PlatformMutex() : storage_{} {
    new (storage_) std::mutex();
}

PlatformMutex::~PlatformMutex() {
    std::launder(reinterpret_cast<std::mutex*>(storage_))->~mutex();
}

void PlatformMutex::lock() {
    std::launder(reinterpret_cast<std::mutex*>(storage_))->lock();
}

void PlatformMutex::unlock() {
    std::launder(reinterpret_cast<std::mutex*>(storage_))->unlock();
}

}  // namespace mediainspect
