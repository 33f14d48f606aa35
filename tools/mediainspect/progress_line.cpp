#include "progress_line.h"

#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace mediainspect::tool {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string clockText(double seconds) {
    const auto total = static_cast<uint64_t>(std::llround(seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(total / 3600),
                      static_cast<unsigned long long>(total / 60 % 60),
                      static_cast<unsigned long long>(total % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(total / 60),
                      static_cast<unsigned long long>(total % 60));
    }
    return text;
}

bool isTerminal(FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) == 1;
#endif
}

}  // namespace

std::string progressText(uint64_t done, uint64_t found, bool allFound, double elapsedSeconds) {
    std::string text =
        std::to_string(done) + "/" + std::to_string(found) + (allFound ? "" : "+") + " files";
    if (done == 0 || elapsedSeconds <= 0.0) {
        return text;
    }
    const double rate = static_cast<double>(done) / elapsedSeconds;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, ", %.0f files/s", rate);
    text += rateText;
    const uint64_t left = found > done ? found - done : 0;
    text += ", " + clockText(static_cast<double>(left) / rate) + " left";
    return text;
}

bool standardErrorIsTerminal() {
    return isTerminal(stderr);
}

bool standardOutputIsTerminal() {
    return isTerminal(stdout);
}

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled), start_(Clock::now()), lastDrawn_(start_) {}

void ProgressLine::update(uint64_t done, uint64_t found, bool allFound) {
    if (!enabled_) {
        return;
    }
    if (allFound && found <= 1) {
        return;  // one file: nothing worth a line
    }
    const Clock::time_point now = Clock::now();
    // The moment the total becomes known and the last file's end are drawn
    // whatever the interval, so the line always shows the whole count.
    const bool totalNew = allFound && !allFoundDrawn_;
    const bool last = allFound && done >= found;
    if (drawn_ && now - lastDrawn_ < kRedrawInterval && !totalNew && !last) {
        return;
    }
    lastDrawn_ = now;
    drawn_ = true;
    allFoundDrawn_ = allFound;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string text = "mediainspect: " + progressText(done, found, allFound, elapsed);
    // Spaces cover what is left of a longer line drawn before.
    const size_t pad = width_ > text.size() ? width_ - text.size() : 0;
    std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
    std::fflush(stderr);
    width_ = text.size() + pad;
}

void ProgressLine::clear() {
    if (!enabled_ || width_ == 0) {
        return;
    }
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(stderr);
    width_ = 0;
}

}  // namespace mediainspect::tool
