#include "platform/worker_thread.h"

#include <new>

#include <windows.h>
// windows.h must come first.
#include <objbase.h>

namespace mediainspect {

struct WorkerThread::Impl {
    HANDLE thread = nullptr;
    Function fn = nullptr;
    void* argument = nullptr;
};

namespace {

DWORD WINAPI threadMain(LPVOID parameter) {
    auto* impl = static_cast<WorkerThread::Impl*>(parameter);
    // The worker talks to COM components (the index store) of its own.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    impl->fn(impl->argument);
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    return 0;
}

}  // namespace

WorkerThread::WorkerThread() : impl_(new (std::nothrow) Impl()) {}

WorkerThread::~WorkerThread() {
    join();
}

bool WorkerThread::start(Function fn, void* argument) {
    if (impl_ == nullptr || fn == nullptr || impl_->thread != nullptr) {
        return false;
    }
    impl_->fn = fn;
    impl_->argument = argument;
    impl_->thread = CreateThread(nullptr, 0, threadMain, impl_.get(), 0, nullptr);
    return impl_->thread != nullptr;
}

void WorkerThread::join() {
    if (impl_ != nullptr && impl_->thread != nullptr) {
        // A thread cannot wait for itself (a completion callback that stops
        // the job): its handle is only closed then.
        if (GetThreadId(impl_->thread) != GetCurrentThreadId()) {
            WaitForSingleObject(impl_->thread, INFINITE);
        }
        CloseHandle(impl_->thread);
        impl_->thread = nullptr;
    }
}

bool WorkerThread::started() const {
    return impl_ != nullptr && impl_->thread != nullptr;
}

}  // namespace mediainspect
