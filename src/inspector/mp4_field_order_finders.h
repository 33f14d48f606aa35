// Which field of interlaced video in an MP4 file comes first, read from the
// first coded pictures of the video track the file is described by (the
// track chooseMp4Tracks picks).  Each finder answers 0 (undecided), 1 (top
// field first) or 2 (bottom field first).
#pragma once

#include <cstdint>
#include <span>

namespace mediainspect {

class ByteSource;
struct Box;
struct SequenceParameterSet;
struct PictureParameterSet;
struct HevcSequenceParameterSet;

// Bytes of a sample the finders look at.
inline constexpr uint32_t kFieldOrderSampleBytes = 4096;

// MPEG-4 Visual: the first video object plane header (start code
// 00 00 01 B6, ISO/IEC 14496-2 6.2.5) in `sample`, read up to
// top_field_first.  `timeResolution` is vop_time_increment_resolution of
// the video object layer (0: the increment has no bits).  0 when there is
// no such header, the plane is not coded, or the bytes end first.
int32_t readVopFieldOrder(std::span<const uint8_t> sample, uint32_t timeResolution);

// H.264: the slice header of the first slice NAL unit (types 1 and 5) of
// `sample`, NAL units prefixed by lengths of `lengthSize` bytes (1 to 4).
// A field slice answers by bottom_field_flag; a frame slice by the sign of
// delta_pic_order_cnt_bottom (negative: bottom first; absent: top first).
// 0 when no slice header can be read.
int32_t readH264SliceFieldOrder(std::span<const uint8_t> sample, uint32_t lengthSize,
                                const SequenceParameterSet& sps, const PictureParameterSet& pps);

// MPEG-4 Visual track: sample 1 of the described video track, whose first
// sample entry must be "mp4v".  `tree` is the file's box tree (null: no
// decision).
int32_t findMpeg4FieldOrder(ByteSource& source, const Box* tree);

// H.264 track ("avc1"): samples 1 and 2 of the described video track, with
// the first sequence and picture parameter set of its configuration.  The
// answer is sample 1's; when sample 2 gives the other order the samples
// are single fields and *frameRate (when not null) is halved.
int32_t findH264FieldOrder(ByteSource& source, const Box* tree, double* frameRate);

// HEVC track ("hvc1", "hev1"): the pic_struct of the first picture timing
// message in sample 1 of the described video track, NAL units prefixed by
// the configuration's length size, with the first SPS of "hvcC".
int32_t findHevcFieldOrder(ByteSource& source, const Box* tree);

// The field order of length-prefixed NAL units (`lengthSize` 1 to 4) as
// HevcFieldOrderScan reads them.
int32_t readHevcSampleFieldOrder(std::span<const uint8_t> sample, uint32_t lengthSize,
                                 const HevcSequenceParameterSet& sps);

}  // namespace mediainspect
