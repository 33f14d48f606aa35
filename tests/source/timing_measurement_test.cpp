// Duration measurement of program streams, on streams built in memory and
// on the corpus files against ffprobe's format duration.
#include "source/timing_measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "source/detection_fixtures.h"
#include "support/corpus.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

constexpr int64_t kWrap = (int64_t{1} << 33) * 1000 / 9;
// The scans read the file ahead of the blocks they take: at most this much
// (28 blocks of 2324 bytes) per read.
constexpr uint64_t kReadAheadBytes = 28 * 2324;

// A source over bytes in memory that records the count of every read.
class RecordingSource final : public ByteSource {
public:
    explicit RecordingSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}

    uint32_t read(void* buffer, uint32_t count) override {
        counts.push_back(count);
        return inner_.read(buffer, count);
    }
    uint32_t seek(uint32_t positionLow, uint32_t positionHigh) override {
        return inner_.seek(positionLow, positionHigh);
    }
    uint64_t size() override { return inner_.size(); }
    uint64_t tell() override { return inner_.tell(); }
    [[nodiscard]] uint64_t bytesRead() const { return inner_.bytesRead(); }

    std::vector<uint32_t> counts;

private:
    test::MemorySource inner_;
};

TEST(UnwrapTimeTest, MovesTimesByWholeWrapsTowardTheReference) {
    struct Case {
        const char* name;
        int64_t time;
        int64_t reference;
        int64_t expected;
    };
    const Case cases[] = {
        {"unknown stays unknown", -1, 5, -1},
        {"no reference", 7, -1, 7},
        {"close below", 90, 100, 90},
        {"after a wrap", 10, kWrap - 20, kWrap + 10},
        {"just inside half a wrap", 0, kWrap / 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unwrapTime(c.time, c.reference), c.expected) << c.name;
    }
}

TEST(MeasureTimingTest, EmptySourceFails) {
    test::MemorySource empty;
    TimingSummary summary{};
    EXPECT_FALSE(measureProgramStreamTiming(empty, kContainerMpeg2Ps, summary));
}

struct CorpusCase {
    const char* file;
    ContainerType type;
    // Where the measured duration differs from ffprobe's on purpose: the
    // duration measured instead (seconds) and why.
    double ownDuration = 0.0;
    const char* reason = nullptr;
};

const CorpusCase kCorpus[] = {
    {"mpeg1_ps_cif_mp2.mpg", kContainerMpeg1Ps},
    {"vcd_pal.mpg", kContainerVideoCd},
    {"vcd_ntsc.mpg", kContainerVideoCd},
    {"vcd_pal_square.mpg", kContainerVideoCd},
    {"vcd_pal_cdxa.dat", kContainerVideoCd},
    {"svcd_pal.mpg", kContainerSuperVideoCd},
    {"svcd_pal_cdxa.dat", kContainerSuperVideoCd},
    {"lpcm_dvd_48k_stereo.vob", kContainerDvdVideo},
    {"dvd_pal_ac3.vob", kContainerDvdVideo},
    {"dvd_pal_lpcm.vob", kContainerDvdVideo},
    {"dvd_pal_dts.vob", kContainerDvdVideo},
    {"mpeg2_ps_two_audio.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_sd_tff.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_sd_bff.mpg", kContainerMpeg2Ps},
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
    {"mpeg2_ps_mpeg1_video.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_bframes.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_open_gop_cut.mpg", kContainerMpeg2Ps, 0.806,
     "a video stream with a frame period is measured from its first picture (1.446 s); the "
     "cut left audio from 0.5 s, where ffprobe starts"},
    {"mpeg2_ps_seqdisp.mpg", kContainerMpeg2Ps},
    {"mpeg2_ps_display_540.mpg", kContainerMpeg2Ps},
    {"mpeg1_ps_ntsc_mp2_32k.mpg", kContainerMpeg1Ps},
    {"timing_pts_wrap_start.mpg", kContainerMpeg2Ps},
    {"timing_pts_wrap_end.mpg", kContainerMpeg2Ps},
    {"timing_mp2_24k.mpg", kContainerMpeg2Ps},
    {"timing_mp2_24k_audio_only.mpg", kContainerMpeg2Ps, 3.024,
     "63 frames of 1152 samples at 24 kHz from 0.5 s (the last at 3.476 s); ffprobe's format "
     "duration is two frames shorter"},
    {"timing_vob_mp2_5s.vob", kContainerMpeg2Ps},
    {"timing_vob_noise_mp2_5s.vob", kContainerMpeg2Ps},
    {"timing_mp3_joint_stereo.mpg", kContainerMpeg2Ps},
};

TEST(MeasureTimingCorpusTest, DurationsAgreeWithFfprobe) {
    for (const CorpusCase& c : kCorpus) {
        const std::string path = test::corpusPath(c.file);
        const nlohmann::json report = test::ffprobeReport(c.file);
        if (!report.is_object()) {
            ADD_FAILURE() << "corpus file missing: " << c.file;
            continue;
        }
        test::MemorySource source(test::readFileBytes(path));
        TimingSummary summary{};
        ASSERT_TRUE(measureProgramStreamTiming(source, c.type, summary)) << c.file;
        const int64_t end = std::max(summary.videoEnd, summary.audioEnd);
        const double duration = static_cast<double>(end - summary.startTime) / 1e7;
        double expected = std::stod(test::jsonString(report["format"], "duration", "0"));
        const double frame = summary.videoFramePeriod / 1e7;
        if (c.reason != nullptr) {
            EXPECT_GT(std::fabs(expected - c.ownDuration), frame + 0.05)
                << c.file << ": ffprobe now agrees; the listed difference is stale";
            expected = c.ownDuration;
        }
        EXPECT_NEAR(duration, expected, frame + 0.05)
            << c.file << ": start " << summary.startTime << " video " << summary.firstVideoTime
            << ".." << summary.videoEnd << " audio " << summary.firstAudioTime << ".."
            << summary.audioEnd << " periods " << summary.videoFramePeriod << "/"
            << summary.audioFramePeriod;
    }
}

TEST(MeasureTimingCorpusTest, AStreamWithoutTimeStampsIsEstimatedFromItsSize) {
    // Five seconds of video and MP2 whose packets carry no time stamps: the
    // duration comes from the file size over the pack clock's byte rate.
    const char* file = "timing_no_timestamps.mpg";
    test::MemorySource source(test::readFileBytes(test::corpusPath(file)));
    ASSERT_GT(source.size(), 0U) << file;
    TimingSummary summary{};
    ASSERT_TRUE(measureProgramStreamTiming(source, kContainerMpeg2Ps, summary));
    EXPECT_EQ(summary.startTime, 0);
    EXPECT_EQ(summary.firstVideoTime, -1);
    EXPECT_EQ(summary.firstAudioTime, -1);
    const double duration = static_cast<double>(std::max(summary.videoEnd, summary.audioEnd)) / 1e7;
    EXPECT_GT(duration, 4.0);
    EXPECT_LT(duration, 7.0);
}

TEST(MeasureTimingCorpusTest, WrappedClocksGiveTheDurationOfTheFile) {
    // Time stamps that pass 2^33 ticks near the start or in the last window.
    for (const char* file : {"timing_pts_wrap_start.mpg", "timing_pts_wrap_end.mpg"}) {
        test::MemorySource source(test::readFileBytes(test::corpusPath(file)));
        ASSERT_GT(source.size(), 0U) << file;
        TimingSummary summary{};
        ASSERT_TRUE(measureProgramStreamTiming(source, kContainerMpeg2Ps, summary));
        const int64_t end = std::max(summary.videoEnd, summary.audioEnd);
        EXPECT_GT(summary.startTime, 95000 * int64_t{10000000}) << file;
        EXPECT_NEAR(static_cast<double>(end - summary.startTime) / 1e7, 3.0, 0.1) << file;
        EXPECT_GT(summary.videoEnd, summary.firstVideoTime) << file;
        EXPECT_GT(summary.audioEnd, summary.firstAudioTime) << file;
    }
}

// The scans read a bounded share of any file.  Pictures that carry times
// but no sequence header leave the video period 0, which keeps the forward
// scan going; it stops after 16 MiB.
TEST(MeasureTimingTest, ForwardScanReadsAtMostSixteenMebibytes) {
    constexpr uint64_t kScanBytes = uint64_t{16} << 20;
    test::Bytes picture = test::makePictureHeader(0, 1);
    test::append(picture, test::makeSlice(0x01));
    test::Bytes stream;
    for (uint64_t scr = 0; stream.size() < kScanBytes + (4 << 20); scr += 3600) {
        test::append(stream, test::makeVideoPack(scr, picture));
    }
    test::MemorySource source(stream);
    FirstTimes first;
    ASSERT_TRUE(scanFirstTimes(source, ProgramStreamLayout{}, first));
    EXPECT_EQ(first.videoPeriod, 0);
    EXPECT_GE(first.firstVideo, 0);
    // The budget counts the blocks the scan took; the source also gave the
    // rest of the last read ahead (less than 28 blocks).
    EXPECT_LE(source.bytesRead(), kScanBytes + 2324 + kReadAheadBytes);
}

// A backward pass that meets no element of an unfinished stream reads to the
// end of the file, and each pass starts a window further back: over a long
// stretch of padding all passes together stop after 16 MiB.
TEST(MeasureTimingTest, BackwardScanReadsAtMostSixteenMebibytes) {
    constexpr uint64_t kScanBytes = uint64_t{16} << 20;
    test::Bytes stream;
    for (uint64_t scr = 0; stream.size() < 3 * kScanBytes; scr += 3600) {
        test::append(stream, test::makeMpeg2FillerPack(scr));
    }
    test::MemorySource source(stream);
    FirstTimes first;
    first.videoPeriod = 0;       // no video to look for
    first.audioPeriod = 240000;  // an audio stream whose end is wanted
    LastTimes last;
    ASSERT_TRUE(scanLastTimes(source, ProgramStreamLayout{}, first, last));
    EXPECT_EQ(last.lastAudio, 0);
    // All passes but the one the budget stops read to the end of the file;
    // that one also read ahead less than 28 blocks.
    EXPECT_LE(source.bytesRead(), kScanBytes + 2324 + kReadAheadBytes);
}

// One pack header at the head and nothing but PES packets behind it: every
// backward pass but the one from the file's start finds no pack to start
// from.  Such a pass stops a little past where the pass before it started,
// so the passes together read the file about once, and the pass from the
// start still finds the pictures.
TEST(MeasureTimingTest, BackwardPassesWithoutAPackHeaderReadTheFileAboutOnce) {
    test::Bytes picture = test::makePictureHeader(0, 1);
    test::append(picture, test::makeSlice(0x01));
    test::append(picture, test::Bytes(1800, 0x00));
    test::Bytes stream = test::makeMpeg2PackHeader(0);
    for (uint64_t pts = 9000; stream.size() < (uint64_t{3} << 20); pts += 3600) {
        test::append(stream, test::makeMpeg2Pes(0xE0, pts, picture));
    }
    test::MemorySource source(stream);
    FirstTimes first;
    first.videoPeriod = 400000;
    first.audioPeriod = 0;         // no audio to look for
    first.videoByteRate = 400000;  // a window of 100 000 bytes per pass
    LastTimes last;
    ASSERT_TRUE(scanLastTimes(source, ProgramStreamLayout{}, first, last));
    EXPECT_GT(last.lastVideo, 0);
    // 32 passes reach the start; each reads at most its window, 64 KiB of
    // overlap and one block more, and the rest of its last read ahead.
    EXPECT_LE(source.bytesRead(), stream.size() + 32 * (65536 + 2324 + kReadAheadBytes));
}

// A scan reads one block first and then twice as many blocks per read, up to
// 28 blocks; it takes the same 2324-byte blocks (the last one short) from
// those reads as from one read per block, so the times it finds are the same
// as over a source that gives one block per read.
TEST(MeasureTimingTest, ScansReadAheadInGrowingReadsOfWholeBlocks) {
    test::Bytes picture = test::makePictureHeader(0, 1);
    test::append(picture, test::makeSlice(0x01));
    test::Bytes stream;
    for (uint64_t scr = 0; stream.size() < 300000; scr += 3600) {
        test::append(stream, test::makeVideoPack(scr, picture));
    }
    stream.resize(stream.size() - 1000);  // no whole number of blocks
    RecordingSource source(stream);
    FirstTimes first;
    ASSERT_TRUE(scanFirstTimes(source, ProgramStreamLayout{}, first));
    // The video period stays 0, so the scan reads the whole file.
    EXPECT_EQ(first.videoPeriod, 0);
    EXPECT_EQ(source.bytesRead(), stream.size());
    const std::vector<uint32_t> head(
        source.counts.begin(), source.counts.begin() + std::min<size_t>(7, source.counts.size()));
    EXPECT_EQ(head, (std::vector<uint32_t>{2324, 2 * 2324, 4 * 2324, 8 * 2324, 16 * 2324, 28 * 2324,
                                           28 * 2324}));
    // Every read but the last (which meets the end of the file behind the
    // short last block and fills up to whole blocks) asks for whole blocks.
    ASSERT_GE(source.counts.size(), 7U);
    for (size_t i = 0; i + 1 < source.counts.size(); ++i) {
        EXPECT_EQ(source.counts[i] % 2324, 0U) << i;
    }
    for (const uint32_t count : source.counts) {
        EXPECT_LE(count, kReadAheadBytes);
    }

    // The same scan over a source that gives one block per read.
    class BlockSource final : public ByteSource {
    public:
        explicit BlockSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
        uint32_t read(void* buffer, uint32_t count) override {
            return inner_.read(buffer, std::min<uint32_t>(count, 2324));
        }
        uint32_t seek(uint32_t low, uint32_t high) override { return inner_.seek(low, high); }
        uint64_t size() override { return inner_.size(); }
        uint64_t tell() override { return inner_.tell(); }

    private:
        test::MemorySource inner_;
    };
    BlockSource blocks(stream);
    FirstTimes expected;
    ASSERT_TRUE(scanFirstTimes(blocks, ProgramStreamLayout{}, expected));
    EXPECT_EQ(first.firstVideo, expected.firstVideo);
    EXPECT_EQ(first.videoStreamIndex, expected.videoStreamIndex);

    LastTimes last;
    LastTimes lastExpected;
    FirstTimes withPeriod = first;
    withPeriod.videoPeriod = 400000;
    ASSERT_TRUE(scanLastTimes(source, ProgramStreamLayout{}, withPeriod, last));
    ASSERT_TRUE(scanLastTimes(blocks, ProgramStreamLayout{}, withPeriod, lastExpected));
    EXPECT_GT(last.lastVideo, 0);
    EXPECT_EQ(last.lastVideo, lastExpected.lastVideo);
}

}  // namespace
}  // namespace mediainspect
