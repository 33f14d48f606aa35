// Runs the built mediainspect tool for the whole-file tests and reduces its
// JSON and ffprobe's sidecar to the same comparable shape.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mediainspect::test {

// Frame rates and aspect ratios are compared as doubles.
inline constexpr double kRatioTolerance = 0.01;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The text quoted for a POSIX shell.
std::string shellQuote(const std::string& text);
// The whole file as text; empty when unreadable.
std::string readText(const std::filesystem::path& path);

// A scratch directory of its own, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The tool with the given arguments (each quoted), standard output and
// standard error kept.
ToolRun runToolWith(const std::vector<std::string>& args);
// mediainspect --json FILE.
ToolRun runTool(const std::string& file);

// One JSON value per non-empty line (discarded values for lines that do not
// parse).
std::vector<nlohmann::json> jsonLines(const std::string& text);

// ffprobe's field_order for a whole stream as the tool names it: "tff",
// "bff" or "progressive".
std::string fieldOrderOf(const nlohmann::json& stream);
// ffprobe's view of a corpus file in the shape of the tool's JSON: video
// {codec, width, height, frameRate, aspect, fieldOrder} and audio {codec,
// channels, sampleRate, bitRate} of the first stream of each kind.
nlohmann::json referenceFromFfprobe(const std::string& name);
// The tool's report of one file reduced to the same fields.
nlohmann::json reportedByTool(const nlohmann::json& report);
// Equal numbers (doubles within kRatioTolerance), or equal values.
bool sameValue(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace mediainspect::test
