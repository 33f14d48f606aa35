// Tells the forms of a program stream apart once its first pack header is
// known: video CD among MPEG-1 streams; super video CD, MPEG-4 Part 2 video,
// DVD-Video and DVD video recordings among MPEG-2 streams.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"

namespace mediainspect {

class ByteSource;

// `packPosition`: the file offset of the first pack header.  Both move the
// source's position.

// kContainerVideoCd when the first pack has an SCR below 2^22 and the video
// CD mux_rate (at most 3528), else kContainerMpeg1Ps.
ContainerType classifyMpeg1ProgramStream(ByteSource& source, uint64_t packPosition);

// kContainerSuperVideoCd for 2324-byte packs with a 480- or 576-line super
// video CD sequence header (or nothing but such packs to the end of the
// file); otherwise, from the program-stream content, kContainerMpeg4Ps,
// kContainerDvdRecording, kContainerDvdVideo or kContainerMpeg2Ps.
ContainerType classifyMpeg2ProgramStream(ByteSource& source, uint64_t packPosition);

}  // namespace mediainspect
