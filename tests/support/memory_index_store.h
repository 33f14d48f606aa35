// An index store in memory for the tests of the key-frame index job: it
// records what the job writes and can hold the job inside AddEntry until
// the test lets it go on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "mediainspect/index_store.h"

namespace mediainspect::test {

class MemoryIndexStore final : public IMediaIndexStore {
public:
    // What every store made by the factory below shares with the test.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        // Committed entries: time -> file position (attribute 31 only).
        std::map<int64_t, uint64_t> committed;
        int opens = 0;
        int closes = 0;
        int removes = 0;
        bool failOpen = false;
        bool failAdd = false;
        // While set, AddEntry waits (after recording one add) until cleared.
        bool holdAdds = false;
        int addsSeen = 0;

        void release() {
            const std::lock_guard<std::mutex> lock(mutex);
            holdAdds = false;
            changed.notify_all();
        }
        void waitForAdds(int count) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return addsSeen >= count; });
        }
    };

    explicit MemoryIndexStore(Shared& shared) : shared_(shared) {}

    static MediaIndexStoreFactory factory(Shared& shared) {
        return MediaIndexStoreFactory{[](void* context, IMediaIndexStore** store) -> HRESULT {
                                          *store =
                                              new MemoryIndexStore(*static_cast<Shared*>(context));
                                          return S_OK;
                                      },
                                      &shared};
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (riid == IID_IUnknown || riid == IID_IMediaIndexStore) {
            *ppvObject = this;
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --refs_;
        if (count == 0) {
            delete this;
        }
        return count;
    }

    HRESULT STDMETHODCALLTYPE Open(const PathChar* /*mediaPath*/, int32_t /*flags*/,
                                   uint64_t* handle) override {
        const std::lock_guard<std::mutex> lock(shared_.mutex);
        ++shared_.opens;
        if (shared_.failOpen) {
            return E_FAIL;
        }
        pending_ = shared_.committed;
        *handle = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddEntry(uint64_t handle, int32_t attribute, uint64_t time,
                                       int32_t valueSize, const uint8_t* value) override {
        std::unique_lock<std::mutex> lock(shared_.mutex);
        if (handle != 7 || attribute != kKeyFrameIndexAttribute || valueSize != 8 ||
            shared_.failAdd) {
            return E_FAIL;
        }
        uint64_t position = 0;
        std::memcpy(&position, value, sizeof position);
        pending_[static_cast<int64_t>(time)] = position;
        ++shared_.addsSeen;
        shared_.changed.notify_all();
        shared_.changed.wait(lock, [&] { return !shared_.holdAdds; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveEntries(uint64_t handle, int32_t attribute, uint64_t fromTime,
                                            uint64_t toTime) override {
        const std::lock_guard<std::mutex> lock(shared_.mutex);
        if (handle != 7 || attribute != kKeyFrameIndexAttribute) {
            return E_FAIL;
        }
        ++shared_.removes;
        for (auto it = pending_.begin(); it != pending_.end();) {
            const auto t = static_cast<uint64_t>(it->first);
            it = t >= fromTime && t <= toTime ? pending_.erase(it) : std::next(it);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(uint64_t handle, int32_t /*flags*/, int32_t* status) override {
        const std::lock_guard<std::mutex> lock(shared_.mutex);
        if (handle != 7) {
            return E_FAIL;
        }
        ++shared_.closes;
        shared_.committed = pending_;
        *status = 0;
        return S_OK;
    }

private:
    ~MemoryIndexStore() = default;

    Shared& shared_;
    std::atomic<ULONG> refs_{1};
    std::map<int64_t, uint64_t> pending_;
};

}  // namespace mediainspect::test
