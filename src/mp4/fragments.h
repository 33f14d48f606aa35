// Sample lookup across a track's movie tables and all movie fragments of a
// fragmented file ("mvex" in "moov", "moof" boxes after it).  On a file
// without "mvex" every query here is exactly its counterpart of
// sample_tables.h, even when the file holds "moof" boxes.
//
// Every query takes the track's box list (the firstChild of its "trak") and
// the file's top-level box list.  The track's samples are numbered across
// the tables first and then the runs of its track fragments in file order;
// fragments of other tracks do not count.  A fragment sample's file offset
// follows the data-offset rules of fragmented files: the "tfhd" base data
// offset when it has one, else the start of the enclosing "moof" (for every
// track fragment when default-base-is-moof is set, else for the first one;
// a later track fragment without either starts where the data of the one
// before it ended), plus the run's data offset, or, for a run without one,
// where the previous run of the track fragment ended.  The "moof" position
// is the sum of the sizes of the top-level boxes before it.
//
// Per-sample queries walk the fragments from the first "moof": one call
// costs time linear in the runs and samples before the requested sample.
// forEachSampleTimeSegment visits all of a track's sample times in one pass.
#pragma once

#include <cstdint>

#include "mp4/box.h"

namespace mediainspect {

// The "tkhd" track ID when the list begins with a "tkhd", else -1.
int64_t trackIdOf(const Box* trackList);

// Samples in the tables plus in every fragment run of the track (held at
// the largest 32-bit value).  Fragments of a track without "trex" do not
// count, as no per-sample query can answer for them.
uint32_t trackSampleCount(const Box* trackList, const Box* tree);
// Size of sample n (1-based), or 0.
uint32_t trackSampleSize(const Box* trackList, uint32_t n, const Box* tree);
// File offset of sample n (1-based), or 0.
uint64_t trackSampleOffset(const Box* trackList, uint32_t n, const Box* tree);
// Media time at which sample a (0-based) ends, or 0.  A fragment sample
// ends at the duration of the tables plus the durations of the fragment
// samples up to and including it.
uint64_t trackSampleEndTime(const Box* trackList, uint32_t a, const Box* tree);
// Composition offset of sample a (0-based) as stored, or 0.
uint32_t trackCompositionOffset(const Box* trackList, uint32_t a, const Box* tree);
// Whether sample n (1-based) is a sync sample; false beyond the track.
bool trackIsSyncSample(const Box* trackList, uint32_t n, const Box* tree);
// The track's duration in 100-ns units with its media timescale.  Without
// "mvex", the end time of the last sample of the tables.  With "mvex", the
// span of composition times: the latest composition time plus duration of
// any sample, less the earliest composition time.  `track` is a "trak" box
// or its box list.
int64_t trackDuration(const Box* track, const Box* tree);

// A run of consecutive samples (in decoding order) that share one duration
// and one composition offset: sample j of it decodes at decodeTime + j x
// duration and is composed at that plus compositionOffset.
struct SampleTimeSegment {
    uint64_t sampleCount = 0;
    uint64_t decodeTime = 0;
    uint32_t duration = 0;
    // Signed: version 1 "ctts" and "trun" boxes store signed offsets.
    int64_t compositionOffset = 0;
};

class SampleTimeVisitor {
public:
    SampleTimeVisitor() = default;
    SampleTimeVisitor(const SampleTimeVisitor&) = delete;
    SampleTimeVisitor& operator=(const SampleTimeVisitor&) = delete;
    virtual ~SampleTimeVisitor() = default;
    // False stops the walk.
    virtual bool visit(const SampleTimeSegment& segment) = 0;
};

// Visits the times of all samples of the track in decoding order: the
// "stts" entries (split where "ctts" entries change), then the runs of the
// track's fragments (whole runs when they carry no per-sample durations or
// offsets, else one segment per sample).  The cost is linear in the table
// entries and the stored per-sample fields, never in a bare sample count.
void forEachSampleTimeSegment(const Box* trackList, const Box* tree, SampleTimeVisitor& visitor);

}  // namespace mediainspect
