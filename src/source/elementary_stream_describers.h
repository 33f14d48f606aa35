// Bare elementary-stream files read with the extended detection switched on
// (kPropertyExtendedDetection): probes that recognise them where the
// container tests find nothing, describers that link one StreamDescription
// for the stream into a StreamList, and duration measurement.
//
// Video: MPEG-1/2 video (kContainerMpeg1Video, kContainerMpeg2Video),
// MPEG-4 Part 2 video (kContainerMpeg4Video) and H.264 in Annex B byte-stream
// form (kContainerH264Video).  Audio: MPEG audio Layers I-III
// (kContainerMpegAudio), AC-3 (kContainerAc3), DTS (kContainerDts) and AAC in
// ADTS frames (kContainerAacAdts); E-AC-3 (kContainerEac3, kCodecEac3 with
// detail1 the speaker mask of the whole access unit).
//
// Conventions shared by every function here:
// - The source is the whole file, owned by the caller; the functions move its
//   position freely.  A measurement reads at most kElementaryStreamReadBudget
//   bytes of the stream besides the head its description reads (a file
//   larger than the budget is read from its head and its tail only).
// - Descriptions are filled the way the program-stream and transport-stream
//   readers fill them, so that the inspector's video and audio rules apply
//   unchanged: kind, codec code, the video or audio part of the record.
//   Audio: kCodecMpegAudio (MPEG-1) or kCodecMpeg2Audio (MPEG-2 and 2.5) with
//   detail0 the layer - 1, detail1 the channel mode, detail2 the bit rate
//   (bits per second) and bit 0 of byte 49 the protection flag; kCodecAc3 and
//   kCodecDts with the surround details; kCodecAac with detail0 the AAC
//   profile code (0 LC, 1 HE-AAC, 2 other).
// - Timing: 100-ns units; startTime, firstVideoTime (video) or firstAudioTime
//   (audio) 0; the other stream's first time -1 and its end 0; videoEnd or
//   audioEnd the duration; the frame period of the stream.  `estimated` is
//   set when the duration is not exact: the file exceeded the read budget, or
//   a rate was assumed rather than counted.
// - Failures are return values (false, kContainerUnknown); nothing throws.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"
#include "mediainspect/records.h"

namespace mediainspect {

class ByteSource;
class StreamList;

// The most bytes one measurement or description reads from a file: 16 MiB.
// Larger files are measured from their first and last
// kElementaryStreamReadBudget / 2 bytes and flagged as estimates.
inline constexpr uint64_t kElementaryStreamReadBudget = 16ULL * 1024 * 1024;

// ---- Audio elementary streams ------------------------------------------

// kContainerMpegAudio, kContainerAc3, kContainerDts or kContainerAacAdts when
// the file is a bare audio elementary stream of that kind (several
// consecutive frames whose headers agree), else kContainerUnknown.  Called
// by detection only where the container tests found nothing.
ContainerType probeAudioElementaryStream(ByteSource& source);

// Links one audio description (kind kStreamAudio) for a file of the given
// type into the list.  False when the stream cannot be described (or the
// type is not an audio elementary-stream type).
bool describeAudioElementaryStream(ByteSource& source, ContainerType type, StreamList& list);

// The timing of a file of the given audio type.  False when it cannot be
// measured.
bool measureAudioElementaryStreamTiming(ByteSource& source, ContainerType type, TimingSummary& out,
                                        bool& estimated);

// ---- Video elementary streams ------------------------------------------

// kContainerH264Video when the buffer (the head of the file) holds an H.264
// Annex B byte stream: a sequence parameter set, a picture parameter set and
// slices, in consecutive NAL units that agree with each other; else
// kContainerUnknown.
ContainerType probeH264ElementaryStream(const uint8_t* buffer, uint32_t length);

// Links one video description (kind kStreamVideo) for a file of type 10, 11,
// 12 or 15 into the list.
bool describeVideoElementaryStream(ByteSource& source, ContainerType type, StreamList& list);

// The timing of a file of type 10, 11, 12 or 15.
bool measureVideoElementaryStreamTiming(ByteSource& source, ContainerType type, TimingSummary& out,
                                        bool& estimated);

// ---- HEVC elementary streams (type 20) ----------------------------------

// kContainerHevcVideo when the buffer (the head of the file) holds an H.265
// Annex B byte stream: a VPS, SPS and PPS that decode and refer to each
// other, then slice segments of pictures that name the PPS, in consecutive
// well-formed NAL units of a single layer; else kContainerUnknown.
ContainerType probeHevcElementaryStream(const uint8_t* buffer, uint32_t length);

// Links one video description (kind kStreamVideo, codec kCodecHevc) into the
// list: the parameter sets before the first slice in the configuration
// areas, size, profile (general_profile_idc), level, rate, aspect and field
// coding from them.
bool describeHevcElementaryStream(ByteSource& source, StreamList& list);

// The timing of an HEVC elementary stream: the pictures counted times the
// picture period.
bool measureHevcElementaryStreamTiming(ByteSource& source, TimingSummary& out, bool& estimated);

// The field order of the stream whose head is given: the pic_struct of the
// first picture timing message (0 when there is none or it says frame).
int32_t hevcElementaryStreamFieldOrder(const uint8_t* head, uint32_t length);

// MPEG-4 Part 2: vop_time_increment_resolution of the first video object
// layer in the buffer (0 when there is none), and fixed_vop_rate.
uint32_t mpeg4TimeResolution(const uint8_t* data, uint32_t length, bool& fixedRate);

// True for the container codes of this header (10-12, 15-21).
constexpr bool isElementaryStreamType(ContainerType type) {
    return (type >= kContainerMpeg1Video && type <= kContainerMpeg4Video) ||
           (type >= kContainerH264Video && type <= kContainerAacAdts) ||
           type == kContainerHevcVideo || type == kContainerEac3;
}
constexpr bool isAudioElementaryStreamType(ContainerType type) {
    return (type >= kContainerMpegAudio && type <= kContainerAacAdts) || type == kContainerEac3;
}

}  // namespace mediainspect
