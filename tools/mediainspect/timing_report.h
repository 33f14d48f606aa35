// The timing summary in the tool: start, duration, first and end times of
// video and audio and the frame periods, in seconds.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mediainspect/media_inspector.h"

namespace mediainspect::tool {

struct FileReport;

// The inspector's timing summary; nothing when GetTimingSummary fails.
std::optional<TimingSummary> readTiming(IMediaInspector& inspector);

// JSON key timing {start, duration, firstVideo, firstAudio, endVideo,
// endAudio, framePeriod, audioFramePeriod}: seconds, null for a time that
// was not found; nothing without a timing summary.
void addTimingJson(const FileReport& report, nlohmann::ordered_json& j);
// A readable line for the same; empty without a timing summary.
std::string timingText(const FileReport& report);

}  // namespace mediainspect::tool
