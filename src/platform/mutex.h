// PlatformMutex: a non-recursive lock for one object's short critical
// regions (a std::mutex on POSIX systems, a critical section on Windows).
// The lock lives in storage inside the object, so constructing one never
// allocates and never fails.
#pragma once

#include <cstddef>

namespace mediainspect {

class PlatformMutex {
public:
    PlatformMutex();
    ~PlatformMutex();
    PlatformMutex(const PlatformMutex&) = delete;
    PlatformMutex& operator=(const PlatformMutex&) = delete;

    // Blocks until the calling thread holds the lock.  Not recursive: the
    // holder must not lock again.
    void lock();
    // Releases the lock held by the calling thread.
    void unlock();

    // Room for the system's lock object (a std::mutex or a CRITICAL_SECTION;
    // each implementation checks at compile time that it fits).
    static constexpr size_t kStorageBytes = 64;

private:
    alignas(alignof(std::max_align_t)) unsigned char storage_[kStorageBytes];
};

// Holds a PlatformMutex for the lifetime of the guard.
class PlatformMutexGuard {
public:
    explicit PlatformMutexGuard(PlatformMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~PlatformMutexGuard() { mutex_.unlock(); }
    PlatformMutexGuard(const PlatformMutexGuard&) = delete;
    PlatformMutexGuard& operator=(const PlatformMutexGuard&) = delete;

private:
    PlatformMutex& mutex_;
};

}  // namespace mediainspect
