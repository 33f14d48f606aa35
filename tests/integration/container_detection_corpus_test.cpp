// Container detection over the ffmpeg-made corpus files: every file that
// tests/corpus/make_corpus.sh makes has its expected container code here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "source/container_detection.h"
#include "support/corpus.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

struct CorpusCase {
    const char* file;
    ContainerType expected;
};

// Audio elementary streams and H.264 Annex B byte streams are not
// containers detection knows: they give 0.  Detection alone never lowers a
// video CD to 1 (the inspector's open does, for video without video CD
// parameters), so every ffmpeg -target vcd file is 3 here.
const CorpusCase kCases[] = {
    // Video elementary streams.
    {"mpeg1_cif_25.m1v", kContainerMpeg1Video},
    {"mpeg2_sd_25_progressive.m2v", kContainerMpeg2Video},
    {"mpeg2_sd_25_tff.m2v", kContainerMpeg2Video},
    {"mpeg2_sd_25_bff.m2v", kContainerMpeg2Video},
    {"mpeg2_sd_25_qmatrix.m2v", kContainerMpeg2Video},
    {"mpeg2_sd_25_16x9.m2v", kContainerMpeg2Video},
    {"mpeg2_ntsc_2997.m2v", kContainerMpeg2Video},
    {"mpeg2_ntsc_23976.m2v", kContainerMpeg2Video},
    {"mpeg2_hd_1080_25.m2v", kContainerMpeg2Video},
    {"mpeg2_sd_25_422.m2v", kContainerMpeg2Video},
    {"mpeg2_sd_25_seqdisp.m2v", kContainerMpeg2Video},
    {"mpeg2_sd_25_bframes.m2v", kContainerMpeg2Video},
    // Starts with a visual object sequence header (00 00 01 B0).
    {"mpeg4_cif.m4v", kContainerMpeg4Video},
    {"h264_cif_high.h264", kContainerUnknown},
    {"h264_sd_mbaff_tff.h264", kContainerUnknown},
    {"h264_sd_mbaff_bff.h264", kContainerUnknown},
    {"h264_cif_sar_2997.h264", kContainerUnknown},
    {"h264_cif_cqm_jvt.h264", kContainerUnknown},
    {"h264_cif_baseline.h264", kContainerUnknown},
    // Audio elementary streams.
    {"mp2_48k_stereo.mp2", kContainerUnknown},
    {"mp2_44k_mono.mp2", kContainerUnknown},
    {"mp3_44k_stereo.mp3", kContainerUnknown},
    {"ac3_48k_stereo.ac3", kContainerUnknown},
    {"ac3_48k_51.ac3", kContainerUnknown},
    {"dts_48k_51.dts", kContainerUnknown},
    {"aac_48k_stereo.aac", kContainerUnknown},
    {"truehd_48k_stereo.thd", kContainerUnknown},
    {"mlp_48k_stereo.mlp", kContainerUnknown},
    {"mp3_22k_stereo.mp3", kContainerUnknown},
    {"mp3_24k_mono.mp3", kContainerUnknown},
    {"mp3_16k_mono.mp3", kContainerUnknown},
    {"mp3_8k_mono.mp3", kContainerUnknown},
    {"mp2_24k_stereo.mp2", kContainerUnknown},
    {"mp2_32k_stereo.mp2", kContainerUnknown},
    {"ac3_44k_stereo.ac3", kContainerUnknown},
    {"ac3_32k_mono.ac3", kContainerUnknown},
    {"ac3_48k_50.ac3", kContainerUnknown},
    {"dts_44k_stereo.dts", kContainerUnknown},
    // Program streams.  A first pack with an SCR below 2^22 and a
    // mux_rate of at most 3528 (176400 bytes/s) is a video CD.
    {"mpeg1_ps_cif_mp2.mpg", kContainerMpeg1Ps},
    {"vcd_pal.mpg", kContainerVideoCd},
    {"vcd_pal_square.mpg", kContainerVideoCd},
    {"vcd_ntsc.mpg", kContainerVideoCd},
    // 2324-byte packs with a 480x576 sequence header at 25 Hz.
    {"svcd_pal.mpg", kContainerSuperVideoCd},
    // A presentation control information packet (private stream 2 of
    // length 0x3D4, first byte 0x00) before the video decides.
    {"lpcm_dvd_48k_stereo.vob", kContainerDvdVideo},
    {"dvd_pal_ac3.vob", kContainerDvdVideo},
    // The DVD stream with only its first pack header left: the navigation
    // packet behind it still decides.
    {"ps_user_single_pack.vob", kContainerDvdVideo},
    {"dvd_pal_lpcm.vob", kContainerDvdVideo},
    {"dvd_pal_dts.vob", kContainerDvdVideo},
    {"mpeg2_ps_two_audio.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_sd_tff.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_sd_bff.mpg", kContainerMpeg2Ps},
    // No video packet decides: the classifier reads to the end and stays 2.
    {"mpeg2_ps_audio_only.mpg", kContainerMpeg2Ps},
    {"mpeg4_ps_cif.mpg", kContainerMpeg4Ps},
    {"dvd_ntsc_ac3_51_16x9.vob", kContainerDvdVideo},
    {"dvd_pal_16x9.vob", kContainerDvdVideo},
    {"dvd_pal_dts_51.vob", kContainerDvdVideo},
    {"dvd_pal_lpcm_24bit_51.vob", kContainerDvdVideo},
    {"dvd_pal_lpcm_96k_24bit.vob", kContainerDvdVideo},
    {"dvd_ntsc_two_ac3.vob", kContainerDvdVideo},
    {"mpeg2_ps_ntsc_23976_tff.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_hd_1080i_ac3.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_720p_5994.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_422.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_qmatrix.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_qmatrix_pack128.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_qmatrix_pack200.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_mp3.mpg", kContainerMpeg2Ps},
    // MPEG-1 video in MPEG-2 packs: the pack header decides, not the video.
    {"mpeg2_ps_mpeg1_video.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_bframes.mpg", kContainerMpeg2Ps},
    // Starts inside an audio frame and with an open group of pictures.
    {"mpeg2_ps_open_gop_cut.mpg", kContainerMpeg2Ps},
    // A mux rate above the video CD rate: a plain MPEG-1 system stream.
    {"mpeg2_ps_seqdisp.mpg", kContainerMpeg2Ps},
    {"mpeg1_ps_ntsc_mp2_32k.mpg", kContainerMpeg1Ps},
    // Files of the duration measurement (tests/corpus/timing_recipes.sh):
    // ffmpeg's VOB muxer writes no navigation packs, so all are plain MPEG-2
    // program streams, also the copy without time stamps.
    {"timing_pts_wrap_start.mpg", kContainerMpeg2Ps},
    {"timing_pts_wrap_end.mpg", kContainerMpeg2Ps},
    {"timing_mp2_24k.mpg", kContainerMpeg2Ps},
    {"timing_mp2_24k_audio_only.mpg", kContainerMpeg2Ps},
    {"timing_vob_mp2_5s.vob", kContainerMpeg2Ps},
    {"timing_vob_noise_mp2_5s.vob", kContainerMpeg2Ps},
    {"timing_mp3_joint_stereo.mpg", kContainerMpeg2Ps},
    {"timing_no_timestamps.mpg", kContainerMpeg2Ps},
    // Program streams as users have them (tests/corpus/ps_user_recipes.sh):
    // cut at an odd byte (the detection starts in the middle of a packet),
    // several PES packets per pack, audio 1.2 MB into the file, MPEG-2
    // video in MPEG-1 packs (an MPEG-1 system stream), MPEG-4 Part 2 video.
    {"ps_user_mpeg1_long.mpg", kContainerMpeg1Ps},
    {"ps_user_mpeg2_long.mpg", kContainerMpeg2Ps},
    {"ps_user_dvd_long.vob", kContainerDvdVideo},
    {"ps_user_mpeg1_cut_audio.mpg", kContainerMpeg1Ps},
    {"ps_user_mpeg1_cut_gop.mpg", kContainerMpeg1Ps},
    {"ps_user_mpeg2_cut_audio.mpg", kContainerMpeg2Ps},
    {"ps_user_mpeg2_cut_gop.mpg", kContainerMpeg2Ps},
    {"ps_user_dvd_cut_audio.vob", kContainerDvdVideo},
    {"ps_user_dvd_cut_gop.vob", kContainerDvdVideo},
    {"ps_user_mpeg1_many_pes.mpg", kContainerMpeg1Ps},
    {"ps_user_vob_many_pes.vob", kContainerMpeg2Ps},
    {"ps_user_mpeg1_late_audio.mpg", kContainerMpeg1Ps},
    {"ps_user_mpeg2_video_mpeg1_system.mpg", kContainerMpeg1Ps},
    {"ps_user_mpeg2_video_mpeg1_system_tff.mpg", kContainerMpeg1Ps},
    {"ps_user_mpeg4_25.mpg", kContainerMpeg4Ps},
    {"ps_user_mpeg4_30.mpg", kContainerMpeg4Ps},
    // CD-XA RIFF sectors: the pack in each sector's user data decides.
    {"vcd_pal_cdxa.dat", kContainerVideoCd},
    {"svcd_pal_cdxa.dat", kContainerSuperVideoCd},
    // Made from mpeg2_ps_seqdisp.mpg with a narrower display size.
    {"mpeg2_ps_display_540.mpg", kContainerMpeg2Ps},
    // Other containers.
    {"h264_cif.mp4", kContainerMp4},
    // MP4, QuickTime and 3GP files (tests/corpus/mp4_recipes.sh): an "ftyp"
    // box first decides, whatever follows it.  The broken files (a stray
    // byte at the end, no "mdat", a last box running past the end) are
    // still MP4 files for detection; the box-tree loader refuses them later.
    {"mp4_h264_aac_lc.mp4", kContainerMp4},
    {"mp4_h264_aac_faststart.mp4", kContainerMp4},
    {"mp4_h264_bff_sei.mp4", kContainerMp4},
    {"mp4_h264_sar_16x11.mp4", kContainerMp4},
    {"mp4_h264_two_video_tracks.mp4", kContainerMp4},
    {"mp4_h264_aac_24k.mp4", kContainerMp4},
    {"mp4_h264_mp2.mp4", kContainerMp4},
    {"mp4_aac_main.m4a", kContainerMp4},
    {"mp4_h264_mp3_24k_mono.mp4", kContainerMp4},
    {"mp4_mpeg4_mp3.mp4", kContainerMp4},
    {"mp4_mpeg4_tff_mp3.mp4", kContainerMp4},
    {"mp4_mpeg4_bff_mp3_mono.mp4", kContainerMp4},
    {"3gp_h263_aac.3gp", kContainerMp4},
    {"mov_cinepak_twos.mov", kContainerMp4},
    {"mov_mjpeg_sowt.mov", kContainerMp4},
    {"mov_raw_u8.mov", kContainerMp4},
    {"mov_h264_mp3_mono.mov", kContainerMp4},
    {"mp4_frag_h264_aac.mp4", kContainerMp4},
    {"mp4_frag_dbm_h264_aac.mp4", kContainerMp4},
    {"mp4_frag_h264_mp3.mp4", kContainerMp4},
    {"mp4_frag_dbm_h264_mp3_mono.mp4", kContainerMp4},
    {"mp4_frag_dbm_h264_bff.mp4", kContainerMp4},
    {"mp4_h264_he_aac.mp4", kContainerMp4},
    {"3gp_h263_amr_nb.3gp", kContainerMp4},
    {"mp4_large_sizes.mp4", kContainerMp4},
    {"mp4_co64.mp4", kContainerMp4},
    {"mp4_v1_times.mp4", kContainerMp4},
    {"camera_olym_thmb.mp4", kContainerMp4},
    {"camera_inf_tags.mp4", kContainerMp4},
    {"mp4_phone_boxes.mp4", kContainerMp4},
    {"mp4_mdat_size0.mp4", kContainerMp4},
    {"mp4_trailing_byte.mp4", kContainerMp4},
    {"mp4_no_mdat.mp4", kContainerMp4},
    {"mp4_overrun.mp4", kContainerMp4},
    {"mp4_child_overrun.mp4", kContainerMp4},
    // The camera files' thumbnail picture (a JPEG) is no container.
    {"camera_thumbnail.jpg", kContainerUnknown},
    {"mpeg2_cif.ts", kContainerTransportStream},
    {"mpeg2_cif.m2ts", kContainerTransportStream},
    // Transport streams of tests/corpus/ts_recipes.sh: 188-byte packets,
    // 192-byte units with arrival time stamps, 204-byte packets.
    {"ts_h264_aac.ts", kContainerTransportStream},
    {"ts_h264_aac_latm.ts", kContainerTransportStream},
    {"ts_h264_ac3_51.ts", kContainerTransportStream},
    {"ts_h264_truehd.ts", kContainerTransportStream},
    {"ts_h264_dts_stereo.ts", kContainerTransportStream},
    {"ts_h264_dts_51.ts", kContainerTransportStream},
    {"ts_h264_ac3_system_b.ts", kContainerTransportStream},
    {"m2ts_h264_lpcm.m2ts", kContainerTransportStream},
    {"m2ts_h264_ac3.m2ts", kContainerTransportStream},
    {"ts_two_programs.ts", kContainerTransportStream},
    {"ts_h264_tff.ts", kContainerTransportStream},
    {"ts_h264_bff.ts", kContainerTransportStream},
    {"ts_mpeg2_1080i_ac3.ts", kContainerTransportStream},
    {"ts_mpeg2_sd_bff.ts", kContainerTransportStream},
    {"ts_mpeg1_mp3.ts", kContainerTransportStream},
    {"ts_mpeg2_gop12.ts", kContainerTransportStream},
    {"ts_mpeg2_cbr.ts", kContainerTransportStream},
    // Rewritten copies (ts_rewrite.py).  The cut copy starts 61 bytes into a
    // packet: detection finds the packet grid further on.
    {"ts204_h264_ac3.ts", kContainerTransportStream},
    {"ts_mpeg2_cut_mid_packet.ts", kContainerTransportStream},
    {"ts_pcr_pid_null_packets.ts", kContainerTransportStream},
    {"ts_h264_mvc.ts", kContainerTransportStream},
    {"ts_pmt_two_packets.ts", kContainerTransportStream},
    {"ts_dts_0x85_reg.ts", kContainerTransportStream},
    {"ts_dts_0x85_noreg.ts", kContainerTransportStream},
    {"ts_dts_0x86_reg.ts", kContainerTransportStream},
    {"ts_dts_0x86_noreg.ts", kContainerTransportStream},
    {"ts_dts_0xa2_reg.ts", kContainerTransportStream},
    {"ts_dts_0xa2_noreg.ts", kContainerTransportStream},
    // The 130-byte transport is tested for only with the detection hint 13
    // (Transport130Detection below); without it these files are unknown.
    {"transport130_sd.dss", kContainerUnknown},
    {"transport130_hd.dss", kContainerUnknown},
    // Bare elementary streams of es_recipes.sh (video).
    {"es_h264_vui.h264", kContainerUnknown},
    {"es_h264_no_timing.h264", kContainerUnknown},
    {"es_h264_interlaced.h264", kContainerUnknown},
    {"es_mpeg1.m1v", kContainerMpeg1Video},
    {"es_mpeg2_progressive.m2v", kContainerMpeg2Video},
    {"es_mpeg2_interlaced.m2v", kContainerMpeg2Video},
    {"es_mpeg4_progressive.m4v", kContainerMpeg4Video},
    {"es_mpeg4_interlaced.m4v", kContainerMpeg4Video},
    // Bare elementary streams of es_recipes.sh (audio), and the files that
    // no detection may claim.
    {"es_mp3_cbr.mp3", kContainerUnknown},
    {"es_mp3_vbr_xing.mp3", kContainerUnknown},
    {"es_mp3_vbr_noxing.mp3", kContainerUnknown},
    {"es_mp3_id3.mp3", kContainerUnknown},
    {"es_mp3_8k_mpeg25.mp3", kContainerUnknown},
    {"es_mp2_48k_stereo.mp2", kContainerUnknown},
    {"es_ac3_51.ac3", kContainerUnknown},
    {"es_ac3_stereo.ac3", kContainerUnknown},
    {"es_dts_51.dts", kContainerUnknown},
    {"es_aac_lc.aac", kContainerUnknown},
    {"es_random.bin", kContainerUnknown},
    {"es_text.txt", kContainerUnknown},
    {"es_ff.bin", kContainerUnknown},
    {"es_one_frame.mp3", kContainerUnknown},
    // E-AC-3 and AC-3 in MP4 (eac3_recipes.sh): bare E-AC-3 streams are
    // recognised only with the extended detection.
    {"eac3_stereo.ec3", kContainerUnknown},
    {"eac3_51.ec3", kContainerUnknown},
    {"eac3_44k_mono.eac3", kContainerUnknown},
    {"eac3_stereo_extra.ec3", kContainerUnknown},
    {"eac3_71.ec3", kContainerUnknown},
    {"eac3_71wide.ec3", kContainerUnknown},
    {"eac3_core_main.ac3", kContainerUnknown},
    {"eac3_71_ac3core.eac3", kContainerUnknown},
    {"ts_h264_eac3_51_atsc.ts", kContainerTransportStream},
    {"ts_h264_eac3_stereo_dvb.ts", kContainerTransportStream},
    {"ts_h264_eac3_71_atsc.ts", kContainerTransportStream},
    {"ts_h264_eac3_71_dvb.ts", kContainerTransportStream},
    {"m2ts_h264_eac3_51_atsc.m2ts", kContainerTransportStream},
    {"m2ts_h264_eac3_stereo_dvb.m2ts", kContainerTransportStream},
    {"m2ts_h264_eac3_71_dvb.m2ts", kContainerTransportStream},
    {"mp4_eac3_stereo.mp4", kContainerMp4},
    {"mp4_h264_eac3_51.mp4", kContainerMp4},
    {"mov_eac3_51.mov", kContainerMp4},
    {"mp4_ac3_51.mp4", kContainerMp4},
    {"mp4_h264_ac3_stereo.mp4", kContainerMp4},
    {"mov_ac3_stereo.mov", kContainerMp4},
    {"mp4_eac3_71.mp4", kContainerMp4},
    {"mov_eac3_71.mov", kContainerMp4},
    // HEVC files of hevc_recipes.sh: the bare streams are recognised only
    // with the extended detection; the containers are detected as ever.
    {"hevc_main.hevc", kContainerUnknown},
    {"hevc_main10.h265", kContainerUnknown},
    {"hevc_rext444.hevc", kContainerUnknown},
    {"hevc_fields_tff.hevc", kContainerUnknown},
    {"hevc_cropped_sar.hevc", kContainerUnknown},
    {"hevc_main_aac.ts", kContainerTransportStream},
    {"hevc_main10.m2ts", kContainerTransportStream},
    {"hevc_fields_tff.ts", kContainerTransportStream},
    {"hevc_fields_bff.ts", kContainerTransportStream},
    {"hevc_hev1_aac.mp4", kContainerMp4},
    {"hevc_hvc1_main10.mp4", kContainerMp4},
    {"hevc_hvc1.mov", kContainerMp4},
    {"hevc_fields_tff.mp4", kContainerMp4},
    {"hevc_extsar.mp4", kContainerMp4},
};

// With the extended detection the files whose answer changes; every other
// file of kCases keeps its plain answer (no program stream, transport
// stream, MP4 file or other file may be claimed as an elementary stream).
const CorpusCase kExtendedCases[] = {
    {"hevc_main.hevc", kContainerHevcVideo},
    {"hevc_main10.h265", kContainerHevcVideo},
    {"hevc_rext444.hevc", kContainerHevcVideo},
    {"hevc_fields_tff.hevc", kContainerHevcVideo},
    {"hevc_cropped_sar.hevc", kContainerHevcVideo},
    {"h264_cif_high.h264", kContainerH264Video},
    {"h264_sd_mbaff_tff.h264", kContainerH264Video},
    {"h264_sd_mbaff_bff.h264", kContainerH264Video},
    {"h264_cif_sar_2997.h264", kContainerH264Video},
    {"h264_cif_cqm_jvt.h264", kContainerH264Video},
    {"h264_cif_baseline.h264", kContainerH264Video},
    {"es_h264_vui.h264", kContainerH264Video},
    {"es_h264_no_timing.h264", kContainerH264Video},
    {"es_h264_interlaced.h264", kContainerH264Video},
    {"mp2_48k_stereo.mp2", kContainerMpegAudio},
    {"mp2_44k_mono.mp2", kContainerMpegAudio},
    {"mp3_44k_stereo.mp3", kContainerMpegAudio},
    {"ac3_48k_stereo.ac3", kContainerAc3},
    {"ac3_48k_51.ac3", kContainerAc3},
    {"dts_48k_51.dts", kContainerDts},
    {"mp2_24k_stereo.mp2", kContainerMpegAudio},
    {"mp2_32k_stereo.mp2", kContainerMpegAudio},
    {"mp3_22k_stereo.mp3", kContainerMpegAudio},
    {"mp3_24k_mono.mp3", kContainerMpegAudio},
    {"mp3_16k_mono.mp3", kContainerMpegAudio},
    {"mp3_8k_mono.mp3", kContainerMpegAudio},
    {"ac3_44k_stereo.ac3", kContainerAc3},
    {"ac3_32k_mono.ac3", kContainerAc3},
    {"ac3_48k_50.ac3", kContainerAc3},
    {"dts_44k_stereo.dts", kContainerDts},
    {"aac_48k_stereo.aac", kContainerAacAdts},
    {"es_mp3_cbr.mp3", kContainerMpegAudio},
    {"es_mp3_vbr_xing.mp3", kContainerMpegAudio},
    {"es_mp3_vbr_noxing.mp3", kContainerMpegAudio},
    {"es_mp3_id3.mp3", kContainerMpegAudio},
    {"es_mp3_8k_mpeg25.mp3", kContainerMpegAudio},
    {"es_mp2_48k_stereo.mp2", kContainerMpegAudio},
    {"es_ac3_51.ac3", kContainerAc3},
    {"es_ac3_stereo.ac3", kContainerAc3},
    {"es_dts_51.dts", kContainerDts},
    {"es_aac_lc.aac", kContainerAacAdts},
    {"eac3_stereo.ec3", kContainerEac3},
    {"eac3_51.ec3", kContainerEac3},
    {"eac3_44k_mono.eac3", kContainerEac3},
    {"eac3_stereo_extra.ec3", kContainerEac3},
    {"eac3_71.ec3", kContainerEac3},
    {"eac3_71wide.ec3", kContainerEac3},
    {"eac3_core_main.ac3", kContainerAc3},
    {"eac3_71_ac3core.eac3", kContainerEac3},
};

ContainerType extendedExpectation(const CorpusCase& c) {
    for (const CorpusCase& e : kExtendedCases) {
        if (std::string_view(e.file) == c.file) {
            return e.expected;
        }
    }
    return c.expected;
}

// Test names and failure messages show the file, not the bytes of the case.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.file;
}

std::string caseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    std::string name = info.param.file;
    for (char& ch : name) {
        if (ch == '.') {
            ch = '_';
        }
    }
    return name;
}

class ContainerDetectionCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ContainerDetectionCorpusTest, DetectsTheContainer) {
    const CorpusCase& c = GetParam();
    std::vector<uint8_t> bytes = test::readFileBytes(test::corpusPath(c.file));
    if (bytes.empty()) {
        GTEST_SKIP() << "corpus file missing: " << c.file;
    }
    test::MemorySource source(bytes);
    EXPECT_EQ(detectContainer(&source, 0), c.expected);
    test::MemorySource plain(bytes);
    EXPECT_EQ(detectContainer(&plain, 0, false), c.expected);
    test::MemorySource extended(std::move(bytes));
    EXPECT_EQ(detectContainer(&extended, 0, true), extendedExpectation(c));
}

TEST(ContainerDetectionCorpusCoverage, EveryExtendedCaseIsACorpusFile) {
    for (const CorpusCase& e : kExtendedCases) {
        const bool listed =
            std::any_of(std::begin(kCases), std::end(kCases),
                        [&](const CorpusCase& c) { return std::string_view(c.file) == e.file; });
        EXPECT_TRUE(listed) << e.file << " is not in the plain table";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ContainerDetectionCorpusTest, ::testing::ValuesIn(kCases),
                         caseName);

// The 130-byte transport files are recognised with the hint and only then.
TEST(Transport130Detection, OnlyWithTheHint) {
    for (const char* file : {"transport130_sd.dss", "transport130_hd.dss"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = test::readFileBytes(test::corpusPath(file));
        if (bytes.empty()) {
            GTEST_SKIP() << "corpus file missing: " << file;
        }
        test::MemorySource withoutHint(bytes);
        EXPECT_NE(detectContainer(&withoutHint, 0), kContainerTransport130);
        test::MemorySource withHint(std::move(bytes));
        EXPECT_EQ(detectContainer(&withHint, kContainerTransport130), kContainerTransport130);
    }
}

// The names of the files the corpus script makes: the second word of every
// `recipe NAME ...`, `derived NAME ...` and `scripted NAME ...` line, of
// make_corpus.sh and of the recipe files it sources (`source
// "$here/FILE"`).
void collectCorpusFiles(const std::filesystem::path& script, std::vector<std::string>& names,
                        int depth = 0) {
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string verb;
        std::string name;
        if (!(words >> verb >> name)) {
            continue;
        }
        // es_unrecognised (es_recipes.sh) makes files that ffprobe cannot read.
        if (verb == "recipe" || verb == "derived" || verb == "scripted" ||
            verb == "es_unrecognised") {
            names.push_back(name);
        } else if (verb == "source" && depth < 4) {
            static constexpr std::string_view kHere = "\"$here/";
            if (name.starts_with(kHere) && name.size() > kHere.size() + 1 && name.back() == '"') {
                const std::string sourced =
                    name.substr(kHere.size(), name.size() - kHere.size() - 1);
                collectCorpusFiles(script.parent_path() / sourced, names, depth + 1);
            }
        }
    }
}

std::vector<std::string> scriptedCorpusFiles() {
    const std::filesystem::path script =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "corpus" / "make_corpus.sh";
    std::vector<std::string> names;
    if (std::filesystem::exists(script)) {
        collectCorpusFiles(script, names);
    }
    return names;
}

TEST(ContainerDetectionCorpusCoverage, EveryCorpusFileHasAnExpectedContainer) {
    const std::vector<std::string> scripted = scriptedCorpusFiles();
    ASSERT_FALSE(scripted.empty()) << "make_corpus.sh not found beside the tests";
    std::set<std::string> tabled;
    for (const CorpusCase& c : kCases) {
        EXPECT_TRUE(tabled.insert(c.file).second) << c.file << " is listed twice";
    }
    for (const std::string& name : scripted) {
        EXPECT_EQ(tabled.count(name), 1U) << name << " has no expected container";
    }
    for (const std::string& name : tabled) {
        EXPECT_NE(std::find(scripted.begin(), scripted.end(), name), scripted.end())
            << name << " is not made by make_corpus.sh";
    }
}

}  // namespace
}  // namespace mediainspect
