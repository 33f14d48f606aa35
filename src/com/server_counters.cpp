#include "com/server_counters.h"

#include <atomic>

namespace mediainspect {

namespace {

std::atomic<int32_t> gLiveObjects{0};
std::atomic<int32_t> gServerLocks{0};

}  // namespace

void addLiveObject() {
    gLiveObjects.fetch_add(1, std::memory_order_relaxed);
}
void removeLiveObject() {
    gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}
int32_t liveObjectCount() {
    return gLiveObjects.load(std::memory_order_relaxed);
}

void addServerLock() {
    gServerLocks.fetch_add(1, std::memory_order_relaxed);
}
void removeServerLock() {
    gServerLocks.fetch_sub(1, std::memory_order_relaxed);
}
int32_t serverLockCount() {
    return gServerLocks.load(std::memory_order_relaxed);
}

bool serverCanUnload() {
    return serverLockCount() <= 0 && liveObjectCount() <= 0;
}

}  // namespace mediainspect
