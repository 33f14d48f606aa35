#include "codecs/h264_marker_sei.h"

#include <array>
#include <cstring>
#include <mutex>

namespace mediainspect {

namespace {

struct MarkerSetting {
    std::mutex mutex;
    std::array<uint8_t, kMarkerSeiPayloadSize> payload{};
    bool set = false;
};

MarkerSetting& markerSetting() {
    static MarkerSetting setting;
    return setting;
}

}  // namespace

void setMarkerSeiPayload(const uint8_t* bytes32) {
    MarkerSetting& setting = markerSetting();
    const std::lock_guard<std::mutex> lock(setting.mutex);
    if (bytes32 == nullptr) {
        setting.payload.fill(0);
        setting.set = false;
        return;
    }
    std::memcpy(setting.payload.data(), bytes32, setting.payload.size());
    setting.set = true;
}

void clearMarkerSeiPayload() {
    setMarkerSeiPayload(nullptr);
}

bool markerSeiPayload(uint8_t out[32]) {
    MarkerSetting& setting = markerSetting();
    const std::lock_guard<std::mutex> lock(setting.mutex);
    if (!setting.set || out == nullptr) {
        return false;
    }
    std::memcpy(out, setting.payload.data(), setting.payload.size());
    return true;
}

}  // namespace mediainspect
