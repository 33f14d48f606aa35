// The MediaInspector's timing operations: duration and timing summary of the
// file opened last, measured on the first request and kept until the next
// open or re-open.
#include <cstring>
#include <memory>
#include <new>

#include "inspector/media_inspector.h"
#include "mediainspect/container_type.h"
#include "mpeg/transport130_demuxer.h"
#include "source/elementary_stream_describers.h"
#include "source/file_source.h"
#include "source/mp4_timing.h"
#include "source/timing_measurement.h"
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

bool MediaInspector::measureFileTiming(TimingSummary& out) {
    const auto type = static_cast<ContainerType>(containerType_);
    const bool programStream = type >= kContainerMpeg1Ps && type <= kContainerDvdRecording;
    // Bare elementary streams are timed only when they were opened with the
    // extended detection.
    const bool elementary = openedExtended_ && isElementaryStreamType(type);
    if (!programStream && type != kContainerMp4 && !elementary) {
        return false;
    }
    auto source = std::unique_ptr<FileSource>(new (std::nothrow) FileSource(path_));
    if (source == nullptr || !source->isOpen() || source->size() == 0) {
        return false;
    }
    if (elementary) {
        return measureElementaryStreamTiming(*source, out);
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
    if (timingFailed_) {
        return false;
    }
    TimingSummary measured{};
    // A transport's timing comes from the analyser that a later program or
    // stream request may still build, so only a file measurement's failure
    // is kept.
    const bool transport = isTransportType(containerType_);
    const bool found = transport ? transportTiming(measured) : measureFileTiming(measured);
    if (!found) {
        timingFailed_ = !transport;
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
