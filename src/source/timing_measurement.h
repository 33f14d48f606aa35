// Duration measurement of program streams: the first presentation times of
// the first video and audio stream from the head of the file, the last ones
// from its tail, and the frame periods, with an estimate from the file size
// and the multiplex rate when the time stamps span a second or less.
#pragma once

#include <cstdint>

#include "mediainspect/container_type.h"
#include "mediainspect/records.h"

namespace mediainspect {

class ByteSource;

// How a program stream is read: the pack syntax, the CD-XA sector form (and
// the offset of its first sector) and MPEG-4 Part 2 video.
struct ProgramStreamLayout {
    bool isMpeg1 = false;
    bool cdxa = false;
    uint64_t cdxaOffset = 0;
    bool isMpeg4 = false;
};

// What the forward scan finds.  Times in 100-ns units, -1 when not found.
struct FirstTimes {
    int64_t firstVideo = -1;
    int64_t firstAudio = -1;
    int32_t videoPeriod = -1;
    int32_t audioPeriod = 0;
    int32_t videoStreamIndex = -1;
    int32_t audioStreamIndex = -1;
    // Bytes per second of the video from its sequence header, 0 unknown.
    int64_t videoByteRate = 0;
    // The first time stamp met: later times are unwrapped around it.
    int64_t reference = -1;
};

struct LastTimes {
    int64_t lastVideo = 0;  // 0 when the video end was not found
    int64_t lastAudio = 0;
};

// A 33-bit presentation time (in 100-ns units) moved by whole wraps of the
// 90 kHz clock to lie within half a wrap of `reference`; -1 and negative
// references leave it as it is.
int64_t unwrapTime(int64_t time, int64_t reference);

bool scanFirstTimes(ByteSource& source, const ProgramStreamLayout& layout, FirstTimes& out);
bool scanLastTimes(ByteSource& source, const ProgramStreamLayout& layout, const FirstTimes& first,
                   LastTimes& out);
// Multiplex rate in bytes per second from the pack clock references in the
// 512000 bytes at the source's position; false without two packs whose
// clock grew.
bool sampleByteRate(ByteSource& source, bool isMpeg1, double& bytesPerSecond);

// The timing of a program stream of container type 1 to 7 (the source is
// the whole file).  False when the file is empty or a scan fails.
bool measureProgramStreamTiming(ByteSource& source, ContainerType type, TimingSummary& out);

}  // namespace mediainspect
