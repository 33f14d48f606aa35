#include "source/mp4_timing.h"

#include "mp4/box.h"
#include "mp4/fragments.h"
#include "mp4/mp4_stream_parser.h"
#include "mp4/sample_tables.h"

namespace mediainspect {

namespace {

constexpr uint32_t kTrak = fourCc("trak");

// Frame period of a track in 100-ns units: the most frequent sample
// duration, or (for tables without one, as in fragmented files) the
// estimate from the first second of samples.
int32_t framePeriod(const Box* trak, const Box* tree, int64_t firstSample) {
    const Box* list = trak->firstChild;
    const uint32_t timescale = mediaTimescale(list);
    if (timescale < 1) {
        return 0;
    }
    int64_t period = toHundredNanoseconds(firstSample, timescale);
    if (period < 1) {
        period = estimateFrameDuration(trak, tree, timescale);
    }
    return period > 0 && period <= INT32_MAX ? static_cast<int32_t>(period) : 0;
}

}  // namespace

bool measureMp4Timing(const Box* tree, bool withVideo, bool withAudio, TimingSummary& out) {
    const Box* moov = findMovieBox(tree);
    if (moov == nullptr || findBox(moov->firstChild, kTrak) == nullptr) {
        return false;
    }
    // The tracks the description took: the last of each handler type.
    const Mp4TrackChoice choice = chooseMp4Tracks(tree);
    out = TimingSummary{};
    if (choice.videoTrak != nullptr && withVideo) {
        const Box* list = choice.videoTrak->firstChild;
        out.videoEnd = trackDuration(choice.videoTrak, tree);
        out.videoFramePeriod = framePeriod(choice.videoTrak, tree, typicalSampleDelta(list));
    }
    if (choice.audioTrak != nullptr && withAudio) {
        const Box* list = choice.audioTrak->firstChild;
        out.audioEnd = trackDuration(choice.audioTrak, tree);
        // One sample's duration: the end of the first sample.
        const auto firstEnd = static_cast<int64_t>(trackSampleEndTime(list, 0, tree));
        out.audioFramePeriod = framePeriod(choice.audioTrak, tree, firstEnd);
    }
    return true;
}

}  // namespace mediainspect
