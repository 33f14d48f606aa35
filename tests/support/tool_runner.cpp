#include "support/tool_runner.h"

#ifndef _WIN32

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/corpus.h"

#ifndef MEDIAINSPECT_TOOL_PATH
#error "tests/CMakeLists.txt passes the tool's path as MEDIAINSPECT_TOOL_PATH"
#endif

namespace mediainspect::test {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) {
        if (ch == '\'') {
            quoted += "'\\''";
        } else {
            quoted += ch;
        }
    }
    return quoted + "'";
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::string uniqueScratchName() {
    static std::atomic<unsigned> made{0};
    return "mediainspect-tool-test-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
}

}  // namespace

ScratchDir::ScratchDir() : path_(fs::temp_directory_path() / uniqueScratchName()) {
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ToolRun runToolWith(const std::vector<std::string>& args) {
    ToolRun run;
    const ScratchDir scratch;
    const fs::path errPath = scratch.path() / "stderr.txt";
    std::string command = shellQuote(MEDIAINSPECT_TOOL_PATH);
    for (const std::string& arg : args) {
        command.append(" ").append(shellQuote(arg));
    }
    command.append(" 2>").append(shellQuote(errPath.string()));
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.err = readText(errPath);
    return run;
}

ToolRun runTool(const std::string& file) {
    return runToolWith({"--json", file});
}

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(json::parse(line, nullptr, /*allow_exceptions=*/false));
        }
    }
    return lines;
}

// ffprobe's field_order for a whole stream: tt / bb are top or bottom field
// first, tb / bt the same with the other field displayed first; progressive
// or no value at all is progressive.
std::string fieldOrderOf(const json& stream) {
    const std::string order = jsonString(stream, "field_order", "progressive");
    if (order == "tt" || order == "tb") {
        return "tff";
    }
    if (order == "bb" || order == "bt") {
        return "bff";
    }
    return "progressive";
}

// ffprobe's view in the shape of the tool's JSON: video {codec, width,
// height, frameRate, aspect, fieldOrder} and audio {codec, channels,
// sampleRate, bitRate}, with the aspect as the display aspect ratio x / y.
json referenceFromFfprobe(const std::string& name) {
    json reference = json::object();
    const json video = ffprobeFirstStream(name, "video");
    if (video.is_object()) {
        json v = {
            {"codec", jsonString(video, "codec_name")},
            {"width", jsonInteger(video, "width")},
            {"height", jsonInteger(video, "height")},
            {"frameRate", jsonRatio(video, "r_frame_rate")},
            {"fieldOrder", fieldOrderOf(video)},
        };
        const double aspect = jsonRatio(video, "display_aspect_ratio");
        if (aspect > 0.0) {
            v["aspect"] = aspect;
        }
        reference["video"] = v;
    }
    // The first audio stream in ffprobe's order, which is the order of the
    // stream ids it met; the parsers describe streams in the order they meet
    // them too, so the two agree on the corpus files.
    const json audio = ffprobeFirstStream(name, "audio");
    if (audio.is_object()) {
        reference["audio"] = {
            {"codec", jsonString(audio, "codec_name")},
            {"channels", jsonInteger(audio, "channels")},
            {"sampleRate", jsonInteger(audio, "sample_rate")},
        };
        // The nominal rate of the frame headers (or of the PCM samples);
        // ffprobe gives none for variable-rate formats.
        const int64_t bitRate = jsonInteger(audio, "bit_rate");
        if (bitRate > 0) {
            reference["audio"]["bitRate"] = bitRate;
        }
    }
    return reference;
}

// The tool's report reduced to the same fields.
json reportedByTool(const json& report) {
    json reported = json::object();
    if (report.contains("video")) {
        const json& video = report["video"];
        json v = {{"codec", video.value("codec", "")},
                  {"width", video.value("width", -1)},
                  {"height", video.value("height", -1)},
                  {"frameRate", video.value("frameRate", 0.0)},
                  {"fieldOrder", video.value("fieldOrder", "")}};
        const json aspect = video.value("aspect", json::array());
        if (aspect.is_array() && aspect.size() == 2 && aspect[0].is_number() &&
            aspect[1].is_number() && aspect[1].get<double>() != 0.0) {
            v["aspect"] = aspect[0].get<double>() / aspect[1].get<double>();
        }
        reported["video"] = v;
    }
    if (report.contains("audio")) {
        const json& audio = report["audio"];
        reported["audio"] = {{"codec", audio.value("codec", "")},
                             {"channels", audio.value("channels", -1)},
                             {"sampleRate", audio.value("sampleRate", -1)},
                             {"bitRate", audio.value("bitRate", -1)}};
    }
    return reported;
}

bool sameValue(const json& a, const json& b) {
    if (a.is_number_float() || b.is_number_float()) {
        return a.is_number() && b.is_number() &&
               std::fabs(a.get<double>() - b.get<double>()) <= kRatioTolerance;
    }
    if (a.is_number() && b.is_number()) {
        return a.get<int64_t>() == b.get<int64_t>();
    }
    return a == b;
}

}  // namespace mediainspect::test

#endif  // _WIN32
