// Runs the built mediainspect tool (`--json`) on every transport-stream file
// of the corpus and compares what it reports with ffprobe's view of the same
// file: the programs and their video and audio PIDs (NAME.programs.json,
// made by the corpus script with -show_programs), codec, picture size, frame
// rate and field order of the video, codec, channels and sample rate of the
// audio, and the duration, which may differ from ffprobe's format duration
// by one video frame plus 50 ms.  Where the component reports something else
// on purpose, the case lists the difference with its reason; a listed
// difference that ffprobe no longer shows fails too, so the list stays true.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cmath>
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
using test::jsonLines;
using test::sameValue;
using test::ToolRun;

// A field the component reports differently from ffprobe on purpose.  A null
// value means the tool reports no such field or stream at all.
struct Deviation {
    const char* field;  // JSON pointer into the compared shape, e.g. "/audio/channels"
    json value;
    const char* reason;
};

struct TsCase {
    const char* file;
    std::vector<Deviation> deviations;
};

// How far the tool's duration may be from ffprobe's format duration: one
// video frame (the component adds one frame period to the last video time
// stamp, ffprobe measures to the end of the last packet) plus 50 ms.
constexpr double kDurationSlackSeconds = 0.05;

const Deviation kInterlacedH264IsTff = {
    "/video/fieldOrder", "tff",
    "the transport re-open reports every interlaced H.264 stream as top field first "
    "(fieldOrder 1); it has no finder for H.264 slices in transport packets"};
const char* const kNoDescriptionWithoutRegistration =
    "stream types 0x85, 0x86 and 0xA2 are described only while a registration descriptor "
    "has been seen in the PMT; this copy has none, so no audio is summarised";
const Deviation kFixedPrivateAudioChannels = {
    "/audio/channels", 2,
    "stream types 0x85, 0x86 and 0xA2 get a fixed description (2 channels, 48 kHz, 16 bits) "
    "whatever they carry; ffprobe decodes the DTS 5.1 inside"};

const TsCase kCases[] = {
    {"mpeg2_cif.ts", {}},
    {"mpeg2_cif.m2ts",
     {{"/audio", nullptr,
       "ffmpeg's 192-byte mode carries MP2 as stream_type 0x06 without descriptors, which the "
       "program tables classify as neither video nor audio"},
      {"/programs/0/audio", json::array(),
       "MP2 in stream_type 0x06 without descriptors is not listed as audio"}}},
    {"ts_h264_aac.ts", {}},
    {"ts_h264_aac_latm.ts", {}},
    {"ts_h264_ac3_51.ts", {}},
    {"ts_h264_truehd.ts", {}},
    {"ts_h264_dts_stereo.ts", {}},
    {"ts_h264_dts_51.ts", {}},
    {"ts_h264_ac3_system_b.ts", {}},
    {"m2ts_h264_lpcm.m2ts", {}},
    {"m2ts_h264_ac3.m2ts", {}},
    {"ts204_h264_ac3.ts", {}},
    {"ts_two_programs.ts", {}},
    {"ts_h264_tff.ts", {}},
    {"ts_h264_bff.ts", {kInterlacedH264IsTff}},
    {"ts_mpeg2_1080i_ac3.ts", {}},
    {"ts_mpeg2_sd_bff.ts", {}},
    {"ts_mpeg1_mp3.ts", {}},
    {"ts_mpeg2_gop12.ts", {}},
    {"ts_mpeg2_cbr.ts", {}},
    {"ts_mpeg2_cut_mid_packet.ts", {}},
    {"ts_pcr_pid_null_packets.ts", {}},
    {"ts_h264_mvc.ts", {}},
    {"ts_pmt_two_packets.ts", {}},
    {"ts_dts_0x85_reg.ts", {kFixedPrivateAudioChannels}},
    {"ts_dts_0x86_reg.ts", {kFixedPrivateAudioChannels}},
    {"ts_dts_0xa2_reg.ts", {kFixedPrivateAudioChannels}},
    {"ts_dts_0x85_noreg.ts", {{"/audio", nullptr, kNoDescriptionWithoutRegistration}}},
    {"ts_dts_0x86_noreg.ts", {{"/audio", nullptr, kNoDescriptionWithoutRegistration}}},
    {"ts_dts_0xa2_noreg.ts", {{"/audio", nullptr, kNoDescriptionWithoutRegistration}}},
};

void PrintTo(const TsCase& c, std::ostream* os) {
    *os << c.file;
}

// "0x100" or "256" as a number; -1 when it is neither.
int64_t pidOf(const json& value) {
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    if (!value.is_string()) {
        return -1;
    }
    try {
        return std::stoll(value.get<std::string>(), nullptr, 0);
    } catch (...) {
        return -1;
    }
}

// ffprobe's programs as the tool lists them: [{pmtPid, video, audio}].
json programsFromFfprobe(const std::string& name) {
    const json report = json::parse(test::readText(test::corpusPath(name) + ".programs.json"),
                                    nullptr, /*allow_exceptions=*/false);
    json programs = json::array();
    if (!report.is_object() || !report.contains("programs")) {
        return programs;
    }
    for (const json& p : report["programs"]) {
        json video = json::array();
        json audio = json::array();
        for (const json& s : p.value("streams", json::array())) {
            const std::string type = s.value("codec_type", "");
            if (type == "video") {
                video.push_back(pidOf(s.value("id", json())));
            } else if (type == "audio") {
                audio.push_back(pidOf(s.value("id", json())));
            }
        }
        programs.push_back(
            {{"pmtPid", p.value("pmt_pid", -1)}, {"video", video}, {"audio", audio}});
    }
    return programs;
}

// ffprobe's first video and audio stream of the program with PMT PID
// `pmtPid` (the first program when 0), in the compared shape.
json streamsFromFfprobe(const std::string& name, int64_t pmtPid) {
    const json report = json::parse(test::readText(test::corpusPath(name) + ".programs.json"),
                                    nullptr, /*allow_exceptions=*/false);
    json shape = json::object();
    if (!report.is_object() || !report.contains("programs") || report["programs"].empty()) {
        return shape;
    }
    const json* program = &report["programs"][0];
    for (const json& p : report["programs"]) {
        if (p.value("pmt_pid", -1) == pmtPid) {
            program = &p;
        }
    }
    for (const json& s : program->value("streams", json::array())) {
        const std::string type = s.value("codec_type", "");
        if (type == "video" && !shape.contains("video")) {
            shape["video"] = {{"codec", test::jsonString(s, "codec_name")},
                              {"width", test::jsonInteger(s, "width")},
                              {"height", test::jsonInteger(s, "height")},
                              {"frameRate", test::jsonRatio(s, "r_frame_rate")},
                              {"fieldOrder", test::fieldOrderOf(s)}};
        } else if (type == "audio" && !shape.contains("audio")) {
            shape["audio"] = {{"codec", test::jsonString(s, "codec_name")},
                              {"channels", test::jsonInteger(s, "channels")},
                              {"sampleRate", test::jsonInteger(s, "sample_rate")}};
        }
    }
    return shape;
}

// The tool's report in the compared shape.
json shapeOfTool(const json& report) {
    json shape = json::object();
    if (report.contains("video")) {
        const json& v = report["video"];
        shape["video"] = {{"codec", v.value("codec", "")},
                          {"width", v.value("width", -1)},
                          {"height", v.value("height", -1)},
                          {"frameRate", v.value("frameRate", 0.0)},
                          {"fieldOrder", v.value("fieldOrder", "")}};
    }
    if (report.contains("audio")) {
        const json& a = report["audio"];
        shape["audio"] = {{"codec", a.value("codec", "")},
                          {"channels", a.value("channels", -1)},
                          {"sampleRate", a.value("sampleRate", -1)}};
    }
    shape["programs"] = report.value("programs", json::array());
    return shape;
}

void applyDeviations(const std::vector<Deviation>& deviations, json& expected) {
    for (const Deviation& d : deviations) {
        const json::json_pointer field(d.field);
        ASSERT_TRUE(expected.contains(field)) << d.field << ": ffprobe has no such field";
        if (d.value.is_null()) {
            expected.at(field.parent_pointer()).erase(field.back());
        } else {
            EXPECT_FALSE(sameValue(expected[field], d.value))
                << d.field << ": ffprobe now agrees; the listed difference is stale";
            expected[field] = d.value;
        }
    }
}

void expectSameShape(const json& expected, const json& reported) {
    for (const char* kind : {"video", "audio"}) {
        ASSERT_EQ(reported.contains(kind), expected.contains(kind))
            << kind << " stream: tool " << reported.dump() << ", ffprobe " << expected.dump();
        if (!expected.contains(kind)) {
            continue;
        }
        for (const auto& [key, value] : expected[kind].items()) {
            const json& actual = reported[kind].contains(key) ? reported[kind][key] : json();
            EXPECT_TRUE(sameValue(actual, value))
                << kind << "." << key << ": tool " << actual.dump() << ", ffprobe (with listed "
                << "differences) " << value.dump();
        }
    }
}

// The run of the tool on a corpus file, or a skip when the file is missing.
class TsToolVsFfprobeTest : public ::testing::TestWithParam<TsCase> {
protected:
    bool haveFile(const std::string& name) {
        const std::string path = test::corpusPath(name);
        return fs::exists(path) && fs::exists(path + ".programs.json") &&
               test::ffprobeReport(name).is_object();
    }
    json runOn(const std::vector<std::string>& args) {
        const ToolRun run = test::runToolWith(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<json> lines = jsonLines(run.out);
        EXPECT_EQ(lines.size(), 1U) << run.out;
        return lines.empty() ? json() : lines[0];
    }
};

TEST_P(TsToolVsFfprobeTest, AgreesWithFfprobe) {
    const TsCase& c = GetParam();
    if (!haveFile(c.file)) {
        GTEST_SKIP() << "corpus file or its ffprobe sidecars missing: " << c.file;
    }
    const json report = runOn({"--json", test::corpusPath(c.file)});
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["container"]["type"], kContainerTransportStream);

    json expected = streamsFromFfprobe(c.file, 0);
    expected["programs"] = programsFromFfprobe(c.file);
    ASSERT_FALSE(expected["programs"].empty()) << "ffprobe found no program in " << c.file;
    ASSERT_NO_FATAL_FAILURE(applyDeviations(c.deviations, expected));

    const json reported = shapeOfTool(report);
    EXPECT_EQ(reported["programs"], expected["programs"]);
    expectSameShape(expected, reported);

    // The duration, within one frame and 50 ms.
    const double ffprobeDuration =
        std::stod(test::jsonString(test::ffprobeReport(c.file)["format"], "duration", "-1"));
    ASSERT_GT(ffprobeDuration, 0.0);
    ASSERT_TRUE(report.contains("duration")) << report.dump();
    const double frameRate =
        report.contains("video") ? report["video"].value("frameRate", 0.0) : 0.0;
    const double slack = (frameRate > 0.0 ? 1.0 / frameRate : 0.0) + kDurationSlackSeconds;
    EXPECT_NEAR(report["duration"].get<double>(), ffprobeDuration, slack);
    // The timing record says the same as the duration.
    ASSERT_TRUE(report.contains("timing"));
    EXPECT_NEAR(report["timing"]["duration"].get<double>(), report["duration"].get<double>(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Corpus, TsToolVsFfprobeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TsCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name) {
                                 if (ch == '.') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// --- choices on the command line -------------------------------------------------

class TsToolChoiceTest : public TsToolVsFfprobeTest {};

TEST_F(TsToolChoiceTest, ProgramOptionOpensTheSecondProgram) {
    const char* file = "ts_two_programs.ts";
    if (!haveFile(file)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    const json programs = programsFromFfprobe(file);
    ASSERT_EQ(programs.size(), 2U);
    const int64_t second = programs[1]["pmtPid"].get<int64_t>();
    const json report =
        runOn({"--json", "--program", std::to_string(second), test::corpusPath(file)});
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["selection"]["program"], second);
    EXPECT_EQ(report["selection"]["videoPid"], programs[1]["video"][0]);
    EXPECT_EQ(report["selection"]["audioPid"], programs[1]["audio"][0]);
    expectSameShape(streamsFromFfprobe(file, second), shapeOfTool(report));
}

TEST_F(TsToolChoiceTest, PidOptionsChooseTheStreams) {
    const char* file = "ts_two_programs.ts";
    if (!haveFile(file)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    const json programs = programsFromFfprobe(file);
    ASSERT_EQ(programs.size(), 2U);
    // The second program's audio with no video.
    const json report =
        runOn({"--json", "--video-pid", "0", "--audio-pid",
               std::to_string(programs[1]["audio"][0].get<int64_t>()), test::corpusPath(file)});
    ASSERT_TRUE(report.is_object());
    EXPECT_FALSE(report.contains("video"));
    ASSERT_TRUE(report.contains("audio"));
    EXPECT_EQ(report["audio"]["codec"],
              streamsFromFfprobe(file, programs[1]["pmtPid"].get<int64_t>())["audio"]["codec"]);
}

TEST_F(TsToolChoiceTest, UnknownProgramIsAnError) {
    const char* file = "ts_h264_aac.ts";
    if (!haveFile(file)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    const ToolRun run = test::runToolWith({"--json", "--program", "7777", test::corpusPath(file)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no program"), std::string::npos) << run.err;
}

TEST_F(TsToolChoiceTest, OffsetReadsFromThere) {
    const char* file = "ts_mpeg2_gop12.ts";
    if (!haveFile(file)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    // Half-way in, on a packet boundary: the same streams, a later start.
    const auto size = static_cast<int64_t>(fs::file_size(test::corpusPath(file)));
    const int64_t offset = size / 2 / 188 * 188;
    const json whole = runOn({"--json", test::corpusPath(file)});
    const json later =
        runOn({"--json", "--offset", std::to_string(offset), test::corpusPath(file)});
    ASSERT_TRUE(whole.is_object() && later.is_object());
    EXPECT_EQ(later["selection"]["offset"], offset);
    expectSameShape(shapeOfTool(whole), shapeOfTool(later));
}

TEST_F(TsToolChoiceTest, OffsetOnAProgramStream) {
    const char* file = "mpeg2_ps_two_audio.mpg";
    const std::string path = test::corpusPath(file);
    if (!fs::exists(path)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    const json whole = runOn({"--json", path});
    const json again = runOn({"--json", "--offset", "2048", path});
    ASSERT_TRUE(whole.is_object() && again.is_object());
    EXPECT_FALSE(again.contains("programs"));
    ASSERT_TRUE(again.contains("video"));
    EXPECT_EQ(again["video"]["codec"], whole["video"]["codec"]);
    EXPECT_EQ(again["video"]["width"], whole["video"]["width"]);
    // Past the end nothing is found; the file is still reported.
    const json past =
        runOn({"--json", "--offset", std::to_string(fs::file_size(path) + 4096), path});
    ASSERT_TRUE(past.is_object());
    EXPECT_FALSE(past.contains("video"));
    EXPECT_FALSE(past.contains("audio"));
}

// --- the 130-byte transport ------------------------------------------------------

// The generator's files (tests/corpus/make_transport130.py): ffprobe cannot
// read the format, so the video is compared with the MPEG-2 elementary
// stream the file was made from, the audio with mp2_48k_stereo.mp2, the
// channels and first times with what the generator writes.
struct Transport130Case {
    const char* file;
    const char* videoSource;
};

const Transport130Case kTransport130Cases[] = {
    {"transport130_sd.dss", "mpeg2_sd_25_progressive.m2v"},
    {"transport130_hd.dss", "mpeg2_hd_1080_25.m2v"},
};

TEST_F(TsToolChoiceTest, Transport130WithTheHintOnly) {
    for (const Transport130Case& c : kTransport130Cases) {
        SCOPED_TRACE(c.file);
        const std::string path = test::corpusPath(c.file);
        if (!fs::exists(path) || !test::ffprobeReport(c.videoSource).is_object()) {
            GTEST_SKIP() << "corpus file missing: " << c.file;
        }
        const json plain = runOn({"--json", path});
        ASSERT_TRUE(plain.is_object());
        EXPECT_NE(plain["container"]["type"], kContainerTransport130);
        EXPECT_FALSE(plain.contains("channels"));

        const json report = runOn({"--json", "--detection-hint", "13", path});
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["container"]["type"], kContainerTransport130);
        EXPECT_FALSE(report.contains("programs"));
        EXPECT_EQ(report["channels"], json({{"video", {0x120}}, {"audio", {0x121, 0x122}}}));
        EXPECT_EQ(report["selection"]["videoPid"], 0x120);
        EXPECT_EQ(report["selection"]["audioPid"], 0x121);

        json expected = json::object();
        expected["video"] = test::referenceFromFfprobe(c.videoSource)["video"];
        expected["video"].erase("aspect");
        json audio = test::referenceFromFfprobe("mp2_48k_stereo.mp2")["audio"];
        audio.erase("bitRate");
        expected["audio"] = audio;
        expectSameShape(expected, shapeOfTool(report));

        // Times: the first picture at 10 s, MPEG audio 40 ms earlier, and a
        // duration of about the pictures' length.
        ASSERT_TRUE(report.contains("timing"));
        EXPECT_NEAR(report["timing"]["firstVideo"].get<double>(), 10.0, 1e-6);
        EXPECT_NEAR(report["timing"]["firstAudio"].get<double>(), 9.96, 1e-6);
        EXPECT_NEAR(report["timing"]["start"].get<double>(), 9.96, 1e-6);
        ASSERT_TRUE(report.contains("duration"));
        EXPECT_GT(report["duration"].get<double>(), 0.0);
        EXPECT_LT(report["duration"].get<double>(), 2.1);
    }
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
