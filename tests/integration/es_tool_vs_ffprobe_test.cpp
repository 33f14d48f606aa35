// The bare elementary-stream files of the corpus through the built tool
// (which sets the extended detection by default): container type, codec,
// picture size, frame rate and field order of the video, codec, channels and
// sample rate of the audio agree with ffprobe, and the duration is within one
// frame plus 50 ms of the true length of the generated stream.  ffprobe gives
// raw streams no duration of their own (or one estimated from the bit rate),
// so the true length is the recipe's: the case states it.
//
// And the plain results: `--plain` on every corpus file gives what the
// component gave before the extended detection existed, which the default
// run (extended) matches on every file that is not an elementary stream.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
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

struct Deviation {
    const char* field;  // JSON pointer into the compared shape
    json value;
    const char* reason;
};

struct EsCase {
    const char* file;
    ContainerType container;
    double trueSeconds;  // the length of the generated stream
    double framePeriod;  // seconds of one video or audio frame
    bool estimated;      // the tool's timing.estimated
    std::vector<Deviation> deviations;
};

constexpr double kDurationSlackSeconds = 0.05;
constexpr double k25Fps = 0.04;

const Deviation kMpeg4TopFieldFirst = {
    "/video/fieldOrder", "tff",
    "the layer is interlaced and the first VOP header's top_field_first is 1 (ISO/IEC "
    "14496-2 6.3.5); ffprobe's MPEG-4 decoder does not set field_order"};

const EsCase kCases[] = {
    // es_recipes.sh: two seconds at 25 frames per second.
    {"es_h264_vui.h264", kContainerH264Video, 2.0, k25Fps, false, {}},
    // No VUI timing: the rate of 25 frames per second is assumed (as
    // ffprobe does), and the duration flagged as an estimate.
    {"es_h264_no_timing.h264", kContainerH264Video, 2.0, k25Fps, true, {}},
    {"es_h264_interlaced.h264", kContainerH264Video, 2.0, k25Fps, false, {}},
    {"es_mpeg1.m1v", kContainerMpeg1Video, 2.0, k25Fps, false, {}},
    {"es_mpeg2_progressive.m2v", kContainerMpeg2Video, 2.0, k25Fps, false, {}},
    {"es_mpeg2_interlaced.m2v", kContainerMpeg2Video, 2.0, k25Fps, false, {}},
    {"es_mpeg4_progressive.m4v", kContainerMpeg4Video, 2.0, k25Fps, false, {}},
    {"es_mpeg4_interlaced.m4v", kContainerMpeg4Video, 2.0, k25Fps, false, {kMpeg4TopFieldFirst}},
    // The older video elementary streams of make_corpus.sh: $cif is two
    // seconds, $sd25 one second, both at 25 frames per second.
    {"h264_cif_high.h264", kContainerH264Video, 2.0, k25Fps, false, {}},
    {"h264_sd_mbaff_tff.h264", kContainerH264Video, 1.0, k25Fps, false, {}},
    {"h264_sd_mbaff_bff.h264", kContainerH264Video, 1.0, k25Fps, false, {}},
    {"mpeg2_sd_25_tff.m2v", kContainerMpeg2Video, 1.0, k25Fps, false, {}},
    {"mpeg2_sd_25_bff.m2v", kContainerMpeg2Video, 1.0, k25Fps, false, {}},
    {"mpeg2_sd_25_progressive.m2v", kContainerMpeg2Video, 1.0, k25Fps, false, {}},
    {"mpeg1_cif_25.m1v", kContainerMpeg1Video, 2.0, k25Fps, false, {}},
    {"mpeg2_sd_25_bframes.m2v", kContainerMpeg2Video, 1.0, k25Fps, false, {}},
    {"mpeg2_sd_25_422.m2v", kContainerMpeg2Video, 1.0, k25Fps, false, {}},
    {"mpeg2_ntsc_2997.m2v", kContainerMpeg2Video, 1.0, 1001.0 / 30000.0, false, {}},
    {"mpeg2_ntsc_23976.m2v", kContainerMpeg2Video, 1.0, 1001.0 / 24000.0, false, {}},
    // 0.5 s of input: ffmpeg writes 13 pictures.
    {"mpeg2_hd_1080_25.m2v", kContainerMpeg2Video, 0.5, k25Fps, false, {}},
    {"mpeg4_cif.m4v", kContainerMpeg4Video, 2.0, k25Fps, false, {}},
    {"h264_cif_baseline.h264", kContainerH264Video, 2.0, k25Fps, false, {}},
    {"h264_cif_cqm_jvt.h264", kContainerH264Video, 2.0, k25Fps, false, {}},
    {"h264_cif_sar_2997.h264", kContainerH264Video, 1.0, 1001.0 / 30000.0, false, {}},
    // Bare audio streams of es_recipes.sh: three seconds of a tone.  The
    // durations are those of the coded frames (as ffprobe's where the stream
    // gives a frame count), the encoder's priming samples included.
    {"es_mp3_cbr.mp3", kContainerMpegAudio, 3.0, 1152.0 / 44100, false, {}},
    {"es_mp3_vbr_xing.mp3", kContainerMpegAudio, 3.0, 1152.0 / 44100, false, {}},
    {"es_mp3_vbr_noxing.mp3", kContainerMpegAudio, 3.0, 1152.0 / 44100, false, {}},
    {"es_mp3_id3.mp3", kContainerMpegAudio, 3.0, 1152.0 / 44100, false, {}},
    // Without a LAME tag nothing says how many samples the encoder put in
    // front (1105) and behind (up to one frame): 0.168 s at 8 kHz, more than
    // the slack; the length compared is the coded one (ffprobe's too).
    {"es_mp3_8k_mpeg25.mp3", kContainerMpegAudio, 3.168, 576.0 / 8000, false, {}},
    {"es_mp2_48k_stereo.mp2", kContainerMpegAudio, 3.0, 1152.0 / 48000, false, {}},
    {"es_ac3_51.ac3", kContainerAc3, 3.0, 1536.0 / 48000, false, {}},
    {"es_ac3_stereo.ac3", kContainerAc3, 3.0, 1536.0 / 48000, false, {}},
    {"es_dts_51.dts", kContainerDts, 3.0, 512.0 / 48000, false, {}},
    {"es_aac_lc.aac", kContainerAacAdts, 3.0, 1024.0 / 44100, false, {}},
    // The older audio files of make_corpus.sh.
    {"mp2_48k_stereo.mp2", kContainerMpegAudio, 2.0, 1152.0 / 48000, false, {}},
    {"mp2_44k_mono.mp2", kContainerMpegAudio, 2.0, 1152.0 / 44100, false, {}},
    {"mp2_24k_stereo.mp2", kContainerMpegAudio, 1.0, 1152.0 / 24000, false, {}},
    {"mp2_32k_stereo.mp2", kContainerMpegAudio, 1.0, 1152.0 / 32000, false, {}},
    {"mp3_44k_stereo.mp3", kContainerMpegAudio, 2.0, 1152.0 / 44100, false, {}},
    {"mp3_22k_stereo.mp3", kContainerMpegAudio, 1.0, 576.0 / 22050, false, {}},
    {"mp3_24k_mono.mp3", kContainerMpegAudio, 1.0, 576.0 / 24000, false, {}},
    {"mp3_16k_mono.mp3", kContainerMpegAudio, 1.0, 576.0 / 16000, false, {}},
    // As es_mp3_8k_mpeg25.mp3: the coded length.
    {"mp3_8k_mono.mp3", kContainerMpegAudio, 1.152, 576.0 / 8000, false, {}},
    {"ac3_48k_stereo.ac3", kContainerAc3, 2.0, 1536.0 / 48000, false, {}},
    {"ac3_48k_51.ac3", kContainerAc3, 2.0, 1536.0 / 48000, false, {}},
    {"ac3_44k_stereo.ac3", kContainerAc3, 1.0, 1536.0 / 44100, false, {}},
    {"ac3_32k_mono.ac3", kContainerAc3, 1.0, 1536.0 / 32000, false, {}},
    {"ac3_48k_50.ac3", kContainerAc3, 1.0, 1536.0 / 48000, false, {}},
    {"dts_48k_51.dts", kContainerDts, 2.0, 512.0 / 48000, false, {}},
    {"dts_44k_stereo.dts", kContainerDts, 1.0, 512.0 / 44100, false, {}},
    {"aac_48k_stereo.aac", kContainerAacAdts, 2.0, 1024.0 / 48000, false, {}},
};

void PrintTo(const EsCase& c, std::ostream* os) {
    *os << c.file;
}

class EsToolVsFfprobeTest : public ::testing::TestWithParam<EsCase> {};

TEST_P(EsToolVsFfprobeTest, AgreesWithFfprobeAndTheTrueLength) {
    const EsCase& c = GetParam();
    const std::string path = test::corpusPath(c.file);
    if (!fs::exists(path) || !test::ffprobeReport(c.file).is_object()) {
        GTEST_SKIP() << "corpus file or its ffprobe sidecar missing: " << c.file;
    }
    const test::ToolRun run = test::runTool(path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> lines = test::jsonLines(run.out);
    ASSERT_EQ(lines.size(), 1U) << run.out;
    const json& report = lines[0];
    EXPECT_EQ(report["container"]["type"], c.container);

    json expected = test::referenceFromFfprobe(c.file);
    ASSERT_FALSE(expected.empty()) << "ffprobe found no stream in " << c.file;
    for (const Deviation& d : c.deviations) {
        const json::json_pointer field(d.field);
        ASSERT_TRUE(expected.contains(field)) << d.field;
        EXPECT_FALSE(test::sameValue(expected[field], d.value))
            << d.field << ": ffprobe now agrees; the listed difference is stale";
        expected[field] = d.value;
    }
    // The audio bit rate of raw streams is the header's; ffprobe's is often
    // an average: not compared here.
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

    ASSERT_TRUE(report.contains("duration") && report["duration"].is_number()) << run.out;
    EXPECT_NEAR(report["duration"].get<double>(), c.trueSeconds,
                c.framePeriod + kDurationSlackSeconds);
    ASSERT_TRUE(report.contains("timing")) << run.out;
    EXPECT_EQ(report["timing"].value("estimated", !c.estimated), c.estimated);
    EXPECT_EQ(report["timing"]["start"], 0.0);
    if (c.container <= kContainerH264Video) {
        EXPECT_EQ(report["timing"]["firstVideo"], 0.0);
        EXPECT_NEAR(report["timing"]["framePeriod"].get<double>(), c.framePeriod, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EsToolVsFfprobeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EsCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name) {
                                 if (ch == '.') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// --- the plain results --------------------------------------------------------

// Every media file of the corpus directory (not the sidecars).
std::vector<std::string> corpusMediaFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(test::corpusDir(), error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.ends_with(".json") || name.ends_with(".recipe") ||
            name.starts_with(".")) {
            continue;
        }
        files.push_back(entry.path().string());
    }
    return files;
}

bool isExtendedOnlyType(int64_t type) {
    return (type >= kContainerH264Video && type <= kContainerAacAdts) ||
           type == kContainerHevcVideo || type == kContainerEac3;
}

// Transport, MP4 and QuickTime files whose audio is E-AC-3, or AC-3 in MP4:
// read only with the extended detection (their audio, and in transport
// streams its PID and times, are what the extended run adds).
bool hasExtendedOnlyAudio(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const bool mp4 = name.starts_with("mp4_") || name.starts_with("mov_");
    return name.find("eac3") != std::string::npos || (mp4 && name.find("ac3") != std::string::npos);
}

bool isVideoElementaryType(int64_t type) {
    return type >= kContainerMpeg1Video && type <= kContainerMpeg4Video;
}

TEST(EsToolPlainResults, PlainIsTheComponentWithoutTheExtendedDetection) {
    const std::vector<std::string> files = corpusMediaFiles();
    if (files.empty()) {
        GTEST_SKIP() << "corpus missing";
    }
    // Both runs over all files at once: one tool process each.
    std::vector<std::string> plainArgs = {"--json", "--plain"};
    std::vector<std::string> extendedArgs = {"--json"};
    for (const std::string& f : files) {
        plainArgs.push_back(f);
        extendedArgs.push_back(f);
    }
    const test::ToolRun plainRun = test::runToolWith(plainArgs);
    const test::ToolRun extendedRun = test::runToolWith(extendedArgs);
    const std::vector<json> plain = test::jsonLines(plainRun.out);
    const std::vector<json> extended = test::jsonLines(extendedRun.out);
    ASSERT_EQ(plain.size(), extended.size()) << plainRun.err << extendedRun.err;
    ASSERT_FALSE(plain.empty());
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_TRUE(plain[i].is_object() && extended[i].is_object());
        const std::string file = plain[i].value("file", "");
        SCOPED_TRACE(file);
        ASSERT_EQ(extended[i].value("file", ""), file);
        const int64_t plainType = plain[i]["container"]["type"].get<int64_t>();
        const int64_t extendedType = extended[i]["container"]["type"].get<int64_t>();
        // The plain run never reports the new containers nor the estimate.
        EXPECT_FALSE(isExtendedOnlyType(plainType));
        EXPECT_FALSE(plain[i].contains("timing") && plain[i]["timing"].contains("estimated"));
        if (isExtendedOnlyType(extendedType)) {
            // Claimed only where the plain detection found nothing.
            EXPECT_EQ(plainType, 0);
            EXPECT_EQ(plain[i].size(), 2U) << plain[i].dump();  // file and container
            continue;
        }
        EXPECT_EQ(plainType, extendedType);
        if (isVideoElementaryType(plainType)) {
            // Plain: the container type and nothing more.
            EXPECT_EQ(plain[i].size(), 2U) << plain[i].dump();
            continue;
        }
        if (hasExtendedOnlyAudio(file)) {
            // Plain: no audio; the extended run describes it.
            EXPECT_FALSE(plain[i].contains("audio")) << plain[i].dump();
            EXPECT_TRUE(extended[i].contains("audio")) << extended[i].dump();
            continue;
        }
        // HEVC in transport streams and MP4 files is described only with
        // the extended detection: the plain run reports no video stream
        // (hevc_tool_vs_ffprobe_test.cpp checks the rest of its report).
        if (extended[i].contains("video") && extended[i]["video"].value("codec", "") == "hevc") {
            EXPECT_FALSE(plain[i].contains("video")) << plain[i].dump();
            EXPECT_FALSE(plain[i].contains("codecConfig")) << plain[i].dump();
            continue;
        }
        // Every other file: the same report, with timing.estimated false.
        json reduced = extended[i];
        if (reduced.contains("timing")) {
            EXPECT_EQ(reduced["timing"].value("estimated", true), false);
            reduced["timing"].erase("estimated");
        }
        EXPECT_EQ(reduced, plain[i]);
    }
}

TEST(EsToolPlainResults, HelpExplainsTheExtendedDetectionAndPlain) {
    const test::ToolRun run = test::runToolWith({"--help"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* text : {"--plain", "property 0x1002", "Elementary streams:", "h264",
                             "mpegaudio", "ac3", "dts", "aac", "timing.estimated"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace mediainspect

#endif
