#include "timing_report.h"

#include <cstdio>
#include <sstream>

#include "inspection.h"

namespace mediainspect::tool {

namespace {

constexpr double kUnitsPerSecond = 1e7;  // 100-ns units

// Seconds of a 100-ns time; null for -1 (not found) and other negatives.
nlohmann::ordered_json seconds(int64_t time) {
    if (time < 0) {
        return nullptr;
    }
    return static_cast<double>(time) / kUnitsPerSecond;
}

std::string secondsText(int64_t time) {
    if (time < 0) {
        return "unknown";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(time) / kUnitsPerSecond);
    return text;
}

// The later end minus the start, as GetDuration measures it; -1 when either
// is unknown.
int64_t durationOf(const TimingSummary& t) {
    const int64_t end = t.videoEnd > t.audioEnd ? t.videoEnd : t.audioEnd;
    if (t.startTime < 0 || end < t.startTime) {
        return -1;
    }
    return end - t.startTime;
}

}  // namespace

std::optional<TimingSummary> readTiming(IMediaInspector& inspector) {
    TimingSummary timing{};
    if (inspector.GetTimingSummary(&timing) != S_OK) {
        return std::nullopt;
    }
    return timing;
}

void addTimingJson(const FileReport& report, nlohmann::ordered_json& j) {
    if (!report.timing) {
        return;
    }
    const TimingSummary& t = *report.timing;
    j["timing"] = {{"start", seconds(t.startTime)},
                   {"duration", seconds(durationOf(t))},
                   {"firstVideo", seconds(t.firstVideoTime)},
                   {"firstAudio", seconds(t.firstAudioTime)},
                   {"endVideo", seconds(t.videoEnd)},
                   {"endAudio", seconds(t.audioEnd)},
                   {"framePeriod", seconds(t.videoFramePeriod)},
                   {"audioFramePeriod", seconds(t.audioFramePeriod)}};
    if (report.timingEstimated) {
        j["timing"]["estimated"] = *report.timingEstimated;
    }
}

std::string timingText(const FileReport& report) {
    if (!report.timing) {
        return {};
    }
    const TimingSummary& t = *report.timing;
    std::ostringstream out;
    out << "  timing:    start " << secondsText(t.startTime) << "; video "
        << secondsText(t.firstVideoTime) << " to " << secondsText(t.videoEnd) << "; audio "
        << secondsText(t.firstAudioTime) << " to " << secondsText(t.audioEnd) << "; frame "
        << secondsText(t.videoFramePeriod)
        << (report.timingEstimated.value_or(false) ? " (estimate)" : "") << "\n";
    return out.str();
}

}  // namespace mediainspect::tool
