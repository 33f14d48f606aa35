#include "mp4/fragments.h"

#include <algorithm>
#include <limits>

#include "mp4/fragment_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/sample_table_boxes.h"
#include "mp4/sample_tables.h"

namespace mediainspect {

namespace {

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return b > kMax64 - a ? kMax64 : a + b;
}

uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
    return a != 0 && b > kMax64 / a ? kMax64 : a * b;
}

// Bytes a top-level box covers in the file.
uint64_t boxExtent(const Box* box) {
    return box->boxSize == 1 ? box->largeSize : box->boxSize;
}

// The first child of `parent` of `type` (children only, not deeper).
const Box* childOfType(const Box* parent, uint32_t type) {
    for (const Box* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->boxType == type) {
            return child;
        }
    }
    return nullptr;
}

// The "mvex" of the file's top-level "moov", or null.
const Box* movieExtends(const Box* tree) {
    for (const Box* top = tree; top != nullptr; top = top->nextSibling) {
        if (top->boxType == fourCc("moov")) {
            return childOfType(top, fourCc("mvex"));
        }
    }
    return nullptr;
}

const TrackExtendsBox* trackExtends(const Box* mvex, uint32_t trackId) {
    for (const Box* child = mvex->firstChild; child != nullptr; child = child->nextSibling) {
        const auto* trex = boxAs<TrackExtendsBox>(child);
        if (trex != nullptr && trex->trackId == trackId) {
            return trex;
        }
    }
    return nullptr;
}

// One run of a track fragment with what it needs from around it.
struct RunPlace {
    const TrackRunBox* run = nullptr;
    const TrackFragmentHeaderBox* tfhd = nullptr;
    const TrackExtendsBox* trex = nullptr;  // null when the track has none
    uint64_t firstIndex = 0;                // 0-based track index of its first sample
    uint64_t dataStart = 0;                 // file offset of its first sample
    uint64_t decodeStart = 0;               // decode time of its first sample
};

uint32_t sampleSizeAt(const RunPlace& place, uint32_t position) {
    if (place.run->sampleSizes) {
        return place.run->sampleSizes[position];
    }
    if ((place.tfhd->flags & kTfhdDefaultSampleSizePresent) != 0) {
        return place.tfhd->defaultSampleSize;
    }
    return place.trex == nullptr ? 0 : place.trex->defaultSampleSize;
}

uint32_t defaultDuration(const RunPlace& place) {
    if ((place.tfhd->flags & kTfhdDefaultSampleDurationPresent) != 0) {
        return place.tfhd->defaultSampleDuration;
    }
    return place.trex == nullptr ? 0 : place.trex->defaultSampleDuration;
}

uint32_t sampleDurationAt(const RunPlace& place, uint32_t position) {
    return place.run->sampleDurations ? place.run->sampleDurations[position]
                                      : defaultDuration(place);
}

uint32_t sampleFlagsAt(const RunPlace& place, uint32_t position) {
    if (position == 0 && (place.run->flags & kTrunFirstSampleFlagsPresent) != 0) {
        return place.run->firstSampleFlags;
    }
    if (place.run->sampleFlags) {
        return place.run->sampleFlags[position];
    }
    if ((place.tfhd->flags & kTfhdDefaultSampleFlagsPresent) != 0) {
        return place.tfhd->defaultSampleFlags;
    }
    return place.trex == nullptr ? 0 : place.trex->defaultSampleFlags;
}

int64_t compositionOffsetAt(const RunPlace& place, uint32_t position) {
    if (!place.run->sampleCompositionTimeOffsets) {
        return 0;
    }
    const uint32_t stored = place.run->sampleCompositionTimeOffsets[position];
    return place.run->version == 1 ? static_cast<int32_t>(stored) : static_cast<int64_t>(stored);
}

// Sizes of the run's samples at positions [0, end).
uint64_t sizesBefore(const RunPlace& place, uint32_t end) {
    if (!place.run->sampleSizes) {
        return saturatingMultiply(end, sampleSizeAt(place, 0));
    }
    uint64_t sum = 0;
    for (uint32_t p = 0; p < end; ++p) {
        sum += place.run->sampleSizes[p];
    }
    return sum;
}

// Durations of the run's samples at positions [0, end).
uint64_t durationsBefore(const RunPlace& place, uint32_t end) {
    if (!place.run->sampleDurations) {
        return saturatingMultiply(end, defaultDuration(place));
    }
    uint64_t sum = 0;
    for (uint32_t p = 0; p < end; ++p) {
        sum += place.run->sampleDurations[p];
    }
    return sum;
}

uint64_t addSigned(uint64_t base, int32_t offset) {
    if (offset >= 0) {
        return saturatingAdd(base, static_cast<uint64_t>(offset));
    }
    const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(offset));
    return back > base ? 0 : base - back;
}

// Calls visit(place) for every run of the track's fragments in file order,
// numbering samples from firstIndex and timing them from firstDecode,
// until visit returns false.  Track fragments of other tracks are walked
// too, for the data offsets that follow them.
template <typename Visit>
void forEachRun(const Box* tree, const Box* mvex, uint32_t trackId, uint64_t firstIndex,
                uint64_t firstDecode, Visit&& visit) {
    const TrackExtendsBox* ownTrex = trackExtends(mvex, trackId);
    uint64_t index = firstIndex;
    uint64_t decode = firstDecode;
    uint64_t position = 0;
    for (const Box* top = tree; top != nullptr; top = top->nextSibling) {
        const uint64_t moofStart = position;
        position = saturatingAdd(position, boxExtent(top));
        if (top->boxType != fourCc("moof")) {
            continue;
        }
        uint64_t dataEnd = moofStart;
        bool firstTraf = true;
        for (const Box* traf = top->firstChild; traf != nullptr; traf = traf->nextSibling) {
            if (traf->boxType != fourCc("traf")) {
                continue;
            }
            const auto* tfhd = boxAs<TrackFragmentHeaderBox>(childOfType(traf, fourCc("tfhd")));
            if (tfhd == nullptr) {
                continue;
            }
            const bool own = tfhd->trackId == trackId;
            RunPlace place;
            place.tfhd = tfhd;
            place.trex = own ? ownTrex : trackExtends(mvex, tfhd->trackId);
            uint64_t base = dataEnd;
            if ((tfhd->flags & kTfhdBaseDataOffsetPresent) != 0) {
                base = tfhd->baseDataOffset;
            } else if ((tfhd->flags & kTfhdDefaultBaseIsMoof) != 0 || firstTraf) {
                base = moofStart;
            }
            firstTraf = false;
            uint64_t runEnd = base;
            bool firstRun = true;
            for (const Box* child = traf->firstChild; child != nullptr;
                 child = child->nextSibling) {
                const auto* run = boxAs<TrackRunBox>(child);
                if (run == nullptr) {
                    continue;
                }
                place.run = run;
                if ((run->flags & kTrunDataOffsetPresent) != 0) {
                    place.dataStart = addSigned(base, run->dataOffset);
                } else {
                    place.dataStart = firstRun ? base : runEnd;
                }
                firstRun = false;
                runEnd = saturatingAdd(place.dataStart, sizesBefore(place, run->sampleCount));
                if (!own) {
                    continue;
                }
                place.firstIndex = index;
                place.decodeStart = decode;
                if (!visit(static_cast<const RunPlace&>(place))) {
                    return;
                }
                index = saturatingAdd(index, run->sampleCount);
                decode = saturatingAdd(decode, durationsBefore(place, run->sampleCount));
            }
            dataEnd = runEnd;
        }
    }
}

// The fragments of a track: the "mvex" and track ID; false when the file has
// no "mvex", the track no positive ID or no "trex".
struct FragmentedTrack {
    const Box* mvex = nullptr;
    uint32_t trackId = 0;
};

bool fragmentedTrack(const Box* trackList, const Box* tree, FragmentedTrack& out) {
    if (tree == nullptr) {
        return false;
    }
    out.mvex = movieExtends(tree);
    const int64_t id = trackIdOf(trackList);
    if (out.mvex == nullptr || id <= 0) {
        return false;
    }
    out.trackId = static_cast<uint32_t>(id);
    // Without its "trex" a track's fragment samples have no defaults; they
    // are neither counted nor looked up.
    return trackExtends(out.mvex, out.trackId) != nullptr;
}

// The run that holds the track's sample at 0-based `index` (which lies past
// the tables) and its position in the run.  False when the track has no
// "trex" or no such sample.
bool locateFragmentSample(const Box* trackList, const Box* tree, uint64_t index, RunPlace& place,
                          uint32_t& position) {
    FragmentedTrack track;
    if (!fragmentedTrack(trackList, tree, track)) {
        return false;
    }
    bool found = false;
    forEachRun(tree, track.mvex, track.trackId, sampleCount(trackList),
               totalSampleDuration(trackList), [&](const RunPlace& run) {
                   if (index >= run.firstIndex && index - run.firstIndex < run.run->sampleCount) {
                       place = run;
                       position = static_cast<uint32_t>(index - run.firstIndex);
                       found = true;
                       return false;
                   }
                   return true;
               });
    return found;
}

}  // namespace

int64_t trackIdOf(const Box* trackList) {
    const auto* tkhd = boxAs<TrackHeaderBox>(trackList);
    return tkhd == nullptr ? -1 : static_cast<int64_t>(tkhd->trackId);
}

uint32_t trackSampleCount(const Box* trackList, const Box* tree) {
    uint64_t count = sampleCount(trackList);
    FragmentedTrack track;
    if (fragmentedTrack(trackList, tree, track)) {
        forEachRun(tree, track.mvex, track.trackId, 0, 0, [&](const RunPlace& run) {
            count = saturatingAdd(count, run.run->sampleCount);
            return count < std::numeric_limits<uint32_t>::max();
        });
    }
    return static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

uint32_t trackSampleSize(const Box* trackList, uint32_t n, const Box* tree) {
    if (n <= sampleCount(trackList) || movieExtends(tree) == nullptr) {
        return sampleSize(trackList, n);
    }
    RunPlace place;
    uint32_t position = 0;
    if (!locateFragmentSample(trackList, tree, uint64_t{n} - 1, place, position)) {
        return 0;
    }
    return sampleSizeAt(place, position);
}

uint64_t trackSampleOffset(const Box* trackList, uint32_t n, const Box* tree) {
    if (n <= sampleCount(trackList) || movieExtends(tree) == nullptr) {
        return sampleOffset(trackList, n);
    }
    RunPlace place;
    uint32_t position = 0;
    if (!locateFragmentSample(trackList, tree, uint64_t{n} - 1, place, position)) {
        return 0;
    }
    return saturatingAdd(place.dataStart, sizesBefore(place, position));
}

uint64_t trackSampleEndTime(const Box* trackList, uint32_t a, const Box* tree) {
    const uint32_t inTables = sampleCount(trackList);
    if (a < inTables || movieExtends(tree) == nullptr) {
        return sampleEndTime(trackList, a);
    }
    RunPlace place;
    uint32_t position = 0;
    if (!locateFragmentSample(trackList, tree, a, place, position)) {
        // One past the tables of a track without fragment samples: the
        // tables' own extrapolation.
        return a == inTables ? sampleEndTime(trackList, a) : 0;
    }
    return saturatingAdd(place.decodeStart, durationsBefore(place, position + 1));
}

uint32_t trackCompositionOffset(const Box* trackList, uint32_t a, const Box* tree) {
    if (a < sampleCount(trackList) || movieExtends(tree) == nullptr) {
        return compositionOffset(trackList, a);
    }
    RunPlace place;
    uint32_t position = 0;
    if (!locateFragmentSample(trackList, tree, a, place, position) ||
        !place.run->sampleCompositionTimeOffsets) {
        return 0;
    }
    return place.run->sampleCompositionTimeOffsets[position];
}

bool trackIsSyncSample(const Box* trackList, uint32_t n, const Box* tree) {
    if (n <= sampleCount(trackList) || movieExtends(tree) == nullptr) {
        return isSyncSample(trackList, n);
    }
    RunPlace place;
    uint32_t position = 0;
    if (!locateFragmentSample(trackList, tree, uint64_t{n} - 1, place, position)) {
        return false;
    }
    return (sampleFlagsAt(place, position) & kSampleIsNonSyncSample) == 0;
}

namespace {

// Decode times beyond this are held at it, so that composition times (a
// decode time plus a 32-bit offset) stay within signed 64 bits.
constexpr uint64_t kTimeLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 4);

class CompositionSpan final : public SampleTimeVisitor {
public:
    bool visit(const SampleTimeSegment& segment) override {
        if (segment.sampleCount == 0) {
            return true;
        }
        const auto decode = static_cast<int64_t>(std::min(segment.decodeTime, kTimeLimit));
        const auto end = static_cast<int64_t>(
            std::min(saturatingAdd(segment.decodeTime,
                                   saturatingMultiply(segment.sampleCount, segment.duration)),
                     kTimeLimit));
        const int64_t first = decode + segment.compositionOffset;
        const int64_t last = end + segment.compositionOffset;
        if (!found || first < earliest) {
            earliest = first;
        }
        if (!found || last > latest) {
            latest = last;
        }
        found = true;
        return true;
    }
    bool found = false;
    int64_t earliest = 0;
    int64_t latest = 0;
};

}  // namespace

int64_t trackDuration(const Box* track, const Box* tree) {
    if (track == nullptr) {
        return 0;
    }
    const Box* trackList = track->boxType == fourCc("trak") ? track->firstChild : track;
    const uint32_t timescale = mediaTimescale(trackList);
    FragmentedTrack fragmented;
    if (!fragmentedTrack(trackList, tree, fragmented)) {
        const uint32_t count = sampleCount(trackList);
        if (count == 0) {
            return 0;
        }
        const uint64_t end = std::min(sampleEndTime(trackList, count - 1), kTimeLimit);
        return toHundredNanoseconds(static_cast<int64_t>(end), timescale);
    }
    CompositionSpan span;
    forEachSampleTimeSegment(trackList, tree, span);
    if (!span.found || span.latest <= span.earliest) {
        return 0;
    }
    return toHundredNanoseconds(span.latest - span.earliest, timescale);
}

void forEachSampleTimeSegment(const Box* trackList, const Box* tree, SampleTimeVisitor& visitor) {
    uint64_t decode = 0;
    const auto* stts =
        trackList == nullptr ? nullptr : boxAs<TimeToSampleBox>(findBox(trackList, fourCc("stts")));
    if (stts != nullptr && stts->sampleCounts && stts->sampleDeltas) {
        const auto* ctts = boxAs<CompositionOffsetBox>(findBox(trackList, fourCc("ctts")));
        const uint32_t cttsEntries =
            ctts != nullptr && ctts->sampleCounts && ctts->sampleOffsets ? ctts->entryCount : 0;
        uint32_t c = 0;
        uint64_t cttsLeft = cttsEntries != 0 ? ctts->sampleCounts[0] : 0;
        for (uint32_t i = 0; i < stts->entryCount; ++i) {
            uint64_t left = stts->sampleCounts[i];
            const uint32_t delta = stts->sampleDeltas[i];
            while (left != 0) {
                while (c < cttsEntries && cttsLeft == 0) {
                    ++c;
                    cttsLeft = c < cttsEntries ? ctts->sampleCounts[c] : 0;
                }
                SampleTimeSegment segment;
                segment.decodeTime = decode;
                segment.duration = delta;
                segment.sampleCount = left;
                if (c < cttsEntries) {
                    segment.sampleCount = std::min(left, cttsLeft);
                    const uint32_t stored = ctts->sampleOffsets[c];
                    segment.compositionOffset = ctts->version == 1 ? static_cast<int32_t>(stored)
                                                                   : static_cast<int64_t>(stored);
                    cttsLeft -= segment.sampleCount;
                }
                if (!visitor.visit(segment)) {
                    return;
                }
                left -= segment.sampleCount;
                decode = saturatingAdd(decode, saturatingMultiply(segment.sampleCount, delta));
            }
        }
    }
    FragmentedTrack track;
    if (!fragmentedTrack(trackList, tree, track)) {
        return;
    }
    forEachRun(tree, track.mvex, track.trackId, 0, decode, [&](const RunPlace& run) {
        const TrackRunBox* trun = run.run;
        if (!trun->sampleDurations && !trun->sampleCompositionTimeOffsets) {
            SampleTimeSegment segment;
            segment.sampleCount = trun->sampleCount;
            segment.decodeTime = run.decodeStart;
            segment.duration = defaultDuration(run);
            return trun->sampleCount == 0 || visitor.visit(segment);
        }
        uint64_t time = run.decodeStart;
        for (uint32_t p = 0; p < trun->sampleCount; ++p) {
            SampleTimeSegment segment;
            segment.sampleCount = 1;
            segment.decodeTime = time;
            segment.duration = sampleDurationAt(run, p);
            segment.compositionOffset = compositionOffsetAt(run, p);
            if (!visitor.visit(segment)) {
                return false;
            }
            time = saturatingAdd(time, segment.duration);
        }
        return true;
    });
}

}  // namespace mediainspect
