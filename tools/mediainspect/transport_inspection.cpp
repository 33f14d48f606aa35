#include "transport_inspection.h"

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <sstream>

#include "codec_names.h"
#include "inspection.h"
#include "mediainspect/container_type.h"

namespace mediainspect::tool {

namespace {

// Room for every entry the component can report: 32 programs of 16
// streams, 128 channels of the 130-byte transport.
constexpr size_t kMaxPrograms = 32;
constexpr size_t kMaxProgramStreams = 16;
constexpr size_t kMaxChannels = 128;
// stream_type of AAC in LATM frames (ISO/IEC 13818-1 Table 2-34).
constexpr int32_t kStreamTypeAacLatm = 0x11;

uint32_t lowWord(uint64_t offset) {
    return static_cast<uint32_t>(offset & 0xFFFFFFFFU);
}

uint32_t highWord(uint64_t offset) {
    return static_cast<uint32_t>(offset >> 32);
}

std::string hexPid(int32_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(pid));
    return text;
}

std::string hresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

bool isProgramStream(int32_t type) {
    return type >= static_cast<int32_t>(kContainerMpeg1Ps) &&
           type <= static_cast<int32_t>(kContainerDvdRecording);
}

// Programs and their streams as GetTsPrograms and GetProgramStreams list
// them; empty when the component finds none.
std::vector<TransportProgram> listPrograms(IMediaInspector& inspector, uint64_t offset) {
    std::vector<TransportProgram> programs;
    int32_t count = 0;
    std::array<int32_t, kMaxPrograms> pmtPids{};
    if (inspector.GetTsPrograms(&count, pmtPids.data(), lowWord(offset), highWord(offset)) !=
        S_OK) {
        return programs;
    }
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < kMaxPrograms; ++i) {
        TransportProgram program;
        program.pmtPid = pmtPids[static_cast<size_t>(i)];
        int32_t videoCount = 0;
        int32_t audioCount = 0;
        std::array<int32_t, kMaxProgramStreams> video{};
        std::array<int32_t, kMaxProgramStreams> audio{};
        if (inspector.GetProgramStreams(program.pmtPid, &videoCount, video.data(), &audioCount,
                                        audio.data(), lowWord(offset), highWord(offset)) == S_OK) {
            for (int32_t v = 0; v < videoCount && static_cast<size_t>(v) < video.size(); ++v) {
                program.video.push_back(video[static_cast<size_t>(v)]);
            }
            for (int32_t a = 0; a < audioCount && static_cast<size_t>(a) < audio.size(); ++a) {
                program.audio.push_back(audio[static_cast<size_t>(a)]);
            }
        }
        programs.push_back(program);
    }
    return programs;
}

// The channels of a 130-byte transport as one program with PMT PID 0.
std::vector<TransportProgram> listChannels(IMediaInspector& inspector, uint64_t offset) {
    TransportProgram channels;
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    std::array<int32_t, kMaxChannels> video{};
    std::array<int32_t, kMaxChannels> audio{};
    if (inspector.GetProgramStreams(0, &videoCount, nullptr, &audioCount, nullptr, lowWord(offset),
                                    highWord(offset)) == S_OK &&
        static_cast<size_t>(videoCount) <= video.size() &&
        static_cast<size_t>(audioCount) <= audio.size() &&
        inspector.GetProgramStreams(0, &videoCount, video.data(), &audioCount, audio.data(),
                                    lowWord(offset), highWord(offset)) == S_OK) {
        channels.video.assign(video.begin(), video.begin() + std::max(videoCount, 0));
        channels.audio.assign(audio.begin(), audio.begin() + std::max(audioCount, 0));
    }
    return {channels};
}

}  // namespace

bool reopenForReport(IMediaInspector& inspector, IMediaProperties& properties,
                     const SelectionOptions& options, FileReport& report, std::string& error) {
    const int32_t type = report.containerType;
    if (isProgramStream(type)) {
        if (options.offset != 0) {
            inspector.OpenProgramStreamAt(lowWord(options.offset), highWord(options.offset),
                                          nullptr, nullptr);
        }
        return true;
    }
    const bool ts = type == static_cast<int32_t>(kContainerTransportStream);
    if (!ts && type != static_cast<int32_t>(kContainerTransport130)) {
        return true;
    }
    TransportReport transport;
    transport.channels = !ts;
    transport.offset = options.offset;
    transport.programs =
        ts ? listPrograms(inspector, options.offset) : listChannels(inspector, options.offset);

    const TransportProgram* chosen = nullptr;
    if (ts && options.program) {
        for (const TransportProgram& p : transport.programs) {
            if (p.pmtPid == *options.program) {
                chosen = &p;
                break;
            }
        }
        if (chosen == nullptr) {
            error = "no program with PMT PID " + hexPid(*options.program);
            return false;
        }
    } else if (!transport.programs.empty()) {
        chosen = &transport.programs.front();
    }
    if (chosen != nullptr) {
        transport.program = chosen->pmtPid;
        transport.videoPid = chosen->video.empty() ? 0 : chosen->video.front();
        transport.audioPid = chosen->audio.empty() ? 0 : chosen->audio.front();
    }
    transport.videoPid = options.videoPid.value_or(transport.videoPid);
    transport.audioPid = options.audioPid.value_or(transport.audioPid);
    if (transport.videoPid > 0 || transport.audioPid > 0) {
        // The analyser takes the stream types from the PMT.
        transport.reopened = true;
        transport.result = inspector.OpenTransportSelection(
            transport.videoPid, 0, transport.audioPid, 0, lowWord(options.offset),
            highWord(options.offset), nullptr, nullptr);
        int32_t streamTypes[2] = {0, 0};
        if (ts && transport.result == S_OK &&
            properties.GetProperty(kPropertySelectedStreamTypes, streamTypes) == S_OK) {
            transport.audioStreamType = streamTypes[1];
        }
    }
    report.transport = transport;
    return true;
}

std::string reportedAudioCodec(const FileReport& report) {
    if (!report.audio) {
        return "unknown";
    }
    std::optional<uint32_t> layer;
    if (report.mpegAudio) {
        layer = report.mpegAudio->layer;
    }
    std::string name = audioCodecName(*report.audio, layer, report.containerType);
    if (name == "aac" && report.transport &&
        report.transport->audioStreamType == kStreamTypeAacLatm) {
        name = "aac_latm";
    }
    return name;
}

void addTransportJson(const FileReport& report, nlohmann::ordered_json& j) {
    if (!report.transport) {
        return;
    }
    const TransportReport& t = *report.transport;
    if (t.channels) {
        const TransportProgram none;
        const TransportProgram& channels = t.programs.empty() ? none : t.programs.front();
        j["channels"] = {{"video", channels.video}, {"audio", channels.audio}};
    } else {
        nlohmann::ordered_json programs = nlohmann::ordered_json::array();
        for (const TransportProgram& p : t.programs) {
            programs.push_back({{"pmtPid", p.pmtPid}, {"video", p.video}, {"audio", p.audio}});
        }
        j["programs"] = programs;
    }
    if (!t.reopened) {
        return;
    }
    nlohmann::ordered_json selection;
    if (!t.channels) {
        selection["program"] = t.program;
    }
    selection["videoPid"] = t.videoPid;
    selection["audioPid"] = t.audioPid;
    selection["offset"] = t.offset;
    selection["result"] = hresultText(t.result);
    j["selection"] = selection;
}

std::string transportText(const FileReport& report) {
    if (!report.transport) {
        return {};
    }
    const TransportReport& t = *report.transport;
    std::ostringstream out;
    auto list = [&out](const std::vector<int32_t>& pids) {
        if (pids.empty()) {
            out << "none";
        }
        for (size_t i = 0; i < pids.size(); ++i) {
            out << (i == 0 ? "" : " ") << hexPid(pids[i]);
        }
    };
    if (t.channels) {
        const TransportProgram none;
        const TransportProgram& channels = t.programs.empty() ? none : t.programs.front();
        out << "  channels:  video ";
        list(channels.video);
        out << "; audio ";
        list(channels.audio);
        out << "\n";
    } else if (t.programs.empty()) {
        out << "  programs:  none found\n";
    } else {
        for (const TransportProgram& p : t.programs) {
            out << "  program:   PMT PID " << hexPid(p.pmtPid) << ": video ";
            list(p.video);
            out << "; audio ";
            list(p.audio);
            out << "\n";
        }
    }
    if (!t.reopened) {
        out << "  selected:  no stream\n";
        return out.str();
    }
    out << "  selected:  ";
    if (!t.channels) {
        out << "program " << hexPid(t.program) << ", ";
    }
    out << "video " << (t.videoPid > 0 ? hexPid(t.videoPid) : "none") << ", audio "
        << (t.audioPid > 0 ? hexPid(t.audioPid) : "none");
    if (t.offset != 0) {
        out << ", from byte " << t.offset;
    }
    if (t.result != S_OK) {
        out << " (re-open failed: " << hresultText(t.result) << ")";
    }
    out << "\n";
    return out.str();
}

}  // namespace mediainspect::tool
