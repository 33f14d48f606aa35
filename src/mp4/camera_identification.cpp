// Process-wide identification texts, guarded by one mutex.
#include "mp4/camera_identification.h"

#include <mutex>

namespace mediainspect {

namespace {

std::mutex& identificationMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& cameraText() {
    static std::string text;
    return text;
}

std::string& tagsText() {
    static std::string text;
    return text;
}

}  // namespace

void setCameraIdentificationText(std::string_view text) {
    const std::lock_guard<std::mutex> lock(identificationMutex());
    cameraText().assign(text.substr(0, kCameraIdentificationChars));
}

std::string cameraIdentificationText() {
    const std::lock_guard<std::mutex> lock(identificationMutex());
    return cameraText();
}

void setTagsIdentificationText(std::string_view text) {
    const std::lock_guard<std::mutex> lock(identificationMutex());
    tagsText().assign(text.substr(0, kTagsIdentificationChars));
}

std::string tagsIdentificationText() {
    const std::lock_guard<std::mutex> lock(identificationMutex());
    return tagsText();
}

}  // namespace mediainspect
