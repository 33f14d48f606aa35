/*
 * Carries the camera settings from the command line to the inspector and the thumbnail back to
 * disk. Parsing fills a CameraOptions through addCameraOptions, checkCameraOptions then tests it
 * against the number of files, and applyCameraOptions hands over the texts. saveThumbnailIfAsked
 * comes after an inspection. An empty string stands for an option not given throughout.
 */
#include "camera_options.h"

#include <optional>
#include <vector>

namespace mediainspect::tool {

// CLI11 keeps references to these fields and writes them while parsing, so `options` must outlive
// the parse.
void addCameraOptions(CLI::App& app, CameraOptions& options) {
    app.add_option("--camera-id", options.cameraId,
                   "identification text of camera MP4 files, compared with their \"OLYM\" and "
                   "0xA9 \"inf\" user data (property 0x1003, at most 22 characters); empty, the "
                   "default, identifies no file");
    app.add_option("--tags-id", options.tagsId,
                   "identification text of the \"TAGS\" user data that carries a camera "
                   "thumbnail (property 0x1004, at most 23 characters); empty by default");
    app.add_option("--thumbnail", options.thumbnailPath,
                   "save the thumbnail picture (JPEG) of an identified camera MP4 file to this "
                   "file; takes exactly one FILE")
        ->type_name("PATH");
}

const char* cameraFooter() {
    // Line breaks and indentation in the raw string are printed as they stand. The status named at
    // its end has to match kExitNoThumbnail.
    return R"(

MP4 and QuickTime files:
  The JSON object also has camera {identified, wzkq, movieFirst, hasVideo,
  hasAudio, creationDate, thumbnailBytes} and, for AAC, audio.profile ("LC",
  "HE-AAC" or "other").  A file is identified when its user data carries the
  text given with --camera-id; only identified files report a creation date
  (ISO 8601, without time zone: the file gives none) and a thumbnail.  With
  --thumbnail, a file without a thumbnail (not identified, or none stored)
  or a thumbnail that cannot be written ends with exit status 4.)";
}

bool checkCameraOptions(const CameraOptions& options, size_t fileCount, std::string& error) {
    if (!options.thumbnailPath.empty() && fileCount != 1) {
        error = "--thumbnail takes exactly one FILE";
        return false;
    }
    return true;
}

bool applyCameraOptions(Inspector& inspector, const CameraOptions& options, std::string& error) {
    // An empty text is not passed on, so the component's own setting stays. A refusal here returns
    // before the TAGS text is tried.
    if (!options.cameraId.empty() && !inspector.setCameraIdentification(options.cameraId)) {
        error = "the camera identification text (--camera-id) was refused";
        return false;
    }
    if (!options.tagsId.empty() && !inspector.setTagsIdentification(options.tagsId)) {
        error = "the TAGS identification text (--tags-id) was refused";
        return false;
    }
    return true;
}

bool saveThumbnailIfAsked(Inspector& inspector, const CameraOptions& options, std::string& error) {
    if (options.thumbnailPath.empty()) {
        return true;
    }
    std::string reason;
    // The picture is fetched before the target is opened, so an existing file is not truncated
    // when there is no thumbnail.
    const std::optional<std::vector<uint8_t>> bytes = inspector.thumbnail(reason);
    if (!bytes) {
        error = "no thumbnail saved: " + reason;
        return false;
    }
    if (!saveBytes(options.thumbnailPath, *bytes, reason)) {
        error = "no thumbnail saved: " + reason;
        return false;
    }
    return true;
}

}  // namespace mediainspect::tool
