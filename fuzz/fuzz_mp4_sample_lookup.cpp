// Sample lookup over the box tree of arbitrary bytes: the tree as the file
// loader builds it (over a MemorySource) and as parseBoxList builds it from
// an exact-size copy; every track of every top-level "moov", every lookup
// with sample numbers from 0 to count + 1 (the first few thousand and the
// last few for large counts), the one-pass time segments checked against
// the per-sample end times, durations and frame-duration estimates.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz_support.h"
#include "mp4/box.h"
#include "mp4/fragments.h"
#include "mp4/sample_tables.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

constexpr uint64_t kWalkedSamples = 2000;
constexpr uint64_t kCheckedSegments = 4000;

// Decode times and durations of the first samples, in decoding order.
class FirstSamples final : public SampleTimeVisitor {
public:
    bool visit(const SampleTimeSegment& segment) override {
        fuzz::require(segment.sampleCount != 0);
        for (uint64_t j = 0; j < segment.sampleCount && ends.size() < kCheckedSegments; ++j) {
            const uint64_t start = segment.decodeTime + j * uint64_t{segment.duration};
            ends.push_back(start + segment.duration);
        }
        ++segments;
        return ends.size() < kCheckedSegments;
    }
    std::vector<uint64_t> ends;
    uint64_t segments = 0;
};

void lookUp(const Box* trackList, const Box* tree, uint32_t n) {
    uint64_t sink = 0;
    sink += trackSampleSize(trackList, n, tree);
    sink += trackSampleOffset(trackList, n, tree);
    sink += trackSampleEndTime(trackList, n, tree);
    sink += trackCompositionOffset(trackList, n, tree);
    sink += trackIsSyncSample(trackList, n, tree) ? 1 : 0;
    sink += sampleSize(trackList, n);
    sink += sampleOffset(trackList, n);
    sink += sampleEndTime(trackList, n);
    sink += compositionOffset(trackList, n);
    sink += isSyncSample(trackList, n) ? 1 : 0;
    volatile uint64_t keep = sink;
    (void)keep;
}

void checkTrack(const Box* trak, const Box* tree) {
    const Box* trackList = trak->firstChild;
    const uint32_t count = trackSampleCount(trackList, tree);
    fuzz::require(count >= sampleCount(trackList));
    const uint64_t last = uint64_t{count} + 1;
    for (uint64_t n = 0; n <= last && n < kWalkedSamples; ++n) {
        lookUp(trackList, tree, static_cast<uint32_t>(n));
    }
    for (uint64_t n = last > 4 ? last - 4 : 0; n <= last; ++n) {
        if (n >= kWalkedSamples && n <= std::numeric_limits<uint32_t>::max()) {
            lookUp(trackList, tree, static_cast<uint32_t>(n));
        }
    }
    const uint32_t timescale = mediaTimescale(trackList);
    const int64_t frame = estimateFrameDuration(trak, tree, timescale);
    fuzz::require(frame >= 0 && frame <= 10'000'000);
    fuzz::require(trackDuration(trak, tree) >= 0);
    volatile int64_t keep = toHundredNanosecondsRounded(typicalSampleDelta(trackList), timescale);
    (void)keep;

    // The segments agree with the per-sample end times of fragment samples
    // when the tables' time and size counts match and nothing saturates.
    FirstSamples first;
    forEachSampleTimeSegment(trackList, tree, first);
    const uint32_t inTables = sampleCount(trackList);
    // Samples that "stts" describes.
    struct Counter final : SampleTimeVisitor {
        explicit Counter(uint64_t limit) : limit_(limit) {}
        bool visit(const SampleTimeSegment& segment) override {
            samples += segment.sampleCount;
            return samples < limit_;
        }
        uint64_t samples = 0;
        uint64_t limit_;
    };
    Counter tablesOnly(std::numeric_limits<uint64_t>::max());
    forEachSampleTimeSegment(trackList, nullptr, tablesOnly);
    if (tablesOnly.samples == inTables) {
        for (uint64_t a = inTables; a < first.ends.size() && a < count; ++a) {
            const uint64_t end = trackSampleEndTime(trackList, static_cast<uint32_t>(a), tree);
            if (end < (uint64_t{1} << 62) && first.ends[a] < (uint64_t{1} << 62)) {
                fuzz::require(end == first.ends[a]);
            }
        }
    }
}

void checkTree(const Box* tree) {
    for (const Box* top = tree; top != nullptr; top = top->nextSibling) {
        if (top->boxType != fourCc("moov")) {
            continue;
        }
        for (const Box* child = top->firstChild; child != nullptr; child = child->nextSibling) {
            if (child->boxType == fourCc("trak")) {
                checkTrack(child, tree);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        test::MemorySource source(std::vector<uint8_t>(data, data + size));
        const BoxTree tree = loadBoxTree(source);
        checkTree(tree.get());
    }
    const fuzz::ExactCopy copy(data, size);
    Box* first = nullptr;
    parseBoxList({copy.data(), size}, &first);
    const BoxTree tree(first);
    checkTree(tree.get());
    return 0;
}
