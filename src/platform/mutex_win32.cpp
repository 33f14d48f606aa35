#include <windows.h>

#include <new>

#include "platform/mutex.h"

namespace mediainspect {

namespace {

static_assert(sizeof(CRITICAL_SECTION) <= PlatformMutex::kStorageBytes);
static_assert(alignof(CRITICAL_SECTION) <= alignof(std::max_align_t));

CRITICAL_SECTION* section(unsigned char* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

// InitializeCriticalSection cannot fail on the systems this library runs on
// (since Windows Vista it never raises for want of memory).
PlatformMutex::PlatformMutex() : storage_{} {
    InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

PlatformMutex::~PlatformMutex() {
    DeleteCriticalSection(section(storage_));
}

void PlatformMutex::lock() {
    EnterCriticalSection(section(storage_));
}

void PlatformMutex::unlock() {
    LeaveCriticalSection(section(storage_));
}

}  // namespace mediainspect
