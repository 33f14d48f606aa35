#include "ts/ts_demuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/video_fixtures.h"
#include "support/bit_writer.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/memory_source.h"
#include "support/ts_builders.h"

namespace mediainspect {
namespace {

using test::append;
using test::BitWriter;
using test::Bytes;
using test::concat;
using test::MemorySource;
using test::PmtStream;

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;
constexpr uint16_t kPcrPid = 0x1FF;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr int64_t kTicksPerSecond = 90000;

int64_t toTime(int64_t ticks) {
    return ticks * 1000 / 9;
}

// Elementary-stream bytes of one MPEG-2 picture (I 1, P 2, B 3), with the
// sequence header, its extension and a GOP header in front when asked for;
// slices fill it to more than the 2048 bytes the key-frame search looks at.
Bytes mpeg2Picture(uint32_t codingType, bool withSequence) {
    Bytes es;
    if (withSequence) {
        test::SequenceHeaderFields header;
        header.width = 352;
        header.height = 288;
        header.rateCode = 3;  // 25 frames per second
        test::SequenceExtensionFields extension;
        extension.progressive = true;
        es = concat({test::makeSequenceHeader(header), test::makeSequenceExtension(extension),
                     test::makeGopHeader()});
    }
    append(es, test::makePictureHeader(0, codingType));
    append(es, test::makePictureCodingExtension(3, false, true));
    while (es.size() < 2600) {
        append(es, test::makeSlice(1));
    }
    return es;
}

// The same for MPEG-1 video: no extensions.
Bytes mpeg1Picture(uint32_t codingType, bool withSequence) {
    Bytes es;
    if (withSequence) {
        test::SequenceHeaderFields header;
        header.width = 352;
        header.height = 288;
        header.aspect = 1;
        header.rateCode = 3;
        es = concat({test::makeSequenceHeader(header), test::makeGopHeader()});
    }
    append(es, test::makePictureHeader(0, codingType));
    while (es.size() < 2600) {
        append(es, test::makeSlice(1));
    }
    return es;
}

// H.264 sequence parameter set RBSP: Main profile, 1920 x 1080 (1088 cropped
// by 4 x 2 lines), frame_mbs_only, no VUI.
Bytes h264SpsRbsp() {
    BitWriter w;
    w.put(77, 8);  // profile_idc
    w.put(0, 8);   // constraint flags, reserved
    w.put(40, 8);  // level_idc
    w.ue(0);       // seq_parameter_set_id
    w.ue(0);       // log2_max_frame_num_minus4
    w.ue(0);       // pic_order_cnt_type
    w.ue(2);       // log2_max_pic_order_cnt_lsb_minus4
    w.ue(1);       // max_num_ref_frames
    w.put(0, 1);   // gaps_in_frame_num_value_allowed_flag
    w.ue(119);     // pic_width_in_mbs_minus1
    w.ue(67);      // pic_height_in_map_units_minus1
    w.put(1, 1);   // frame_mbs_only_flag
    w.put(1, 1);   // direct_8x8_inference_flag
    w.put(1, 1);   // frame_cropping_flag
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(4);
    w.put(0, 1);  // vui_parameters_present_flag
    w.put(1, 1);  // rbsp_stop_one_bit
    return w.finish();
}

Bytes nal(uint8_t header, const Bytes& payload) {
    return concat({{0x00, 0x00, 0x00, 0x01, header}, payload});
}

// One H.264 access unit: delimiter, with `idr` the SPS, PPS and an IDR slice,
// else a P slice (slice_type 5), filled past 2048 bytes.
Bytes h264AccessUnit(bool idr) {
    Bytes es = nal(0x09, {0xF0});
    if (idr) {
        append(es, nal(0x67, h264SpsRbsp()));
        append(es, nal(0x68, {0xCE, 0x38, 0x80}));
    }
    BitWriter slice;
    slice.ue(0);            // first_mb_in_slice
    slice.ue(idr ? 7 : 5);  // slice_type I / P
    slice.ue(0);            // pic_parameter_set_id
    slice.put(0x2AAA, 14);
    Bytes body = slice.finish();
    while (body.size() < 2600) {
        body.push_back(0x5A);
    }
    append(es, nal(idr ? 0x65 : 0x41, body));
    return es;
}

// An MPEG-1 Layer II frame at 48 kHz, 192 kbit/s, stereo: 576 bytes.
Bytes mpegAudioFrame() {
    Bytes frame{0xFF, 0xFD, 0xA4, 0x00};
    frame.resize(576, 0x55);
    return frame;
}

// An AC-3 frame at 48 kHz, 128 kbit/s, stereo (acmod 2): 512 bytes.
Bytes ac3Frame() {
    Bytes frame{0x0B, 0x77, 0x00, 0x00, 0x10, 0x40, 0x40, 0x00};
    frame.resize(512, 0x00);
    return frame;
}

// Interleaves the packets of several PIDs as a muxer would: one packet of
// each queue in turn.
std::vector<Bytes> interleave(const std::vector<std::vector<Bytes>>& queues) {
    std::vector<Bytes> out;
    size_t longest = 0;
    for (const auto& q : queues) {
        longest = std::max(longest, q.size());
    }
    for (size_t i = 0; i < longest; ++i) {
        for (const auto& q : queues) {
            if (i < q.size()) {
                out.push_back(q[i]);
            }
        }
    }
    return out;
}

void appendPackets(std::vector<Bytes>& to, const std::vector<Bytes>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Bytes nullPacket() {
    return test::makeTsPacket(kNullPid, false, 1, 0, {});
}

struct StreamPlan {
    uint8_t videoType = 0x02;
    uint8_t audioType = 0x03;
    std::vector<PmtStream> extraStreams{};
    int32_t pictures = 12;           // video PES packets, one picture each
    int64_t firstVideoPts = 900000;  // 10 s
    int64_t videoStep = 3600;        // 25 frames per second
    int64_t firstAudioPts = 897000;
    int64_t audioStep = 2160;  // 24 ms frames
    bool audio = true;
    bool listAudio = true;  // the PMT lists the audio PID
    int32_t gopLength = 6;
    int32_t nullPacketsAfter = 20;
};

// Packets of a one-program stream: PAT, PMT, then video and audio PES
// packets interleaved, then null packets.
std::vector<Bytes> makeProgramPackets(const StreamPlan& plan) {
    std::vector<Bytes> packets;
    appendPackets(packets, test::packetizeSection(0, test::makePatSection({{1, kPmtPid}})));
    std::vector<PmtStream> streams{{plan.videoType, kVideoPid, {}}};
    if (plan.listAudio) {
        streams.push_back({plan.audioType, kAudioPid, {}});
    }
    streams.insert(streams.end(), plan.extraStreams.begin(), plan.extraStreams.end());
    appendPackets(packets, test::packetizeSection(kPmtPid, test::makePmtSection(streams)));
    std::vector<Bytes> video;
    std::vector<Bytes> audio;
    for (int32_t i = 0; i < plan.pictures; ++i) {
        const bool key = i % plan.gopLength == 0;
        const Bytes es = plan.videoType == 0x1B   ? h264AccessUnit(key)
                         : plan.videoType == 0x01 ? mpeg1Picture(key ? 1 : 2, key)
                                                  : mpeg2Picture(key ? 1 : 2, key);
        const auto pts = static_cast<uint64_t>(plan.firstVideoPts + i * plan.videoStep);
        appendPackets(video,
                      test::packetizePayload(kVideoPid, test::makeTsPesPacket(0xE0, pts, es)));
        if (plan.audio) {
            const auto apts = static_cast<uint64_t>(plan.firstAudioPts + i * plan.audioStep);
            const bool ac3 = plan.audioType == 0x81;
            appendPackets(
                audio, test::packetizePayload(
                           kAudioPid, test::makeTsPesPacket(ac3 ? 0xBD : 0xC0, apts,
                                                            ac3 ? ac3Frame() : mpegAudioFrame())));
        }
    }
    appendPackets(packets, interleave({video, audio}));
    for (int32_t i = 0; i < plan.nullPacketsAfter; ++i) {
        packets.push_back(nullPacket());
    }
    return packets;
}

Bytes makeProgramStream(const StreamPlan& plan, int32_t extraBytes = 0) {
    return test::makeTsUnits(makeProgramPackets(plan), extraBytes);
}

struct Analysis {
    int32_t result = -1;
    StreamList list;
    TsDemuxer demuxer;
};

void analyse(Analysis& run, const Bytes& bytes, std::optional<TsSelection> selection,
             bool withList = true) {
    MemorySource source(bytes);
    if (selection) {
        run.demuxer.selectStreams(selection->videoPid, selection->videoStreamType,
                                  selection->audioPid, selection->audioStreamType);
    }
    run.result = run.demuxer.enumerateStreams(source, withList ? &run.list : nullptr, 0);
}

const StreamDescription* findKind(const StreamList& list, uint32_t kind) {
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list.at(i)->kind == kind) {
            return list.at(i);
        }
    }
    return nullptr;
}

TimingSummary summaryOf(const TsDemuxer& demuxer) {
    TimingSummary summary{};
    summary.startTime = -7;  // left as it is when no first time is known
    demuxer.timeSummary(&summary);
    return summary;
}

// The end time the tail scan reports for a last PTS: its time plus the
// stream's frame duration when one is known.
int64_t endTime(int64_t lastPts, int64_t frameDuration) {
    return toTime(lastPts) + (frameDuration != -1 ? frameDuration : 0);
}

const TsSelection kMpeg2Selection{kVideoPid, kAudioPid, 0x02, 0x03};

// --- estimateBitRate ---

TEST(EstimateBitRate, PayloadBytesOverThePtsSpan) {
    // Two PES starts one second apart and 8 continuation packets: the
    // payload is (179 - 4) x 2 + 184 x 8 bytes over one second.
    std::vector<Bytes> packets;
    const Bytes pes0 = test::makeTsPesHeader(0xE0, 90000);
    const Bytes pes1 = test::makeTsPesHeader(0xE0, 180000);
    packets.push_back(test::makeTsPacket(kVideoPid, true, 1, 0, pes0));
    for (int i = 0; i < 8; ++i) {
        packets.push_back(test::makeTsPacket(kVideoPid, false, 1, 0, {}));
        packets.push_back(test::makeTsPacket(0x300, false, 1, 0, {}));
    }
    packets.push_back(test::makeTsPacket(kVideoPid, true, 1, 0, pes1));
    // The walk visits a packet only when its whole unit is in the buffer.
    packets.push_back(test::makeTsPacket(0x300, false, 1, 0, {}));
    for (const int32_t extra : {0, 4, 16}) {
        const Bytes bytes = test::makeTsUnits(packets, extra);
        const auto copy = test::exactCopy(bytes);
        EXPECT_EQ(estimateBitRate(copy.get(), test::size32(bytes), kVideoPid, 188 + extra),
                  (175 * 2 + 184 * 8) * 8)
            << extra;
    }
}

TEST(EstimateBitRate, ZeroWithoutAPositiveSpan) {
    const Bytes one = test::makeTsPacket(kVideoPid, true, 1, 0, test::makeTsPesHeader(0xE0, 9000));
    const Bytes bytes = concat({one, one, test::makeTsPacket(kVideoPid, false, 1, 0, {})});
    const auto copy = test::exactCopy(bytes);
    EXPECT_EQ(estimateBitRate(copy.get(), test::size32(bytes), kVideoPid, 188), 0);
    EXPECT_EQ(estimateBitRate(copy.get(), test::size32(bytes), 0x222, 188), 0);
    EXPECT_EQ(estimateBitRate(nullptr, 0, kVideoPid, 188), 0);
}

// --- the run's failures ---

TEST(TsDemuxer, FailsWithoutAPacketSequence) {
    struct Case {
        std::string name;
        Bytes bytes;
    };
    const Bytes packets = makeProgramStream(StreamPlan{});
    const std::vector<Case> cases{
        {"empty", {}},
        {"no sync bytes", Bytes(100000, 0x00)},
        // Eight packets: 1504 bytes, too short to show six sync bytes in a row.
        {"too short", Bytes(packets.begin(), packets.begin() + 8 * 188)},
    };
    for (const Case& c : cases) {
        Analysis run;
        analyse(run, c.bytes, kMpeg2Selection);
        EXPECT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.list.count(), 0) << c.name;
    }
}

// --- packet sizes, programs, selection ---

TEST(TsDemuxer, FindsStreamsAndTimesInEveryPacketSize) {
    struct Case {
        int32_t extraBytes;
        uint8_t audioType;
        uint32_t audioCodec;
    };
    const std::vector<Case> cases{
        {0, 0x03, kCodecMpegAudio},
        {4, 0x03, kCodecMpegAudio},
        {16, 0x03, kCodecMpegAudio},
        // 192-byte units with MPEG-2 video and AC-3 audio.
        {4, 0x81, kCodecAc3},
        {0, 0x81, kCodecAc3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extraBytes << " " << int{c.audioType});
        StreamPlan plan;
        plan.audioType = c.audioType;
        Analysis run;
        analyse(run, makeProgramStream(plan, c.extraBytes),
                TsSelection{kVideoPid, kAudioPid, 0x02, c.audioType});
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.demuxer.extraBytes(), c.extraBytes);
        const StreamDescription* video = findKind(run.list, kStreamVideo);
        const StreamDescription* audio = findKind(run.list, kStreamAudio);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(video->streamId, kVideoPid);
        EXPECT_EQ(video->codec, kCodecMpeg2Video);
        EXPECT_EQ(video->video.width, 352);
        EXPECT_EQ(audio->streamId, kAudioPid);
        EXPECT_EQ(audio->codec, c.audioCodec);

        const TimingSummary s = summaryOf(run.demuxer);
        const TsElementaryStreams& es = run.demuxer.elementaryStreams();
        EXPECT_EQ(s.firstVideoTime, toTime(plan.firstVideoPts));
        EXPECT_EQ(s.firstAudioTime, toTime(plan.firstAudioPts));
        EXPECT_EQ(s.startTime, toTime(plan.firstAudioPts));
        const int64_t lastVideo = plan.firstVideoPts + (plan.pictures - 1) * plan.videoStep;
        const int64_t lastAudio = plan.firstAudioPts + (plan.pictures - 1) * plan.audioStep;
        EXPECT_EQ(es.videoFrameDuration(), 400000);
        EXPECT_GT(es.audioFrameDuration(), 0);
        if (c.audioType == 0x81) {
            EXPECT_EQ(es.audioFrameDuration(), 320000);  // 1536 samples at 48 kHz
        }
        EXPECT_EQ(s.videoEnd, endTime(lastVideo, 400000));
        EXPECT_EQ(s.audioEnd, endTime(lastAudio, es.audioFrameDuration()));
        EXPECT_EQ(s.videoFramePeriod, 400000);
        EXPECT_EQ(s.audioFramePeriod, static_cast<int32_t>(es.audioFrameDuration()));
    }
}

TEST(TsDemuxer, ListsProgramsAndTheirStreamsWithoutASelection) {
    std::vector<Bytes> packets;
    appendPackets(packets, test::packetizeSection(
                               0, test::makePatSection({{0, 0x10}, {1, 0x1000}, {2, 0x1100}})));
    appendPackets(packets,
                  test::packetizeSection(
                      0x1000, test::makePmtSection({{0x02, 0x100, {}}, {0x03, 0x101, {}}})));
    appendPackets(packets,
                  test::packetizeSection(
                      0x1100, test::makePmtSection({{0x1B, 0x200, {}},
                                                    {0x06, 0x201, test::makeAc3Descriptor()},
                                                    {0x0F, 0x202, {}}},
                                                   2)));
    for (int i = 0; i < 20; ++i) {
        packets.push_back(nullPacket());
    }
    Analysis run;
    analyse(run, test::makeTsUnits(packets, 0), std::nullopt, false);
    EXPECT_EQ(run.result, 1);
    int32_t count = 0;
    int32_t pmtPids[kTsMaxPrograms] = {};
    ASSERT_TRUE(run.demuxer.listPrograms(count, pmtPids));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(pmtPids[0], 0x1000);
    EXPECT_EQ(pmtPids[1], 0x1100);
    int32_t videoCount = -1;
    int32_t audioCount = -1;
    int32_t videoPids[kTsMaxProgramStreams] = {};
    int32_t audioPids[kTsMaxProgramStreams] = {};
    ASSERT_TRUE(
        run.demuxer.listProgramStreams(0x1100, &videoCount, videoPids, &audioCount, audioPids));
    EXPECT_EQ(videoCount, 1);
    EXPECT_EQ(videoPids[0], 0x200);
    EXPECT_EQ(audioCount, 2);
    EXPECT_EQ(audioPids[0], 0x201);
    EXPECT_EQ(audioPids[1], 0x202);
    // Without a selection no time is scanned.
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.startTime, -7);
    EXPECT_EQ(s.firstVideoTime, -1);
    EXPECT_EQ(s.audioEnd, -1);
}

TEST(TsDemuxer, SelectionTakesTheStreamTypeOfThePmt) {
    Analysis run;
    // The caller does not know the types; the PMT gives them.
    analyse(run, makeProgramStream(StreamPlan{}), TsSelection{kVideoPid, kAudioPid, 0, 0});
    ASSERT_EQ(run.result, 1);
    ASSERT_TRUE(run.demuxer.selection().has_value());
    EXPECT_EQ(run.demuxer.selection()->videoStreamType, 0x02);
    EXPECT_EQ(run.demuxer.selection()->audioStreamType, 0x03);
    EXPECT_EQ(run.list.count(), 2);
}

TEST(TsDemuxer, ListlessRunWithASelectionKeepsNoDescription) {
    Analysis run;
    analyse(run, makeProgramStream(StreamPlan{}), kMpeg2Selection, false);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.demuxer.elementaryStreams().videoDone());
    EXPECT_EQ(run.list.count(), 0);
}

TEST(TsDemuxer, AudioPidThatNoPmtListsReadsTwelveChunks) {
    StreamPlan plan;
    plan.listAudio = false;
    std::vector<Bytes> packets = makeProgramPackets(plan);
    // Thirteen chunks of null packets behind the streams.
    const Bytes stream = test::makeTsUnits(packets, 0);
    Bytes bytes = stream;
    const Bytes filler = nullPacket();
    while (bytes.size() < 13 * kTsChunkBytes) {
        append(bytes, filler);
    }
    MemorySource source(bytes);
    TsDemuxer demuxer;
    StreamList list;
    demuxer.selectStreams(kVideoPid, 2, kAudioPid, 3);
    ASSERT_EQ(demuxer.enumerateStreams(source, &list, 0), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->kind, kStreamVideo);
    const TimingSummary s = summaryOf(demuxer);
    EXPECT_EQ(s.firstAudioTime, -1);
    EXPECT_EQ(s.audioEnd, -1);
    EXPECT_EQ(s.startTime, toTime(plan.firstVideoPts));
}

TEST(TsDemuxer, FileEndingBeforeTheWantedStreamsAreFoundStillSucceeds) {
    // A short file whose audio PID is listed but never carries a frame: the
    // main pass meets the end of the file and the run keeps the video.
    StreamPlan plan;
    plan.audio = false;
    Analysis run;
    analyse(run, makeProgramStream(plan), kMpeg2Selection);
    EXPECT_EQ(run.result, 1);
    ASSERT_EQ(run.list.count(), 1);
    EXPECT_EQ(run.list.at(0)->kind, kStreamVideo);
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.firstAudioTime, -1);
    EXPECT_EQ(s.firstVideoTime, toTime(plan.firstVideoPts));
}

TEST(TsDemuxer, StreamStartingInTheMiddleOfAPacket) {
    StreamPlan plan;
    const Bytes whole = makeProgramStream(plan);
    for (const size_t cut : {1, 100, 187}) {
        // The file starts with the last bytes of a video packet.
        const Bytes cutPacket = test::makeTsPacket(kVideoPid, false, 1, 0, Bytes(184, 0x47));
        Bytes bytes(cutPacket.begin() + static_cast<std::ptrdiff_t>(cut), cutPacket.end());
        append(bytes, whole);
        Analysis run;
        analyse(run, bytes, kMpeg2Selection);
        ASSERT_EQ(run.result, 1) << cut;
        EXPECT_EQ(run.list.count(), 2) << cut;
        const TimingSummary s = summaryOf(run.demuxer);
        EXPECT_EQ(s.firstVideoTime, toTime(plan.firstVideoPts)) << cut;
        EXPECT_EQ(s.videoEnd,
                  endTime(plan.firstVideoPts + (plan.pictures - 1) * plan.videoStep, 400000))
            << cut;
    }
}

TEST(TsDemuxer, NullAndPcrOnlyPacketsAreSteppedOver) {
    StreamPlan plan;
    std::vector<Bytes> packets;
    for (const Bytes& p : makeProgramPackets(plan)) {
        packets.push_back(p);
        // An adaptation field only (a PCR carrier) and a null packet after
        // every packet.
        packets.push_back(test::makeTsPacket(kPcrPid, false, 2, 183, {}));
        packets.push_back(nullPacket());
    }
    Analysis run;
    analyse(run, test::makeTsUnits(packets, 4), kMpeg2Selection);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.list.count(), 2);
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.startTime, toTime(plan.firstAudioPts));
    EXPECT_EQ(s.videoEnd,
              endTime(plan.firstVideoPts + (plan.pictures - 1) * plan.videoStep, 400000));
}

TEST(TsDemuxer, TransportErrorPacketsAreNotRead) {
    StreamPlan plan;
    std::vector<Bytes> packets = makeProgramPackets(plan);
    // A PES start with an earlier PTS, flagged as damaged.
    Bytes damaged = test::makeTsPacket(kVideoPid, true, 1, 0, test::makeTsPesHeader(0xE0, 1000));
    damaged[1] |= 0x80;
    packets.insert(packets.begin() + 5, damaged);
    Analysis run;
    analyse(run, test::makeTsUnits(packets, 0), kMpeg2Selection);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(summaryOf(run.demuxer).firstVideoTime, toTime(plan.firstVideoPts));
}

// --- time scans ---

TEST(TsDemuxer, AStreamThatFitsInOneChunkIsReadFromTheFileOnce) {
    // From the start of the file, and from an offset behind other bytes
    // (the scans begin at the first packet unit of the file's grid, which
    // may lie before the offset: those bytes come from the file).
    for (const uint32_t offset : {0U, 1000U}) {
        SCOPED_TRACE(offset);
        StreamPlan plan;
        Bytes bytes(offset, 0x00);
        const Bytes stream = makeProgramStream(plan);
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        MemorySource source(bytes);
        source.seekTo(offset);
        TsDemuxer demuxer;
        demuxer.selectStreams(kVideoPid, 0x02, kAudioPid, 0x03);
        StreamList list;
        ASSERT_EQ(demuxer.enumerateStreams(source, &list, 0), 1);
        EXPECT_LE(source.bytesRead(), stream.size() + 2 * offset);
        EXPECT_EQ(list.count(), 2);
        const TimingSummary s = summaryOf(demuxer);
        const int64_t lastVideo = plan.firstVideoPts + (plan.pictures - 1) * plan.videoStep;
        EXPECT_EQ(s.firstVideoTime, toTime(plan.firstVideoPts));
        EXPECT_EQ(s.videoEnd, endTime(lastVideo, 400000));
    }
}

TEST(TsDemuxer, HeadAndTailScansOfALargeFile) {
    // 400 pictures of about 15 packets: about 1.2 MB, so the tail scan needs
    // a second piece for nothing and the head scan holds all in one chunk.
    StreamPlan plan;
    plan.pictures = 400;
    plan.firstVideoPts = 5 * kTicksPerSecond;
    plan.firstAudioPts = 5 * kTicksPerSecond + 1800;
    Analysis run;
    analyse(run, makeProgramStream(plan, 16), kMpeg2Selection);
    ASSERT_EQ(run.result, 1);
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.startTime, toTime(plan.firstVideoPts));
    EXPECT_EQ(s.firstAudioTime, toTime(plan.firstAudioPts));
    const int64_t lastVideo = plan.firstVideoPts + 399 * plan.videoStep;
    EXPECT_EQ(s.videoEnd, endTime(lastVideo, 400000));
    EXPECT_EQ(run.demuxer.videoDuration(), s.videoEnd - s.firstVideoTime);
}

TEST(TsDemuxer, TailScanReachesBackBeyondTheLastMebibyte) {
    // The streams end early; two mebibytes of null packets follow, so the
    // tail scan finds the last time stamps in its third piece.
    StreamPlan plan;
    plan.nullPacketsAfter = 2 * 1048576 / 188 + 100;
    Analysis run;
    analyse(run, makeProgramStream(plan), kMpeg2Selection);
    ASSERT_EQ(run.result, 1);
    const TimingSummary s = summaryOf(run.demuxer);
    const int64_t lastVideo = plan.firstVideoPts + (plan.pictures - 1) * plan.videoStep;
    const int64_t lastAudio = plan.firstAudioPts + (plan.pictures - 1) * plan.audioStep;
    EXPECT_EQ(s.videoEnd, endTime(lastVideo, 400000));
    EXPECT_EQ(s.audioEnd, endTime(lastAudio, run.demuxer.elementaryStreams().audioFrameDuration()));
}

TEST(TsDemuxer, ScanThatNeverCompletesStillReportsHundredNanosecondUnits) {
    // One video PES only: neither the head scan (two headers) nor the tail
    // scan (five) completes; both times are converted all the same.
    StreamPlan plan;
    plan.pictures = 1;
    plan.audio = false;
    Analysis run;
    analyse(run, makeProgramStream(plan), TsSelection{kVideoPid, kAudioPid, 2, 3});
    ASSERT_EQ(run.result, 1);
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.firstVideoTime, toTime(plan.firstVideoPts));
    EXPECT_EQ(s.startTime, toTime(plan.firstVideoPts));
    const int64_t frame = run.demuxer.elementaryStreams().videoFrameDuration();
    ASSERT_EQ(frame, 400000);
    EXPECT_EQ(s.videoEnd, endTime(plan.firstVideoPts, frame));
    EXPECT_EQ(run.demuxer.videoDuration(), frame);
}

TEST(TsDemuxer, LastVideoTimeNotLaterThanTheFirstGivesTheFallbackDuration) {
    // Pictures without a sequence header: no description, no frame
    // duration, and one PTS; the duration is the file played at 19,200
    // kbit/s.
    std::vector<Bytes> packets;
    appendPackets(packets, test::packetizeSection(0, test::makePatSection({{1, kPmtPid}})));
    appendPackets(packets,
                  test::packetizeSection(kPmtPid, test::makePmtSection({{0x02, kVideoPid, {}}})));
    appendPackets(packets,
                  test::packetizePayload(
                      kVideoPid, test::makeTsPesPacket(0xE0, 90000, mpeg2Picture(2, false))));
    for (int i = 0; i < 20; ++i) {
        packets.push_back(nullPacket());
    }
    const Bytes bytes = test::makeTsUnits(packets, 0);
    Analysis run;
    analyse(run, bytes, TsSelection{kVideoPid, 0, 2, 0});
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.list.count(), 0);
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.firstVideoTime, toTime(90000));
    EXPECT_EQ(s.videoEnd, toTime(90000));
    EXPECT_EQ(s.videoFramePeriod, -1);
    EXPECT_EQ(run.demuxer.videoDuration(),
              static_cast<int64_t>(bytes.size()) * 80000000 / 19200000);
}

TEST(TsDemuxer, OnlyAudioTimesGiveTheStartTime) {
    // The selected video PID is not in the file: no video scan.
    StreamPlan plan;
    Analysis run;
    analyse(run, makeProgramStream(plan), TsSelection{0x777, kAudioPid, 2, 3});
    ASSERT_EQ(run.result, 1);
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.startTime, toTime(plan.firstAudioPts));
    EXPECT_EQ(s.firstVideoTime, -1);
    EXPECT_EQ(s.videoEnd, -1);
    EXPECT_EQ(s.firstAudioTime, toTime(plan.firstAudioPts));
    EXPECT_GT(s.audioEnd, s.firstAudioTime);
    EXPECT_EQ(run.demuxer.timeSummary(nullptr), nullptr);
}

TEST(TsDemuxer, PtsWrapBetweenHeadAndTailIsUnwrapped) {
    // The PTS values (read as 32 bits) pass 2^32 during the file: the end
    // lies after the start, not 47,722 s before it.
    StreamPlan plan;
    plan.pictures = 40;
    plan.firstVideoPts = (int64_t{1} << 32) - 20 * plan.videoStep;
    plan.firstAudioPts = plan.firstVideoPts + 900;
    Bytes bytes = makeProgramStream(plan);
    Analysis run;
    analyse(run, bytes, kMpeg2Selection);
    ASSERT_EQ(run.result, 1);
    const TimingSummary s = summaryOf(run.demuxer);
    EXPECT_EQ(s.startTime, toTime(plan.firstVideoPts));
    EXPECT_EQ(s.videoEnd, endTime(plan.firstVideoPts + 39 * plan.videoStep, 400000));
    EXPECT_EQ(s.videoEnd - s.startTime, toTime(39 * plan.videoStep) + 400000 + 0);
    EXPECT_GT(s.audioEnd, s.startTime);
    EXPECT_EQ(run.demuxer.videoDuration(), s.videoEnd - s.firstVideoTime);
}

// A source of any size: the given packets, then null packets to the end.
// It counts the bytes it hands out.
class EndlessSource final : public ByteSource {
public:
    EndlessSource(Bytes prefix, uint64_t size) : prefix_(std::move(prefix)), size_(size) {}
    uint32_t read(void* buffer, uint32_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        uint32_t n = 0;
        for (; n < count && position_ < size_; ++n, ++position_) {
            if (position_ < prefix_.size()) {
                out[n] = prefix_[position_];
            } else {
                const uint64_t at = (position_ - prefix_.size()) % 188;
                out[n] = at == 0 ? 0x47 : at == 1 ? 0x1F : at == 2 ? 0xFF : at == 3 ? 0x10 : 0xFF;
            }
        }
        bytesRead_ += n;
        return n;
    }
    uint32_t seek(uint32_t low, uint32_t high) override {
        position_ = (static_cast<uint64_t>(high) << 32) | low;
        return 0;
    }
    uint64_t size() override { return size_; }
    uint64_t tell() override { return position_; }
    [[nodiscard]] uint64_t bytesRead() const { return bytesRead_; }

private:
    Bytes prefix_;
    uint64_t size_;
    uint64_t position_ = 0;
    uint64_t bytesRead_ = 0;
};

TEST(TsDemuxer, FileOfAnySizeIsReadOnlyAtItsHeadTailAndSamples) {
    // A terabyte whose streams sit in the first few hundred kilobytes; the
    // listed audio PID never carries a frame.  The run reads twelve chunks,
    // the head scan, the tail scan and three bit-rate samples, nothing else.
    StreamPlan plan;
    plan.videoType = 0x1B;
    plan.audio = false;
    const uint64_t size = uint64_t{1} << 40;
    EndlessSource source(makeProgramStream(plan), size);
    TsDemuxer demuxer;
    StreamList list;
    demuxer.selectStreams(kVideoPid, 0x1B, kAudioPid, 0x03);
    ASSERT_EQ(demuxer.enumerateStreams(source, &list, 0), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->codec, kCodecH264Ts);
    const TimingSummary s = summaryOf(demuxer);
    EXPECT_EQ(s.firstVideoTime, toTime(plan.firstVideoPts));
    // Nothing of the streams in the last 50 MiB.
    EXPECT_EQ(s.videoEnd, -1);
    EXPECT_EQ(s.audioEnd, -1);
    EXPECT_EQ(demuxer.videoDuration(), 0);
    const uint64_t bound = 12ULL * kTsChunkBytes + kTsHeadScanLimit + 2 * kTsChunkBytes +
                           kTsTailScanLimit + 50 * 2 * 204 + 3 * 1000000;
    EXPECT_LE(source.bytesRead(), bound);
}

TEST(TsDemuxer, FileOfWholeChunksEndsTheHeadScanWithoutFailing) {
    // The audio PID is listed but carries no time stamp, so its head scan
    // reads to the end of a file of exactly one chunk.
    StreamPlan plan;
    plan.audio = false;
    Bytes bytes = makeProgramStream(plan);
    const Bytes filler = nullPacket();
    while (bytes.size() < kTsChunkBytes) {
        append(bytes, filler);
    }
    ASSERT_EQ(bytes.size(), kTsChunkBytes);
    Analysis run;
    analyse(run, bytes, kMpeg2Selection);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(summaryOf(run.demuxer).firstVideoTime, toTime(plan.firstVideoPts));
}

// --- key frames ---

TEST(TsDemuxer, KeyFrameTimeOfMpeg2AndH264) {
    struct Case {
        std::string name;
        uint8_t videoType;
    };
    for (const Case& c : {Case{"mpeg2", 0x02}, Case{"h264", 0x1B}, Case{"mpeg1", 0x01}}) {
        StreamPlan plan;
        plan.videoType = c.videoType;
        plan.audio = false;
        plan.pictures = 14;
        const Bytes bytes = makeProgramStream(plan, 4);
        Analysis run;
        analyse(run, bytes, TsSelection{kVideoPid, 0, c.videoType, 0});
        ASSERT_EQ(run.result, 1) << c.name;
        ASSERT_TRUE(run.demuxer.elementaryStreams().videoDone()) << c.name;
        MemorySource source(bytes);
        int64_t time = -1;
        // From the start: the first picture; from a little later: the
        // next group of pictures (picture 6), not the P pictures between.
        ASSERT_TRUE(run.demuxer.keyFrameTime(&source, 0, 0, time)) << c.name;
        EXPECT_EQ(time, plan.firstVideoPts * 10000 / 90) << c.name;
        ASSERT_TRUE(run.demuxer.keyFrameTime(&source, 192 * 10, 0, time)) << c.name;
        EXPECT_EQ(time, (plan.firstVideoPts + 6 * plan.videoStep) * 10000 / 90) << c.name;
        // Past the last key frame (picture 12) there is none.
        EXPECT_FALSE(
            run.demuxer.keyFrameTime(&source, static_cast<uint32_t>(bytes.size() - 5000), 0, time))
            << c.name;
        EXPECT_FALSE(run.demuxer.keyFrameTime(nullptr, 0, 0, time));
        EXPECT_FALSE(run.demuxer.keyFrameTime(&source, 0, 0x80000000U, time));
    }
}

TEST(TsDemuxer, KeyFrameTimeNeedsTheVideoDescription) {
    TsDemuxer demuxer;
    MemorySource source(makeProgramStream(StreamPlan{}));
    int64_t time = -1;
    EXPECT_FALSE(demuxer.keyFrameTime(&source, 0, 0, time));
    EXPECT_EQ(time, -1);
}

// --- H.264 bit rate ---

TEST(TsDemuxer, H264BitRateFromSamplesOfTheFile) {
    StreamPlan plan;
    plan.videoType = 0x1B;
    plan.audio = false;
    plan.pictures = 300;
    const Bytes bytes = makeProgramStream(plan);
    Analysis run;
    analyse(run, bytes, TsSelection{kVideoPid, 0, 0x1B, 0});
    ASSERT_EQ(run.result, 1);
    const StreamDescription* video = findKind(run.list, kStreamVideo);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, kCodecH264Ts);
    EXPECT_EQ(video->video.width, 1920);
    EXPECT_EQ(video->video.height, 1080);
    // Each access unit of about 2.6 kB takes 15 packets in 40 ms: about
    // 550 kbit/s of payload.
    EXPECT_GT(video->video.bitRate, 450000);
    EXPECT_LT(video->video.bitRate, 650000);
}

TEST(TsDemuxer, H264BitRateFromSizeAndDurationWithARegistrationDescriptor) {
    // 6,000,000 bytes lasting 6 s: 1,000,000 bytes per second, less the
    // default audio rate and the packet headers.
    StreamPlan plan;
    plan.videoType = 0x1B;
    plan.audio = false;
    plan.pictures = 20;
    plan.extraStreams = {{0x06, 0x300, test::makeRegistrationDescriptor()}};
    std::vector<Bytes> packets = makeProgramPackets(plan);
    // The last picture ends 6 s after the first begins.
    Analysis probe;
    analyse(probe, test::makeTsUnits(packets, 0), TsSelection{kVideoPid, 0, 0x1B, 0});
    const int64_t frame = probe.demuxer.elementaryStreams().videoFrameDuration();
    ASSERT_GT(frame, 0);
    StreamPlan timed = plan;
    timed.videoStep = (6 * kTicksPerSecond - frame * 9 / 1000) / (plan.pictures - 1);
    packets = makeProgramPackets(timed);
    Bytes bytes = test::makeTsUnits(packets, 0);
    bytes.resize(6000000, 0x00);
    Analysis run;
    analyse(run, bytes, TsSelection{kVideoPid, 0, 0x1B, 0});
    ASSERT_EQ(run.result, 1);
    uint8_t flag = 0;
    run.demuxer.registrationSeen(&flag);
    EXPECT_EQ(flag, 1);
    const StreamDescription* video = findKind(run.list, kStreamVideo);
    ASSERT_NE(video, nullptr);
    const int64_t duration = run.demuxer.videoDuration();
    const auto perSecond = static_cast<int64_t>(6000000.0 / (static_cast<double>(duration) * 1e-7));
    EXPECT_EQ(video->video.bitRate, (perSecond - 24000) * 184 / 188 * 8);
    EXPECT_NEAR(static_cast<double>(video->video.bitRate),
                static_cast<double>((1000000 - 24000) * 184 / 188 * 8), 20000.0);
}

TEST(TsDemuxer, RegistrationSeenIgnoresNull) {
    TsDemuxer demuxer;
    demuxer.registrationSeen(nullptr);
    uint8_t flag = 7;
    demuxer.registrationSeen(&flag);
    EXPECT_EQ(flag, 0);
}

// --- whole files ---

// ffprobe's value of a time field in seconds; NaN when missing.
double seconds(const nlohmann::json& object, const char* key) {
    const std::string text = test::jsonString(object, key);
    return text.empty() ? std::nan("") : std::stod(text);
}

double toSeconds(int64_t time) {
    return static_cast<double>(time) / 1e7;
}

std::vector<std::string> transportCorpusFiles() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(test::corpusDir(), error)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".ts" || ext == ".m2ts") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Files whose audio stream no stream_type of the PMT declares as audio, so
// that only the video stream is followed.
bool audioUndeclared(const std::string& name) {
    // ffmpeg's M2TS mode writes MPEG audio as stream type 0x06 (private
    // data) without a descriptor.  E-AC-3 (0x87, or 0x06 with the enhanced
    // AC-3 descriptor) is audio only with the extended detection, which
    // these runs leave off.
    return name == "mpeg2_cif.m2ts" || name.find("eac3") != std::string::npos;
}

// The checks of one transport stream of the corpus.
void checkCorpusFile(const std::string& name) {
    const Bytes bytes = test::readFileBytes(test::corpusPath(name));
    ASSERT_FALSE(bytes.empty());
    const nlohmann::json ffVideo = test::ffprobeFirstStream(name, "video");
    const nlohmann::json ffAudio = test::ffprobeFirstStream(name, "audio");
    ASSERT_FALSE(ffVideo.is_null());

    // The HEVC files (stream type 0x24) carry their video only for the
    // extended detection.
    const bool extended = name.starts_with("hevc_");
    Analysis tables;
    tables.demuxer.setExtendedDetection(extended);
    analyse(tables, bytes, std::nullopt, false);
    ASSERT_EQ(tables.result, 1);
    const int32_t expectedExtra =
        name.ends_with(".m2ts") ? 4 : (name.starts_with("ts204") ? 16 : 0);
    EXPECT_EQ(tables.demuxer.extraBytes(), expectedExtra);
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    int32_t videoPids[kTsMaxProgramStreams] = {};
    int32_t audioPids[kTsMaxProgramStreams] = {};
    ASSERT_TRUE(
        tables.demuxer.listProgramStreams(0, &videoCount, videoPids, &audioCount, audioPids));
    ASSERT_GT(videoCount, 0);
    EXPECT_EQ(videoPids[0], std::stoi(test::jsonString(ffVideo, "id", "-1"), nullptr, 16));
    const bool withAudio = !audioUndeclared(name) && !ffAudio.is_null();
    if (withAudio) {
        ASSERT_GT(audioCount, 0);
        EXPECT_EQ(audioPids[0], std::stoi(test::jsonString(ffAudio, "id", "-1"), nullptr, 16));
    }

    Analysis run;
    run.demuxer.setExtendedDetection(extended);
    analyse(run, bytes, TsSelection{videoPids[0], withAudio ? audioPids[0] : 0, 0, 0});
    ASSERT_EQ(run.result, 1);
    const TimingSummary s = summaryOf(run.demuxer);
    const double frame = 1.0 / test::jsonRatio(ffVideo, "r_frame_rate", 25.0);
    const double tolerance = frame + 0.05;
    const double videoStart = seconds(ffVideo, "start_time");
    const double videoEnd = videoStart + seconds(ffVideo, "duration");
    EXPECT_NEAR(toSeconds(s.firstVideoTime), videoStart, 0.001);
    EXPECT_NEAR(toSeconds(s.videoEnd), videoEnd, tolerance);
    double start = videoStart;
    double end = videoEnd;
    if (withAudio) {
        const double audioStart = seconds(ffAudio, "start_time");
        const double audioEnd = audioStart + seconds(ffAudio, "duration");
        EXPECT_NEAR(toSeconds(s.firstAudioTime), audioStart, 0.001);
        EXPECT_NEAR(toSeconds(s.audioEnd), audioEnd, tolerance);
        start = std::min(start, audioStart);
        end = std::max(end, audioEnd);
    } else {
        EXPECT_EQ(s.firstAudioTime, -1);
    }
    EXPECT_NEAR(toSeconds(s.startTime), start, 0.001);
    // ffprobe's format duration spans every stream of the file; the
    // selected pair spans its own.
    EXPECT_NEAR(toSeconds(std::max(s.videoEnd, s.audioEnd) - s.startTime), end - start, tolerance);
}

// Every transport stream of the corpus: the first program's first video and
// audio stream are those ffprobe lists first, and their first times, end
// times and duration agree with ffprobe's (first times to the millisecond;
// ends and the duration within one video frame plus 50 ms).
TEST(TsDemuxerCorpus, TimesAgreeWithFfprobe) {
    const std::vector<std::string> names = transportCorpusFiles();
    if (names.empty()) {
        GTEST_SKIP() << "no transport streams in " << test::corpusDir();
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        checkCorpusFile(name);
    }
}

}  // namespace
}  // namespace mediainspect
