// The JSON form of a FileReport: one object per file, for JSON Lines.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "inspection.h"

namespace mediainspect::tool {

// Keys: file, container {type, name, description}, and when present video
// {codec, width, height, frameRate, aspect [x, y], bitRate, fieldOrder,
// profile, profileName}, audio {codec, channels, sampleRate, bitRate,
// bitsPerSample, layer and channelMode for MPEG audio, speakerMask, lfe and
// channelLayout for surround audio, profile for AAC}, codecConfig
// {sequenceBytes, pictureBytes}, duration (seconds), and for MP4 files
// camera {identified, wzkq, movieFirst, hasVideo, hasAudio, creationDate,
// thumbnailBytes}; the transport members and timing as their parts make
// them.  One line of JSON, without the line end (invalid UTF-8 in names is
// replaced, never thrown on).
std::string reportToJsonLine(const FileReport& report);

}  // namespace mediainspect::tool
