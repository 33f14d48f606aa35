#include "support/corpus.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mediainspect::test {

namespace {

bool parseInteger(std::string_view text, int64_t& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string corpusDir() {
    return MEDIAINSPECT_CORPUS_DIR;
}

std::string corpusPath(std::string_view name) {
    std::string path = corpusDir();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fresh vector of exactly the file's size: no spare capacity behind
    // the last byte.
    return std::vector<uint8_t>(text.begin(), text.end());
}

nlohmann::json ffprobeReport(std::string_view name) {
    std::string path = corpusPath(name);
    path += ".ffprobe.json";
    std::ifstream in(path);
    if (!in) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

nlohmann::json ffprobeStreams(std::string_view name) {
    nlohmann::json report = ffprobeReport(name);
    if (!report.is_object()) {
        return nlohmann::json::array();
    }
    auto streams = report.find("streams");
    if (streams == report.end() || !streams->is_array()) {
        return nlohmann::json::array();
    }
    return *streams;
}

nlohmann::json ffprobeFirstStream(std::string_view name, std::string_view codecType) {
    for (const nlohmann::json& stream : ffprobeStreams(name)) {
        if (jsonString(stream, "codec_type") == codecType) {
            return stream;
        }
    }
    return nullptr;
}

std::string jsonString(const nlohmann::json& object, const char* key, const std::string& fallback) {
    if (!object.is_object()) {
        return fallback;
    }
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fallback;
    }
    return it->get<std::string>();
}

int64_t jsonInteger(const nlohmann::json& object, const char* key, int64_t fallback) {
    if (!object.is_object()) {
        return fallback;
    }
    auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_number_integer()) {
        return it->get<int64_t>();
    }
    int64_t value = 0;
    if (it->is_string() && parseInteger(it->get_ref<const std::string&>(), value)) {
        return value;
    }
    return fallback;
}

double jsonRatio(const nlohmann::json& object, const char* key, double fallback) {
    const std::string text = jsonString(object, key);
    const size_t split = text.find_first_of("/:");
    if (split == std::string::npos) {
        return fallback;
    }
    int64_t num = 0;
    int64_t den = 0;
    if (!parseInteger(std::string_view(text).substr(0, split), num) ||
        !parseInteger(std::string_view(text).substr(split + 1), den) || den == 0) {
        return fallback;
    }
    return static_cast<double>(num) / static_cast<double>(den);
}

}  // namespace mediainspect::test
