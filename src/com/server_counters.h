// The process-wide counters of the in-process server: live objects and
// server locks.  The library may be unloaded only while both are 0.
#pragma once

#include <cstdint>

namespace mediainspect {

// Live objects: every COM object of the component except the class
// factories holds one LiveObjectToken for its lifetime.
void addLiveObject();
void removeLiveObject();
[[nodiscard]] int32_t liveObjectCount();

// Server locks of IClassFactory::LockServer.
void addServerLock();
void removeServerLock();
[[nodiscard]] int32_t serverLockCount();

// True when no object is alive and no lock is held.
[[nodiscard]] bool serverCanUnload();

class LiveObjectToken {
public:
    LiveObjectToken() { addLiveObject(); }
    ~LiveObjectToken() { removeLiveObject(); }
    LiveObjectToken(const LiveObjectToken&) = delete;
    LiveObjectToken& operator=(const LiveObjectToken&) = delete;
};

}  // namespace mediainspect
