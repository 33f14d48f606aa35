// Whole-file tests of the codec header decoders: for every file of the media
// corpus (tests/corpus/make_corpus.sh), the first header is found in the
// file's bytes, decoded, and compared with what ffprobe reports for the
// file's stream.
//
// Where our decoders and ffprobe legitimately disagree, the test says so
// next to the comparison it leaves out or adjusts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codecs/audio_headers.h"
#include "codecs/h264_parameter_sets.h"
#include "codecs/mpeg_video_headers.h"
#include "codecs/video_rate_aspect.h"
#include "codecs/video_sequence_info.h"
#include "support/corpus.h"

namespace mediainspect {
namespace {

using nlohmann::json;
using test::corpusPath;
using test::ffprobeFirstStream;
using test::jsonInteger;
using test::jsonRatio;
using test::jsonString;
using test::readFileBytes;

constexpr size_t kNotFound = static_cast<size_t>(-1);

// ---------------------------------------------------------------------------
// Byte-search helpers

// First position at or after `from` where `pattern` starts.
size_t findPattern(const std::vector<uint8_t>& bytes, size_t from,
                   std::initializer_list<uint8_t> pattern) {
    if (pattern.size() == 0 || bytes.size() < pattern.size()) {
        return kNotFound;
    }
    const auto at =
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                    bytes.end(), pattern.begin(), pattern.end());
    return at == bytes.end() ? kNotFound : static_cast<size_t>(at - bytes.begin());
}

// First 00 00 01 prefix at or after `from`.
size_t findStartCodePrefix(const std::vector<uint8_t>& bytes, size_t from) {
    return findPattern(bytes, from, {0x00, 0x00, 0x01});
}

// First 00 00 01 `code` at or after `from`.
size_t findStartCode(const std::vector<uint8_t>& bytes, size_t from, uint8_t code) {
    return findPattern(bytes, from, {0x00, 0x00, 0x01, code});
}

// First MPEG-2 extension start code (00 00 01 B5) with the given
// extension_start_code_identifier at or after `from`.
size_t findExtension(const std::vector<uint8_t>& bytes, size_t from, uint8_t extensionId) {
    for (size_t at = findStartCode(bytes, from, 0xB5); at != kNotFound;
         at = findStartCode(bytes, at + 4, 0xB5)) {
        if (at + 4 < bytes.size() && (bytes[at + 4] >> 4) == extensionId) {
            return at;
        }
    }
    return kNotFound;
}

// The first NAL unit of the given type in an Annex B byte stream, from its
// header byte to the next start code, without the trailing zero bytes (a
// four-byte start code's leading zero or trailing_zero_8bits: an RBSP always
// ends in its stop bit, never in a zero byte).  Empty when there is none.
std::vector<uint8_t> findNalUnit(const std::vector<uint8_t>& bytes, uint8_t nalType) {
    for (size_t at = findStartCodePrefix(bytes, 0); at != kNotFound;
         at = findStartCodePrefix(bytes, at + 3)) {
        const size_t header = at + 3;
        if (header >= bytes.size() || (bytes[header] & 0x1F) != nalType) {
            continue;
        }
        size_t end = findStartCodePrefix(bytes, header);
        if (end == kNotFound) {
            end = bytes.size();
        }
        while (end > header && bytes[end - 1] == 0x00) {
            --end;
        }
        return {bytes.begin() + static_cast<std::ptrdiff_t>(header),
                bytes.begin() + static_cast<std::ptrdiff_t>(end)};
    }
    return {};
}

// An exact-size heap copy of `count` bytes from `offset`, so that
// AddressSanitizer reports any read behind them.
std::vector<uint8_t> exactCopy(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
    const size_t begin = std::min(offset, bytes.size());
    const size_t end = std::min(bytes.size(), begin + count);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(begin),
            bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

uint32_t available(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes.size() - offset);
}

// ---------------------------------------------------------------------------
// ffprobe vocabulary

// ffprobe's field_order: 1 top field first, 2 bottom field first, 0 for
// progressive (or unknown).  "tb" and "bt" name the coded order and the
// display order separately; the first letter is the field coded first.
int32_t fieldOrderFromFfprobe(const std::string& fieldOrder) {
    if (fieldOrder == "tt" || fieldOrder == "tb") {
        return 1;
    }
    if (fieldOrder == "bb" || fieldOrder == "bt") {
        return 2;
    }
    return 0;
}

// The profile of profile_and_level_indication (ISO/IEC 13818-2 Table 8-2,
// plus 8 for the escape bit) by ffprobe's profile name; -1 for a name not
// listed.
int32_t mpeg2ProfileFromFfprobe(const std::string& profile) {
    if (profile == "High") {
        return 1;
    }
    if (profile == "Spatially Scalable") {
        return 2;
    }
    if (profile == "SNR Scalable") {
        return 3;
    }
    if (profile == "Main") {
        return 4;
    }
    if (profile == "Simple") {
        return 5;
    }
    // The 4:2:2 profile is signalled with the escape bit set (Table 8-1,
    // profile_and_level_indication 0x85 or 0x82); the decoder reports the
    // escape bit with the 3 bits that follow it (000): 8.
    if (profile == "4:2:2") {
        return 8;
    }
    return -1;
}

// profile_idc (ITU-T H.264 Annex A) by ffprobe's profile name; -1 for a
// name not listed.
int32_t h264ProfileFromFfprobe(const std::string& profile) {
    if (profile == "Baseline" || profile == "Constrained Baseline") {
        return 66;
    }
    if (profile == "Main") {
        return 77;
    }
    if (profile == "Extended") {
        return 88;
    }
    if (profile == "High" || profile == "Constrained High" || profile == "Progressive High") {
        return 100;
    }
    if (profile == "High 10" || profile == "High 10 Intra") {
        return 110;
    }
    if (profile == "High 4:2:2" || profile == "High 4:2:2 Intra") {
        return 122;
    }
    return -1;
}

double snapped(double rate) {
    snapFrameRate(&rate);
    return rate;
}

// ---------------------------------------------------------------------------
// MPEG-1 and MPEG-2 video

struct MpegVideoCase {
    const char* name;
    const char* file;
    bool mpeg2;            // a sequence extension follows the sequence header
    int32_t headerLength;  // 12, or 76/140 with quantiser matrices loaded
};

const MpegVideoCase kMpegVideoCases[] = {
    {"mpeg1_cif_25", "mpeg1_cif_25.m1v", false, 12},
    {"mpeg2_progressive", "mpeg2_sd_25_progressive.m2v", true, 12},
    {"mpeg2_tff", "mpeg2_sd_25_tff.m2v", true, 12},
    {"mpeg2_bff", "mpeg2_sd_25_bff.m2v", true, 12},
    // Both matrices loaded: 12 + 64 (intra) + 64 (non-intra).
    {"mpeg2_qmatrix", "mpeg2_sd_25_qmatrix.m2v", true, 140},
    {"mpeg2_16x9", "mpeg2_sd_25_16x9.m2v", true, 12},
    {"mpeg2_ntsc_2997", "mpeg2_ntsc_2997.m2v", true, 12},
    {"mpeg2_ntsc_23976", "mpeg2_ntsc_23976.m2v", true, 12},
    // 1920x1080 at High level: the sizes still fit the 12 bits of the
    // sequence header, the extension's size bits are zero.
    {"mpeg2_hd_1080_25", "mpeg2_hd_1080_25.m2v", true, 12},
    {"mpeg2_422", "mpeg2_sd_25_422.m2v", true, 12},
    // A sequence display extension follows the sequence extension.
    {"mpeg2_seqdisp", "mpeg2_sd_25_seqdisp.m2v", true, 12},
    {"mpeg2_bframes", "mpeg2_sd_25_bframes.m2v", true, 12},
};

void PrintTo(const MpegVideoCase& c, std::ostream* os) {
    *os << c.file;
}

class CodecCorpusMpegVideoTest : public ::testing::TestWithParam<MpegVideoCase> {};

TEST_P(CodecCorpusMpegVideoTest, SequenceHeaderMatchesFfprobe) {
    const MpegVideoCase& c = GetParam();
    const std::vector<uint8_t> bytes = readFileBytes(corpusPath(c.file));
    ASSERT_FALSE(bytes.empty()) << corpusPath(c.file) << " missing: run make_corpus.sh";
    const json stream = ffprobeFirstStream(c.file, "video");
    ASSERT_TRUE(stream.is_object()) << "no ffprobe video stream for " << c.file;

    const size_t seq = findStartCode(bytes, 0, 0xB3);
    ASSERT_NE(seq, kNotFound);
    auto info = std::make_unique<VideoSequenceInfo>();
    ASSERT_TRUE(parseSequenceHeader(bytes.data() + seq, available(bytes, seq), *info));
    EXPECT_EQ(info->headerLength, c.headerLength);
    ASSERT_LE(seq + static_cast<size_t>(info->headerLength), bytes.size());
    EXPECT_TRUE(std::equal(info->headerBytes, info->headerBytes + info->headerLength,
                           bytes.begin() + static_cast<std::ptrdiff_t>(seq)));

    // The sequence extension is the first start code after the header.
    const size_t next = findStartCodePrefix(bytes, seq + 4);
    ASSERT_NE(next, kNotFound);
    ASSERT_LT(next + 9, bytes.size());
    EXPECT_EQ(next, seq + static_cast<size_t>(info->headerLength));
    int32_t progressiveSequence = -1;
    ASSERT_TRUE(
        readProgressiveSequence(bytes.data() + next, available(bytes, next), progressiveSequence));
    if (c.mpeg2) {
        ASSERT_TRUE(applySequenceExtension(bytes.data() + next, available(bytes, next), *info));
    } else {
        EXPECT_NE(bytes[next + 3], 0xB5) << "MPEG-1 video carries no sequence extension";
        EXPECT_FALSE(applySequenceExtension(bytes.data() + next, available(bytes, next), *info));
        // Without an extension the sequence counts as progressive.
        EXPECT_EQ(progressiveSequence, 1);
    }

    EXPECT_EQ(info->width, jsonInteger(stream, "width"));
    EXPECT_EQ(info->height, jsonInteger(stream, "height"));

    // Frame rate: both sides snapped, so 30000/1001 compares equal to the
    // table's 29.97 whichever way either side rounds it.
    const double probeRate = jsonRatio(stream, "r_frame_rate");
    ASSERT_GT(probeRate, 0.0);
    EXPECT_DOUBLE_EQ(snapped(info->frameRate), snapped(probeRate));
    EXPECT_NEAR(static_cast<double>(info->frameDuration), 1e7 / probeRate, 0.5);
    EXPECT_EQ(info->ticksPerFrame, info->frameDuration * 9 / 1000);

    ASSERT_GT(info->aspectY, 0);
    const double pair = static_cast<double>(info->aspectX) / info->aspectY;
    if (c.mpeg2) {
        // MPEG-2 codes the display aspect; code 1 (square pels) means the
        // picture's own proportions.
        const double display =
            info->aspectX == info->aspectY ? static_cast<double>(info->width) / info->height : pair;
        EXPECT_NEAR(display, jsonRatio(stream, "display_aspect_ratio"), 1e-9);
    } else {
        // MPEG-1 codes the pel aspect (height/width of a pel).  The corpus
        // has square pels only, where both readings agree.
        EXPECT_NEAR(pair, jsonRatio(stream, "sample_aspect_ratio"), 1e-9);
    }

    // Bit rate.  ffmpeg's encoder writes bit_rate_value 0x3FFFF when no
    // maximum rate is set.  MPEG-1 reads all ones as "variable" (ISO/IEC
    // 11172-2 2.4.3.2), so our decoder reports 0 where ffprobe reports the
    // value times 400 as it stands (104857200).  MPEG-2 gives all ones no
    // meaning: the sequence extension makes the rate 400 x
    // (bit_rate_extension << 18 | bit_rate_value) (ISO/IEC 13818-2 6.3.5),
    // computed here from the header bytes; ffprobe reports no bit rate for
    // an MPEG-2 elementary stream.
    const uint8_t* header = bytes.data() + seq;
    const uint32_t bitRateValue =
        (uint32_t{header[8]} << 10) | (uint32_t{header[9]} << 2) | (uint32_t{header[10]} >> 6);
    const int64_t probeBitRate = jsonInteger(stream, "bit_rate");
    if (!c.mpeg2) {
        EXPECT_EQ(info->bitRate, bitRateValue == 0x3FFFF ? 0 : probeBitRate);
        if (bitRateValue == 0x3FFFF) {
            EXPECT_EQ(probeBitRate, int64_t{0x3FFFF} * 400);
        }
    } else {
        const uint8_t* extension = bytes.data() + next;
        const uint32_t bitRateExtension =
            (uint32_t{extension[6] & 0x1Fu} << 7) | (uint32_t{extension[7]} >> 1);
        EXPECT_EQ(info->bitRate,
                  static_cast<int32_t>(400U * ((bitRateExtension << 18) + bitRateValue)));
    }

    if (!c.mpeg2) {
        return;
    }
    EXPECT_EQ(info->profile, mpeg2ProfileFromFfprobe(jsonString(stream, "profile")));
    EXPECT_EQ(info->level, jsonInteger(stream, "level"));

    // Interlace.  ffmpeg codes progressive_sequence 1 exactly when it
    // encodes without interlaced DCT/motion, which ffprobe then reports as
    // "progressive"; the interlaced files carry their field order in every
    // picture coding extension.
    const std::string probeFieldOrder = jsonString(stream, "field_order");
    const bool progressive = probeFieldOrder == "progressive";
    EXPECT_EQ(progressiveSequence, progressive ? 1 : 0);

    const size_t pictureCoding = findExtension(bytes, seq, 8);
    ASSERT_NE(pictureCoding, kNotFound);
    int32_t fieldOrder = -1;
    int32_t progressiveFrame = -1;
    ASSERT_TRUE(parsePictureCodingExtension(bytes.data() + pictureCoding,
                                            available(bytes, pictureCoding), &fieldOrder,
                                            &progressiveFrame));
    EXPECT_EQ(progressiveFrame, progressive ? 1 : 0);
    if (!progressive) {
        EXPECT_EQ(fieldOrder, fieldOrderFromFfprobe(probeFieldOrder));
    }
    // For progressive frames of a progressive sequence top_field_first
    // (which fieldOrder reads) is a repeat-field control, not a field order,
    // so there is nothing to compare it with.
}

INSTANTIATE_TEST_SUITE_P(CodecCorpus, CodecCorpusMpegVideoTest,
                         ::testing::ValuesIn(kMpegVideoCases),
                         [](const ::testing::TestParamInfo<MpegVideoCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// H.264

struct H264Case {
    const char* name;
    const char* file;
    bool mbaff;          // coded with frame_mbs_only_flag 0 and MBAFF
    bool scalingMatrix;  // x264's cqm=jvt: scaling matrices signalled
};

const H264Case kH264Cases[] = {
    {"high_progressive", "h264_cif_high.h264", false, false},
    {"mbaff_tff", "h264_sd_mbaff_tff.h264", true, false},
    {"mbaff_bff", "h264_sd_mbaff_bff.h264", true, false},
    {"sar_16_11_2997", "h264_cif_sar_2997.h264", false, false},
    {"high_cqm_jvt", "h264_cif_cqm_jvt.h264", false, true},
    {"baseline", "h264_cif_baseline.h264", false, false},
};

void PrintTo(const H264Case& c, std::ostream* os) {
    *os << c.file;
}

class CodecCorpusH264Test : public ::testing::TestWithParam<H264Case> {};

TEST_P(CodecCorpusH264Test, ParameterSetsMatchFfprobe) {
    const H264Case& c = GetParam();
    const std::vector<uint8_t> bytes = readFileBytes(corpusPath(c.file));
    ASSERT_FALSE(bytes.empty()) << corpusPath(c.file) << " missing: run make_corpus.sh";
    const json stream = ffprobeFirstStream(c.file, "video");
    ASSERT_TRUE(stream.is_object()) << "no ffprobe video stream for " << c.file;

    const std::vector<uint8_t> spsNal = findNalUnit(bytes, 7);
    ASSERT_FALSE(spsNal.empty());
    auto sps = std::make_unique<SequenceParameterSet>();
    ASSERT_TRUE(
        parseSequenceParameterSet(*sps, spsNal.data(), static_cast<uint32_t>(spsNal.size())));
    EXPECT_EQ(sps->valid, 1);

    const std::vector<uint8_t> ppsNal = findNalUnit(bytes, 8);
    ASSERT_FALSE(ppsNal.empty());
    auto pps = std::make_unique<PictureParameterSet>();
    ASSERT_TRUE(
        parsePictureParameterSet(*pps, ppsNal.data(), static_cast<uint32_t>(ppsNal.size())));
    EXPECT_EQ(pps->valid, 1);
    EXPECT_EQ(pps->seq_parameter_set_id, sps->seq_parameter_set_id);

    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(h264FrameSize(*sps, width, height));
    EXPECT_EQ(width, jsonInteger(stream, "width"));
    EXPECT_EQ(height, jsonInteger(stream, "height"));

    const std::string probeProfile = jsonString(stream, "profile");
    EXPECT_EQ(sps->profile_idc, h264ProfileFromFfprobe(probeProfile)) << probeProfile;
    if (probeProfile == "Constrained Baseline") {
        EXPECT_EQ(sps->constraint_set1_flag, 1);
    }
    if (sps->profile_idc == 66) {
        // CABAC is not part of the Baseline profile.
        EXPECT_EQ(pps->entropy_coding_mode_flag, 0);
    }
    EXPECT_EQ(sps->level_idc, jsonInteger(stream, "level"));
    EXPECT_EQ(sps->chroma_format_idc, 1);  // the corpus is 4:2:0 throughout

    // Frame or field coding.  The field order itself is not in the
    // parameter sets (it comes from picture timing SEI or the order of
    // the fields' picture order counts), so only the coding mode is
    // compared with ffprobe's field_order.
    const bool progressive = jsonString(stream, "field_order") == "progressive";
    EXPECT_EQ(progressive, !c.mbaff);
    EXPECT_EQ(sps->frame_mbs_only_flag, c.mbaff ? 0 : 1);
    EXPECT_EQ(sps->mb_adaptive_frame_field_flag, c.mbaff ? 1 : 0);

    // Sample aspect ratio; ffprobe says 1:1 when the VUI gives none, as
    // does aspect_ratio_idc's default of 1.
    int32_t sarW = 0;
    int32_t sarH = 0;
    ASSERT_TRUE(h264SampleAspect(*sps, sarW, sarH));
    ASSERT_GT(sarH, 0);
    EXPECT_NEAR(static_cast<double>(sarW) / sarH, jsonRatio(stream, "sample_aspect_ratio"), 1e-9);

    // Timing: frame duration = 2 x num_units_in_tick / time_scale, truncated
    // to 100-ns units before the doubling, so up to 2 units below the exact
    // period.  x264 always writes VUI timing; without it our default
    // (333666, 59.94 fields per second) would not match ffprobe's guess.
    const double probeRate = jsonRatio(stream, "r_frame_rate");
    ASSERT_GT(probeRate, 0.0);
    ASSERT_EQ(sps->timing_info_present_flag, 1);
    const double exactDuration = 1e7 / probeRate;
    EXPECT_LE(static_cast<double>(sps->frameDuration), exactDuration);
    EXPECT_GT(static_cast<double>(sps->frameDuration), exactDuration - 2.0);

    // Scaling matrices: x264 signals them in the picture parameter set;
    // ffprobe does not report them.
    const bool signalled =
        sps->seq_scaling_matrix_present_flag != 0 || pps->pic_scaling_matrix_present_flag != 0;
    EXPECT_EQ(signalled, c.scalingMatrix);
}

INSTANTIATE_TEST_SUITE_P(CodecCorpus, CodecCorpusH264Test, ::testing::ValuesIn(kH264Cases),
                         [](const ::testing::TestParamInfo<H264Case>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Audio

enum class AudioKind { kMpegAudio, kAc3, kDts, kLpcm, kTrueHd };

struct AudioCase {
    const char* name;
    const char* file;
    AudioKind kind;
    int32_t layout;  // AudioCodecInfo::detail0 (MPEG audio: layer index), -1 unchecked
    int32_t lfe;     // AC-3/TrueHD/MLP: LFE flag in detail2, -1 unchecked
    // The channel count our decoder reports where it differs from
    // ffprobe's by design (the reason is at the case); -1 where they agree.
    int32_t channels = -1;
};

// The AAC file of the corpus (aac_48k_stereo.aac, ADTS) has no decoder here
// yet and is not listed.
const AudioCase kAudioCases[] = {
    {"mp2_48k_stereo", "mp2_48k_stereo.mp2", AudioKind::kMpegAudio, 1, -1},
    {"mp2_44k_mono", "mp2_44k_mono.mp2", AudioKind::kMpegAudio, 1, -1},
    {"mp3_44k_stereo", "mp3_44k_stereo.mp3", AudioKind::kMpegAudio, 2, -1},
    // The lower sampling frequencies of ISO/IEC 13818-3 (ID bit 0), with
    // their own bit-rate rows and 576-sample Layer III frames.
    {"mp3_22k_stereo", "mp3_22k_stereo.mp3", AudioKind::kMpegAudio, 2, -1},
    {"mp3_24k_mono", "mp3_24k_mono.mp3", AudioKind::kMpegAudio, 2, -1},
    {"mp3_16k_mono", "mp3_16k_mono.mp3", AudioKind::kMpegAudio, 2, -1},
    {"mp2_24k_stereo", "mp2_24k_stereo.mp2", AudioKind::kMpegAudio, 1, -1},
    {"mp2_32k_stereo", "mp2_32k_stereo.mp2", AudioKind::kMpegAudio, 1, -1},
    {"ac3_stereo", "ac3_48k_stereo.ac3", AudioKind::kAc3, 2, 0},
    {"ac3_5_1", "ac3_48k_51.ac3", AudioKind::kAc3, 7, 1},
    {"ac3_44k_stereo", "ac3_44k_stereo.ac3", AudioKind::kAc3, 2, 0},
    {"ac3_32k_mono", "ac3_32k_mono.ac3", AudioKind::kAc3, 1, 0},
    // 3/2 without the LFE channel.
    {"ac3_5_0", "ac3_48k_50.ac3", AudioKind::kAc3, 7, 0},
    {"dts_5_1", "dts_48k_51.dts", AudioKind::kDts, -1, -1},
    {"dts_44k_stereo", "dts_44k_stereo.dts", AudioKind::kDts, -1, -1},
    {"lpcm_dvd", "lpcm_dvd_48k_stereo.vob", AudioKind::kLpcm, -1, -1},
    {"truehd_stereo", "truehd_48k_stereo.thd", AudioKind::kTrueHd, 2, 0},
    {"mlp_stereo", "mlp_48k_stereo.mlp", AudioKind::kTrueHd, 2, 0},
};

// The substream id byte of the first DVD LPCM packet (private stream 1,
// substream 0xA0..0xA7) in a program stream.
size_t findLpcmSubstream(const std::vector<uint8_t>& bytes) {
    for (size_t at = findStartCode(bytes, 0, 0xBD); at != kNotFound;
         at = findStartCode(bytes, at + 4, 0xBD)) {
        // PES header (ISO/IEC 13818-1 2.4.3.6): 4-byte start code, 2-byte
        // PES_packet_length, two flag bytes, PES_header_data_length.
        if (at + 9 > bytes.size() || (bytes[at + 6] & 0xC0) != 0x80) {
            continue;
        }
        const size_t substream = at + 9 + bytes[at + 8];
        if (substream < bytes.size() && (bytes[substream] & 0xF8) == 0xA0) {
            return substream;
        }
    }
    return kNotFound;
}

// Where the first frame header of the file starts.
size_t findAudioHeader(const std::vector<uint8_t>& bytes, AudioKind kind) {
    switch (kind) {
        case AudioKind::kMpegAudio:
            for (size_t at = 0; at + kMpegAudioHeaderBytes <= bytes.size(); ++at) {
                if (isMpegAudioSync(bytes.data() + at) &&
                    isValidMpegAudioHeader(bytes.data() + at)) {
                    return at;
                }
            }
            return kNotFound;
        case AudioKind::kAc3:
            return findPattern(bytes, 0, {0x0B, 0x77});
        case AudioKind::kDts:
            return findPattern(bytes, 0, {0x7F, 0xFE, 0x80, 0x01});
        case AudioKind::kLpcm:
            return findLpcmSubstream(bytes);
        case AudioKind::kTrueHd: {
            const size_t truehd = findPattern(bytes, 0, {0xF8, 0x72, 0x6F, 0xBA});
            const size_t mlp = findPattern(bytes, 0, {0xF8, 0x72, 0x6F, 0xBB});
            return std::min(truehd, mlp);
        }
    }
    return kNotFound;
}

size_t headerBytesOf(AudioKind kind) {
    switch (kind) {
        case AudioKind::kMpegAudio:
            return kMpegAudioHeaderBytes;
        case AudioKind::kAc3:
            return kAc3HeaderBytes;
        case AudioKind::kDts:
            return kDtsHeaderBytes;
        case AudioKind::kLpcm:
            return kLpcmHeaderBytes;
        case AudioKind::kTrueHd:
            return kTrueHdMajorSyncBytes;
    }
    return 0;
}

struct DecodedAudio {
    bool ok = false;
    AudioFormatInfo format{};
    AudioCodecInfo codec{};
    int32_t frameWords = 0;       // AC-3
    int32_t reversed = 0;         // DTS
    int64_t frameDuration = 0;    // DTS
    int32_t accessUnitBytes = 0;  // TrueHD/MLP
};

DecodedAudio decodeAudio(const uint8_t* header, AudioKind kind) {
    DecodedAudio d;
    switch (kind) {
        case AudioKind::kMpegAudio:
            d.ok = parseMpegAudioHeader(header, &d.format, &d.codec);
            break;
        case AudioKind::kAc3:
            d.ok = parseAc3Header(header, &d.format, &d.codec, &d.frameWords);
            break;
        case AudioKind::kDts:
            d.ok = parseDtsHeader(header, &d.format, &d.reversed, &d.frameDuration);
            break;
        case AudioKind::kLpcm:
            d.ok = parseLpcmHeader(header, &d.format);
            break;
        case AudioKind::kTrueHd:
            d.ok = parseTrueHdMajorSync(header, &d.format, &d.codec, &d.accessUnitBytes);
            break;
    }
    return d;
}

void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.file;
}

class CodecCorpusAudioTest : public ::testing::TestWithParam<AudioCase> {};

TEST_P(CodecCorpusAudioTest, FrameHeaderMatchesFfprobe) {
    const AudioCase& c = GetParam();
    const std::vector<uint8_t> bytes = readFileBytes(corpusPath(c.file));
    ASSERT_FALSE(bytes.empty()) << corpusPath(c.file) << " missing: run make_corpus.sh";
    const json stream = ffprobeFirstStream(c.file, "audio");
    ASSERT_TRUE(stream.is_object()) << "no ffprobe audio stream for " << c.file;

    const size_t at = findAudioHeader(bytes, c.kind);
    ASSERT_NE(at, kNotFound);
    ASSERT_LE(at + headerBytesOf(c.kind), bytes.size());
    // The decoders read no length: hand them an exact-size copy of the
    // bytes they say they read.
    const std::vector<uint8_t> header = exactCopy(bytes, at, headerBytesOf(c.kind));
    const DecodedAudio d = decodeAudio(header.data(), c.kind);
    ASSERT_TRUE(d.ok);

    EXPECT_EQ(d.format.sampleRate, jsonInteger(stream, "sample_rate"));
    const int64_t probeChannels = jsonInteger(stream, "channels");
    if (c.channels >= 0) {
        EXPECT_NE(c.channels, probeChannels) << "ffprobe now agrees: the listed value is stale";
        EXPECT_EQ(d.format.channels, c.channels);
    } else {
        EXPECT_EQ(d.format.channels, probeChannels);
    }
    if (c.layout >= 0) {
        EXPECT_EQ(static_cast<int32_t>(d.codec.detail0), c.layout);
    }
    if (c.lfe >= 0) {
        EXPECT_EQ(static_cast<int32_t>(d.codec.detail2 & 0xFF), c.lfe);
    }

    const int64_t probeBitRate = jsonInteger(stream, "bit_rate");
    switch (c.kind) {
        case AudioKind::kMpegAudio: {
            // Constant bit rate: the header's rate is the stream's.
            EXPECT_EQ(static_cast<int64_t>(d.codec.detail2), probeBitRate);
            EXPECT_EQ(int64_t{d.format.bytesPerSecond} * 8, probeBitRate);
            EXPECT_EQ(d.codec.detail1 == 3 ? 1 : 2, d.format.channels);
            if (d.format.sampleRate == 44100 || d.format.sampleRate == 22050) {
                // Padding makes the frames of the 44.1 kHz family vary in
                // size (64 kbit/s at 22.05 kHz: 208 or 209 bytes).
                EXPECT_EQ(d.format.blockAlign, 1);
            } else {
                // A fixed frame size: the next frame header follows it.
                const size_t second = at + static_cast<size_t>(d.format.blockAlign);
                ASSERT_LT(second + 1, bytes.size());
                EXPECT_TRUE(isMpegAudioSync(bytes.data() + second));
            }
            EXPECT_EQ(d.format.bitsPerSample, 0);
            break;
        }
        case AudioKind::kAc3: {
            EXPECT_EQ(int64_t{d.format.bytesPerSecond} * 8, probeBitRate);
            // frameWords 16-bit words on, the next sync word.
            const size_t second = at + 2 * static_cast<size_t>(d.frameWords);
            ASSERT_LT(second + 1, bytes.size());
            EXPECT_EQ(bytes[second], 0x0B);
            EXPECT_EQ(bytes[second + 1], 0x77);
            // blockAlign is the nominal rate's 1536 samples in bytes.  At
            // 44.1 kHz that is not a whole number of words and the frames
            // alternate between the two sizes of A/52 Table 5.18 around it
            // (834 and 836 bytes at 192 kbit/s, nominal 835).
            EXPECT_EQ(d.format.blockAlign, static_cast<int32_t>(int64_t{d.format.bytesPerSecond} *
                                                                1536 / d.format.sampleRate));
            if (d.format.sampleRate == 44100) {
                EXPECT_LE(std::abs(d.format.blockAlign - 2 * d.frameWords), 1);
            } else {
                EXPECT_EQ(d.format.blockAlign, 2 * d.frameWords);
            }
            break;
        }
        case AudioKind::kDts:
            // The 5-bit RATE field (1411.2 kbit/s here, RATE 22) is the
            // stream's rate.  ffmpeg's encoder codes 16 blocks of 32 samples
            // per frame.
            EXPECT_EQ(int64_t{d.format.bytesPerSecond} * 8, probeBitRate);
            EXPECT_EQ(d.reversed, 0);
            EXPECT_EQ(d.frameDuration, int64_t{512} * 10000000 / d.format.sampleRate);
            break;
        case AudioKind::kLpcm:
            EXPECT_EQ(d.format.bitsPerSample, jsonInteger(stream, "bits_per_raw_sample"));
            EXPECT_EQ(int64_t{d.format.bytesPerSecond} * 8, probeBitRate);
            break;
        case AudioKind::kTrueHd:
            // ffprobe gives bits_per_raw_sample (24 for TrueHD, 16 for MLP
            // here) and no bit rate (the streams are variable-rate); our
            // decoder reports neither for coded formats.
            EXPECT_EQ(d.format.bitsPerSample, 0);
            EXPECT_EQ(d.format.bytesPerSecond, 0);
            // One access unit of 24-bit PCM: 40 samples at 48 kHz.
            EXPECT_EQ(d.accessUnitBytes, d.format.channels * 960 / 8);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(CodecCorpus, CodecCorpusAudioTest, ::testing::ValuesIn(kAudioCases),
                         [](const ::testing::TestParamInfo<AudioCase>& info) {
                             return std::string(info.param.name);
                         });

// MPEG-2.5 (the 8, 11.025 and 12 kHz extension outside ISO/IEC 13818-3)
// clears the last bit of the 12-bit sync word.  Our decoders know the two
// standard forms only: the frame header is no sync to them, and the sample
// rate, read without the MPEG-2.5 bit, is the 16 kHz of the same index.
TEST(CodecCorpusMpeg25Test, EightKilohertzIsNotMpegAudio) {
    const char* file = "mp3_8k_mono.mp3";
    const std::vector<uint8_t> bytes = readFileBytes(corpusPath(file));
    ASSERT_GE(bytes.size(), kMpegAudioHeaderBytes) << corpusPath(file) << " missing";
    const json stream = ffprobeFirstStream(file, "audio");
    ASSERT_TRUE(stream.is_object());
    EXPECT_EQ(jsonInteger(stream, "sample_rate"), 8000);
    // The file starts with its first frame: sync 0xFFE, ID 0.
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1] & 0xF8, 0xE0);
    const std::vector<uint8_t> header = exactCopy(bytes, 0, kMpegAudioHeaderBytes);
    EXPECT_FALSE(isMpegAudioSync(header.data()));
    EXPECT_EQ(mpegAudioSampleRate(header.data()), 16000);
}

// ---------------------------------------------------------------------------
// Real headers cut short: every prefix goes to the decoder as an exact-size
// heap buffer, so a read past the declared length shows under
// AddressSanitizer.

TEST(CodecCorpusBoundsTest, MpegVideoHeadersCutShort) {
    for (const MpegVideoCase& c : kMpegVideoCases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = readFileBytes(corpusPath(c.file));
        ASSERT_FALSE(bytes.empty()) << corpusPath(c.file) << " missing: run make_corpus.sh";
        const size_t seq = findStartCode(bytes, 0, 0xB3);
        ASSERT_NE(seq, kNotFound);
        const size_t headerLength = static_cast<size_t>(c.headerLength);
        const size_t pictureCoding = findExtension(bytes, seq, 8);
        auto info = std::make_unique<VideoSequenceInfo>();
        for (size_t cut = 0; cut <= headerLength + 16; ++cut) {
            const std::vector<uint8_t> part = exactCopy(bytes, seq, cut);
            *info = VideoSequenceInfo{};
            const bool ok =
                parseSequenceHeader(part.data(), static_cast<uint32_t>(part.size()), *info);
            EXPECT_EQ(ok, cut >= headerLength) << "cut at " << cut;

            const std::vector<uint8_t> extension = exactCopy(bytes, seq + headerLength, cut);
            const uint32_t extensionLength = static_cast<uint32_t>(extension.size());
            if (c.mpeg2) {
                EXPECT_EQ(applySequenceExtension(extension.data(), extensionLength, *info),
                          cut >= 14)
                    << "cut at " << cut;
            }
            int32_t progressive = 0;
            readProgressiveSequence(extension.data(), extensionLength, progressive);
            int32_t displayWidth = 0;
            int32_t displayHeight = 0;
            findDisplaySize(extension.data(), extensionLength, displayWidth, displayHeight);
            int32_t transfer = 0;
            findTransfer11Flag(extension.data(), extensionLength, transfer);
            if (pictureCoding != kNotFound) {
                // progressive_frame is bit 7 of byte 8: nine bytes are read.
                const std::vector<uint8_t> picture = exactCopy(bytes, pictureCoding, cut);
                int32_t fieldOrder = 0;
                int32_t progressiveFrame = 0;
                EXPECT_EQ(parsePictureCodingExtension(picture.data(),
                                                      static_cast<uint32_t>(picture.size()),
                                                      &fieldOrder, &progressiveFrame),
                          cut >= 9)
                    << "cut at " << cut;
            }
        }
    }
}

TEST(CodecCorpusBoundsTest, H264ParameterSetsCutShort) {
    for (const H264Case& c : kH264Cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = readFileBytes(corpusPath(c.file));
        ASSERT_FALSE(bytes.empty()) << corpusPath(c.file) << " missing: run make_corpus.sh";
        const std::vector<uint8_t> spsNal = findNalUnit(bytes, 7);
        const std::vector<uint8_t> ppsNal = findNalUnit(bytes, 8);
        ASSERT_FALSE(spsNal.empty());
        ASSERT_FALSE(ppsNal.empty());
        auto sps = std::make_unique<SequenceParameterSet>();
        auto pps = std::make_unique<PictureParameterSet>();
        for (size_t cut = 0; cut <= spsNal.size(); ++cut) {
            const std::vector<uint8_t> part = exactCopy(spsNal, 0, cut);
            const bool ok =
                parseSequenceParameterSet(*sps, part.data(), static_cast<uint32_t>(part.size()));
            if (cut == spsNal.size()) {
                EXPECT_TRUE(ok);
            } else if (!ok) {
                EXPECT_EQ(sps->valid, 0);
            }
        }
        for (size_t cut = 0; cut <= ppsNal.size(); ++cut) {
            const std::vector<uint8_t> part = exactCopy(ppsNal, 0, cut);
            const bool ok =
                parsePictureParameterSet(*pps, part.data(), static_cast<uint32_t>(part.size()));
            if (cut == ppsNal.size()) {
                EXPECT_TRUE(ok);
            } else if (!ok) {
                EXPECT_EQ(pps->valid, 0);
            }
        }
    }
}

TEST(CodecCorpusBoundsTest, AudioDecodersReadOnlyTheirHeader) {
    for (const AudioCase& c : kAudioCases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = readFileBytes(corpusPath(c.file));
        ASSERT_FALSE(bytes.empty()) << corpusPath(c.file) << " missing: run make_corpus.sh";
        const size_t at = findAudioHeader(bytes, c.kind);
        ASSERT_NE(at, kNotFound);
        // The decoder's result from the exact header bytes equals its
        // result with the rest of the file behind them.
        const std::vector<uint8_t> header = exactCopy(bytes, at, headerBytesOf(c.kind));
        ASSERT_EQ(header.size(), headerBytesOf(c.kind));
        const DecodedAudio fromHeader = decodeAudio(header.data(), c.kind);
        const DecodedAudio fromFile = decodeAudio(bytes.data() + at, c.kind);
        EXPECT_EQ(fromHeader.ok, fromFile.ok);
        EXPECT_EQ(fromHeader.format.channels, fromFile.format.channels);
        EXPECT_EQ(fromHeader.format.sampleRate, fromFile.format.sampleRate);
        EXPECT_EQ(fromHeader.format.bytesPerSecond, fromFile.format.bytesPerSecond);
        EXPECT_EQ(fromHeader.format.blockAlign, fromFile.format.blockAlign);
        EXPECT_EQ(fromHeader.codec.detail0, fromFile.codec.detail0);
        EXPECT_EQ(fromHeader.codec.detail2, fromFile.codec.detail2);
    }
}

}  // namespace
}  // namespace mediainspect
