// Where the benchmarks find the media corpus: the environment variable
// MEDIAINSPECT_CORPUS_DIR, else build/corpus below the working directory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace mediainspect::bench {

inline std::string corpusDir() {
    const char* dir = std::getenv("MEDIAINSPECT_CORPUS_DIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("build/corpus");
}

inline std::string corpusPath(std::string_view name) {
    return corpusDir() + "/" + std::string(name);
}

// The whole file, or at most `limit` bytes of it; empty when it is missing.
inline std::vector<uint8_t> readCorpusFile(std::string_view name, size_t limit = SIZE_MAX) {
    std::ifstream in(corpusPath(name), std::ios::binary);
    if (!in) {
        return {};
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() > limit) {
        bytes.resize(limit);
    }
    return bytes;
}

// Offset of the first occurrence of `pattern`; SIZE_MAX when there is none.
inline size_t findBytes(const std::vector<uint8_t>& bytes, std::string_view pattern) {
    const auto* first = reinterpret_cast<const uint8_t*>(pattern.data());
    for (size_t i = 0; i + pattern.size() <= bytes.size(); ++i) {
        bool match = true;
        for (size_t j = 0; j < pattern.size() && match; ++j) {
            match = bytes[i + j] == first[j];
        }
        if (match) {
            return i;
        }
    }
    return SIZE_MAX;
}

}  // namespace mediainspect::bench
