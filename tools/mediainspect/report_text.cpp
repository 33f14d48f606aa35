#include "report_text.h"

#include <cstdio>
#include <sstream>

#include "codec_names.h"
#include "timing_report.h"
#include "transport_inspection.h"

namespace mediainspect::tool {

namespace {

std::string kilobits(int32_t bitsPerSecond) {
    if (bitsPerSecond <= 0) {
        return "variable bit rate";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f kbit/s", bitsPerSecond / 1000.0);
    return text;
}

std::string framesPerSecond(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", rate);
    std::string s = text;
    // 25.000 -> 25, 29.970 -> 29.97
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s + " fps";
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::string reportToText(const FileReport& report) {
    std::ostringstream out;
    out << report.file << "\n";
    out << "  container: " << containerDescription(report.containerType) << " ("
        << report.containerType << ")\n";
    if (report.video) {
        const VideoSummary& v = *report.video;
        out << "  video:     " << videoCodecName(v.videoFormat) << ", " << v.width << "x"
            << v.height << ", " << framesPerSecond(v.frameRate) << ", aspect " << v.aspectX << ":"
            << v.aspectY << ", " << kilobits(v.bitRate) << ", " << fieldOrderName(v.fieldOrder);
        if (const auto name = profileName(v.videoFormat, v.profile)) {
            out << ", profile " << *name;
        } else if (v.profile != 0) {
            out << ", profile " << v.profile;
        }
        if (report.videoBitDepth) {
            out << ", " << *report.videoBitDepth << " bit";
        }
        out << "\n";
    }
    if (report.audio) {
        const AudioSummary& a = *report.audio;
        std::optional<uint32_t> layer;
        if (report.mpegAudio) {
            layer = report.mpegAudio->layer;
        }
        out << "  audio:     " << reportedAudioCodec(report) << ", " << a.channels
            << (a.channels == 1 ? " channel" : " channels") << ", " << a.sampleRate << " Hz, "
            << kilobits(a.bitRate);
        if (a.bitsPerSample > 0) {
            out << ", " << a.bitsPerSample << " bits";
        }
        if (report.surroundAudio) {
            out << ", speakers " << hex(report.surroundAudio->speakerMask);
            if (a.audioFormat == kAudioFormatEac3) {
                if (const auto name =
                        eac3ChannelLayoutName(a.channels, report.surroundAudio->speakerMask)) {
                    out << ", layout " << *name;
                }
            }
        }
        if (report.aacProfile) {
            out << ", " << aacProfileName(*report.aacProfile);
        }
        out << "\n";
    }
    if (!report.video && !report.audio && report.containerType != 0) {
        out << "  streams:   none summarised for this container\n";
    }
    if (report.codecConfig) {
        out << "  config:    " << report.codecConfig->sequenceBytes << " sequence bytes, "
            << report.codecConfig->pictureBytes << " picture bytes\n";
    }
    out << transportText(report) << timingText(report);
    if (report.durationSeconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f s", *report.durationSeconds);
        out << "  duration:  " << text << "\n";
    }
    if (report.camera) {
        out << "  camera:    " << cameraFactsToText(*report.camera) << "\n";
    }
    return out.str();
}

}  // namespace mediainspect::tool
