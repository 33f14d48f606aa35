// Runs the built mediainspect tool (`--json`) on every program-stream file of
// the corpus and compares what it reports with ffprobe's view of the same
// file (the NAME.ffprobe.json sidecar): video codec, picture size, frame
// rate, display aspect ratio and field order, and codec, channels, sample
// rate and bit rate of the first audio stream.  Where the component reports something
// else on purpose, the case lists the difference with its reason; a listed
// difference that ffprobe no longer shows fails too, so the list stays true.
// Also: files the tool cannot recognise or cannot find.
#ifndef _WIN32

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mediainspect/container_type.h"
#include "support/corpus.h"
#include "support/tool_runner.h"

#ifndef MEDIAINSPECT_TOOL_PATH
#error "tests/CMakeLists.txt passes the tool's path as MEDIAINSPECT_TOOL_PATH"
#endif

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::jsonLines;
using test::referenceFromFfprobe;
using test::reportedByTool;
using test::runTool;
using test::sameValue;
using test::ScratchDir;
using test::ToolRun;

// A field the component reports differently from ffprobe on purpose.
struct Deviation {
    const char* field;  // JSON pointer into the reduced report, e.g. "/audio/channels"
    json value;         // what mediainspect reports
    const char* reason;
};

struct ToolCase {
    const char* file;
    // The container type the tool reports: detection's, after the open's
    // video CD check.
    ContainerType container;
    std::vector<Deviation> deviations;
};

// Differences by design:
//
// - Aspect: the tool reports the display aspect pair; for square-pel MPEG-2
//   and MPEG-1 pictures that is the picture's own size (720:576, 352:288),
//   which is ffprobe's display_aspect_ratio unreduced.  For video CD pel
//   aspect codes 8 and 12 the component reports the nominal 4:3, while
//   ffprobe computes the exact ratio of ISO/IEC 11172-2's table
//   (1958:1467 = 1.3347 and 880:657 = 1.3394): inside the tolerance, so no
//   listed difference.
// - LPCM: the component's format code 4 (big-endian PCM) is named pcm_dvd in
//   program streams, which is ffprobe's name for DVD LPCM: no difference.
// - First audio stream: both take stream id 0xC0 before 0xC1 on the
//   two-audio file; the DVD files have one private-stream-1 substream.
const Deviation kVolWithoutFixedRate = {
    "/video/frameRate", 29.97,
    "ffmpeg's MPEG-4 Part 2 encoder writes fixed_vop_rate = 0, so the video object layer "
    "(ISO/IEC 14496-2, 6.2.3) carries no frame rate; the VOL decoder then reports 29.97, "
    "while ffprobe takes the rate from the VOP time stamps"};

const ToolCase kToolCases[] = {
    {"mpeg1_ps_cif_mp2.mpg", kContainerMpeg1Ps, {}},
    {"vcd_pal.mpg", kContainerVideoCd, {}},
    {"vcd_ntsc.mpg", kContainerVideoCd, {}},
    // Video CD packs, but 1:1 pels make an 11:9 picture, not video CD video:
    // the open lowers detection's 3 to 1.
    {"vcd_pal_square.mpg", kContainerMpeg1Ps, {}},
    {"vcd_pal_cdxa.dat", kContainerVideoCd, {}},
    {"svcd_pal.mpg", kContainerSuperVideoCd, {}},
    {"svcd_pal_cdxa.dat", kContainerSuperVideoCd, {}},
    {"lpcm_dvd_48k_stereo.vob", kContainerDvdVideo, {}},
    {"dvd_pal_ac3.vob", kContainerDvdVideo, {}},
    {"dvd_pal_lpcm.vob", kContainerDvdVideo, {}},
    {"dvd_pal_dts.vob", kContainerDvdVideo, {}},
    {"mpeg2_ps_two_audio.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_sd_tff.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_sd_bff.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_audio_only.mpg", kContainerMpeg2Ps, {}},
    {"mpeg4_ps_cif.mpg", kContainerMpeg4Ps, {kVolWithoutFixedRate}},
    {"dvd_ntsc_ac3_51_16x9.vob", kContainerDvdVideo, {}},
    {"dvd_pal_16x9.vob", kContainerDvdVideo, {}},
    {"dvd_pal_dts_51.vob", kContainerDvdVideo, {}},
    {"dvd_pal_lpcm_24bit_51.vob", kContainerDvdVideo, {}},
    {"dvd_pal_lpcm_96k_24bit.vob", kContainerDvdVideo, {}},
    // Stereo AC-3 in substream 0x80 comes before mono in 0x81.
    {"dvd_ntsc_two_ac3.vob", kContainerDvdVideo, {}},
    {"mpeg2_ps_ntsc_23976_tff.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_hd_1080i_ac3.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_720p_5994.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_422.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_qmatrix.mpg", kContainerMpeg2Ps, {}},
    // The first sequence header, or its extension, cut by a packet end.
    {"mpeg2_ps_qmatrix_pack128.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_qmatrix_pack200.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_mp3.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_mpeg1_video.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_bframes.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_open_gop_cut.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_seqdisp.mpg", kContainerMpeg2Ps, {}},
    // Display size 540x576 on a 720x576 4:3 picture: both report 16:9.
    {"mpeg2_ps_display_540.mpg", kContainerMpeg2Ps, {}},
    {"mpeg1_ps_ntsc_mp2_32k.mpg", kContainerMpeg1Ps, {}},

    // --- MP4 and QuickTime files ---
};

// Test names and failure messages show the file, not the bytes of the case.
void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.file;
}

class ToolVsFfprobeTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolVsFfprobeTest, AgreesWithFfprobe) {
    const ToolCase& c = GetParam();
    const std::string path = test::corpusPath(c.file);
    if (!fs::exists(path) || !test::ffprobeReport(c.file).is_object()) {
        GTEST_SKIP() << "corpus file or its ffprobe sidecar missing: " << c.file;
    }
    const ToolRun run = runTool(path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 1U) << run.out;
    ASSERT_TRUE(lines[0].is_object()) << run.out;
    EXPECT_EQ(lines[0]["container"]["type"], c.container);

    json expected = referenceFromFfprobe(c.file);
    ASSERT_FALSE(expected.empty()) << "ffprobe found no video or audio in " << c.file;
    for (const Deviation& d : c.deviations) {
        const json::json_pointer field(d.field);
        ASSERT_TRUE(expected.contains(field)) << d.field;
        EXPECT_FALSE(sameValue(expected[field], d.value))
            << d.field << ": ffprobe now agrees; the listed difference is stale";
        expected[field] = d.value;
    }

    const json reported = reportedByTool(lines[0]);
    for (const char* kind : {"video", "audio"}) {
        ASSERT_EQ(reported.contains(kind), expected.contains(kind))
            << kind << " stream: tool " << reported.dump() << ", ffprobe " << expected.dump();
    }
    for (const auto& [kind, fields] : expected.items()) {
        for (const auto& [key, value] : fields.items()) {
            const json& actual = reported[kind].contains(key) ? reported[kind][key] : json();
            EXPECT_TRUE(sameValue(actual, value))
                << kind << "." << key << ": tool " << actual.dump() << ", ffprobe (with "
                << "listed differences) " << value.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ToolVsFfprobeTest, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name) {
                                 if (ch == '.') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// --- Files that are not media --------------------------------------------

class ToolOnNonMediaTest : public ::testing::Test {
protected:
    fs::path write(const char* name, const std::vector<char>& bytes) {
        const fs::path path = scratch_.path() / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    ScratchDir scratch_;
};

void expectUnrecognised(const ToolRun& run, const fs::path& path) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 1U) << run.out;
    ASSERT_TRUE(lines[0].is_object()) << run.out;
    EXPECT_EQ(lines[0]["file"], path.string());
    EXPECT_EQ(lines[0]["container"]["type"], kContainerUnknown);
    EXPECT_FALSE(lines[0].contains("video"));
    EXPECT_FALSE(lines[0].contains("audio"));
}

TEST_F(ToolOnNonMediaTest, EmptyFileIsContainerZero) {
    const fs::path path = write("empty.mpg", {});
    expectUnrecognised(runTool(path.string()), path);
}

TEST_F(ToolOnNonMediaTest, RandomBytesAreContainerZero) {
    // Fixed seed: the same 256 KiB every run, without a pack start code,
    // transport sync pattern or sequence header by chance.
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<char> bytes(256 * 1024);
    for (char& b : bytes) {
        b = static_cast<char>(byte(generator));
    }
    const fs::path path = write("noise.bin", bytes);
    expectUnrecognised(runTool(path.string()), path);
}

TEST_F(ToolOnNonMediaTest, MissingFileFailsWithAMessage) {
    const fs::path path = scratch_.path() / "missing.mpg";
    const ToolRun run = runTool(path.string());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(path.string()), std::string::npos) << run.err;
    // The component itself reports a missing file as container 0; the tool
    // checks first and prints no report for it.  A report, if one is
    // printed, must not claim a container.
    for (const json& line : jsonLines(run.out)) {
        ASSERT_TRUE(line.is_object()) << run.out;
        EXPECT_EQ(line["container"]["type"], kContainerUnknown);
    }
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
