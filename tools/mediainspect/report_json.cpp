#include "report_json.h"

#include "codec_names.h"
#include "timing_report.h"
#include "transport_inspection.h"

namespace mediainspect::tool {

nlohmann::ordered_json reportToJson(const FileReport& report) {
    nlohmann::ordered_json j;
    j["file"] = report.file;
    j["container"] = {{"type", report.containerType},
                      {"name", containerName(report.containerType)},
                      {"description", containerDescription(report.containerType)}};
    if (report.video) {
        const VideoSummary& v = *report.video;
        nlohmann::ordered_json video;
        video["codec"] = videoCodecName(v.videoFormat);
        video["width"] = v.width;
        video["height"] = v.height;
        video["frameRate"] = v.frameRate;
        video["aspect"] = {v.aspectX, v.aspectY};
        video["bitRate"] = v.bitRate;
        video["fieldOrder"] = fieldOrderName(v.fieldOrder);
        video["profile"] = v.profile;
        if (const auto name = profileName(v.videoFormat, v.profile)) {
            video["profileName"] = *name;
        }
        if (report.videoBitDepth) {
            video["bitDepth"] = *report.videoBitDepth;
        }
        j["video"] = video;
    }
    if (report.audio) {
        const AudioSummary& a = *report.audio;
        std::optional<uint32_t> layer;
        if (report.mpegAudio) {
            layer = report.mpegAudio->layer;
        }
        nlohmann::ordered_json audio;
        audio["codec"] = reportedAudioCodec(report);
        audio["channels"] = a.channels;
        audio["sampleRate"] = a.sampleRate;
        audio["bitRate"] = a.bitRate;
        audio["bitsPerSample"] = a.bitsPerSample;
        if (report.mpegAudio) {
            audio["layer"] = report.mpegAudio->layer;
            audio["channelMode"] = report.mpegAudio->channelMode;
        }
        if (report.surroundAudio) {
            audio["speakerMask"] = report.surroundAudio->speakerMask;
            audio["lfe"] = report.surroundAudio->lfe != 0;
            audio["channelLayout"] = report.surroundAudio->channelLayout;
            if (a.audioFormat == kAudioFormatEac3) {
                if (const auto name =
                        eac3ChannelLayoutName(a.channels, report.surroundAudio->speakerMask)) {
                    audio["channelLayoutName"] = *name;
                }
            }
        }
        if (report.aacProfile) {
            audio["profile"] = aacProfileName(*report.aacProfile);
        }
        j["audio"] = audio;
    }
    if (report.codecConfig) {
        j["codecConfig"] = {{"sequenceBytes", report.codecConfig->sequenceBytes},
                            {"pictureBytes", report.codecConfig->pictureBytes}};
    }
    addTransportJson(report, j);
    addTimingJson(report, j);
    if (report.durationSeconds) {
        j["duration"] = *report.durationSeconds;
    }
    if (report.camera) {
        j["camera"] = cameraFactsToJson(*report.camera);
    }
    return j;
}

std::string reportToJsonLine(const FileReport& report) {
    return reportToJson(report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mediainspect::tool
