#include "mpeg/mpeg1_ps_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "mediainspect/records.h"
#include "mpeg/ps_parser_fixtures.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::append;
using test::appendTail;
using test::Bytes;
using test::exactCopy;
using test::makeMpeg1PackHeader;
using test::makeMpeg1Pes;
using test::makeMpegAudioFrame;
using test::makePadding;
using test::makePictureHeader;
using test::makeSlice;
using test::makeSystemHeader;
using test::makeVideoPayload;
using test::MemorySource;
using test::Mpeg2VideoFields;

constexpr size_t kChunk = 655360;

// A video-CD picture: 352x288, pel aspect code 8, 25 frames per second.
Mpeg2VideoFields vcdVideo() {
    Mpeg2VideoFields f;
    f.sequence.width = 352;
    f.sequence.height = 288;
    f.sequence.aspect = 8;
    f.sequence.rateCode = 3;
    f.sequence.bitRateValue = 2875;  // 1150000 bit/s
    f.sequence.vbvUnits = 20;
    f.sequence.constrained = true;
    f.extension = false;
    return f;
}

Bytes packStart(uint64_t scr = 1000) {
    Bytes s = makeMpeg1PackHeader(scr);
    append(s, makeSystemHeader({0xE0, 0xC0}));
    return s;
}

struct Result {
    int32_t verdict;
    int64_t firstVideoTime;
    int64_t startTime;
    bool startTimeValid;
};

Result enumerate(const Bytes& stream, StreamList& list, Mpeg1PsParser& parser) {
    MemorySource source(stream);
    const int32_t verdict = parser.enumerateStreams(source, &list, 0);
    return {verdict, parser.firstVideoTime(), parser.startTime(), parser.startTimeValid()};
}

TEST(Mpeg1PsParserTest, DescribesVideoAndAudioStreams) {
    Mpeg2VideoFields video = vcdVideo();
    video.temporalReference = 2;
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(video)));
    append(s, makeMpeg1Pes(0xC0, 86000, makeMpegAudioFrame()));
    appendTail(s);

    StreamList list;
    Mpeg1PsParser parser;
    const Result r = enumerate(s, list, parser);
    EXPECT_EQ(r.verdict, 1);
    ASSERT_EQ(list.count(), 2);

    const StreamDescription* v = list.at(0);
    EXPECT_EQ(v->kind, kStreamVideo);
    EXPECT_EQ(v->streamId, 0xE0U);
    EXPECT_EQ(v->codec, kCodecMpeg1Video);
    EXPECT_EQ(v->video.width, 352);
    EXPECT_EQ(v->video.height, 288);
    EXPECT_DOUBLE_EQ(v->video.frameRate, 25.0);
    EXPECT_EQ(v->video.frameDuration, 400000);
    EXPECT_EQ(v->video.ticksPerFrame, 3600);
    EXPECT_EQ(v->video.bitRate, 1150000);
    EXPECT_EQ(v->video.vbvBufferBytes, 40960);
    EXPECT_EQ(v->video.aspectX, 4);
    EXPECT_EQ(v->video.aspectY, 3);
    EXPECT_EQ(v->video.progressive, 1);
    EXPECT_EQ(v->video.transfer11, 0);
    // The codec headers: the sequence header, and the picture header.
    EXPECT_EQ(v->video.sequenceConfigLength, 12);
    EXPECT_EQ(v->video.sequenceConfig[3], 0xB3);
    EXPECT_EQ(v->video.pictureConfigLength, 8);
    EXPECT_EQ(v->video.pictureConfig[3], 0x00);

    const StreamDescription* a = list.at(1);
    EXPECT_EQ(a->kind, kStreamAudio);
    EXPECT_EQ(a->streamId, 0xC0U);
    EXPECT_EQ(a->codec, kCodecMpegAudio);
    EXPECT_EQ(a->audio.channels, 2);
    EXPECT_EQ(a->audio.sampleRate, 48000);
    EXPECT_EQ(a->audio.bytesPerSecond, 24000);
    EXPECT_EQ(a->audio.blockAlign, 576);
    EXPECT_EQ(a->audio.detail0, 1U);  // Layer II
    EXPECT_EQ(a->audio.detail2, 192000U);
    EXPECT_EQ(a->audio.detail3 & 0xFFU, 0xFFU);

    // Closed GOP, temporal_reference 2 at 25 frames per second.
    EXPECT_EQ(r.firstVideoTime, 90000 - 2 * 3600);
    EXPECT_EQ(r.startTime, 82800);
    EXPECT_TRUE(r.startTimeValid);
    EXPECT_TRUE(parser.enumerated());
}

TEST(Mpeg1PsParserTest, FirstVideoTimeCorrection) {
    struct Case {
        const char* name;
        bool gop;
        bool closedGop;
        uint32_t temporalReference;
        uint32_t rateCode;
        int64_t expected;
    };
    const Case cases[] = {
        {"closed GOP, 25 fps", true, true, 2, 3, 82800},
        {"open GOP: no correction", true, false, 2, 3, 90000},
        {"no GOP header, 29.97 fps", false, false, 3, 4, 90000 - 3 * 3003},
        {"23.976 fps", true, true, 1, 1, 90000 - 3753},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg2VideoFields video = vcdVideo();
        video.gop = c.gop;
        video.closedGop = c.closedGop;
        video.temporalReference = c.temporalReference;
        video.sequence.rateCode = c.rateCode;
        Bytes s = packStart();
        append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(video)));
        appendTail(s);
        StreamList list;
        Mpeg1PsParser parser;
        const Result r = enumerate(s, list, parser);
        EXPECT_EQ(r.verdict, 1);
        EXPECT_EQ(r.firstVideoTime, c.expected);
        EXPECT_EQ(r.startTime, c.expected);
    }
}

TEST(Mpeg1PsParserTest, VideoPacketWithoutSequenceHeaderGivesNoTime) {
    Bytes picture = makePictureHeader(0, 2);
    append(picture, makeSlice(0x01));
    Mpeg2VideoFields video = vcdVideo();
    video.closedGop = false;
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 1000, picture));
    append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(video)));
    // A later packet with a smaller PTS lowers the start time but not the
    // first video time.
    append(s, makeMpeg1Pes(0xE0, 87000, picture));
    append(s, makeMpeg1Pes(0xE0, 95000, picture));
    appendTail(s);

    StreamList list;
    Mpeg1PsParser parser;
    const Result r = enumerate(s, list, parser);
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(r.firstVideoTime, 90000);
    EXPECT_EQ(r.startTime, 87000);
}

TEST(Mpeg1PsParserTest, OnlyTheFirstAudioStreamWithASyncWordIsDescribed) {
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xC0, 3000, Bytes(40, 0x00)));
    append(s, makeMpeg1Pes(0xC1, 3100, makeMpegAudioFrame(10, 1, 3)));
    append(s, makeMpeg1Pes(0xC0, 3200, makeMpegAudioFrame()));
    appendTail(s);

    StreamList list;
    Mpeg1PsParser parser;
    const Result r = enumerate(s, list, parser);
    EXPECT_EQ(r.verdict, 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->streamId, 0xC1U);
    EXPECT_EQ(list.at(0)->audio.channels, 1);
    EXPECT_EQ(list.at(0)->audio.detail1, 3U);
    // Audio only: the start time is the smallest audio PTS, of any stream.
    EXPECT_EQ(r.startTime, 3000);
    EXPECT_EQ(r.firstVideoTime, -1);
}

TEST(Mpeg1PsParserTest, AudioOnlyStartTimeIsTheSmallestAudioPts) {
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xC0, 5000, makeMpegAudioFrame()));
    append(s, makeMpeg1Pes(0xC0, 3000, makeMpegAudioFrame()));
    append(s, makeMpeg1Pes(0xC0, 4000, makeMpegAudioFrame()));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    const Result r = enumerate(s, list, parser);
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(r.startTime, 3000);
    EXPECT_EQ(r.firstVideoTime, -1);
}

TEST(Mpeg1PsParserTest, ShortFileWhoseAudioNeverSyncsKeepsItsVideo) {
    // The end of the source ends the search for the audio header: the video
    // found stays described and the enumeration succeeds.
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(vcdVideo())));
    append(s, makeMpeg1Pes(0xC0, 90000, Bytes(64, 0x00)));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->kind, kStreamVideo);
    EXPECT_EQ(source.reads(), 2);
    EXPECT_TRUE(parser.startTimeValid());
    EXPECT_EQ(parser.startTime(), 90000);
    EXPECT_FALSE(parser.audioDescribed());
}

TEST(Mpeg1PsParserTest, NoTimeStampsGivesThePreviousVerdict) {
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, std::nullopt, makeVideoPayload(vcdVideo())));
    append(s, makeMpeg1Pes(0xC0, std::nullopt, makeMpegAudioFrame()));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    const Result r = enumerate(s, list, parser);
    EXPECT_EQ(r.verdict, 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(r.firstVideoTime, -1);
    EXPECT_FALSE(parser.enumerated());
}

TEST(Mpeg1PsParserTest, EmptySourceAndNullListFail) {
    Mpeg1PsParser parser;
    StreamList list;
    MemorySource empty;
    EXPECT_EQ(parser.enumerateStreams(empty, &list, 0), 0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(parser.firstVideoTime(), -1);
    MemorySource source(Bytes(1000, 0));
    EXPECT_EQ(parser.enumerateStreams(source, nullptr, 0), 0);
}

TEST(Mpeg1PsParserTest, AspectFromPelOrDisplayAspectCode) {
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        uint32_t code;
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {
        {"video CD 625-line pel aspect", 352, 288, 8, 4, 3},
        {"video CD 525-line pel aspect", 352, 240, 12, 4, 3},
        {"square pels on 320x240", 320, 240, 1, 4, 3},
        {"square pels on 352x288", 352, 288, 1, 352, 288},
        {"a 16:9 display aspect is kept", 352, 288, 3, 16, 9},
        {"a 4:3 display aspect is kept", 352, 288, 2, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg2VideoFields video = vcdVideo();
        video.sequence.width = c.width;
        video.sequence.height = c.height;
        video.sequence.aspect = c.code;
        Bytes s = packStart();
        append(s, makeMpeg1Pes(0xE0, 9000, makeVideoPayload(video)));
        appendTail(s);
        StreamList list;
        Mpeg1PsParser parser;
        enumerate(s, list, parser);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.at(0)->video.aspectX, c.x);
        EXPECT_EQ(list.at(0)->video.aspectY, c.y);
    }
}

TEST(Mpeg1PsParserTest, StopsOnceEverythingSeenIsDescribed) {
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 9000, makeVideoPayload(vcdVideo())));
    append(s, makeMpeg1Pes(0xC0, 9000, makeMpegAudioFrame()));
    s.resize(3 * kChunk, 0x00);
    StreamList list;
    Mpeg1PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(source.reads(), 1);
    EXPECT_EQ(list.count(), 2);
}

TEST(Mpeg1PsParserTest, ReadsAtMostElevenChunks) {
    // Audio without a sync word keeps the parser reading; the audio frame in
    // the twelfth chunk is never reached.
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xC0, 7000, Bytes(64, 0x00)));
    s.resize(11 * kChunk, 0x00);
    append(s, makeMpeg1Pes(0xC0, 5000, makeMpegAudioFrame()));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(source.reads(), 11);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(parser.startTime(), 7000);
}

TEST(Mpeg1PsParserTest, PacketCutByTheChunkEndIsNotCarriedOver) {
    // A video packet straddling the first chunk boundary is lost; the next
    // one, wholly in the second chunk, is described.
    Bytes s = packStart();
    const Bytes packet = makeMpeg1Pes(0xE0, 9000, makeVideoPayload(vcdVideo()));
    s.resize(kChunk - packet.size() / 2 - 200, 0x00);
    append(s, makePadding(200));
    append(s, packet);
    append(s, makeMpeg1Pes(0xE0, 12000, makeVideoPayload(vcdVideo())));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    // Described video keeps the parser reading for audio that may start
    // late, up to the end of the source (the third read).
    EXPECT_EQ(source.reads(), 3);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(parser.firstVideoTime(), 12000);
}

TEST(Mpeg1PsParserTest, SecondEnumerationBuildsNoSecondDescription) {
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 9000, makeVideoPayload(vcdVideo())));
    append(s, makeMpeg1Pes(0xC0, 9000, makeMpegAudioFrame()));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    source.seekTo(0);
    StreamList second;
    EXPECT_EQ(parser.enumerateStreams(source, &second, 0), 1);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(second.count(), 0);
}

TEST(Mpeg1PsParserTest, ListsPesPackets) {
    Bytes s = makeMpeg1PackHeader(1000);
    append(s, makeSystemHeader({0xE0, 0xC0}));
    const size_t videoAt = s.size();
    const Bytes video = makeMpeg1Pes(0xE0, 90000, makeVideoPayload(vcdVideo()));
    append(s, video);
    const size_t audioAt = s.size();
    append(s, makeMpeg1Pes(0xC0, std::nullopt, makeMpegAudioFrame()));
    // An MPEG-1 padding packet has no header ending: it is stepped over.
    append(s, makePadding(40));
    append(s, makeMpeg1PackHeader(2000));
    append(s, makeSystemHeader({0xE0, 0xC0, 0xC1}));
    const auto copy = exactCopy(s);

    Mpeg1PsParser parser;
    PesPacketList records;
    const uint32_t consumed =
        parser.listPackets(copy.get(), static_cast<uint32_t>(s.size()), &records);
    ASSERT_EQ(records.size(), 2U);
    const PesPacketRecord& first = records.front();
    EXPECT_TRUE(first.hasPts);
    EXPECT_EQ(first.pts, 90000U);
    EXPECT_EQ(first.streamId, 0xE0U);
    EXPECT_EQ(first.substreamId, 0U);
    EXPECT_EQ(first.data, copy.get() + videoAt);
    EXPECT_EQ(first.packetLength, video.size());
    EXPECT_EQ(first.payloadOffset, 11U);
    EXPECT_FALSE(first.discontinuity);
    const PesPacketRecord& newest = records.back();
    EXPECT_FALSE(newest.hasPts);
    EXPECT_EQ(newest.streamId, 0xC0U);
    EXPECT_EQ(newest.data, copy.get() + audioAt);
    EXPECT_EQ(newest.payloadOffset, 7U);
    // The walk ends with the system header: at most 16 bytes are left.
    EXPECT_EQ(consumed, s.size());
    EXPECT_TRUE(parser.afterSystemHeader());

    // Without a list the walk is the same.
    EXPECT_EQ(parser.listPackets(copy.get(), static_cast<uint32_t>(s.size()), nullptr), consumed);
}

TEST(Mpeg1PsParserTest, ListingStopsAtAPacketCutByTheBufferEnd) {
    Bytes s = makeMpeg1PackHeader(1000);
    append(s, makeMpeg1Pes(0xC0, 3000, makeMpegAudioFrame()));
    const size_t cutAt = s.size();
    append(s, makeMpeg1Pes(0xC0, 4000, makeMpegAudioFrame()));
    s.erase(s.end() - 5, s.end());
    const auto copy = exactCopy(s);
    Mpeg1PsParser parser;
    PesPacketList records;
    EXPECT_EQ(parser.listPackets(copy.get(), static_cast<uint32_t>(s.size()), &records), cutAt);
    EXPECT_EQ(records.size(), 1U);
    EXPECT_FALSE(parser.afterSystemHeader());
}

Bytes sampleStream() {
    Mpeg2VideoFields video = vcdVideo();
    video.temporalReference = 1;
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(video)));
    append(s, makeMpeg1Pes(0xC0, 86000, makeMpegAudioFrame()));
    append(s, makeMpeg1PackHeader(3000));
    append(s, makeMpeg1Pes(0xE0, 93600, makeVideoPayload(video)));
    return s;
}

TEST(Mpeg1PsParserTest, TruncatedAndRandomInputStaysInsideTheBuffer) {
    const Bytes stream = sampleStream();
    std::mt19937 random(1234);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto copy = exactCopy(part);
        Mpeg1PsParser parser;
        PesPacketList records;
        EXPECT_LE(parser.listPackets(copy.get(), static_cast<uint32_t>(cut), &records), cut);

        // The enumeration reads a chunk of exactly this size when the input
        // sits at the end of a chunk-sized file, so a read past the bytes
        // delivered would leave the heap buffer.
        Bytes file(kChunk - cut, 0x00);
        append(file, part);
        StreamList list;
        Mpeg1PsParser enumerator;
        MemorySource source(file);
        enumerator.enumerateStreams(source, &list, 0);
    }
    for (int round = 0; round < 200; ++round) {
        Bytes noise(1 + random() % 3000);
        for (auto& b : noise) {
            // Mostly start-code bytes, so that headers are tried often.
            const uint32_t pick = random() % 8;
            b = pick < 3 ? 0x00 : pick == 3 ? 0x01 : static_cast<uint8_t>(random());
        }
        const auto copy = exactCopy(noise);
        Mpeg1PsParser parser;
        PesPacketList records;
        parser.listPackets(copy.get(), static_cast<uint32_t>(noise.size()), &records);
        for (const PesPacketRecord& record : records) {
            EXPECT_LE(record.data + record.packetLength, copy.get() + noise.size());
            EXPECT_LE(record.payloadOffset, record.packetLength);
        }
        Bytes file(kChunk - noise.size(), 0x00);
        append(file, noise);
        StreamList list;
        Mpeg1PsParser enumerator;
        MemorySource source(file);
        enumerator.enumerateStreams(source, &list, 0);
    }
}

// Frame data holding bytes that look like a Layer I header (32 kbit/s,
// 44.1 kHz, mono: a 32-byte frame whose next header is not there) and, with
// `longFalse`, like a 384 kbit/s Layer II header (a 1152-byte frame, running
// past the packet), then a Layer II frame (192 kbit/s, 48 kHz stereo, 576
// bytes) cut after `kept` bytes.
Bytes audioWithFalseSync(size_t kept = 576, bool longFalse = false) {
    Bytes payload(10, 0x00);
    append(payload, {0xFF, 0xFF, 0x10, 0xC0});
    payload.resize(50, 0x11);
    if (longFalse) {
        append(payload, {0xFF, 0xFD, 0xE4, 0x00});
    }
    payload.resize(100, 0x11);
    Bytes frame{0xFF, 0xFD, 0xA4, 0x00};
    frame.resize(kept, 0x55);
    append(payload, frame);
    return payload;
}

TEST(Mpeg1PsParserFrameHeaderTest, FalseSyncWordIsPassedOver) {
    struct Case {
        const char* name;
        std::vector<Bytes> audioPayloads;
    };
    // The true frame's next header follows in the same packet, in the next
    // audio packet, or nowhere (the data ends first).
    Bytes twoFrames = audioWithFalseSync();
    append(twoFrames, {0xFF, 0xFD, 0xA4, 0x00, 0x55, 0x55});
    // The rest of the cut frame, the next frame and more, where the long
    // false frame would end.
    Bytes nextPacket(576 - 300, 0x55);
    append(nextPacket, {0xFF, 0xFD, 0xA4, 0x00});
    nextPacket.resize(1000, 0x55);
    const Case cases[] = {
        {"next header in the packet", {twoFrames}},
        {"next header in the next audio packet", {audioWithFalseSync(300, true), nextPacket}},
        {"packet ends inside the frame", {audioWithFalseSync(300)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes s = packStart();
        append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(vcdVideo())));
        for (const Bytes& payload : c.audioPayloads) {
            append(s, makeMpeg1Pes(0xC0, 90000, payload));
            append(s, makeMpeg1Pes(0xE0, std::nullopt, makeSlice(0x01)));
        }
        appendTail(s);
        StreamList list;
        Mpeg1PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser).verdict, 1);
        ASSERT_EQ(list.count(), 2);
        const StreamDescription* a = list.at(1);
        EXPECT_EQ(a->codec, kCodecMpegAudio);
        EXPECT_EQ(a->audio.detail0, 1U);  // Layer II
        EXPECT_EQ(a->audio.channels, 2);
        EXPECT_EQ(a->audio.sampleRate, 48000);
        EXPECT_EQ(a->audio.detail2, 192000U);
    }
}

TEST(Mpeg1PsParserFrameHeaderTest, ContradictedSyncLeavesTheAudioUndescribed) {
    // The only sync word of the first audio packet is no frame header: the
    // audio stays undescribed and the next packet's header describes it.
    Bytes falseOnly(10, 0x00);
    append(falseOnly, {0xFF, 0xFF, 0x10, 0xC0});
    falseOnly.resize(200, 0x11);
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(vcdVideo())));
    append(s, makeMpeg1Pes(0xC0, 80000, falseOnly));
    append(s, makeMpeg1Pes(0xE0, std::nullopt, makeSlice(0x01)));
    append(s, makeMpeg1Pes(0xC0, 82160, makeMpegAudioFrame(10, 1, 3)));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    const Result r = enumerate(s, list, parser);
    EXPECT_EQ(r.verdict, 1);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(1)->audio.channels, 1);
    EXPECT_TRUE(parser.audioDescribed());
    // Every audio PTS counts for the start time.
    EXPECT_EQ(r.startTime, 80000);
}

TEST(Mpeg1PsParserFrameHeaderTest, AudioStartingAfterTheFirstChunksIsDescribed) {
    // Video in the first chunk; the first audio packet in the third.
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(vcdVideo())));
    s.resize(2 * kChunk + 1000, 0x00);
    append(s, makeMpeg1PackHeader(5000));
    append(s, makeMpeg1Pes(0xC0, 180000, makeMpegAudioFrame()));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(source.reads(), 3);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(1)->kind, kStreamAudio);
    EXPECT_EQ(parser.startTime(), 90000);
}

TEST(Mpeg1PsParserFrameHeaderTest, Mpeg2VideoInAnMpeg1SystemStream) {
    struct Case {
        const char* name;
        bool progressive;
        uint32_t aspect;
        int32_t aspectX;
        int32_t aspectY;
    };
    const Case cases[] = {
        {"interlaced 4:3", false, 2, 4, 3},
        {"progressive 16:9", true, 3, 16, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg2VideoFields video;
        video.sequence.width = 720;
        video.sequence.height = 576;
        video.sequence.aspect = c.aspect;
        video.sequence.rateCode = 3;
        video.sequenceExtension.progressive = c.progressive;
        Bytes s = packStart();
        append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(video)));
        appendTail(s);
        StreamList list;
        Mpeg1PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser).verdict, 1);
        ASSERT_EQ(list.count(), 1);
        const StreamDescription* v = list.at(0);
        EXPECT_EQ(v->codec, kCodecMpeg2Video);
        EXPECT_EQ(v->video.profile, 4);
        EXPECT_EQ(v->video.level, 8);
        EXPECT_EQ(v->video.progressive, c.progressive ? 1 : 0);
        EXPECT_EQ(v->video.aspectX, c.aspectX);
        EXPECT_EQ(v->video.aspectY, c.aspectY);
        EXPECT_EQ(v->video.frameRate, 25.0);
        // Sequence header and sequence extension.
        EXPECT_EQ(v->video.sequenceConfigLength, 12 + 10);
    }
    // MPEG-1 video stays MPEG-1 video.
    Bytes s = packStart();
    append(s, makeMpeg1Pes(0xE0, 90000, makeVideoPayload(vcdVideo())));
    appendTail(s);
    StreamList list;
    Mpeg1PsParser parser;
    enumerate(s, list, parser);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->codec, kCodecMpeg1Video);
    EXPECT_EQ(list.at(0)->video.progressive, 1);
}

}  // namespace
}  // namespace mediainspect
