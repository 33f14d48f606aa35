// Container codes reported by detection and by IMediaInspector::Open.
#pragma once

#include <cstdint>

namespace mediainspect {

using ContainerType = uint32_t;

enum : ContainerType {
    kContainerUnknown = 0,
    kContainerMpeg1Ps = 1,
    kContainerMpeg2Ps = 2,
    kContainerVideoCd = 3,  // MPEG-1 program stream in the CD-XA sector form
    kContainerSuperVideoCd = 4,
    kContainerMpeg4Ps = 5,  // MPEG-4 Part 2 video in an MPEG-2 program stream
    kContainerDvdVideo = 6,
    kContainerDvdRecording = 7,
    kContainerTransportStream = 8,
    kContainerMp4 = 9,
    kContainerMpeg1Video = 10,  // elementary streams
    kContainerMpeg2Video = 11,
    kContainerMpeg4Video = 12,
    kContainerTransport130 = 13,
    // Elementary streams recognised only with kPropertyExtendedDetection set.
    kContainerH264Video = 15,  // H.264 Annex B byte stream
    kContainerMpegAudio = 16,  // MPEG audio Layers I-III (MP1, MP2, MP3)
    kContainerAc3 = 17,
    kContainerDts = 18,
    kContainerAacAdts = 19,    // AAC in ADTS frames
    kContainerHevcVideo = 20,  // H.265 Annex B byte stream
    kContainerEac3 = 21,       // E-AC-3 syncframes
};

}  // namespace mediainspect
