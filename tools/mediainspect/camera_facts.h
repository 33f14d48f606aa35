// The file-level facts of MP4 and QuickTime files (properties 8 to 13, 15
// and 16 of IMediaProperties), the AAC profile (property 17), the camera
// identification settings (0x1003, 0x1004) and the saving of a camera
// thumbnail, as the tool reports and uses them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mediainspect/media_inspector.h"

namespace mediainspect::tool {

struct CameraFacts {
    bool identified = false;  // the file carries the camera identification text
    bool wzkq = false;        // the first "uuid" box is of the "wzkq" kind
    bool movieFirst = false;  // the movie box precedes the media data
    bool hasVideo = false;
    bool hasAudio = false;
    // "YYYY-MM-DDTHH:MM:SS" from the movie header of an identified file; the
    // file says nothing of the time zone.
    std::optional<std::string> creationDate;
    // The thumbnail of an identified file; 0 for every other file.
    int32_t thumbnailBytes = 0;
};

// Reads the facts of the file opened last; nothing when a property the
// facts need is refused.
std::optional<CameraFacts> readCameraFacts(IMediaProperties& properties);

// The thumbnail bytes of the file opened last (property 12), when the file
// is identified and holds one; nothing otherwise, with the reason.
std::optional<std::vector<uint8_t>> readThumbnail(IMediaProperties& properties,
                                                  std::string& reason);

// Writes `bytes` to the file named (UTF-8) `path`, replacing it; false and
// the reason on failure.
bool saveBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason);

// Sets the identification text of "OLYM" and 0xA9 "inf" items (0x1003) or of
// "TAGS" items (0x1004); false when the component refuses it.
bool setCameraIdentification(IMediaProperties& properties, const std::string& text);
bool setTagsIdentification(IMediaProperties& properties, const std::string& text);

// The AAC profile code of the first AAC stream (property 17); nothing when
// refused.
std::optional<int32_t> readAacProfile(IMediaProperties& properties);
// "LC", "HE-AAC" or "other" for the codes 0, 1 and 2 (and any other code).
std::string aacProfileName(int32_t code);

// ISO 8601 date and time, "YYYY-MM-DDTHH:MM:SS"; nothing for an empty
// (all-zero) record or one out of range.
std::optional<std::string> isoDateTime(const MediaDateTime& date);

// The JSON object {identified, wzkq, movieFirst, hasVideo, hasAudio,
// creationDate (null when unknown), thumbnailBytes}.
nlohmann::ordered_json cameraFactsToJson(const CameraFacts& facts);
// One line for the readable report, without the label.
std::string cameraFactsToText(const CameraFacts& facts);

}  // namespace mediainspect::tool
