#include "report_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "codec_names.h"
#include "timing_report.h"
#include "transport_inspection.h"

namespace mediainspect::tool {

namespace {

// A string as the JSON library writes it.  Names of printable ASCII without
// quotes and backslashes, nearly all of them, stand as they are; any other
// is left to the library (escapes, UTF-8 checks, replacement).
void appendString(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            out += nlohmann::ordered_json(std::string(text))
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

template <typename Integer>
void appendInteger(Integer value, std::string& out) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// The report's objects nest a few levels deep, by their construction.
void appendValue(const nlohmann::ordered_json& value, std::string& out) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                appendString(key, out);
                out += ':';
                appendValue(member, out);
            }
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const nlohmann::ordered_json& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                appendValue(element, out);
            }
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string:
            appendString(value.get_ref<const std::string&>(), out);
            return;
        case nlohmann::json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::number_integer:
            appendInteger(value.get<int64_t>(), out);
            return;
        case nlohmann::json::value_t::number_unsigned:
            appendInteger(value.get<uint64_t>(), out);
            return;
        case nlohmann::json::value_t::number_float: {
            // The library's own shortest form (and null for NaN and
            // infinities), as its dump writes it.
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                out += "null";
                return;
            }
            std::array<char, 64> text{};
            char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), number);
            out.append(text.data(), end);
            return;
        }
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            // (no binary values in a report; the library writes null for a
            // discarded one)
            out += value.dump();
            return;
    }
}

template <typename Number>
void appendNumber(Number value, std::string& out) {
    if constexpr (std::is_same_v<Number, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<Number>) {
        appendValue(nlohmann::ordered_json(static_cast<double>(value)), out);
    } else if constexpr (std::is_signed_v<Number>) {
        appendInteger(static_cast<int64_t>(value), out);
    } else {
        appendInteger(static_cast<uint64_t>(value), out);
    }
}

// One JSON object written member by member, in the order of the calls.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;
    ~ObjectWriter() { out_ += '}'; }

    // The key of the next member; its value is written next to `out`.
    std::string& key(std::string_view name) {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        appendString(name, out_);
        out_ += ':';
        return out_;
    }
    void text(std::string_view name, std::string_view value) { appendString(value, key(name)); }
    template <typename Number>
    void number(std::string_view name, Number value) {
        appendNumber(value, key(name));
    }
    void json(std::string_view name, const nlohmann::ordered_json& value) {
        appendValue(value, key(name));
    }

private:
    std::string& out_;
    bool first_ = true;
};

void appendVideo(const FileReport& report, ObjectWriter& j) {
    const VideoSummary& v = *report.video;
    std::string& out = j.key("video");
    ObjectWriter video(out);
    video.text("codec", videoCodecName(v.videoFormat));
    video.number("width", v.width);
    video.number("height", v.height);
    video.number("frameRate", v.frameRate);
    std::string& aspect = video.key("aspect");
    aspect += '[';
    appendNumber(v.aspectX, aspect);
    aspect += ',';
    appendNumber(v.aspectY, aspect);
    aspect += ']';
    video.number("bitRate", v.bitRate);
    video.text("fieldOrder", fieldOrderName(v.fieldOrder));
    video.number("profile", v.profile);
    if (const auto name = profileName(v.videoFormat, v.profile)) {
        video.text("profileName", *name);
    }
    if (report.videoBitDepth) {
        video.number("bitDepth", *report.videoBitDepth);
    }
}

void appendAudio(const FileReport& report, ObjectWriter& j) {
    const AudioSummary& a = *report.audio;
    std::string& out = j.key("audio");
    ObjectWriter audio(out);
    audio.text("codec", reportedAudioCodec(report));
    audio.number("channels", a.channels);
    audio.number("sampleRate", a.sampleRate);
    audio.number("bitRate", a.bitRate);
    audio.number("bitsPerSample", a.bitsPerSample);
    if (report.mpegAudio) {
        audio.number("layer", report.mpegAudio->layer);
        audio.number("channelMode", report.mpegAudio->channelMode);
    }
    if (report.surroundAudio) {
        audio.number("speakerMask", report.surroundAudio->speakerMask);
        audio.number("lfe", report.surroundAudio->lfe != 0);
        audio.number("channelLayout", report.surroundAudio->channelLayout);
        if (a.audioFormat == kAudioFormatEac3) {
            if (const auto name =
                    eac3ChannelLayoutName(a.channels, report.surroundAudio->speakerMask)) {
                audio.text("channelLayoutName", *name);
            }
        }
    }
    if (report.aacProfile) {
        audio.text("profile", aacProfileName(*report.aacProfile));
    }
}

}  // namespace

// Written member by member rather than built as a JSON value and dumped by
// the library, which took several times longer than the rest of the tool's
// work on a small file; the text is the same.  The transport and timing
// members are built by their own parts and written as they come.
std::string reportToJsonLine(const FileReport& report) {
    std::string line;
    line.reserve(1024);
    {
        ObjectWriter j(line);
        j.text("file", report.file);
        {
            std::string& out = j.key("container");
            ObjectWriter container(out);
            container.number("type", report.containerType);
            container.text("name", containerName(report.containerType));
            container.text("description", containerDescription(report.containerType));
        }
        if (report.video) {
            appendVideo(report, j);
        }
        if (report.audio) {
            appendAudio(report, j);
        }
        if (report.codecConfig) {
            std::string& out = j.key("codecConfig");
            ObjectWriter config(out);
            config.number("sequenceBytes", report.codecConfig->sequenceBytes);
            config.number("pictureBytes", report.codecConfig->pictureBytes);
        }
        nlohmann::ordered_json parts = nlohmann::ordered_json::object();
        addTransportJson(report, parts);
        addTimingJson(report, parts);
        for (const auto& [name, value] : parts.items()) {
            j.json(name, value);
        }
        if (report.durationSeconds) {
            j.number("duration", *report.durationSeconds);
        }
        if (report.camera) {
            j.json("camera", cameraFactsToJson(*report.camera));
        }
    }
    return line;
}

}  // namespace mediainspect::tool
