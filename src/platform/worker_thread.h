// A thread of the component's own (the key-frame index job's worker):
// started with a function and its argument, waited for without a time
// limit.  On Windows the thread also initialises COM for itself around the
// function.
#pragma once

#include <memory>

namespace mediainspect {

class WorkerThread {
public:
    using Function = void (*)(void* argument);

    WorkerThread();
    ~WorkerThread();  // waits for a thread that was started and not joined
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts fn(argument) on a new thread; false when no thread could be
    // started or one is held already.
    bool start(Function fn, void* argument);
    // Waits for the thread to end and releases it; nothing without one.
    void join();
    [[nodiscard]] bool started() const;

    // The system's thread record (each platform's file defines it).
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mediainspect
