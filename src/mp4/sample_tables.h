// Sample lookup in the tables of one track's "stbl": how many samples the
// track has, where a sample lies in the file, how large it is, when it
// ends, its composition offset and whether it is a sync sample; and the
// conversion of media time to 100-nanosecond units.
//
// Every query takes a track's box list (the firstChild of its "trak" box)
// and finds the table it needs in that list, so a missing table gives the
// query's "nothing" value (0, or true for isSyncSample without "stss").
// Sample numbers are 1-based for sizes, offsets and sync samples, 0-based
// for end times and composition offsets.  These queries see the movie's
// own tables only; fragments.h extends them over movie fragments.
//
// Each query keeps no index and walks its table from the start: its cost is
// linear in the entries of the table (and, for sampleOffset, in the samples
// before the requested one in its chunk).  A consumer that walks all
// samples' times uses forEachSampleTimeSegment (fragments.h), which visits
// the tables once.
#pragma once

#include <cstdint>

#include "mp4/box.h"

namespace mediainspect {

// The "stsz" sample count, or 0.  "stz2" is not consulted.
uint32_t sampleCount(const Box* trackList);
// Size in bytes of sample n (1-based), or 0.
uint32_t sampleSize(const Box* trackList, uint32_t n);
// File offset of sample n (1-based), or 0.
uint64_t sampleOffset(const Box* trackList, uint32_t n);
// Media time at which sample a (0-based) ends; for a one past the last
// sample of "stts", the total duration plus the last delta; otherwise 0.
uint64_t sampleEndTime(const Box* trackList, uint32_t a);
// Composition offset of sample a (0-based) as stored, or 0.
uint32_t compositionOffset(const Box* trackList, uint32_t a);
// Whether sample n (1-based) is a sync sample: true for every sample when
// there is no "stss", false for every sample when it is empty.
bool isSyncSample(const Box* trackList, uint32_t n);
// The "mdhd" timescale, or 0.
uint32_t mediaTimescale(const Box* trackList);
// The delta that covers the most samples among the first 100 "stts"
// entries (on a tie the one seen first), or 0.
uint32_t typicalSampleDelta(const Box* trackList);
// Sum of all "stts" durations (count times delta of every entry), or 0.
uint64_t totalSampleDuration(const Box* trackList);

// value x 10,000,000 / timescale, truncated toward zero; 0 for timescale 0.
int64_t toHundredNanoseconds(int64_t value, uint32_t timescale);
// (value x 10,000,000 + (timescale + 1) / 2) / timescale; 0 for timescale 0.
int64_t toHundredNanosecondsRounded(int64_t value, uint32_t timescale);

// Frame duration in 100-ns units estimated from the samples presented in the
// track's first second: 10,000,000 / their number, or 0 (timescale 0, no
// samples).  Presentation times are composition times, decode time plus
// composition offset, counted from the earliest of them; fragments count.
// `track` is a "trak" box or its box list; `tree` the file's top-level list.
int64_t estimateFrameDuration(const Box* track, const Box* tree, uint32_t timescale);

}  // namespace mediainspect
