// The MediaInspector's timing operations: duration and timing summary of the
// file opened last, measured on the first request and kept until the next
// open or re-open.
#include <cstring>
#include <memory>
#include <new>

#include "inspector/media_inspector.h"
#include "source/file_source.h"
#include "source/mp4_timing.h"
#include "source/timing_measurement.h"

namespace mediainspect {

bool MediaInspector::measureFileTiming(TimingSummary& out) {
    const auto type = static_cast<ContainerType>(containerType_);
    const bool programStream = type >= kContainerMpeg1Ps && type <= kContainerDvdRecording;
    if (!programStream && type != kContainerMp4) {
        return false;
    }
    auto source = std::unique_ptr<FileSource>(new (std::nothrow) FileSource(path_));
    if (source == nullptr || !source->isOpen() || source->size() == 0) {
        return false;
    }
    if (programStream) {
        return measureProgramStreamTiming(*source, type, out);
    }
    // The tree the open kept, or loaded now.
    const Box* tree = mp4BoxTree(*source);
    return tree != nullptr &&
           measureMp4Timing(tree, videoSummary_ != nullptr, audioSummary_ != nullptr, out);
}

bool MediaInspector::ensureTiming() {
    if (timing_ != nullptr) {
        return true;
    }
    auto summary = std::unique_ptr<TimingSummary>(new (std::nothrow) TimingSummary());
    if (summary == nullptr || !measureFileTiming(*summary)) {
        return false;
    }
    timing_ = std::move(summary);
    return true;
}

HRESULT MediaInspector::GetDuration(int64_t* duration) {
    if (duration == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    *duration = 0;
    if (!ensureTiming()) {
        return E_FAIL;
    }
    // The later of the two ends (the audio end when they are equal).
    const int64_t end =
        timing_->videoEnd > timing_->audioEnd ? timing_->videoEnd : timing_->audioEnd;
    const int64_t length = end - timing_->startTime;
    if (length < 0) {
        return E_FAIL;
    }
    *duration = length;
    return S_OK;
}

HRESULT MediaInspector::GetTimingSummary(TimingSummary* out) {
    if (out == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    if (!ensureTiming()) {
        return E_FAIL;
    }
    std::memcpy(out, timing_.get(), sizeof *out);
    return S_OK;
}

}  // namespace mediainspect
