// Access to the generated media corpus (tests/corpus/make_corpus.sh) for the
// whole-file tests: paths, file bytes and ffprobe's reference view of each
// file, which the script stores beside it as NAME.ffprobe.json.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mediainspect::test {

// The corpus directory the test binary was built for.
std::string corpusDir();
// Path of a corpus file by its name, e.g. "mpeg2_sd_25_tff.m2v".
std::string corpusPath(std::string_view name);
// The whole file; empty when it is missing or unreadable.  The vector holds
// exactly the file's bytes, so AddressSanitizer sees a read past its end.
std::vector<uint8_t> readFileBytes(const std::string& path);

// ffprobe's report of a corpus file (the "streams" and "format" objects);
// a discarded value when the sidecar is missing or not valid JSON.
nlohmann::json ffprobeReport(std::string_view name);
// The "streams" array of the report; an empty array when there is none.
nlohmann::json ffprobeStreams(std::string_view name);
// The first stream of the given codec_type ("video", "audio"); null when the
// file has none.
nlohmann::json ffprobeFirstStream(std::string_view name, std::string_view codecType);

// Small readers of ffprobe's string-typed values.  Each gives the fallback
// when the key is missing or does not parse.
std::string jsonString(const nlohmann::json& object, const char* key,
                       const std::string& fallback = {});
int64_t jsonInteger(const nlohmann::json& object, const char* key, int64_t fallback = -1);
// A ratio written "num/den" (r_frame_rate) or "num:den" (sample and display
// aspect ratios) as a double; the fallback for a zero denominator.
double jsonRatio(const nlohmann::json& object, const char* key, double fallback = 0.0);

}  // namespace mediainspect::test
