// The tool's options for camera MP4 files: the two identification texts
// and the saving of the thumbnail.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "inspection.h"

namespace mediainspect::tool {

struct CameraOptions {
    std::string cameraId;       // --camera-id: property 0x1003
    std::string tagsId;         // --tags-id: property 0x1004
    std::string thumbnailPath;  // --thumbnail: where to save the thumbnail
};

// Exit status when --thumbnail could not save a thumbnail.
inline constexpr int kExitNoThumbnail = 4;

// Adds --camera-id, --tags-id and --thumbnail to `app`.
void addCameraOptions(CLI::App& app, CameraOptions& options);
// The footer text that explains the camera output and options.
const char* cameraFooter();

// After parsing: --thumbnail takes one FILE.  False and a message for a
// usage error.
bool checkCameraOptions(const CameraOptions& options, size_t fileCount, std::string& error);
// Gives the identification texts to the component; false and a message
// when it refuses one.
bool applyCameraOptions(Inspector& inspector, const CameraOptions& options, std::string& error);
// With --thumbnail, saves the thumbnail of the file inspected last; false
// and a message when there is none or it cannot be written.
bool saveThumbnailIfAsked(Inspector& inspector, const CameraOptions& options, std::string& error);

}  // namespace mediainspect::tool
