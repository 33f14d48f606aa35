// Records of the sample-table boxes inside "stbl": time to sample, composition
// offsets, sample sizes, sample to chunk, chunk offsets and sync samples.
//
// Every entry array is owned by its record and allocated without throwing;
// an array whose allocation failed stays null and the queries treat the
// table as missing.  Entry counts are clamped to the entries the box really
// holds: a count larger than the rest of the box allows is cut to the whole
// entries present, so no array is ever larger than its box and no entry is
// read from outside it.  A box too short for its fixed fields is not decoded
// and is kept as a plain Box with its head only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "mp4/box.h"

namespace mediainspect {

// "stts": runs of samples that share one duration (decoding-time delta).
struct TimeToSampleBox : Box {
    uint32_t entryCount = 0;
    std::unique_ptr<uint32_t[]> sampleCounts;
    std::unique_ptr<uint32_t[]> sampleDeltas;
};

// "ctts": runs of samples that share one composition offset.  The offsets
// are kept as stored; version 1 boxes hold them as signed values.
struct CompositionOffsetBox : Box {
    uint32_t entryCount = 0;
    std::unique_ptr<uint32_t[]> sampleCounts;
    std::unique_ptr<uint32_t[]> sampleOffsets;
};

// "stsz": the common sample size, or 0 and one size per sample.
struct SampleSizeBox : Box {
    uint32_t sampleSize = 0;
    // With a common size, the count as stored; otherwise the sizes present.
    uint32_t sampleCount = 0;
    std::unique_ptr<uint32_t[]> sizes;  // only when sampleSize is 0
};

// "stz2": compact sample sizes.  Only the head is decoded.
struct CompactSampleSizeBox : Box {
    uint8_t fieldSize = 0;
    uint32_t sampleCount = 0;
};

// "stsc": runs of chunks that hold the same number of samples.  The three
// arrays are present together or not at all.
struct SampleToChunkBox : Box {
    uint32_t entryCount = 0;
    std::unique_ptr<uint32_t[]> firstChunks;
    std::unique_ptr<uint32_t[]> samplesPerChunk;
    std::unique_ptr<uint32_t[]> sampleDescriptionIndexes;
};

// "stco" (32-bit) and "co64" (64-bit) chunk offsets, both kept as 64-bit
// values; boxType tells which box it was.
struct ChunkOffsetBox : Box {
    uint32_t entryCount = 0;
    std::unique_ptr<uint64_t[]> chunkOffsets;
};

// "stss": the 1-based numbers of the sync samples.
struct SyncSampleBox : Box {
    uint32_t entryCount = 0;
    std::unique_ptr<uint32_t[]> syncSamples;
};

// The record of a sample-table box of `type` ("stts", "ctts", "stsz",
// "stz2", "stsc", "stco", "co64", "stss") decoded from `box`, the box's own
// bytes with its header.  A plain Box with the head only when the box is
// too short for its fixed fields; null for another type, without a header,
// or when allocation fails.
Box* readSampleTableBox(uint32_t type, std::span<const uint8_t> box);

}  // namespace mediainspect
