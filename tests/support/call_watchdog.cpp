#include "support/call_watchdog.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace mediainspect::test {

namespace {

class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void begin(const char* name, const std::string& subject) {
        const std::lock_guard<std::mutex> lock(mutex_);
        name_ = name;
        subject_ = subject;
        started_ = std::chrono::steady_clock::now();
    }
    void end() {
        const std::lock_guard<std::mutex> lock(mutex_);
        started_.reset();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(200));
            if (started_ && std::chrono::steady_clock::now() - *started_ > kWatchedCallBound) {
                std::fprintf(stderr, "watchdog: %s on %s ran longer than %lld s\n", name_,
                             subject_.c_str(), static_cast<long long>(kWatchedCallBound.count()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    const char* name_ = "";
    std::string subject_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::thread thread_;
};

Watchdog& watchdog() {
    static Watchdog instance;
    return instance;
}

}  // namespace

WatchedCall::WatchedCall(const char* name, const std::string& subject) {
    watchdog().begin(name, subject);
}

WatchedCall::~WatchedCall() {
    watchdog().end();
}

}  // namespace mediainspect::test
