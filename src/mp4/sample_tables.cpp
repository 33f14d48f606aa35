/*
 * Answers sample questions by walking run-length tables: a walk accumulates how many samples
 * earlier entries cover until the entry holding the requested sample is reached, then computes
 * within that entry. Finding a byte offset chains three tables, from sample to chunk, from chunk
 * to file position, then over the sizes of the preceding samples in the chunk. The time
 * conversions split large values into whole seconds and a remainder to stay within 64 bits. The
 * frame-duration estimate passes two visitors over the sample-time segments in a fixed order,
 * since the second one's window starts at the minimum found by the first. No state is kept between
 * calls.
 */
#include "mp4/sample_tables.h"

#include <algorithm>
#include <array>
#include <limits>

#include "mp4/fragments.h"
#include "mp4/movie_boxes.h"
#include "mp4/sample_table_boxes.h"

namespace mediainspect {

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;
// Bounds the search in typicalSampleDelta and sizes its tally array, so the two cannot drift
// apart.
constexpr uint32_t kTypicalDeltaEntries = 100;

// The array reference of five chars accepts only a four-character code with its terminating NUL,
// so a code of another length does not compile.
template <typename T>
const T* findTable(const Box* trackList, const char (&type)[5]) {
    return trackList == nullptr ? nullptr : boxAs<T>(findBox(trackList, fourCc(type)));
}

// Compares b with the room left above a before adding, because the unsigned sum itself would wrap
// silently. The file's counts and deltas are arbitrary, so time sums stick at the maximum instead
// of becoming small again.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
    // Dividing the maximum by a tests for overflow without performing the multiplication; a zero a
    // is excluded first to avoid dividing by zero.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
        return std::numeric_limits<uint64_t>::max();
    }
    return a * b;
}

}  // namespace

uint32_t sampleCount(const Box* trackList) {
    const auto* stsz = findTable<SampleSizeBox>(trackList, "stsz");
    return stsz == nullptr ? 0 : stsz->sampleCount;
}

uint32_t sampleSize(const Box* trackList, uint32_t n) {
    const auto* stsz = findTable<SampleSizeBox>(trackList, "stsz");
    if (stsz == nullptr) {
        return 0;
    }
    // A common size is returned for whatever n is passed, including 0 and numbers past the sample
    // count; the range check below guards only the per-sample array.
    if (stsz->sampleSize != 0) {
        return stsz->sampleSize;
    }
    if (!stsz->sizes || n < 1 || n > stsz->sampleCount) {
        return 0;
    }
    return stsz->sizes[n - 1];
}

// Example: entries (first chunk 1, 3 per chunk) and (first chunk 3, 2 per chunk), n = 10. The
// first entry covers 2 x 3 = 6 samples, so before becomes 6. In the second, k = (10 - 6 - 1) / 2 =
// 1, giving chunk 4 and before = 8. One sample, number 9, precedes n in that chunk, so its size is
// added to the chunk's offset.
uint64_t sampleOffset(const Box* trackList, uint32_t n) {
    const auto* stsc = findTable<SampleToChunkBox>(trackList, "stsc");
    if (n == 0 || stsc == nullptr || stsc->entryCount == 0 || !stsc->firstChunks) {
        return 0;
    }
    // Samples in the chunks before the current entry, then before the chunk.
    uint64_t before = 0;
    uint64_t chunk = 0;
    for (uint32_t i = 0; i < stsc->entryCount; ++i) {
        const uint32_t perChunk = stsc->samplesPerChunk[i];
        // An entry's run ends where the next one's first chunk begins. The last entry has no such
        // end and takes whatever samples remain; the chunk-offset count limits it later.
        if (i + 1 < stsc->entryCount) {
            const uint32_t first = stsc->firstChunks[i];
            const uint32_t next = stsc->firstChunks[i + 1];
            // Chunk numbers must grow; an entry that does not covers nothing.
            const uint64_t chunks = next > first ? next - first : 0;
            const uint64_t covered = chunks * perChunk;
            // Moving on only while the total stays below n keeps before < n, so the subtraction n
            // - before - 1 further down cannot wrap.
            if (before + covered < n) {
                before += covered;
                continue;
            }
        }
        // Only the last entry can get here with zero samples per chunk, as an earlier one covers
        // nothing and is passed over. Returning avoids a division by zero.
        if (perChunk == 0) {
            return 0;
        }
        const uint64_t k = (n - before - 1) / perChunk;
        chunk = stsc->firstChunks[i] + k;
        before += k * perChunk;
        break;
    }
    // Chunk numbers are 1-based, so 0 means either that no entry matched or that the table itself
    // names chunk 0; both would index before the array.
    if (chunk == 0) {
        return 0;
    }
    const auto* offsets = findTable<ChunkOffsetBox>(trackList, "stco");
    if (offsets == nullptr) {
        offsets = findTable<ChunkOffsetBox>(trackList, "co64");
    }
    if (offsets == nullptr || !offsets->chunkOffsets || chunk > offsets->entryCount) {
        return 0;
    }
    uint64_t offset = offsets->chunkOffsets[chunk - 1];
    const auto* stsz = findTable<SampleSizeBox>(trackList, "stsz");
    // A stored offset of 0 is passed on as the "nothing" value, without adding sizes to it.
    // Without a size table the start of the chunk is the best answer available.
    if (offset == 0 || stsz == nullptr) {
        return offset;
    }
    // The samples before n in its chunk: numbers before + 1 to n - 1.
    const uint64_t preceding = n - 1 - before;
    if (stsz->sampleSize != 0) {
        return saturatingAdd(offset, saturatingMultiply(preceding, stsz->sampleSize));
    }
    if (!stsz->sizes) {
        return offset;
    }
    // The sum stops at the sizes actually present, so a sample number beyond the size table adds
    // only the known sizes and reads nothing outside the array.
    const uint64_t last = std::min<uint64_t>(n - 1, stsz->sampleCount);
    for (uint64_t index = before; index < last; ++index) {
        offset += stsz->sizes[index];
    }
    return offset;
}

// Example: runs of 2 samples at delta 10 and 3 at delta 20, a = 3. The first run leaves before = 2
// and sum = 20; in the second, a - before + 1 = 2 deltas are added, giving 60. The + 1 makes the
// result the end of the sample, not its start.
uint64_t sampleEndTime(const Box* trackList, uint32_t a) {
    const auto* stts = findTable<TimeToSampleBox>(trackList, "stts");
    if (stts == nullptr || !stts->sampleCounts || !stts->sampleDeltas) {
        return 0;
    }
    uint64_t before = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < stts->entryCount; ++i) {
        const uint32_t count = stts->sampleCounts[i];
        const uint32_t delta = stts->sampleDeltas[i];
        if (a >= before && a - before < count) {
            return saturatingAdd(sum, saturatingMultiply(delta, a - before + 1));
        }
        sum = saturatingAdd(sum, saturatingMultiply(count, delta));
        before += count;
    }
    if (a == before) {
        return saturatingAdd(sum, stts->sampleDeltas[stts->entryCount - 1]);
    }
    return 0;
}

uint64_t totalSampleDuration(const Box* trackList) {
    const auto* stts = findTable<TimeToSampleBox>(trackList, "stts");
    if (stts == nullptr || !stts->sampleCounts || !stts->sampleDeltas) {
        return 0;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < stts->entryCount; ++i) {
        sum = saturatingAdd(sum, saturatingMultiply(stts->sampleCounts[i], stts->sampleDeltas[i]));
    }
    return sum;
}

// The running total is 64-bit so that large counts cannot wrap it. With counts 2 and 3, sample 2
// is not below the first total of 2 but is below 5, so the second entry's offset is returned. The
// result is the raw 32-bit pattern; a caller handling signed offsets must reinterpret it.
uint32_t compositionOffset(const Box* trackList, uint32_t a) {
    const auto* ctts = findTable<CompositionOffsetBox>(trackList, "ctts");
    if (ctts == nullptr || !ctts->sampleCounts || !ctts->sampleOffsets) {
        return 0;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < ctts->entryCount; ++i) {
        total += ctts->sampleCounts[i];
        if (total > a) {
            return ctts->sampleOffsets[i];
        }
    }
    return 0;
}

bool isSyncSample(const Box* trackList, uint32_t n) {
    const auto* stss = findTable<SyncSampleBox>(trackList, "stss");
    if (stss == nullptr) {
        return true;
    }
    if (stss->entryCount == 0 || !stss->syncSamples) {
        return false;
    }
    // A linear search that does not rely on the numbers being sorted.
    for (uint32_t i = 0; i < stss->entryCount; ++i) {
        if (stss->syncSamples[i] == n) {
            return true;
        }
    }
    return false;
}

uint32_t mediaTimescale(const Box* trackList) {
    const auto* mdhd = findTable<MediaHeaderBox>(trackList, "mdhd");
    return mdhd == nullptr ? 0 : mdhd->timescale;
}

// Entries with equal deltas are pooled even when they are not adjacent. Runs of 1 at 1001, 5 at
// 1000 and 6 at 1001 tally 7 samples for 1001 against 5 for 1000, so 1001 is returned.
uint32_t typicalSampleDelta(const Box* trackList) {
    const auto* stts = findTable<TimeToSampleBox>(trackList, "stts");
    if (stts == nullptr || stts->entryCount == 0 || !stts->sampleCounts) {
        return 0;
    }
    struct Tally {
        uint32_t delta;
        uint64_t samples;
    };
    std::array<Tally, kTypicalDeltaEntries> tallies{};
    size_t distinct = 0;
    const uint32_t entries = std::min(stts->entryCount, kTypicalDeltaEntries);
    for (uint32_t i = 0; i < entries; ++i) {
        size_t t = 0;
        // A delta not seen before ends the search at distinct and opens a new slot there. Each
        // entry opens at most one slot, so the array cannot overflow.
        while (t < distinct && tallies[t].delta != stts->sampleDeltas[i]) {
            ++t;
        }
        if (t == distinct) {
            tallies[distinct++] = {stts->sampleDeltas[i], 0};
        }
        tallies[t].samples += stts->sampleCounts[i];
    }
    size_t best = 0;
    for (size_t t = 1; t < distinct; ++t) {
        if (tallies[t].samples > tallies[best].samples) {
            best = t;
        }
    }
    return tallies[best].delta;
}

// Example: 100,000 at timescale 90,000 gives q = 1 and r = 10,000, so the result is 10,000,000 +
// 1,111,111 = 11,111,111.
int64_t toHundredNanoseconds(int64_t value, uint32_t timescale) {
    if (timescale == 0) {
        return 0;
    }
    // value = q x timescale + r with |r| < timescale, so r x 10^7 fits and
    // the sum truncates as the whole product would.
    const int64_t q = value / timescale;
    const int64_t r = value % timescale;
    // The extra 1 taken off leaves room for the remainder's part, which is below one second.
    // Values past the limit are pinned to the end of the range.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kUnitsPerSecond - 1;
    if (q > kLimit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (q < -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    return q * kUnitsPerSecond + r * kUnitsPerSecond / timescale;
}

// Adding half the divisor before dividing changes the result from plain truncation: 5 ticks at
// 90,000 give 556 here and 555 in toHundredNanoseconds.
int64_t toHundredNanosecondsRounded(int64_t value, uint32_t timescale) {
    if (timescale == 0) {
        return 0;
    }
    const int64_t half = (static_cast<int64_t>(timescale) + 1) / 2;
    constexpr int64_t kDirect = std::numeric_limits<int64_t>::max() / kUnitsPerSecond - 1;
    if (value <= kDirect && value >= -kDirect) {
        return (value * kUnitsPerSecond + half) / timescale;
    }
    // Beyond the direct product's range: whole seconds first, as above.
    const int64_t q = value / timescale;
    const int64_t r = value % timescale;
    if (q > kDirect) {
        return std::numeric_limits<int64_t>::max();
    }
    if (q < -kDirect) {
        return std::numeric_limits<int64_t>::min();
    }
    return q * kUnitsPerSecond + (r * kUnitsPerSecond + half) / timescale;
}

namespace {

// Composition times of samples, as signed values; decode times beyond this
// are held at it so that adding an offset cannot overflow.
constexpr uint64_t kTimeLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 4);

// The result is negative when a negative offset outweighs the decode time, so callers cannot take
// 0 as the earliest time.
int64_t compositionTime(uint64_t decodeTime, int64_t offset) {
    return static_cast<int64_t>(std::min(decodeTime, kTimeLimit)) + offset;
}

// Finds the minimum over the segments' first samples. The found flag separates "no segments" from
// a real earliest time of 0 and lets a first segment of any value be taken.
class EarliestComposition final : public SampleTimeVisitor {
public:
    bool visit(const SampleTimeSegment& segment) override {
        // Within a segment composition times grow with the decode times.
        const int64_t first = compositionTime(segment.decodeTime, segment.compositionOffset);
        if (!found || first < earliest) {
            earliest = first;
            found = true;
        }
        return true;
    }
    bool found = false;
    int64_t earliest = 0;
};

// Counts samples in the half-open window [begin, end) by arithmetic per segment, without stepping
// through the samples.
class FirstSecondCount final : public SampleTimeVisitor {
public:
    FirstSecondCount(int64_t begin, int64_t end) : begin_(begin), end_(end) {}
    bool visit(const SampleTimeSegment& segment) override {
        const int64_t first = compositionTime(segment.decodeTime, segment.compositionOffset);
        const int64_t step = segment.duration;
        // With zero duration the segment's samples share one time, so they are counted together or
        // not at all; the division below needs a nonzero step.
        if (step == 0) {
            if (first >= begin_ && first < end_) {
                count = saturatingAdd(count, segment.sampleCount);
            }
            return true;
        }
        // Samples j = 0 .. sampleCount - 1 at first + j x step; those inside
        // [begin, end) are lo <= j < hi.
        const int64_t lo = first >= begin_ ? 0 : (begin_ - first + step - 1) / step;
        // Both bounds are divisions rounded up. With first = 0, step = 40 and end = 1000, hi =
        // 1039 / 40 = 25: samples 0 to 24 lie inside, the last at 960. A short segment may end
        // sooner, hence the clamping to its sample count.
        const int64_t hi = first >= end_ ? 0 : (end_ - first + step - 1) / step;
        const auto clampedLo = std::min<uint64_t>(static_cast<uint64_t>(lo), segment.sampleCount);
        const auto clampedHi = std::min<uint64_t>(static_cast<uint64_t>(hi), segment.sampleCount);
        if (clampedHi > clampedLo) {
            count = saturatingAdd(count, clampedHi - clampedLo);
        }
        return true;
    }
    uint64_t count = 0;

private:
    int64_t begin_;
    int64_t end_;
};

}  // namespace

int64_t estimateFrameDuration(const Box* track, const Box* tree, uint32_t timescale) {
    if (timescale == 0 || track == nullptr) {
        return 0;
    }
    const Box* trackList = track->boxType == fourCc("trak") ? track->firstChild : track;
    EarliestComposition earliest;
    forEachSampleTimeSegment(trackList, tree, earliest);
    if (!earliest.found) {
        return 0;
    }
    // One second of media time is `timescale` ticks: a sample counts when its
    // composition time t gives toHundredNanoseconds(t - earliest) below
    // 10,000,000, that is t - earliest < timescale.
    FirstSecondCount counter(earliest.earliest, earliest.earliest + timescale);
    // The same segments are walked again, as the window is known only after the minimum over them
    // is complete.
    forEachSampleTimeSegment(trackList, tree, counter);
    if (counter.count == 0) {
        return 0;
    }
    // 25 samples give 400,000. Capping the count at one more than the dividend keeps the cast in
    // range and still yields 0 for larger counts.
    return kUnitsPerSecond /
           static_cast<int64_t>(std::min<uint64_t>(counter.count, kUnitsPerSecond + 1));
}

}  // namespace mediainspect
