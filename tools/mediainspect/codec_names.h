// Names for what the component reports: codec names in ffprobe's codec_name
// vocabulary, container names, field orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mediainspect/records.h"

namespace mediainspect::tool {

// Short, stable identifier of a container type ("mpeg2ps", "mpegts", "mp4"
// ...); "unknown" for 0 and for codes the tool does not know.
std::string containerName(int32_t containerType);
// A description for people ("MPEG-2 program stream").
std::string containerDescription(int32_t containerType);

// ffprobe's codec_name for a VideoSummary videoFormat ("mpeg2video",
// "h264" ...); "unknown" for 0.
std::string videoCodecName(uint32_t videoFormat);

// ffprobe's codec_name for an AudioSummary.  MPEG audio is named by its
// layer (mp1, mp2, mp3) when the layer is known; big-endian PCM by the
// container it came from (pcm_dvd in program streams, pcm_bluray in
// transport streams, pcm_s16be/pcm_s24be/pcm_s8 in MP4); little-endian PCM
// by its sample size.
std::string audioCodecName(const AudioSummary& audio, std::optional<uint32_t> mpegLayer,
                           int32_t containerType);

// ffprobe's channel_layout of an E-AC-3 stream ("stereo", "5.1(side)",
// "7.1" ...) from the channel count and the speaker mask: the surround pair
// of the coding mode is a side pair; two channels more than the mask shows
// beside the back pair are the rear surround pair (7.1, 7.0).  Nothing for
// layouts ffprobe gives no name.
std::optional<std::string> eac3ChannelLayoutName(int32_t channels, uint32_t speakerMask);

// "progressive", "tff" or "bff" for VideoSummary::fieldOrder 0, 1, 2.
std::string fieldOrderName(int32_t fieldOrder);

// The H.264 profile of a VideoSummary's profile code ("Baseline", "Main",
// "High"); nothing for other codecs and codes.
// HEVC (videoFormat 10): general_profile_idc as ffprobe names it ("Main",
// "Main 10", "Main Still Picture", "Rext").
std::optional<std::string> profileName(uint32_t videoFormat, int32_t profile);

}  // namespace mediainspect::tool
