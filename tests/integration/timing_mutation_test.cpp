// Duration measurement of program streams on truncated and corrupted copies
// of every program-stream corpus file: a result or a failure, never a read
// outside the file's bytes (the sanitizer build checks) and no negative
// frame period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "source/container_detection.h"
#include "source/timing_measurement.h"
#include "support/corpus.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

bool isProgramStreamFile(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".mpg" || ext == ".vob" || ext == ".dat";
}

void measure(const std::vector<uint8_t>& bytes, ContainerType type) {
    test::MemorySource source(bytes);
    TimingSummary summary{};
    if (measureProgramStreamTiming(source, type, summary)) {
        EXPECT_GE(summary.videoFramePeriod, 0);
        EXPECT_GE(summary.audioFramePeriod, 0);
    }
}

TEST(TimingMutationTest, TruncatedAndCorruptedProgramStreams) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(test::corpusDir())) {
        if (entry.is_regular_file() && isProgramStreamFile(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        GTEST_SKIP() << "no corpus in " << test::corpusDir();
    }
    uint32_t state = 2026;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> original = test::readFileBytes(file.string());
        test::MemorySource probe(original);
        const ContainerType type = detectContainer(&probe, 0);
        if (type < kContainerMpeg1Ps || type > kContainerDvdRecording) {
            continue;
        }
        // Cut at a few points (inside packs, packets and frames).
        for (const size_t cut : {size_t{1}, size_t{15}, size_t{2047}, original.size() / 3,
                                 original.size() / 2 + 7, original.size() - 1}) {
            if (cut < original.size()) {
                measure(std::vector<uint8_t>(original.begin(),
                                             original.begin() + static_cast<std::ptrdiff_t>(cut)),
                        type);
            }
        }
        // Flip bytes near the head and the tail, where the scans look.
        for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> bytes = original;
            for (int k = 0; k < 64; ++k) {
                state = state * 1103515245U + 12345U;
                const size_t window = std::min<size_t>(bytes.size(), 600000);
                size_t at = (state >> 8) % window;
                if ((k & 1) != 0) {
                    at = bytes.size() - 1 - at;
                }
                bytes[at] = static_cast<uint8_t>(state >> 16);
            }
            measure(bytes, type);
        }
    }
}

}  // namespace
}  // namespace mediainspect
