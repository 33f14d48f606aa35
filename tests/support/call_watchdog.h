// A hang detector for the whole-file damage tests: every watched call
// registers its name and what it works on; a background thread aborts the
// process with that description when one call runs longer than the bound.
// It is no speed test: the bound is generous enough for the sanitizer build
// on a loaded machine, and only a call that never ends (or nearly so) trips
// it.
#pragma once

#include <chrono>
#include <string>
#include <utility>

namespace mediainspect::test {

// The longest a single watched call may take.
inline constexpr std::chrono::seconds kWatchedCallBound{10};

// Marks the call `name` on `subject` as running until the object goes away.
// Calls do not nest.
class WatchedCall {
public:
    WatchedCall(const char* name, const std::string& subject);
    ~WatchedCall();
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;
};

// Runs f() as the watched call `name` on `subject` and returns its result.
template <typename F>
auto watched(const char* name, const std::string& subject, F&& f) {
    const WatchedCall call(name, subject);
    return std::forward<F>(f)();
}

}  // namespace mediainspect::test
