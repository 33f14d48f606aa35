#include "codec_names.h"

#include <array>

#include "mediainspect/container_type.h"

namespace mediainspect::tool {

namespace {

struct ContainerNames {
    const char* name;
    const char* description;
};

constexpr std::array<ContainerNames, 22> kContainers = {{
    {"unknown", "not recognised"},
    {"mpeg1ps", "MPEG-1 program stream"},
    {"mpeg2ps", "MPEG-2 program stream"},
    {"vcd", "video CD (MPEG-1 program stream)"},
    {"svcd", "super video CD (MPEG-2 program stream)"},
    {"mpeg4ps", "MPEG-2 program stream with MPEG-4 Part 2 video"},
    {"dvd", "DVD-Video program stream"},
    {"dvdvr", "DVD video-recording program stream"},
    {"mpegts", "MPEG transport stream"},
    {"mp4", "MP4/QuickTime"},
    {"mpeg1video", "MPEG-1 video elementary stream"},
    {"mpeg2video", "MPEG-2 video elementary stream"},
    {"mpeg4video", "MPEG-4 Part 2 video elementary stream"},
    {"ts130", "130-byte transport stream"},
    {"unknown", "not recognised"},  // 14 is never reported
    {"h264", "H.264 elementary stream"},
    {"mpegaudio", "MPEG audio elementary stream"},
    {"ac3", "AC-3 elementary stream"},
    {"dts", "DTS elementary stream"},
    {"aac", "AAC elementary stream (ADTS)"},
    {"hevc", "HEVC elementary stream"},
    {"eac3", "E-AC-3 elementary stream"},
}};

const ContainerNames& containerEntry(int32_t containerType) {
    if (containerType < 0 || static_cast<size_t>(containerType) >= kContainers.size()) {
        return kContainers[0];
    }
    return kContainers[static_cast<size_t>(containerType)];
}

std::string mpegAudioName(std::optional<uint32_t> layer) {
    switch (layer.value_or(0)) {
        case 1:
            return "mp1";
        case 3:
            return "mp3";
        default:
            return "mp2";
    }
}

std::string bigEndianPcmName(int32_t bitsPerSample, int32_t containerType) {
    if (containerType == static_cast<int32_t>(kContainerMp4)) {
        if (bitsPerSample == 8) {
            return "pcm_s8";
        }
        return bitsPerSample == 24 ? "pcm_s24be" : "pcm_s16be";
    }
    if (containerType == static_cast<int32_t>(kContainerTransportStream)) {
        return "pcm_bluray";
    }
    return "pcm_dvd";
}

std::string littleEndianPcmName(int32_t bitsPerSample) {
    switch (bitsPerSample) {
        case 8:
            return "pcm_u8";
        case 24:
            return "pcm_s24le";
        case 32:
            return "pcm_s32le";
        default:
            return "pcm_s16le";
    }
}

// HEVC: general_profile_idc as ffprobe names it.
std::optional<std::string> hevcProfileName(int32_t profileIdc) {
    switch (profileIdc) {
        case 1:
            return "Main";
        case 2:
            return "Main 10";
        case 3:
            return "Main Still Picture";
        case 4:
            return "Rext";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string containerName(int32_t containerType) {
    return containerEntry(containerType).name;
}

std::string containerDescription(int32_t containerType) {
    return containerEntry(containerType).description;
}

std::string videoCodecName(uint32_t videoFormat) {
    switch (videoFormat) {
        case 1:
            return "mpeg1video";
        case 2:
            return "mpeg2video";
        case 3:
            return "mpeg4";
        case 4:
        case 9:  // MVC: ffprobe names the base view
            return "h264";
        case 6:
            return "h263";
        case 7:
            return "cinepak";
        case 8:
            return "mjpeg";
        case 10:
            return "hevc";
        default:
            return "unknown";
    }
}

std::string audioCodecName(const AudioSummary& audio, std::optional<uint32_t> mpegLayer,
                           int32_t containerType) {
    switch (audio.audioFormat) {
        case 1:
        case 2:
            return mpegAudioName(mpegLayer);
        case 3:
            return "ac3";
        case 4:
            return bigEndianPcmName(audio.bitsPerSample, containerType);
        case 5:
        case 12:  // stream types 0x85, 0x86, 0xA2: DTS-HD
            return "dts";
        case 6:
            return "aac";
        case 7:
            return "amr_nb";
        case 8:
            return littleEndianPcmName(audio.bitsPerSample);
        case 9:
            return "mp3";
        case 11:
            return "truehd";
        case 13:
            return "eac3";
        default:
            return "unknown";
    }
}

std::optional<std::string> eac3ChannelLayoutName(int32_t channels, uint32_t speakerMask) {
    struct Layout {
        uint32_t mask;
        int32_t channels;
        const char* name;
    };
    static constexpr std::array<Layout, 17> kLayouts = {{
        {0x004, 1, "mono"},
        {0x003, 2, "stereo"},
        {0x00B, 3, "2.1"},
        {0x007, 3, "3.0"},
        {0x103, 3, "3.0(back)"},
        {0x00F, 4, "3.1"},
        {0x107, 4, "4.0"},
        {0x033, 4, "quad(side)"},
        {0x10F, 5, "4.1"},
        {0x037, 5, "5.0(side)"},
        {0x03F, 6, "5.1(side)"},
        {0x137, 6, "6.0"},
        {0x13F, 7, "6.1"},
        {0x037, 7, "7.0"},
        {0x0F7, 7, "7.0(front)"},
        {0x03F, 8, "7.1"},
        {0x0FF, 8, "7.1(wide-side)"},
    }};
    for (const Layout& layout : kLayouts) {
        if (layout.mask == speakerMask && layout.channels == channels) {
            return std::string(layout.name);
        }
    }
    return std::nullopt;
}

std::string fieldOrderName(int32_t fieldOrder) {
    switch (fieldOrder) {
        case 1:
            return "tff";
        case 2:
            return "bff";
        default:
            return "progressive";
    }
}

std::optional<std::string> profileName(uint32_t videoFormat, int32_t profile) {
    if (videoFormat == 10) {
        return hevcProfileName(profile);
    }
    if (videoFormat != 4 && videoFormat != 9) {
        return std::nullopt;
    }
    switch (profile) {
        case 0:
            return "Baseline";
        case 1:
            return "Main";
        case 2:
            return "High";
        default:
            return std::nullopt;
    }
}

}  // namespace mediainspect::tool
