// The module handle, the same on every system.
#include "platform/module_path.h"

#include <atomic>

namespace mediainspect {

namespace {

std::atomic<void*> gModule{nullptr};

}  // namespace

void setModuleHandle(void* handle) {
    gModule.store(handle, std::memory_order_release);
}

void* moduleHandle() {
    return gModule.load(std::memory_order_acquire);
}

}  // namespace mediainspect
