// The HEVC corpus files of hevc_recipes.sh through the tool (extended
// detection on, its default) against ffprobe's sidecars: codec, size, frame
// rate, aspect, field order, profile name and bit depth, and the duration
// within one frame plus 50 ms of the true length; then with --plain, the
// component's results without the extended detection: no HEVC anywhere.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mediainspect/container_type.h"
#include "support/corpus.h"
#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kDurationSlackSeconds = 0.05;
constexpr double kFramePeriod = 0.04;  // every file has 25 pictures per second
constexpr double kTrueSeconds = 1.0;   // and one second of them

struct HevcCase {
    const char* file;
    ContainerType container;
    const char* profileName;
    int bitDepth;
    // Field-coded files: the field order the picture timing messages give
    // and ffprobe's stream field_order, which is the first pic_struct taken
    // as a field-order code (1, a top field, reads as progressive; 2, a
    // bottom field, as top first); null for the files where both agree.
    const char* fieldOrder = nullptr;
    const char* ffprobeFieldOrder = nullptr;
};

constexpr const char* kTff = "tff";
constexpr const char* kBff = "bff";

const HevcCase kCases[] = {
    {"hevc_main.hevc", kContainerHevcVideo, "Main", 8},
    {"hevc_main10.h265", kContainerHevcVideo, "Main 10", 10},
    {"hevc_rext444.hevc", kContainerHevcVideo, "Rext", 8},
    {"hevc_fields_tff.hevc", kContainerHevcVideo, "Main", 8, kTff, "progressive"},
    {"hevc_cropped_sar.hevc", kContainerHevcVideo, "Main", 8},
    {"hevc_main_aac.ts", kContainerTransportStream, "Main", 8},
    {"hevc_main10.m2ts", kContainerTransportStream, "Main 10", 10},
    {"hevc_fields_tff.ts", kContainerTransportStream, "Main", 8, kTff, "progressive"},
    {"hevc_fields_bff.ts", kContainerTransportStream, "Main", 8, kBff, "tff"},
    {"hevc_hev1_aac.mp4", kContainerMp4, "Main", 8},
    {"hevc_hvc1_main10.mp4", kContainerMp4, "Main 10", 10},
    {"hevc_hvc1.mov", kContainerMp4, "Main", 8},
    {"hevc_fields_tff.mp4", kContainerMp4, "Main", 8, kTff, "progressive"},
    {"hevc_extsar.mp4", kContainerMp4, "Main", 8},
};

void PrintTo(const HevcCase& c, std::ostream* os) {
    *os << c.file;
}

// The bit depth ffprobe's pixel format names ("yuv420p10le": 10); 8 for
// the plain formats.
int pixelFormatDepth(const std::string& format) {
    for (const int depth : {10, 12, 16}) {
        if (format.find(std::to_string(depth) + "le") != std::string::npos) {
            return depth;
        }
    }
    return 8;
}

json toolReport(const std::vector<std::string>& args) {
    const test::ToolRun run = test::runToolWith(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> lines = test::jsonLines(run.out);
    EXPECT_EQ(lines.size(), 1U) << run.out;
    return lines.empty() ? json() : lines[0];
}

class HevcToolVsFfprobeTest : public ::testing::TestWithParam<HevcCase> {};

TEST_P(HevcToolVsFfprobeTest, AgreesWithFfprobeAndTheTrueLength) {
    const HevcCase& c = GetParam();
    const std::string path = test::corpusPath(c.file);
    if (!fs::exists(path) || !test::ffprobeReport(c.file).is_object()) {
        GTEST_SKIP() << "corpus file or its ffprobe sidecar missing: " << c.file;
    }
    const json report = toolReport({"--json", path});
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["container"]["type"], c.container);

    json expected = test::referenceFromFfprobe(c.file);
    ASSERT_TRUE(expected.contains("video"));
    if (c.fieldOrder != nullptr) {
        EXPECT_EQ(expected["video"]["fieldOrder"], c.ffprobeFieldOrder)
            << "ffprobe now reports the field order; the listed difference is stale";
        expected["video"]["fieldOrder"] = c.fieldOrder;
    }
    // The audio streams are not HEVC's business; their bit rates are
    // compared by the transport and MP4 tests.
    if (expected.contains("audio")) {
        expected["audio"].erase("bitRate");
    }
    const json reported = test::reportedByTool(report);
    for (const char* kind : {"video", "audio"}) {
        ASSERT_EQ(reported.contains(kind), expected.contains(kind))
            << kind << ": tool " << reported.dump() << ", ffprobe " << expected.dump();
    }
    for (const auto& [kind, fields] : expected.items()) {
        for (const auto& [key, value] : fields.items()) {
            const json& actual = reported[kind].contains(key) ? reported[kind][key] : json();
            EXPECT_TRUE(test::sameValue(actual, value))
                << kind << "." << key << ": tool " << actual.dump() << ", ffprobe " << value.dump();
        }
    }

    // Profile name and bit depth as ffprobe gives them.
    const json ffVideo = test::ffprobeFirstStream(c.file, "video");
    EXPECT_EQ(test::jsonString(ffVideo, "profile"), c.profileName);
    EXPECT_EQ(report["video"].value("profileName", ""), c.profileName);
    EXPECT_EQ(pixelFormatDepth(test::jsonString(ffVideo, "pix_fmt")), c.bitDepth);
    EXPECT_EQ(report["video"].value("bitDepth", 0), c.bitDepth);
    EXPECT_GT(report["codecConfig"].value("sequenceBytes", 0), 0);
    EXPECT_GT(report["codecConfig"].value("pictureBytes", 0), 0);

    ASSERT_TRUE(report.contains("duration") && report["duration"].is_number()) << report.dump();
    EXPECT_NEAR(report["duration"].get<double>(), kTrueSeconds,
                kFramePeriod + kDurationSlackSeconds);
    ASSERT_TRUE(report.contains("timing"));
    EXPECT_NEAR(report["timing"]["framePeriod"].get<double>(), kFramePeriod, 1e-4);
    if (c.container == kContainerHevcVideo) {
        EXPECT_EQ(report["timing"]["start"], 0.0);
        EXPECT_EQ(report["timing"]["firstVideo"], 0.0);
        EXPECT_EQ(report["timing"].value("estimated", true), false);
    }
}

TEST_P(HevcToolVsFfprobeTest, PlainResultsKnowNoHevc) {
    const HevcCase& c = GetParam();
    const std::string path = test::corpusPath(c.file);
    if (!fs::exists(path)) {
        GTEST_SKIP() << "corpus file missing: " << c.file;
    }
    const json plain = toolReport({"--json", "--plain", path});
    ASSERT_TRUE(plain.is_object());
    EXPECT_FALSE(plain.contains("video")) << plain.dump();
    EXPECT_FALSE(plain.contains("codecConfig")) << plain.dump();
    if (c.container == kContainerHevcVideo) {
        // Not recognised: the file and its container, nothing more.
        EXPECT_EQ(plain["container"]["type"], 0);
        EXPECT_EQ(plain.size(), 2U) << plain.dump();
        return;
    }
    EXPECT_EQ(plain["container"]["type"], c.container);
    if (c.container == kContainerTransportStream) {
        // Stream type 0x24 is neither video nor audio to the plain tables.
        ASSERT_TRUE(plain.contains("programs"));
        for (const json& program : plain["programs"]) {
            EXPECT_TRUE(program["video"].empty()) << plain.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HevcToolVsFfprobeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HevcCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name) {
                                 if (ch == '.') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace mediainspect

#endif
