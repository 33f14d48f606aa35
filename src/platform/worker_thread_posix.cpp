#include "platform/worker_thread.h"

#include <new>
#include <system_error>
#include <thread>

namespace mediainspect {

struct WorkerThread::Impl {
    std::thread thread;
};

WorkerThread::WorkerThread() : impl_(new (std::nothrow) Impl()) {}

WorkerThread::~WorkerThread() {
    join();
}

bool WorkerThread::start(Function fn, void* argument) {
    if (impl_ == nullptr || fn == nullptr || impl_->thread.joinable()) {
        return false;
    }
    try {
        impl_->thread = std::thread(fn, argument);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThread::join() {
    // A thread cannot wait for itself (a completion callback that stops
    // the job): it is left to end on its own then.
    if (impl_ != nullptr && impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            impl_->thread.detach();
            return;
        }
        impl_->thread.join();
    }
}

bool WorkerThread::started() const {
    return impl_ != nullptr && impl_->thread.joinable();
}

}  // namespace mediainspect
