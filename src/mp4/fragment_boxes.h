// Records of the boxes of fragmented files: movie extends ("mehd",
// "trex"), movie fragments ("mfhd", "tfhd", "trun") and the fragment random
// access boxes ("tfra", "mfro").
//
// Per-sample arrays of "trun" are owned by the record and allocated without
// throwing.  When the run carries per-sample fields its sample count is
// clamped to the whole samples the box holds; a failed allocation leaves
// the arrays null and clears the run's sample count, so no query reads a
// missing array.  A box too short for its fixed fields is not decoded and is
// kept as a plain Box with its head only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "mp4/box.h"

namespace mediainspect {

// Flag bits of "tfhd".
constexpr uint32_t kTfhdBaseDataOffsetPresent = 0x000001;
constexpr uint32_t kTfhdSampleDescriptionIndexPresent = 0x000002;
constexpr uint32_t kTfhdDefaultSampleDurationPresent = 0x000008;
constexpr uint32_t kTfhdDefaultSampleSizePresent = 0x000010;
constexpr uint32_t kTfhdDefaultSampleFlagsPresent = 0x000020;
constexpr uint32_t kTfhdDurationIsEmpty = 0x010000;
constexpr uint32_t kTfhdDefaultBaseIsMoof = 0x020000;

// Flag bits of "trun".
constexpr uint32_t kTrunDataOffsetPresent = 0x000001;
constexpr uint32_t kTrunFirstSampleFlagsPresent = 0x000004;
constexpr uint32_t kTrunSampleDurationPresent = 0x000100;
constexpr uint32_t kTrunSampleSizePresent = 0x000200;
constexpr uint32_t kTrunSampleFlagsPresent = 0x000400;
constexpr uint32_t kTrunSampleCompositionTimeOffsetPresent = 0x000800;

// Bit of the sample flags that marks a sample that is not a sync sample.
constexpr uint32_t kSampleIsNonSyncSample = 0x10000;

// "mehd": the duration of the whole fragmented movie.
struct MovieExtendsHeaderBox : Box {
    uint64_t fragmentDuration = 0;  // 64-bit in version 1, widened in version 0
};

// "trex": the defaults of one track's fragments.
struct TrackExtendsBox : Box {
    uint32_t trackId = 0;
    uint32_t defaultSampleDescriptionIndex = 0;
    uint32_t defaultSampleDuration = 0;
    uint32_t defaultSampleSize = 0;
    uint32_t defaultSampleFlags = 0;
};

// "mfhd".
struct MovieFragmentHeaderBox : Box {
    uint32_t sequenceNumber = 0;
};

// "tfhd": the track of a track fragment and the fields that override the
// "trex" defaults; a field whose flag is clear is 0.
struct TrackFragmentHeaderBox : Box {
    uint32_t trackId = 0;
    uint64_t baseDataOffset = 0;
    uint32_t sampleDescriptionIndex = 0;
    uint32_t defaultSampleDuration = 0;
    uint32_t defaultSampleSize = 0;
    uint32_t defaultSampleFlags = 0;
};

// "trun": one run of contiguous samples.  Each per-sample array exists only
// when its flag is set.
struct TrackRunBox : Box {
    uint32_t sampleCount = 0;
    int32_t dataOffset = 0;
    uint32_t firstSampleFlags = 0;
    std::unique_ptr<uint32_t[]> sampleDurations;
    std::unique_ptr<uint32_t[]> sampleSizes;
    std::unique_ptr<uint32_t[]> sampleFlags;
    // As stored; signed in version 1 boxes.
    std::unique_ptr<uint32_t[]> sampleCompositionTimeOffsets;
};

// "tfra": only the head is decoded.
struct TrackFragmentRandomAccessBox : Box {
    uint32_t trackId = 0;
    uint8_t lengthSizeOfTrafNum = 0;
    uint8_t lengthSizeOfTrunNum = 0;
    uint8_t lengthSizeOfSampleNum = 0;
    uint32_t numberOfEntry = 0;
};

// "mfro": the size of the enclosing "mfra".
struct MovieFragmentRandomAccessOffsetBox : Box {
    uint32_t size = 0;
};

// The record of a fragment box of `type` ("mehd", "trex", "mfhd", "tfhd",
// "trun", "tfra", "mfro") decoded from `box`, the box's own bytes with its
// header.  A plain Box with the head only when the box is too short for its
// fixed fields; null for another type, without a header, or when allocation
// fails.
Box* readFragmentBox(uint32_t type, std::span<const uint8_t> box);

}  // namespace mediainspect
