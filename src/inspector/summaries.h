// Condensing the StreamDescription of a first video or first audio stream
// into the small records the host receives (VideoSummary, AudioSummary,
// MpegAudioInfo, SurroundAudioInfo, CodecConfigRecord).  Pure functions: no
// input or output, no allocation.
#pragma once

#include <cstdint>

#include "mediainspect/records.h"

namespace mediainspect {

// The finder that decides the field order of a first video stream.
enum class FieldOrderSearch { kNone, kMpeg2, kMpeg4, kH264, kHevc };

// videoFormat of a video codec code as the open operation maps it: the
// H.264 of transport streams (22) has no mapping there and gives 0.
uint32_t videoFormatForCodec(uint32_t codec);

// The open operation's VideoSummary of a video description: frame rate,
// bit rate, size and aspect from the description, videoFormat by codec,
// profile for H.263, H.264 and MVC; fieldOrder 0 (the caller asks the
// finder that fieldOrderSearchFor names).  All other fields 0.
VideoSummary summariseVideo(const StreamDescription& d);

// Which finder decides fieldOrder: the one for MPEG-2 video, MPEG-4 Part 2
// video or H.264 (codecs 7 and 24) when the description is not
// progressive; kNone otherwise (MPEG-1 video is always progressive).
FieldOrderSearch fieldOrderSearchFor(const StreamDescription& d);

// A video-CD picture: 352 x 240 or 352 x 288 with aspect 4:3.  A file
// detected as a video CD whose first video is not such a picture is an
// ordinary MPEG-1 program stream.
bool isVideoCdPicture(const VideoSummary& v);

// The decoder configuration of a video description.  Each length is the
// description's, clamped to 0 ... 25600; exactly that many bytes are copied
// and the rest of the record is zero.
void copyCodecConfig(const StreamDescription& d, CodecConfigRecord& out);

// Speaker mask of a channel layout code (the AC-3 acmod 0-7 and the
// TrueHD/MLP codes 16 and 17), plus the low-frequency bit when lfe is set.
uint32_t speakerMaskFor(uint32_t layoutCode, bool lfe);

// MPEG audio (codecs 9 and 10): layer detail0 + 1 and channel mode detail1
// where they are in range (else 0), protection flag bit 0 of the second
// header byte (byte 49 of the record).
MpegAudioInfo makeMpegAudioInfo(const StreamDescription& a);

// AC-3, DTS, TrueHD/MLP and transport private audio: LFE flag = low byte of
// detail2, layout code = low byte of detail0, speaker mask from both, and
// the bitstream id (low byte of detail4) when withBitstreamId is set.
SurroundAudioInfo makeSurroundAudioInfo(const StreamDescription& a, bool withBitstreamId);

// audioFormat of an audio codec code; 0 for codecs without one.
uint32_t audioFormatForCodec(uint32_t codec);

// The codec record kept beside an AudioSummary.
enum class AudioCodecRecord { kNone, kMpeg, kSurround };
AudioCodecRecord audioCodecRecordFor(uint32_t codec);

// The AudioSummary of an audio description; false (out untouched) for a
// codec without an audioFormat.  bitRate is the header bit rate (detail2)
// for MPEG audio and bytesPerSecond x 8 for every other codec.
bool summariseAudio(const StreamDescription& a, AudioSummary& out);

// The host's AAC profile code of an MPEG-4 audio object type: 0 for low
// complexity (2), 1 for spectral band replication (5), 2 otherwise.
int32_t aacProfileCodeFor(uint32_t audioObjectType);

}  // namespace mediainspect
