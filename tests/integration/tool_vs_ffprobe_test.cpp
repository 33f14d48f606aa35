// Runs the built mediainspect tool (`--json`) on every program-stream, MP4 and
// QuickTime file of the corpus and compares what it reports with ffprobe's view of the same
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
    json value;         // what mediainspect reports; null: the tool reports no such field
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

// MP4 and QuickTime files.
//
// - Audio bit rate: the component reports MPEG audio at the nominal rate of
//   its frame headers, as for program streams; ffprobe takes an MP4 track's
//   average ("esds" or the samples' sizes over the duration).
// - AAC: both report the "esds" average bit rate, except for empty_moov
//   fragments (below).
// - Field order of MPEG-4 Part 2: ffprobe's decoder leaves field_order unset
//   for interlaced VOPs.
constexpr const char* kLastVideoTrack =
    "of several video tracks the component describes the last one (a later track replaces an "
    "earlier one of the same kind); ffprobe's first video stream is the first track";
const Deviation kMp2InMp4Name = {
    "/audio/codec", "mp2",
    "ffprobe names every \"mp4a\" track of object type indication 0x6B mp3 (from the "
    "indication alone); the component decodes the frame header, which says Layer II"};
const Deviation kMp3NominalRate128 = {
    "/audio/bitRate", 128000,
    "the frame headers' nominal 128 kbit/s; ffprobe gives the track's average (esds)"};
const Deviation kMp3NominalRate64 = {
    "/audio/bitRate", 64000,
    "the frame headers' nominal 64 kbit/s; ffprobe gives the track's average"};
const Deviation kMpeg4TopFieldFirst = {
    "/video/fieldOrder", "tff",
    "the VOP header's top_field_first (ISO/IEC 14496-2 6.3.5); ffprobe's MPEG-4 decoder "
    "does not set field_order"};
const Deviation kMpeg4BottomFieldFirst = {
    "/video/fieldOrder", "bff",
    "the VOP header's top_field_first is 0 (ISO/IEC 14496-2 6.3.5); ffprobe's MPEG-4 "
    "decoder does not set field_order"};
const Deviation kFragmentedAacRate = {
    "/audio/bitRate", 128000,
    "an empty_moov file's \"esds\" holds the encoder's nominal 128 kbit/s (the average is "
    "not known when the movie box is written); ffprobe measures the fragments"};
const Deviation kFragmentedMp3Rate = {
    "/audio/bitRate", 128000,
    "the frame headers' nominal 128 kbit/s; ffprobe measures the fragments"};
const Deviation kFragmentedMp3MonoRate = {
    "/audio/bitRate", 64000,
    "the frame headers' nominal 64 kbit/s; ffprobe measures the fragments"};
// The summary's bit rate is its bytes per second times 8, and the bytes per
// second are the "esds" average bit rate divided by 8 in whole bytes: an
// average that is not a multiple of 8 loses up to 7 bit/s.
constexpr const char* kWholeBytesPerSecond =
    "whole bytes per second: the \"esds\" average divided by 8, truncated, times 8";
const Deviation kAmrBitRate = {
    "/audio/bitRate", 0,
    "the component gives AMR no bit rate (the \"samr\" entry states none); ffprobe "
    "computes 12.8 kbit/s from the samples"};
// A file that is not a whole sequence of boxes with "moov" and "mdat" gives
// no box tree, so nothing is described (the detection still says MP4);
// ffprobe reads what it can.
const Deviation kNoTreeVideo = {
    "/video", nullptr,
    "the box-tree loader refuses a file with stray bytes after its last box, without "
    "\"mdat\", or with a last box running past the end of the file: no streams"};
const Deviation kNoTreeAudio = {"/audio", nullptr, "as for the video"};
const Deviation kNoTreeDuration = {"/duration", nullptr, "as for the video"};

// First video times and durations of cut files.
constexpr const char* kFirstCompleteGop =
    "the first video time is that of the first complete GOP after the cut (its sequence "
    "header's packet); ffprobe starts at the pictures before it in display order";
constexpr const char* kMeasuredFromFirstPicture =
    "a program stream whose video has a frame period is measured from its first picture; "
    "the cut left audio from before it, where ffprobe starts";

// Durations measured otherwise on purpose.
const Deviation kCutBeforeFirstPicture = {
    "/duration", 0.806,
    "a program stream whose video has a frame period is measured from its first picture "
    "(1.446 s); the cut left audio from 0.5 s, where ffprobe starts"};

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
    {"ps_user_single_pack.vob",
     kContainerDvdVideo,
     {{"/duration", nullptr,
       "one pack header gives no clock references to take the byte rate from, and the "
       "timing of a program stream needs it: no duration"},
      {"/firstVideoTime", nullptr, "no timing at all, as for the duration"}}},
    {"dvd_pal_lpcm.vob", kContainerDvdVideo, {}},
    {"dvd_pal_dts.vob", kContainerDvdVideo, {}},
    {"mpeg2_ps_two_audio.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_sd_tff.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_sd_bff.mpg", kContainerMpeg2Ps, {}},
    {"mpeg2_ps_audio_only.mpg", kContainerMpeg2Ps, {}},
    // ffmpeg's MPEG-4 Part 2 encoder writes fixed_vop_rate 0: the frame rate
    // comes from the PTS steps of the video packets, as ffprobe's does.
    {"mpeg4_ps_cif.mpg", kContainerMpeg4Ps, {}},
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
    {"mpeg2_ps_open_gop_cut.mpg", kContainerMpeg2Ps, {kCutBeforeFirstPicture}},
    {"mpeg2_ps_seqdisp.mpg", kContainerMpeg2Ps, {}},
    // Display size 540x576 on a 720x576 4:3 picture: both report 16:9.
    {"mpeg2_ps_display_540.mpg", kContainerMpeg2Ps, {}},
    {"mpeg1_ps_ntsc_mp2_32k.mpg", kContainerMpeg1Ps, {}},

    // --- Program streams as users have them (tests/corpus/ps_user_recipes.sh) ---
    // The sources of the cut files: MPEG-1, MPEG-2 and DVD streams with
    // noise for sound (frame data full of sync-word look-alikes).
    {"ps_user_mpeg1_long.mpg", kContainerMpeg1Ps, {}},
    {"ps_user_mpeg2_long.mpg", kContainerMpeg2Ps, {}},
    {"ps_user_dvd_long.vob", kContainerDvdVideo, {}},
    // Cut at an odd byte inside an audio packet: the first whole audio packet
    // holds a false frame header (valid fields, other values) before its
    // first true one.  Before the mend the MPEG-1 file read MP3 at 224 kbit/s,
    // the MPEG-2 file Layer I mono at 24 kHz and the DVD file AC-3 at 32 kHz.
    // The duration is measured from the first picture; the MPEG-1 files'
    // first video time is that of their first complete GOP.
    {"ps_user_mpeg1_cut_audio.mpg",
     kContainerMpeg1Ps,
     {{"/firstVideoTime", 4.58, kFirstCompleteGop},
      {"/duration", 3.966, kMeasuredFromFirstPicture}}},
    {"ps_user_mpeg2_cut_audio.mpg",
     kContainerMpeg2Ps,
     {{"/duration", 5.166, kMeasuredFromFirstPicture}}},
    {"ps_user_dvd_cut_audio.vob",
     kContainerDvdVideo,
     {{"/duration", 12.96, kMeasuredFromFirstPicture},
      {"/audio/bitRate", 448000,
       "every AC-3 frame header of the file says 448 kbit/s; ffprobe's 446360 bit/s is no AC-3 "
       "rate (it estimates the rate of a stream cut in the middle of a frame)"}}},
    // Cut at an odd byte inside a GOP (a video packet without sequence or
    // GOP header).
    {"ps_user_mpeg1_cut_gop.mpg",
     kContainerMpeg1Ps,
     {{"/firstVideoTime", 4.22, kFirstCompleteGop},
      {"/duration", 4.326, kMeasuredFromFirstPicture}}},
    {"ps_user_mpeg2_cut_gop.mpg",
     kContainerMpeg2Ps,
     {{"/duration", 4.966, kMeasuredFromFirstPicture}}},
    {"ps_user_dvd_cut_gop.vob",
     kContainerDvdVideo,
     {{"/duration", 10.4, kMeasuredFromFirstPicture}}},
    // Several PES packets per pack: ffmpeg's MPEG-1 system muxer with small
    // packets, and a VOB with four packs merged into each.
    {"ps_user_mpeg1_many_pes.mpg", kContainerMpeg1Ps, {}},
    {"ps_user_vob_many_pes.vob", kContainerMpeg2Ps, {}},
    // The first audio packet lies 1.2 MB into the file, past the first
    // 640 KiB chunk; before the mend the file had no audio.
    {"ps_user_mpeg1_late_audio.mpg", kContainerMpeg1Ps, {}},
    // MPEG-2 video in an MPEG-1 system stream: MPEG-2 video with its
    // profile, and the field order of interlaced pictures.
    {"ps_user_mpeg2_video_mpeg1_system.mpg", kContainerMpeg1Ps, {}},
    {"ps_user_mpeg2_video_mpeg1_system_tff.mpg", kContainerMpeg1Ps, {}},
    // MPEG-4 Part 2 without fixed_vop_rate: the rate from the PTS steps.
    {"ps_user_mpeg4_25.mpg", kContainerMpeg4Ps, {}},
    {"ps_user_mpeg4_30.mpg", kContainerMpeg4Ps, {}},

    // --- MP4 and QuickTime files ---
    // Video only (the detection corpus's MP4 file).
    {"h264_cif.mp4", kContainerMp4, {}},
    // Media data first (ffmpeg's default) and movie first (+faststart).
    {"mp4_h264_aac_lc.mp4", kContainerMp4, {}},
    {"mp4_h264_aac_faststart.mp4", kContainerMp4, {}},
    // MBAFF bottom field first with x264's SEI before the first slice.
    {"mp4_h264_bff_sei.mp4", kContainerMp4, {}},
    {"mp4_h264_sar_16x11.mp4", kContainerMp4, {}},
    // Two video tracks: the last one is described, with the field order of
    // its own samples.
    {"mp4_h264_two_video_tracks.mp4",
     kContainerMp4,
     {{"/video/width", 352, kLastVideoTrack},
      {"/video/height", 288, kLastVideoTrack},
      {"/video/aspect", 352.0 / 288.0, kLastVideoTrack},
      {"/video/fieldOrder", "bff", kLastVideoTrack}}},
    {"mp4_h264_aac_24k.mp4", kContainerMp4, {{"/audio/bitRate", 48064, kWholeBytesPerSecond}}},
    {"mp4_h264_mp2.mp4", kContainerMp4, {kMp2InMp4Name}},
    // Audio only, AAC Main profile.
    {"mp4_aac_main.m4a", kContainerMp4, {{"/audio/bitRate", 127896, kWholeBytesPerSecond}}},
    // Object type indication 0x69 (MPEG-2 audio): MP3 at 24 kHz.
    {"mp4_h264_mp3_24k_mono.mp4",
     kContainerMp4,
     {{"/audio/bitRate", 32000,
       "the frame headers' nominal 32 kbit/s; ffprobe gives the track's average"}}},
    {"mp4_mpeg4_mp3.mp4", kContainerMp4, {kMp3NominalRate128}},
    {"mp4_mpeg4_tff_mp3.mp4", kContainerMp4, {kMp3NominalRate128, kMpeg4TopFieldFirst}},
    // Mono MP3: the "mp4a" entry's channel count (always 2) does not
    // overwrite the frame header's.
    {"mp4_mpeg4_bff_mp3_mono.mp4", kContainerMp4, {kMp3NominalRate64, kMpeg4BottomFieldFirst}},
    {"3gp_h263_aac.3gp", kContainerMp4, {{"/audio/bitRate", 34216, kWholeBytesPerSecond}}},
    {"mov_cinepak_twos.mov", kContainerMp4, {}},
    {"mov_mjpeg_sowt.mov", kContainerMp4, {}},
    {"mov_raw_u8.mov", kContainerMp4, {}},
    // Mono MP3 as a ".mp3" entry: channels and bit rate from the frame header.
    {"mov_h264_mp3_mono.mov", kContainerMp4, {kMp3NominalRate64}},
    // Fragments; with default_base_moof the data offsets count from each
    // "moof".
    {"mp4_frag_h264_aac.mp4", kContainerMp4, {kFragmentedAacRate}},
    {"mp4_frag_dbm_h264_aac.mp4", kContainerMp4, {kFragmentedAacRate}},
    {"mp4_frag_h264_mp3.mp4", kContainerMp4, {kFragmentedMp3Rate}},
    {"mp4_frag_dbm_h264_mp3_mono.mp4", kContainerMp4, {kFragmentedMp3MonoRate}},
    {"mp4_frag_dbm_h264_bff.mp4", kContainerMp4, {kFragmentedAacRate}},
    // Explicit SBR signalling: the output rate, 48 kHz, over a 24 kHz core.
    {"mp4_h264_he_aac.mp4", kContainerMp4, {{"/audio/bitRate", 48064, kWholeBytesPerSecond}}},
    {"3gp_h263_amr_nb.3gp", kContainerMp4, {kAmrBitRate}},
    {"mp4_large_sizes.mp4", kContainerMp4, {}},
    {"mp4_co64.mp4", kContainerMp4, {}},
    {"mp4_v1_times.mp4", kContainerMp4, {}},
    {"camera_olym_thmb.mp4", kContainerMp4, {}},
    {"camera_inf_tags.mp4", kContainerMp4, {}},
    {"mp4_phone_boxes.mp4", kContainerMp4, {}},
    // The last box, "mdat", with size 0 runs to the end of the file.
    {"mp4_mdat_size0.mp4", kContainerMp4, {}},
    // A child that overruns its parent ends the parent's child list only.
    {"mp4_child_overrun.mp4", kContainerMp4, {}},
    {"mp4_trailing_byte.mp4", kContainerMp4, {kNoTreeVideo, kNoTreeAudio, kNoTreeDuration}},
    {"mp4_no_mdat.mp4", kContainerMp4, {kNoTreeVideo, kNoTreeAudio, kNoTreeDuration}},
    {"mp4_overrun.mp4", kContainerMp4, {kNoTreeVideo, kNoTreeAudio, kNoTreeDuration}},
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
    // The duration is compared within one video frame plus 50 ms.
    const double frameTolerance =
        expected.contains("video") && expected["video"].value("frameRate", 0.0) > 0.0
            ? 1.0 / expected["video"]["frameRate"].get<double>()
            : 0.0;
    const double referenceDuration =
        std::stod(test::jsonString(test::ffprobeReport(c.file)["format"], "duration", "0"));
    if (referenceDuration > 0.0) {
        expected["duration"] = referenceDuration;
    }
    // Program streams: the first video time is ffprobe's start time of the
    // video stream (both are the presentation time of the first picture in
    // display order).
    const bool programStream =
        c.container >= kContainerMpeg1Ps && c.container <= kContainerDvdRecording;
    const json videoStream = test::ffprobeFirstStream(c.file, "video");
    if (programStream && videoStream.is_object() && videoStream.contains("start_time")) {
        expected["firstVideoTime"] = std::stod(test::jsonString(videoStream, "start_time", "0"));
    }
    for (const Deviation& d : c.deviations) {
        const json::json_pointer field(d.field);
        ASSERT_TRUE(expected.contains(field)) << d.field;
        EXPECT_FALSE(sameValue(expected[field], d.value))
            << d.field << ": ffprobe now agrees; the listed difference is stale";
        if (d.value.is_null()) {
            expected[field.parent_pointer()].erase(field.back());
        } else {
            expected[field] = d.value;
        }
    }
    for (const char* kind : {"video", "audio"}) {
        if (expected.contains(kind) && expected[kind].empty()) {
            expected.erase(kind);
        }
    }
    const json expectedFirstVideo = expected.value("firstVideoTime", json());
    expected.erase("firstVideoTime");
    if (expectedFirstVideo.is_number()) {
        const json reportedFirstVideo =
            lines[0].contains("timing") ? lines[0]["timing"].value("firstVideo", json()) : json();
        ASSERT_TRUE(reportedFirstVideo.is_number())
            << "no first video time; ffprobe " << expectedFirstVideo;
        // ffprobe prints microseconds, the tool 100-ns units.
        EXPECT_NEAR(reportedFirstVideo.get<double>(), expectedFirstVideo.get<double>(), 0.001)
            << "first video time: tool " << reportedFirstVideo << ", ffprobe (with listed "
            << "differences) " << expectedFirstVideo;
    }
    const json expectedDuration = expected.value("duration", json());
    expected.erase("duration");
    const json reportedDuration = lines[0].value("duration", json());
    if (expectedDuration.is_number()) {
        ASSERT_TRUE(reportedDuration.is_number()) << "no duration; ffprobe " << expectedDuration;
        EXPECT_NEAR(reportedDuration.get<double>(), expectedDuration.get<double>(),
                    frameTolerance + 0.05)
            << "duration: tool " << reportedDuration << ", ffprobe (with listed differences) "
            << expectedDuration;
    } else {
        EXPECT_FALSE(reportedDuration.is_number())
            << "duration " << reportedDuration << " where none is expected";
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
