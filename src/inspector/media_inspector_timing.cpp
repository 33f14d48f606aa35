// The MediaInspector's timing operations: duration and timing summary of the
// file opened last, measured on the first request and kept until the next
// open or re-open.
#include <cstring>
#include <new>

#include "inspector/media_inspector.h"
#include "mediainspect/container_type.h"
#include "mpeg/transport130_demuxer.h"
#include "ts/ts_demuxer.h"

namespace mediainspect {

namespace {

bool isTransportType(int32_t type) {
    return type == static_cast<int32_t>(kContainerTransportStream) ||
           type == static_cast<int32_t>(kContainerTransport130);
}

}  // namespace

bool MediaInspector::transportTiming(TimingSummary& out) const {
    out = TimingSummary{};
    if (containerType_ == static_cast<int32_t>(kContainerTransportStream)) {
        if (tsDemuxer_ == nullptr) {
            return false;
        }
        tsDemuxer_->timeSummary(&out);
        // No first time of either stream: the start is not known either
        // (rather than the 0 of the empty record).
        if (out.firstVideoTime < 0 && out.firstAudioTime < 0) {
            out.startTime = -1;
        }
        return true;
    }
    if (containerType_ == static_cast<int32_t>(kContainerTransport130)) {
        if (transport130Demuxer_ == nullptr) {
            return false;
        }
        transport130Demuxer_->timeSummary(out);
        return true;
    }
    return false;
}

bool MediaInspector::measureTiming(TimingSummary& /*out*/) {
    return false;
}

bool MediaInspector::ensureTiming() {
    if (timing_ != nullptr) {
        return true;
    }
    TimingSummary measured{};
    const bool found =
        isTransportType(containerType_) ? transportTiming(measured) : measureTiming(measured);
    if (!found) {
        return false;
    }
    timing_.reset(new (std::nothrow) TimingSummary(measured));
    return timing_ != nullptr;
}

HRESULT MediaInspector::GetDuration(int64_t* duration) {
    if (duration == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    *duration = 0;
    try {
        if (!ensureTiming()) {
            return E_FAIL;
        }
    } catch (...) {
        return E_FAIL;
    }
    const TimingSummary& t = *timing_;
    // The later of the two ends; on equality the audio end.
    const int64_t end = t.videoEnd > t.audioEnd ? t.videoEnd : t.audioEnd;
    // A duration needs a start and an end: a stream that was never timed
    // (no selection, or no time stamp found) has none.
    if (t.startTime < 0 || end < 0 || end < t.startTime) {
        return E_FAIL;
    }
    *duration = end - t.startTime;
    return S_OK;
}

HRESULT MediaInspector::GetTimingSummary(TimingSummary* out) {
    if (out == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    try {
        if (!ensureTiming()) {
            return E_FAIL;
        }
    } catch (...) {
        return E_FAIL;
    }
    std::memcpy(out, timing_.get(), sizeof(TimingSummary));
    return S_OK;
}

}  // namespace mediainspect
