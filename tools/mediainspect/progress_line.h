// The progress line of a run over many files: files done out of the files
// found so far, files per second and the time left, redrawn in place on
// standard error at most ten times a second, and only when standard error
// is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mediainspect::tool {

// "120/480 files, 402 files/s, 0:01 left"; "120/480+ files, ..." while more
// files are still being found; without rate and time left until a file is
// done.
std::string progressText(uint64_t done, uint64_t found, bool allFound, double elapsedSeconds);

// Whether standard error (standard output) is a terminal.
bool standardErrorIsTerminal();
bool standardOutputIsTerminal();

class ProgressLine {
public:
    explicit ProgressLine(bool enabled);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    [[nodiscard]] bool enabled() const { return enabled_; }
    // Draws the line the first time, then redraws it when 100 ms have passed
    // since it was drawn last, when the total becomes known and when the
    // last file is done.  A run of one file shows none.
    void update(uint64_t done, uint64_t found, bool allFound);
    // Removes the line, so that other output starts at the left margin.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    bool enabled_;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
    size_t width_ = 0;  // characters on the line now; 0 when none
    bool drawn_ = false;
    bool allFoundDrawn_ = false;  // the line drawn last showed the whole total
};

}  // namespace mediainspect::tool
