#include "extended_detection.h"

#include <cstdint>

#include "inspection.h"

namespace mediainspect::tool {

bool setExtendedDetection(Inspector& inspector, bool on) {
    IMediaProperties* properties = nullptr;
    if (FAILED(inspector.query(IID_IMediaProperties, reinterpret_cast<void**>(&properties))) ||
        properties == nullptr) {
        return false;
    }
    const int32_t value = on ? 1 : 0;
    const HRESULT hr = properties->SetProperty(kPropertyExtendedDetection, &value);
    properties->Release();
    return SUCCEEDED(hr);
}

std::optional<bool> readTimingEstimated(IMediaProperties& properties) {
    uint8_t estimated = 0;
    if (properties.GetProperty(kPropertyTimingEstimated, &estimated) != S_OK) {
        return std::nullopt;
    }
    return estimated != 0;
}

}  // namespace mediainspect::tool
