/*
 * Checks how a parser of MPEG-2 program streams describes the streams it meets, works out their
 * start time and lists their packets. Small helpers glue a pack header, a system header and
 * hand-made packets into one byte string, which goes to the parser either through an in-memory
 * source or as a plain buffer; the tests then read the stream list and the parser's own timing
 * state. That state lives in the parser, so listing packets works after a successful enumeration
 * on the same object and stops again at a backward clock jump. Later tests feed cut, random and
 * misleading bytes, and the last group compares results with real corpus files when those are
 * present.
 */
#include "mpeg/mpeg2_ps_parser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mediainspect/records.h"
#include "mpeg/ps_parser_fixtures.h"
#include "support/corpus.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::append;
using test::appendTail;
using test::Bytes;
using test::exactCopy;
using test::makeAc3Frame;
using test::makeDtsFrame;
using test::makeDvdAudioPayload;
using test::makeLpcmPayload;
using test::makeMpeg2PackHeader;
using test::makeMpeg2Pes;
using test::makeMpegAudioFrame;
using test::makeNavigationPacket;
using test::makePadding;
using test::makePictureHeader;
using test::makeSequenceHeader;
using test::makeSlice;
using test::makeSystemHeader;
using test::makeVideoPayload;
using test::MemorySource;
using test::Mpeg2VideoFields;

// Tests size their streams in multiples of this to steer how many reads the parser makes: 640 *
// 1024 bytes for each read. It has to match the parser's own read size, or the expected read
// counts and the end-of-chunk cases lose their meaning.
constexpr size_t kChunk = 655360;

// 720x576 4:3 interlaced Main Profile at Main Level, 25 frames per second.
Mpeg2VideoFields sdVideo() {
    Mpeg2VideoFields f;
    f.sequence.width = 720;
    f.sequence.height = 576;
    f.sequence.aspect = 2;
    // At 25 frames per second one frame lasts 90000 / 25 = 3600 ticks of the PTS clock. Many
    // expected times below are a PTS minus a multiple of 3600.
    f.sequence.rateCode = 3;
    return f;
}

// The ids given here go into the system header, which tells the parser which kinds of stream to
// wait for. A test with video alone therefore passes {0xE0}; leaving the default would also
// announce audio and change how far the parser reads and what a buffer enumeration returns.
Bytes packStart(std::initializer_list<uint8_t> streams = {0xE0, 0xC0}, uint64_t scr = 1000) {
    Bytes s = makeMpeg2PackHeader(scr);
    append(s, makeSystemHeader(streams));
    return s;
}

// A stream of the given packets after a pack and system header, with a tail.
Bytes streamOf(std::initializer_list<Bytes> packets,
               std::initializer_list<uint8_t> announced = {0xE0, 0xC0}) {
    Bytes s = packStart(announced);
    for (const Bytes& packet : packets) {
        append(s, packet);
    }
    // The tail keeps the last real packet away from the end of the source. endingWith below builds
    // the opposite case, with the packet as the last bytes.
    appendTail(s);
    return s;
}

// The source lives for this call alone, so what tests read afterwards comes from the list and the
// parser. Tests that count reads create their own MemorySource instead.
int32_t enumerate(const Bytes& stream, StreamList& list, Mpeg2PsParser& parser) {
    MemorySource source(stream);
    return parser.enumerateStreams(source, &list, 0);
}

TEST(Mpeg2PsParserTest, DescribesMpeg2VideoAndMpegAudio) {
    Mpeg2VideoFields video = sdVideo();
    video.temporalReference = 2;
    const Bytes s = streamOf({makeMpeg2Pes(0xE0, 90000, makeVideoPayload(video)),
                              makeMpeg2Pes(0xC0, 86400, makeMpegAudioFrame())});
    StreamList list;
    Mpeg2PsParser parser;
    // A parser that has not enumerated anything counts as stopped; success clears the flag.
    EXPECT_TRUE(parser.stopped());
    EXPECT_EQ(enumerate(s, list, parser), 1);
    EXPECT_FALSE(parser.stopped());
    // An ASSERT leaves the test function on failure, which keeps the at() calls below from asking
    // for entries the list does not have.
    ASSERT_EQ(list.count(), 2);

    const StreamDescription* v = list.at(0);
    EXPECT_EQ(v->kind, kStreamVideo);
    EXPECT_EQ(v->streamId, 0xE0U);
    EXPECT_EQ(v->codec, kCodecMpeg2Video);
    // The sequence extension codes Main Profile as 4 and Main Level as 8.
    EXPECT_EQ(v->video.profile, 4);
    EXPECT_EQ(v->video.level, 8);
    EXPECT_EQ(v->video.width, 720);
    EXPECT_EQ(v->video.height, 576);
    EXPECT_DOUBLE_EQ(v->video.frameRate, 25.0);
    // The duration is in 100-ns units, 10000000 / 25 = 400000, while ticksPerFrame counts the 90
    // kHz clock.
    EXPECT_EQ(v->video.frameDuration, 400000);
    EXPECT_EQ(v->video.ticksPerFrame, 3600);
    EXPECT_EQ(v->video.bitRate, 6000000);
    // The VBV buffer size is coded in units of 16 kbit, which is 2048 bytes, so 112 units make
    // 229376 bytes.
    EXPECT_EQ(v->video.vbvBufferBytes, 112 * 2048);
    EXPECT_EQ(v->video.aspectX, 4);
    EXPECT_EQ(v->video.aspectY, 3);
    EXPECT_EQ(v->video.progressive, 0);
    EXPECT_EQ(v->video.transfer11, 0);
    // Sequence header and sequence extension; picture header and picture
    // coding extension.
    EXPECT_EQ(v->video.sequenceConfigLength, 12 + 10);
    EXPECT_EQ(v->video.pictureConfigLength, 8 + 9);

    const StreamDescription* a = list.at(1);
    EXPECT_EQ(a->streamId, 0xC0U);
    EXPECT_EQ(a->codec, kCodecMpegAudio);
    EXPECT_EQ(a->audio.sampleRate, 48000);
    // A Layer II frame takes 144 * bit rate / sample rate bytes: 144 * 192000 / 48000 = 576.
    EXPECT_EQ(a->audio.blockAlign, 576);

    // In a closed group, a first coded picture with temporal reference 2 is shown third, so the
    // first picture shown is two frames earlier: 90000 - 7200 = 82800. The start time of the whole
    // stream is the smaller of this and the audio's 86400, hence 82800 again below.
    EXPECT_EQ(parser.firstVideoTime(), 90000 - 2 * 3600);
    EXPECT_TRUE(parser.startTimeValid());
    EXPECT_EQ(parser.startTime(), 82800);
    EXPECT_TRUE(parser.timelineContinuous());
    EXPECT_FALSE(parser.hasForcedAspect());
}

TEST(Mpeg2PsParserTest, OpenGopTakesThePtsAsItIs) {
    Mpeg2VideoFields video = sdVideo();
    video.closedGop = false;
    video.temporalReference = 2;
    const Bytes s = streamOf({makeMpeg2Pes(0xE0, 90000, makeVideoPayload(video))}, {0xE0});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    EXPECT_EQ(parser.firstVideoTime(), 90000);
}

TEST(Mpeg2PsParserTest, DescribesEveryStreamIdAndTakesTheSmallestTime) {
    const Bytes s = streamOf({makeMpeg2Pes(0xE0, 90000, makeVideoPayload(sdVideo())),
                              makeMpeg2Pes(0xE1, 80000, makeVideoPayload(sdVideo())),
                              makeMpeg2Pes(0xC0, 95000, makeMpegAudioFrame()),
                              makeMpeg2Pes(0xC1, 70000, makeMpegAudioFrame()),
                              makeMpeg2Pes(0xC0, 60000, makeMpegAudioFrame())});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    // Five packets give four entries, in the order in which each id is first met. 0xC1 is
    // described although video and audio had both been found before it, so the parser does not
    // break off in the middle of a chunk.
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.at(1)->streamId, 0xE1U);
    EXPECT_EQ(list.at(3)->streamId, 0xC1U);
    // The first video time stays with 0xE0, the first video stream described, even though 0xE1
    // carries the smaller 80000. The start time is the minimum over the described streams: 90000,
    // 80000, 95000 and 70000.
    EXPECT_EQ(parser.firstVideoTime(), 90000);
    // Only packets that build a description count: the second 0xC0 packet
    // does not.
    EXPECT_EQ(parser.startTime(), 70000);
}

// One payload for stream id 0xBD and the description expected from it. When `described` is false,
// the fields after it are not compared. The detail fields mean different things for each codec: in
// the AC-3 rows detail3 is the substream id, in the LPCM rows detail1 is.
struct PrivateStreamCase {
    const char* name;
    Bytes payload;
    bool described;
    uint32_t codec;
    int32_t channels;
    int32_t sampleRate;
    uint32_t detail0;
    uint32_t detail1;
    uint32_t detail2;
    uint32_t detail3;
};

TEST(Mpeg2PsParserTest, PrivateStream1SubstreamDispatch) {
    // Here the DTS frame follows the substream byte directly, without the DVD header that
    // makeDvdAudioPayload adds. The expected detail1 is then 0 instead of the 4 of the DVD rows.
    Bytes nonDvdDts{0x90};
    append(nonDvdDts, makeDtsFrame());
    // The second argument of makeLpcmPayload is the format byte: two bits of sample size, two of
    // sample rate, one reserved and three of channel count minus one. So 0x95, binary 10 01 0 101,
    // reads as 24 bits, 96 kHz and 6 channels, and 0x01 as 16 bits, 48 kHz and 2 channels.
    const PrivateStreamCase cases[] = {
        {"AC-3 0x80", makeDvdAudioPayload(0x80, makeAc3Frame(0, 20, 2, false)), true, kCodecAc3, 2,
         48000, 2, 4, 0x100, 0x80},
        {"AC-3 0x81 5.1", makeDvdAudioPayload(0x81, makeAc3Frame(0, 20, 7, true)), true, kCodecAc3,
         6, 48000, 7, 4, 0x101, 0x81},
        // DTS: channels from AMODE and LFF; detail2 holds the frame's LFE
        // flag in its low byte and the substream id in the next.
        {"DVD DTS 0x88", makeDvdAudioPayload(0x88, makeDtsFrame()), true, kCodecDts, 6, 48000, 0, 4,
         0x8801, 0},
        {"DVD DTS 0x88 stereo without LFE", makeDvdAudioPayload(0x88, makeDtsFrame(2, 0)), true,
         kCodecDts, 2, 48000, 0, 4, 0x8800, 0},
        {"DTS 0x90 without DVD substream header", nonDvdDts, true, kCodecDts, 6, 48000, 0, 0,
         0x9001, 0},
        {"LPCM 0xA0", makeLpcmPayload(0xA0, 0x01), true, kCodecPcmBigEndian, 2, 48000, 7, 0xA0, 0,
         0},
        {"LPCM 0xA1 24 bits 96 kHz 6 channels", makeLpcmPayload(0xA1, 0x95), true,
         kCodecPcmBigEndian, 6, 96000, 7, 0xA1, 0, 0},
        {"subpicture 0x20", makeDvdAudioPayload(0x20, makeAc3Frame()), false, 0, 0, 0, 0, 0, 0, 0},
        {"AC-3 substream without a sync word", makeDvdAudioPayload(0x80, Bytes(40, 0)), false, 0, 0,
         0, 0, 0, 0, 0},
    };
    for (const PrivateStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes s = streamOf({makeMpeg2Pes(0xBD, 9000, c.payload)}, {0xBD});
        StreamList list;
        Mpeg2PsParser parser;
        const int32_t verdict = enumerate(s, list, parser);
        // Checked before the rows part ways, because audio counts as expected even when its
        // payload cannot be described.
        EXPECT_TRUE(parser.audioExpected());
        if (!c.described) {
            EXPECT_EQ(verdict, 0);
            EXPECT_EQ(list.count(), 0);
            continue;
        }
        EXPECT_EQ(verdict, 1);
        ASSERT_EQ(list.count(), 1);
        const StreamDescription* d = list.at(0);
        EXPECT_EQ(d->kind, kStreamAudio);
        // Private substreams are all reported under the id 0xBD of their packets. The substream id
        // is found in the detail fields instead.
        EXPECT_EQ(d->streamId, 0xBDU);
        EXPECT_EQ(d->codec, c.codec);
        EXPECT_EQ(d->audio.channels, c.channels);
        EXPECT_EQ(d->audio.sampleRate, c.sampleRate);
        EXPECT_EQ(d->audio.detail0, c.detail0);
        EXPECT_EQ(d->audio.detail1, c.detail1);
        EXPECT_EQ(d->audio.detail2, c.detail2);
        EXPECT_EQ(d->audio.detail3, c.detail3);
        // Without any video, the audio PTS alone sets the start time.
        EXPECT_EQ(parser.startTime(), 9000);
    }
}

TEST(Mpeg2PsParserTest, AudioDecodedFieldsOfPrivateStream1) {
    const Bytes s = streamOf({makeMpeg2Pes(0xBD, 9000, makeLpcmPayload(0xA0, 0x01))}, {0xBD});
    StreamList list;
    Mpeg2PsParser parser;
    ASSERT_EQ(enumerate(s, list, parser), 1);
    const AudioDescription& a = list.at(0)->audio;
    EXPECT_EQ(a.bitsPerSample, 16);
    // Two channels of 16 bits make 4 bytes for each sample instant, and 48000 * 4 = 192000 bytes
    // per second.
    EXPECT_EQ(a.blockAlign, 4);
    EXPECT_EQ(a.bytesPerSecond, 192000);

    const Bytes ac3 =
        streamOf({makeMpeg2Pes(0xBD, 9000, makeDvdAudioPayload(0x80, makeAc3Frame()))}, {0xBD});
    StreamList ac3List;
    Mpeg2PsParser ac3Parser;
    ASSERT_EQ(enumerate(ac3, ac3List, ac3Parser), 1);
    EXPECT_EQ(ac3List.at(0)->audio.bytesPerSecond, 24000);  // 192 kbit/s
    EXPECT_EQ(ac3List.at(0)->audio.detail4, 8U);            // bsid
}

TEST(Mpeg2PsParserTest, OnlyTheFirstPrivateStream1SubstreamIsDescribed) {
    // Both packets have stream id 0xBD, and one id gets one description. The AC-3 substream comes
    // first and wins; the LPCM one after it adds nothing.
    const Bytes s = streamOf({makeMpeg2Pes(0xBD, 9000, makeDvdAudioPayload(0x80, makeAc3Frame())),
                              makeMpeg2Pes(0xBD, 9000, makeLpcmPayload(0xA0))},
                             {0xBD});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->codec, kCodecAc3);
}

TEST(Mpeg2PsParserTest, SequenceHeaderWithoutExtensionIsMpeg1VideoForTheRestOfTheFile) {
    // The MPEG-1 decision belongs to the parser and not to a single stream. The 0xE0 packet lacks
    // the sequence extension and sets the mode; 0xE1 does have an extension but is still described
    // as MPEG-1, with profile 0.
    Mpeg2VideoFields mpeg1 = sdVideo();
    mpeg1.extension = false;
    const Bytes s = streamOf({makeMpeg2Pes(0xE0, 9000, makeVideoPayload(mpeg1)),
                              makeMpeg2Pes(0xE1, 9000, makeVideoPayload(sdVideo()))},
                             {0xE0, 0xE1});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 2);
    EXPECT_TRUE(parser.mpeg1Video());
    for (int32_t i = 0; i < 2; ++i) {
        const StreamDescription* d = list.at(i);
        EXPECT_EQ(d->codec, kCodecMpeg1Video);
        EXPECT_EQ(d->video.profile, 0);
        // MPEG-1 video has no interlaced coding, so the stream is reported as progressive although
        // no header field says so.
        EXPECT_EQ(d->video.progressive, 1);
        EXPECT_EQ(d->video.aspectX, 4);
    }
}

TEST(Mpeg2PsParserTest, VopStartCodeSwitchesToMpeg4Video) {
    // A packet of VOP data alone sets the mode; the next one holds the VOL.
    const Bytes vop{0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    Bytes withVol = test::makeVolPrefix();
    test::VolFields vol;
    vol.width = 352;
    vol.height = 288;
    append(withVol, test::makeVol(vol));
    append(withVol, vop);
    const Bytes s =
        streamOf({makeMpeg2Pes(0xE0, 5000, vop), makeMpeg2Pes(0xE0, 9000, withVol)}, {0xE0});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    EXPECT_TRUE(parser.mpeg4Video());
    // Two packets of the same stream give one entry, built when the VOL arrives.
    ASSERT_EQ(list.count(), 1);
    const StreamDescription* d = list.at(0);
    EXPECT_EQ(d->codec, kCodecMpeg4Video);
    EXPECT_EQ(d->video.width, 352);
    EXPECT_EQ(d->video.height, 288);
    EXPECT_NEAR(d->video.frameRate, 30000.0 / 1001.0, 1e-9);
    EXPECT_EQ(d->video.profile, 2);
    EXPECT_EQ(d->video.progressive, 1);
    // The first VOP data packet had no VOL: the time is the second's.
    EXPECT_EQ(parser.firstVideoTime(), 9000);
}

TEST(Mpeg2PsParserTest, AspectFromTableAndDisplaySize) {
    // The display size takes part only in rows with `display` set. It stands for the part of the
    // coded picture that the aspect applies to, so the shape of the full coded picture is x:y =
    // aspectX * width * displayHeight : aspectY * displayWidth * height, reduced.
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t width;
        uint32_t height;
        bool display;
        uint32_t displayWidth;
        uint32_t displayHeight;
        int32_t x;
        int32_t y;
    };
    // For 704 of 720 columns at 4:3 and equal heights this gives 4 * 720 : 3 * 704 = 2880 : 2112,
    // and dividing by 192 leaves 15:11. With square samples the result is the picture size itself:
    // 640x480 appears as 4:3, whereas 720x576 is expected unreduced.
    const Case cases[] = {
        {"4:3", 2, 720, 576, false, 0, 0, 4, 3},
        {"16:9", 3, 720, 576, false, 0, 0, 16, 9},
        {"square samples on 640x480", 1, 640, 480, false, 0, 0, 4, 3},
        {"square samples on 720x576", 1, 720, 576, false, 0, 0, 720, 576},
        {"display size equal to the coded size", 2, 720, 576, true, 720, 576, 4, 3},
        // e = gcd(576 * 3 * 540, 576 * 4 * 720) = 103680.
        {"540x576 shown of 720x576 at 4:3", 2, 720, 576, true, 540, 576, 16, 9},
        {"704x576 shown of 720x576 at 4:3", 2, 720, 576, true, 704, 576, 15, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg2VideoFields video = sdVideo();
        video.sequence.aspect = c.code;
        video.sequence.width = c.width;
        video.sequence.height = c.height;
        video.display = c.display;
        video.displayWidth = c.displayWidth;
        video.displayHeight = c.displayHeight;
        const Bytes s = streamOf({makeMpeg2Pes(0xE0, 9000, makeVideoPayload(video))}, {0xE0});
        StreamList list;
        Mpeg2PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser), 1);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.at(0)->video.aspectX, c.x);
        EXPECT_EQ(list.at(0)->video.aspectY, c.y);
    }
}

TEST(Mpeg2PsParserTest, ProgressiveSequenceAndTransferCharacteristics) {
    // The payload is put together by hand because the test sets the progressive flag and the
    // display extension itself. The order follows the video syntax: sequence header, sequence
    // extension, display extension, picture header, slice.
    Bytes payload = makeSequenceHeader(sdVideo().sequence);
    test::SequenceExtensionFields extension;
    extension.progressive = true;
    append(payload, test::makeSequenceExtension(extension));
    // The display size equals the coded size, so the aspect stays at the 4:3 of the sequence
    // header. The 11 is the transfer value that the transfer11 check below looks for.
    append(payload, test::makeDisplayExtension(5, true, 11, 720, 576));
    append(payload, makePictureHeader(0, 1));
    append(payload, makeSlice(0x01));
    const Bytes s = streamOf({makeMpeg2Pes(0xE0, 9000, payload)}, {0xE0});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->video.progressive, 1);
    EXPECT_EQ(list.at(0)->video.transfer11, 1);
    EXPECT_EQ(list.at(0)->video.aspectX, 4);
}

TEST(Mpeg2PsParserTest, NavigationPacketForcesTheDisplayAspect) {
    // The navigation byte counts by its upper four bits: 0x1F gives 1, 0xD0 gives 13 and 0x60
    // gives 6. A packet with another marker byte (0x51) or another length is not taken as
    // navigation, and the 4:3 of the sequence header then stands.
    struct Case {
        const char* name;
        Bytes navigation;
        bool forced;
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {
        {"nibble 1: 16:9", makeNavigationPacket(0x1F), true, 16, 9},
        {"nibble 13: 16:9", makeNavigationPacket(0xD0), true, 16, 9},
        {"nibble 0: 4:3", makeNavigationPacket(0x0F), true, 4, 3},
        {"nibble 6: 14:9", makeNavigationPacket(0x60), true, 14, 9},
        // A byte of 0xE0 or more sets no pair: the forced pair stays 0:0.
        {"byte 0xE5", makeNavigationPacket(0xE5), true, 0, 0},
        {"not a navigation packet", makeNavigationPacket(0x1F, 0x51), false, 4, 3},
        {"navigation packet of another length", makeNavigationPacket(0x1F, 0x50, 2003), false, 4,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The navigation packet has to precede the video packet, so that the forced pair is known
        // when the video description is built.
        const Bytes s =
            streamOf({c.navigation, makeMpeg2Pes(0xE0, 9000, makeVideoPayload(sdVideo()))}, {0xE0});
        StreamList list;
        Mpeg2PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser), 1);
        // The flag is checked apart from the pair, since a byte such as 0xE5 raises the flag while
        // the pair stays 0:0.
        EXPECT_EQ(parser.hasForcedAspect(), c.forced);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.at(0)->video.aspectX, c.x);
        EXPECT_EQ(list.at(0)->video.aspectY, c.y);
    }
}

TEST(Mpeg2PsParserTest, DisplaySizeOverridesTheForcedAspect) {
    // The navigation packet forces 4:3, and the sequence header says 4:3 as well, so 16:9 can come
    // only from the display width: 4 * 720 : 3 * 540 = 2880 : 1620 = 16:9.
    Mpeg2VideoFields video = sdVideo();
    video.display = true;
    video.displayWidth = 540;
    const Bytes s = streamOf(
        {makeNavigationPacket(0x0F), makeMpeg2Pes(0xE0, 9000, makeVideoPayload(video))}, {0xE0});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->video.aspectX, 16);
    EXPECT_EQ(list.at(0)->video.aspectY, 9);
}

TEST(Mpeg2PsParserTest, ForcedAspectAdjustsTheStoredSequenceHeader) {
    // Without a slice the codec headers are not collected, so the stored
    // sequence header is the header copy.
    Bytes payload = makeSequenceHeader(sdVideo().sequence);
    // Byte 7 follows the 4-byte start code and the 3 bytes of width and height. Its upper half is
    // the aspect code and its lower half the frame rate code.
    payload[7] = 0x33;  // 16:9, 25 frames per second
    append(payload, test::makeSequenceExtension({}));
    append(payload, makePictureHeader(0, 1));
    const Bytes s =
        streamOf({makeNavigationPacket(0x0F), makeMpeg2Pes(0xE0, 9000, payload)}, {0xE0});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->video.aspectX, 4);
    // The stored copy is the 12-byte header alone, without the 10 bytes of the extension.
    EXPECT_EQ(list.at(0)->video.sequenceConfigLength, 12);
    // Forcing 4:3 changes the aspect code from 3 to 2 and leaves the rate code alone, so 0x33
    // becomes 0x23.
    EXPECT_EQ(list.at(0)->video.sequenceConfig[7], 0x23);
}

TEST(Mpeg2PsParserTest, SequenceHeaderCutByThePacketEndIsCompletedByTheNext) {
    Mpeg2VideoFields video = sdVideo();
    // The plain header takes 12 bytes and the matrix 64 more. The cut at 40 below therefore falls
    // inside the matrix.
    video.sequence.nonIntraMatrix = true;  // a 76-byte header
    video.temporalReference = 1;
    const Bytes payload = makeVideoPayload(video);
    const Bytes head(payload.begin(), payload.begin() + 40);
    const Bytes rest(payload.begin() + 40, payload.end());

    // Without the rest, nothing is described and 40 bytes wait.
    {
        const Bytes s = streamOf({makeMpeg2Pes(0xE0, 9000, head)}, {0xE0});
        StreamList list;
        Mpeg2PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser), 0);
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(parser.partialHeaderLength(), 40);
    }
    // Both packets carry a PTS here, which shows which one counts: the completing packet gives
    // 12600 - 3600 = 9000, whereas the first packet's time would have given 5400.
    const Bytes s =
        streamOf({makeMpeg2Pes(0xE0, 9000, head), makeMpeg2Pes(0xE0, 12600, rest)}, {0xE0});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(parser.partialHeaderLength(), 0);
    const StreamDescription* d = list.at(0);
    EXPECT_EQ(d->codec, kCodecMpeg2Video);
    EXPECT_EQ(d->video.width, 720);
    EXPECT_EQ(d->video.sequenceConfigLength, 76 + 10);
    // The time is that of the completing packet, corrected by one frame.
    EXPECT_EQ(parser.firstVideoTime(), 12600 - 3600);
}

// ffmpeg's muxer puts the PTS on the packet where the access unit begins,
// which holds the cut header; the completing packet carries none.
TEST(Mpeg2PsParserTest, CompletedHeaderTakesTheTimeOfThePacketItBeganIn) {
    Mpeg2VideoFields video = sdVideo();
    video.sequence.nonIntraMatrix = true;
    video.temporalReference = 1;
    const Bytes payload = makeVideoPayload(video);
    const Bytes head(payload.begin(), payload.begin() + 40);
    const Bytes rest(payload.begin() + 40, payload.end());
    // std::nullopt builds a packet without a PTS, so the 9000 of the first packet is the one time
    // available. With temporal reference 1 it becomes 9000 - 3600 = 5400, which is also the start
    // time because there is no audio.
    const Bytes s =
        streamOf({makeMpeg2Pes(0xE0, 9000, head), makeMpeg2Pes(0xE0, std::nullopt, rest)}, {0xE0});
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(parser.firstVideoTime(), 9000 - 3600);
    EXPECT_EQ(parser.startTime(), 9000 - 3600);
}

// A complete sequence header whose sequence extension the packet end cuts:
// both are kept and the next packet completes them, so the first group of
// pictures describes the stream (and gives the first video time) as MPEG-2
// video, not the next sequence header nor MPEG-1 video.
TEST(Mpeg2PsParserTest, SequenceExtensionCutByThePacketEndIsCompletedByTheNext) {
    struct Case {
        const char* name;
        size_t cut;  // bytes of the payload in the first packet
    };
    // The header is 12 bytes, the extension 10 and a start code follows.
    const Case cases[] = {
        {"right after the header", 12},     {"inside the next prefix", 14},
        {"after the start code", 16},       {"inside the extension", 19},
        {"before the next start code", 22}, {"inside the next start code", 25},
    };
    Mpeg2VideoFields video = sdVideo();
    video.temporalReference = 2;
    // Cut after 12 bytes, the first packet looks just like MPEG-1 video, a complete sequence
    // header with nothing behind it. The parser has to wait for the next packet before it decides,
    // since the MPEG-1 mode would then hold for the rest of the stream.
    const Bytes payload = makeVideoPayload(video);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes head(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(c.cut));
        const Bytes rest(payload.begin() + static_cast<std::ptrdiff_t>(c.cut), payload.end());
        const Bytes s = streamOf(
            {makeMpeg2Pes(0xE0, 18000, head), makeMpeg2Pes(0xE0, std::nullopt, rest)}, {0xE0});
        StreamList list;
        Mpeg2PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser), 1);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(parser.partialHeaderLength(), 0);
        EXPECT_FALSE(parser.mpeg1Video());
        const StreamDescription* d = list.at(0);
        EXPECT_EQ(d->codec, kCodecMpeg2Video);
        EXPECT_EQ(d->video.width, 720);
        EXPECT_EQ(d->video.progressive, 0);
        EXPECT_EQ(d->video.sequenceConfigLength, 12 + 10);
        // The time comes from the packet where the header began: 18000 - 7200 = 10800.
        EXPECT_EQ(parser.firstVideoTime(), 18000 - 2 * 3600);
    }
}

TEST(Mpeg2PsParserTest, SystemHeaderAnnouncesStreamsToWaitFor) {
    // Audio announced but never met: the parser reads on to the end of the
    // source and still reports the video.
    const Bytes s = streamOf({makeMpeg2Pes(0xE0, 9000, makeVideoPayload(sdVideo()))}, {0xE0, 0xBD});
    StreamList list;
    Mpeg2PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    EXPECT_TRUE(parser.videoExpected());
    EXPECT_TRUE(parser.audioExpected());
    // The first read delivers the whole short stream; the second is made because audio is still
    // awaited, and it meets the end.
    EXPECT_EQ(source.reads(), 2);

    // Both found in the first chunk: one read.
    Bytes both = streamOf({makeMpeg2Pes(0xE0, 9000, makeVideoPayload(sdVideo())),
                           makeMpeg2Pes(0xC0, 9000, makeMpegAudioFrame())});
    // Zeros fill a second chunk, so the source still has data to give. The single read counted
    // below is thus the parser's decision to stop, not the end of the source.
    both.resize(2 * kChunk, 0);
    StreamList list2;
    Mpeg2PsParser parser2;
    MemorySource source2(both);
    EXPECT_EQ(parser2.enumerateStreams(source2, &list2, 0), 1);
    EXPECT_EQ(source2.reads(), 1);
}

TEST(Mpeg2PsParserTest, ReadsAtMostElevenChunks) {
    Bytes s = packStart({0xE0, 0xC0});
    append(s, makeMpeg2Pes(0xE0, 9000, makeVideoPayload(sdVideo())));
    // Zeros run up to the end of the eleventh chunk, so the audio packet begins exactly where a
    // twelfth read would start. The parser gives up before that and reports the video alone, still
    // with result 1.
    s.resize(11 * kChunk, 0);
    append(s, makeMpeg2Pes(0xC0, 9000, makeMpegAudioFrame()));
    appendTail(s);
    StreamList list;
    Mpeg2PsParser parser;
    MemorySource source(s);
    EXPECT_EQ(parser.enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(source.reads(), 11);
    EXPECT_EQ(list.count(), 1);
}

TEST(Mpeg2PsParserTest, FailuresLeaveTheParserStopped) {
    Mpeg2PsParser parser;
    StreamList list;
    MemorySource empty;
    EXPECT_EQ(parser.enumerateStreams(empty, &list, 0), 0);
    EXPECT_TRUE(parser.stopped());
    // -1 stands for no video time found.
    EXPECT_EQ(parser.firstVideoTime(), -1);

    // This source does have bytes; it is the null list that makes the call return 0.
    MemorySource some(Bytes(1000, 0));
    EXPECT_EQ(parser.enumerateStreams(some, nullptr, 0), 0);
    EXPECT_TRUE(parser.stopped());

    // Descriptions without any PTS: 0, and the list keeps what was built.
    const Bytes s =
        streamOf({makeMpeg2Pes(0xE0, std::nullopt, makeVideoPayload(sdVideo()))}, {0xE0});
    StreamList noTime;
    Mpeg2PsParser parser2;
    // A description alone is not enough for success: without a PTS there is no start time to
    // report, so the result is 0 even with one entry in the list.
    EXPECT_EQ(enumerate(s, noTime, parser2), 0);
    EXPECT_EQ(noTime.count(), 1);
    EXPECT_FALSE(parser2.startTimeValid());
    EXPECT_TRUE(parser2.stopped());
}

TEST(Mpeg2PsParserTest, EnumeratesABuffer) {
    const Bytes s =
        streamOf({makeNavigationPacket(0x1F), makeMpeg2Pes(0xE0, 9000, makeVideoPayload(sdVideo())),
                  makeMpeg2Pes(0xC0, 9000, makeMpegAudioFrame())});
    const auto copy = exactCopy(s);
    StreamList list;
    Mpeg2PsParser parser;
    // Both announced kinds are in the buffer, which is what this call needs in order to return 1.
    EXPECT_EQ(parser.enumerateBuffer(copy.get(), static_cast<uint32_t>(s.size()), &list), 1);
    EXPECT_FALSE(parser.stopped());
    EXPECT_EQ(list.count(), 2);
    // Navigation packets are ordinary packets here, and no start time is
    // kept.
    EXPECT_FALSE(parser.hasForcedAspect());
    EXPECT_EQ(list.at(0)->video.aspectX, 4);
    EXPECT_FALSE(parser.startTimeValid());

    // Audio announced but not in the buffer: 0.
    const Bytes videoOnly =
        streamOf({makeMpeg2Pes(0xE0, 9000, makeVideoPayload(sdVideo()))}, {0xE0, 0xC0});
    StreamList list2;
    Mpeg2PsParser parser2;
    EXPECT_EQ(
        parser2.enumerateBuffer(videoOnly.data(), static_cast<uint32_t>(videoOnly.size()), &list2),
        0);
    EXPECT_TRUE(parser2.stopped());
    EXPECT_EQ(list2.count(), 1);
}

// A pack with SCR base `scr` and one audio packet.
Bytes packWithAudio(uint64_t scr, uint64_t pts) {
    Bytes pack = makeMpeg2PackHeader(scr);
    append(pack, makeMpeg2Pes(0xC0, pts, makeMpegAudioFrame()));
    return pack;
}

TEST(Mpeg2PsParserTest, ListingKeepsTheTimelineAcrossABackwardScrJump) {
    Bytes s = packWithAudio(3000, 5000);  // SCR 900000 at 27 MHz
    // Remembered as the place where the clock jumps back, so that the consumed length can be
    // checked against it.
    const size_t secondPack = s.size();
    append(s, packWithAudio(90, 100));  // SCR 27000
    append(s, makeMpeg2Pes(0xBD, 150, makeDvdAudioPayload(0x80, makeAc3Frame())));
    append(s, makePadding(40));
    const auto copy = exactCopy(s);
    const auto length = static_cast<uint32_t>(s.size());

    Mpeg2PsParser parser;
    PesPacketList records;
    bool stopped = false;
    // A fresh parser is stopped: nothing is listed.
    EXPECT_EQ(parser.listPackets(copy.get(), length, &records, &stopped), 0U);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(records.empty());

    StreamList unused;
    // With length 0 the call describes nothing, yet returns 1 and takes the parser out of the
    // stopped state. The tests use it as a plain way to make listing possible.
    ASSERT_EQ(parser.enumerateBuffer(copy.get(), 0, &unused), 1);
    const uint32_t consumed = parser.listPackets(copy.get(), length, &records, &stopped);
    EXPECT_TRUE(stopped);
    // The pack header that shows the jump, 14 bytes long, is counted as consumed. The caller goes
    // on from copy.get() + consumed and does not meet the same jump twice.
    EXPECT_EQ(consumed, secondPack + 14);  // after the second pack header
    // The offset equals the clock of the pack before the jump: 900000 / 300 = 3000 ticks of 90
    // kHz. It is added to later times, so a PTS of 100 is listed as 3100 and 150 as 3150, and the
    // timeline keeps rising.
    EXPECT_EQ(parser.runningOffset(), 3000);
    EXPECT_FALSE(parser.timelineContinuous());
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].pts, 5000U);
    EXPECT_FALSE(records[0].discontinuity);

    // Stopped until an enumeration succeeds again.
    EXPECT_EQ(parser.listPackets(copy.get() + consumed, length - consumed, &records, &stopped), 0U);
    ASSERT_EQ(parser.enumerateBuffer(copy.get(), 0, &unused), 1);
    const uint32_t rest =
        parser.listPackets(copy.get() + consumed, length - consumed, &records, &stopped);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(rest, length - consumed);
    // Records are appended to what the list already holds: one from the first call and three from
    // this one.
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[1].pts, 3100U);
    EXPECT_TRUE(records[1].discontinuity);
    EXPECT_EQ(records[1].streamId, 0xC0U);
    EXPECT_EQ(records[2].pts, 3150U);
    // The jump is marked on the first packet after it and not on those that follow.
    EXPECT_FALSE(records[2].discontinuity);
    EXPECT_EQ(records[2].streamId, 0xBDU);
    EXPECT_EQ(records[2].substreamId, 0x80U);
    // The offset counts from the start of the packet: 9 bytes of fixed PES header plus 5 bytes of
    // PTS.
    EXPECT_EQ(records[2].payloadOffset, 14U);
    EXPECT_EQ(records[3].streamId, 0xBEU);
    EXPECT_FALSE(records[3].hasPts);
    // A padding packet has no PTS, and its field stays 0: the running offset of 3000 is not added
    // to a time that does not exist.
    EXPECT_EQ(records[3].pts, 0U);
}

TEST(Mpeg2PsParserTest, SetTimelineStartRebasesTheListing) {
    Bytes s = packWithAudio(3000, 5000);
    // This clock moves forward, from 3000 to 3100, so the listing passes both packs without a
    // stop.
    append(s, packWithAudio(3100, 5100));
    append(s, makePadding(40));
    Mpeg2PsParser parser;
    StreamList unused;
    ASSERT_EQ(parser.enumerateBuffer(s.data(), 0, &unused), 1);
    PesPacketList records;
    parser.listPackets(s.data(), static_cast<uint32_t>(s.size()), &records, nullptr);
    // 2 seconds in 100-ns units.
    EXPECT_EQ(parser.setTimelineStart(20000000), 180000);
    // The SCR memory is cleared: listing the same packs again is no jump.
    records.clear();
    // Preset to the opposite of the expected value, so that the check below shows the call has
    // written it.
    bool stopped = true;
    parser.listPackets(s.data(), static_cast<uint32_t>(s.size()), &records, &stopped);
    EXPECT_FALSE(stopped);
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0].pts, 185000U);
    EXPECT_FALSE(records[0].discontinuity);
}

TEST(Mpeg2PsParserTest, SetTimelineStartKeepsTheParserStopped) {
    Mpeg2PsParser parser;
    EXPECT_EQ(parser.setTimelineStart(1111), 9);  // 1111 * 9 / 1000, truncated
    EXPECT_EQ(parser.runningOffset(), 9);
    // Setting the start moves the offset but does not replace an enumeration: listing still needs
    // one that succeeds.
    EXPECT_TRUE(parser.stopped());
}

// An MPEG-2 PES packet whose header carries `stuffing` bytes after the PTS,
// so that a short payload still makes a packet the scan reaches at the end
// of a buffer.
Bytes makeStuffedPes(uint8_t streamId, uint64_t pts, size_t stuffing, const Bytes& payload) {
    // Bytes 4 and 5 are the packet length, filled in at the end. The second 0x80 of the flags
    // announces a PTS without a DTS, and the last byte is the header length, set once the header
    // is complete.
    Bytes packet{0x00, 0x00, 0x01, streamId, 0, 0, 0x80, 0x80, 0x00};
    append(packet, test::makePtsField(pts));
    packet.insert(packet.end(), stuffing, 0xFF);
    // The field counts the header bytes behind byte 8: 5 of PTS plus the stuffing, so 155 for a
    // stuffing of 150. It has to be set before the payload is appended. Being one byte wide, it
    // allows at most 250 bytes of stuffing.
    packet[8] = static_cast<uint8_t>(packet.size() - 9);
    append(packet, payload);
    test::setPesPacketLength(packet);
    return packet;
}

// The packet at the very end of the buffer.
Bytes endingWith(const Bytes& packet) {
    // No tail is added, so the packet's last byte is also the last byte of the buffer. The three
    // kinds announced match the packets used in the test below.
    Bytes s = packStart({0xE0, 0xC0, 0xBD});
    append(s, packet);
    return s;
}

TEST(Mpeg2PsParserTest, NothingIsReadBeyondAPacketAtTheBufferEnd) {
    // A header_data_length reaching beyond the packet.
    Bytes longHeader = makeMpeg2Pes(0xE0, 9000, makeVideoPayload(sdVideo()));
    longHeader.resize(longHeader.size() + 100, 0);
    test::setPesPacketLength(longHeader);
    // The payload would now begin at 9 + 240 = 249 bytes into the packet.
    longHeader[8] = 0xF0;
    // An MPEG audio sync in the last two bytes; an AC-3 sync in the last
    // eight; an LPCM payload of three bytes; a lone private-stream-1 byte.
    Bytes audioTail(150, 0);
    audioTail[148] = 0xFF;
    audioTail[149] = 0xFD;
    Bytes ac3Tail = makeDvdAudioPayload(0x80, Bytes(150, 0));
    ac3Tail.push_back(0x0B);
    ac3Tail.push_back(0x77);
    ac3Tail.insert(ac3Tail.end(), 6, 0x00);
    Bytes dtsTail = makeDvdAudioPayload(0x88, Bytes(150, 0));
    append(dtsTail, {0x7F, 0xFE, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00});
    Bytes videoTail(150, 0);
    // A sequence header that stops after 9 of its 12 bytes. 0x2D 0x02 0x40 holds width 0x2D0 = 720
    // and height 0x240 = 576, so the fields present look valid and the missing end is the reason
    // to refuse it.
    append(videoTail, {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x00});
    // A sequence header announcing 76 bytes, cut after 20: it is kept for
    // the next packet.
    Bytes videoCut(150, 0);
    // The lowest bit of the twelfth byte announces the non-intra matrix, so the header should run
    // to 12 + 64 = 76 bytes. With the 8 bytes appended next, 20 are there.
    append(videoCut, {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x01});
    videoCut.insert(videoCut.end(), 8, 0x10);
    const Bytes packets[] = {
        longHeader,
        makeMpeg2Pes(0xC0, 9000, audioTail),
        makeMpeg2Pes(0xBD, 9000, ac3Tail),
        makeMpeg2Pes(0xBD, 9000, dtsTail),
        makeStuffedPes(0xBD, 9000, 150, {0xA0, 0x01, 0x00}),
        makeStuffedPes(0xBD, 9000, 150, {0x88}),
        makeStuffedPes(0xBD, 9000, 150, {}),
        makeMpeg2Pes(0xE0, 9000, videoTail),
        makeMpeg2Pes(0xE0, 9000, videoCut),
    };
    for (const Bytes& packet : packets) {
        const Bytes s = endingWith(packet);
        const auto copy = exactCopy(s);
        StreamList list;
        Mpeg2PsParser parser;
        // The result is ignored. What counts is that nothing gets described, both from a buffer of
        // the exact size and from a source.
        parser.enumerateBuffer(copy.get(), static_cast<uint32_t>(s.size()), &list);
        EXPECT_EQ(list.count(), 0);
        StreamList fromSource;
        Mpeg2PsParser parser2;
        MemorySource source(s);
        parser2.enumerateStreams(source, &fromSource, 0);
        EXPECT_EQ(fromSource.count(), 0);
    }
}

// The second pack's clock of 20 lies below the 1000 of the first, so listing this stream meets a
// backward jump as well. The packets cover navigation, video, MPEG audio and three kinds of
// private substream, which gives the cuts and splices below varied code to reach.
Bytes sampleStream() {
    Mpeg2VideoFields video = sdVideo();
    video.temporalReference = 1;
    Bytes s = packStart({0xE0, 0xC0, 0xBD});
    append(s, makeNavigationPacket(0x1F, 0x50, 200));
    append(s, makeMpeg2Pes(0xE0, 90000, makeVideoPayload(video)));
    append(s, makeMpeg2Pes(0xC0, 86000, makeMpegAudioFrame()));
    append(s, makeMpeg2PackHeader(20, 0, 3));
    append(s, makeMpeg2Pes(0xBD, 86000, makeDvdAudioPayload(0x80, makeAc3Frame())));
    append(s, makeMpeg2Pes(0xBD, 86000, makeDvdAudioPayload(0x88, makeDtsFrame())));
    append(s, makeMpeg2Pes(0xBD, 86000, makeLpcmPayload()));
    append(s, makeMpeg2Pes(0xE0, 93600, makeVideoPayload(video)));
    return s;
}

TEST(Mpeg2PsParserTest, TruncatedAndRandomInputStaysInsideTheBuffer) {
    const Bytes stream = sampleStream();
    // The bounds include both an empty buffer and the uncut stream. The loop has no checks of its
    // own, so a stray read would show as a crash or through a memory checker.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto copy = exactCopy(part);
        const auto length = static_cast<uint32_t>(cut);
        StreamList list;
        Mpeg2PsParser parser;
        parser.enumerateBuffer(copy.get(), length, &list);
        PesPacketList records;
        parser.listPackets(copy.get(), length, &records, nullptr);
        // The last bytes of a chunk-sized file: a read past what was
        // delivered would leave the heap buffer.
        Bytes file(kChunk - cut, 0x00);
        append(file, part);
        StreamList fromSource;
        Mpeg2PsParser enumerator;
        MemorySource source(file);
        enumerator.enumerateStreams(source, &fromSource, 0);
    }
    // The fixed seed makes each run repeat the same input, so a failure can be reproduced.
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        Bytes noise(1 + random() % 4000);
        for (auto& b : noise) {
            // Three of eight picks give 0x00 and one gives 0x01, which makes the start code prefix
            // 00 00 01 far more frequent than in even noise.
            const uint32_t pick = random() % 8;
            b = pick < 3 ? 0x00 : pick == 3 ? 0x01 : static_cast<uint8_t>(random());
        }
        // Splice in pieces of the sample so that deeper paths are reached.
        if (round % 2 == 0 && noise.size() > 200) {
            // The size check above keeps this modulus positive, and the 100 bytes copied end
            // inside the noise: the largest `at` is size - 101.
            const size_t at = random() % (noise.size() - 100);
            const size_t from = random() % (stream.size() - 100);
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(from), 100,
                        noise.begin() + static_cast<std::ptrdiff_t>(at));
        }
        const auto copy = exactCopy(noise);
        const auto length = static_cast<uint32_t>(noise.size());
        StreamList list;
        Mpeg2PsParser parser;
        parser.enumerateBuffer(copy.get(), length, &list);
        PesPacketList records;
        parser.listPackets(copy.get(), length, &records, nullptr);
        for (const PesPacketRecord& record : records) {
            // Records point into the buffer they were listed from, so `copy` has to outlive them.
            // No record may end behind the buffer, nor may its payload begin behind its packet.
            EXPECT_LE(record.data + record.packetLength, copy.get() + noise.size());
            EXPECT_LE(record.payloadOffset, record.packetLength);
        }
        Bytes file(kChunk - noise.size(), 0x00);
        append(file, noise);
        StreamList fromSource;
        Mpeg2PsParser enumerator;
        MemorySource source(file);
        enumerator.enumerateStreams(source, &fromSource, 0);
    }
}

TEST(Mpeg2PsParserTest, DvdFileOfTheCorpus) {
    const Bytes file = test::readFileBytes(test::corpusPath("lpcm_dvd_48k_stereo.vob"));
    if (file.empty()) {
        GTEST_SKIP() << "corpus file missing: lpcm_dvd_48k_stereo.vob";
    }
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(file, list, parser), 1);
    const StreamDescription* video = nullptr;
    const StreamDescription* audio = nullptr;
    // Takes the first stream of each kind, so the test does not depend on how many streams the
    // file has or in which order they appear.
    for (int32_t i = 0; i < list.count(); ++i) {
        const StreamDescription* d = list.at(i);
        if (d->kind == kStreamVideo && video == nullptr) {
            video = d;
        } else if (d->kind == kStreamAudio && audio == nullptr) {
            audio = d;
        }
    }
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, kCodecMpeg2Video);
    EXPECT_EQ(video->video.width, 720);
    EXPECT_EQ(video->video.height, 576);
    EXPECT_DOUBLE_EQ(video->video.frameRate, 25.0);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->streamId, 0xBDU);
    EXPECT_EQ(audio->codec, kCodecPcmBigEndian);
    EXPECT_EQ(audio->audio.channels, 2);
    EXPECT_EQ(audio->audio.sampleRate, 48000);
    EXPECT_GE(parser.firstVideoTime(), 0);
}

// The first video time of real files is the presentation time of their
// first picture, which ffprobe reports as the video stream's start_time:
// closed groups of pictures whose first picture has temporal_reference 0,
// an open one at the start of a cut, and first sequence headers (or their
// extensions) cut by the end of a small packet.
TEST(Mpeg2PsParserTest, FirstVideoTimeOfCorpusFilesIsFfprobesVideoStart) {
    const char* const files[] = {
        "mpeg2_ps_qmatrix.mpg",         "mpeg2_ps_qmatrix_pack128.mpg",
        "mpeg2_ps_qmatrix_pack200.mpg", "mpeg2_ps_bframes.mpg",
        "mpeg2_ps_open_gop_cut.mpg",    "mpeg2_ps_hd_1080i_ac3.mpg",
        "mpeg2_ps_ntsc_23976_tff.mpg",  "dvd_ntsc_ac3_51_16x9.vob",
    };
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const Bytes file = test::readFileBytes(test::corpusPath(name));
        const nlohmann::json video = test::ffprobeFirstStream(name, "video");
        if (file.empty() || !video.is_object()) {
            GTEST_SKIP() << "corpus file or its ffprobe sidecar missing: " << name;
        }
        // If the sidecar has no start_time, the default of -1 fails the check below instead of
        // passing for a real time.
        const double start = std::stod(test::jsonString(video, "start_time", "-1"));
        ASSERT_GE(start, 0.0);
        StreamList list;
        Mpeg2PsParser parser;
        EXPECT_EQ(enumerate(file, list, parser), 1);
        // ffprobe prints microseconds; a 90 kHz tick is 11.1 of them.
        EXPECT_NEAR(static_cast<double>(parser.firstVideoTime()) / 90000.0, start, 1e-5);
    }
}

// --- frame headers confirmed by the next header --------------------------------

struct FalseSyncCase {
    const char* name;
    uint8_t streamId;
    std::vector<Bytes> payloads;  // of that stream, video packets between them
    uint32_t codec;
    int32_t channels;
    // This value tells the headers apart: the true 192 kbit/s gives 24000, while the false 384
    // kbit/s Layer II header would give 48000.
    int32_t bytesPerSecond;
};

// An MPEG audio payload: a false Layer I header (a 32-byte frame), with
// `longFalse` a false 384 kbit/s Layer II header (1152 bytes, past the
// packet end), then a 192 kbit/s Layer II frame cut after `kept` bytes.
Bytes mpegAudioWithFalseSync(size_t kept, bool longFalse) {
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

// A DVD AC-3 payload (substream 0x80): a false header of a 2560-byte frame
// (48 kHz, 640 kbit/s, mono), then a 768-byte 192 kbit/s stereo frame cut
// after `kept` bytes.
Bytes ac3WithFalseSync(size_t kept) {
    // The false header stands at byte 16 of the audio data and claims to end at 16 + 2560 = 2576,
    // past this packet. The true frame starts at 96, so its successor is due at 96 + 768 = 864.
    Bytes audio(16, 0x00);
    append(audio, {0x0B, 0x77, 0x00, 0x00, 36, 0x40, 0x20, 0x00});
    audio.resize(96, 0x12);
    Bytes frame = makeAc3Frame();
    frame.resize(kept, 0x66);
    append(audio, frame);
    return makeDvdAudioPayload(0x80, audio);
}

TEST(Mpeg2PsParserTest, FalseSyncWordsArePassedOver) {
    Bytes mpegTwoFrames = mpegAudioWithFalseSync(576, false);
    append(mpegTwoFrames, {0xFF, 0xFD, 0xA4, 0x00, 0x55, 0x55});
    // The rest of the frame cut after 300 bytes comes first, so the next true header falls at 100
    // + 576 = 676 of the joined data. The 1000 bytes also take the data past 50 + 1152 = 1202,
    // where the false Layer II header would need a successor and finds filler.
    Bytes mpegRest(576 - 300, 0x55);
    append(mpegRest, {0xFF, 0xFD, 0xA4, 0x00});
    mpegRest.resize(1000, 0x55);

    // The rest of the cut AC-3 frame, the next header and enough bytes for
    // the end of the false frame, in the next packet of the substream.
    Bytes ac3Rest(768 - 300, 0x66);
    append(ac3Rest, makeAc3Frame());
    ac3Rest.resize(2600, 0x66);

    // DTS (DVD substream 0x88): a false header of a 16384-byte mono frame
    // before two true 5.1 frames in the packet.
    Bytes dts(6, 0x00);
    // The frame size field is full here, 16383 + 1 = 16384 bytes, so the claimed end lies far
    // outside the packet and cannot be confirmed.
    append(dts, {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3F, 0xFF, 0xF0, 0x34, 0xA0, 0x00});
    dts.resize(96, 0x44);
    Bytes dtsFrame = makeDtsFrame();
    dtsFrame[6] = 0x0F;  // FSIZE 240: 241 bytes
    dtsFrame.resize(241, 0x77);
    // The true frames start at 96 and 96 + 241 = 337, so the second confirms the first within the
    // same packet.
    append(dts, dtsFrame);
    append(dts, dtsFrame);

    const FalseSyncCase cases[] = {
        {"MPEG audio, next header in the packet", 0xC0, {mpegTwoFrames}, kCodecMpegAudio, 2, 24000},
        {"MPEG audio, next header in the next packet",
         0xC0,
         {mpegAudioWithFalseSync(300, true), mpegRest},
         kCodecMpegAudio,
         2,
         24000},
        {"AC-3, next header in the substream's next packet",
         0xBD,
         {ac3WithFalseSync(300), makeDvdAudioPayload(0x80, ac3Rest)},
         kCodecAc3,
         2,
         24000},
        {"DTS, a true header followed in the packet before a cut false one",
         0xBD,
         {makeDvdAudioPayload(0x88, dts)},
         kCodecDts,
         6,
         16000},
    };
    for (const FalseSyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes s = packStart({0xE0, c.streamId});
        append(s, makeMpeg2Pes(0xE0, 90000, makeVideoPayload(sdVideo())));
        for (const Bytes& payload : c.payloads) {
            append(s, makeMpeg2Pes(c.streamId, 90000, payload));
            // A video packet follows each audio one, so a header can be confirmed only if the
            // parser carries on with the next packet of the same stream and not with the next
            // bytes of the file.
            append(s, makeMpeg2Pes(0xE0, std::nullopt, makeSlice(0x01)));
        }
        appendTail(s);
        StreamList list;
        Mpeg2PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser), 1);
        ASSERT_EQ(list.count(), 2);
        const StreamDescription* a = list.at(1);
        EXPECT_EQ(a->codec, c.codec);
        EXPECT_EQ(a->audio.channels, c.channels);
        EXPECT_EQ(a->audio.sampleRate, 48000);
        EXPECT_EQ(a->audio.bytesPerSecond, c.bytesPerSecond);
    }
}

TEST(Mpeg2PsParserTest, Mpeg4RateFromPtsStepsWithoutFixedVopRate) {
    struct Case {
        const char* name;
        std::vector<uint64_t> laterPts;  // of the VOP packets after the VOL's (9000)
        double frameRate;
    };
    // The rate is 90000 divided by the smallest forward step: 3600 gives 25 and 3000 gives 30,
    // while 3003 gives 29.97003, which is expected as 29.97. In the B picture row the times run
    // 9000, 19800, 12600, 16200, and the step from 12600 to 16200 gives 3600.
    const Case cases[] = {
        {"25 frames per second", {12600, 16200, 19800}, 25.0},
        {"30 frames per second", {12000, 15000}, 30.0},
        {"29.97 snapped", {12003, 15006}, 29.97},
        {"B pictures: the smallest forward step", {19800, 12600, 16200}, 25.0},
        {"two frames per packet", {16200, 19800}, 25.0},
        {"no second time: the assumed rate stays", {}, 29.97},
    };
    const Bytes vop{0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::VolFields vol;
        vol.resolution = 25;
        // Without a fixed rate, the resolution of 25 does not count as a frame rate: the row
        // without later times expects the assumed 29.97.
        vol.fixedVopRate = false;
        Bytes withVol = test::makeVolPrefix();
        append(withVol, test::makeVol(vol));
        append(withVol, vop);
        Bytes s = packStart({0xE0});
        append(s, makeMpeg2Pes(0xE0, 9000, withVol));
        for (const uint64_t pts : c.laterPts) {
            append(s, makeMpeg2Pes(0xE0, pts, vop));
            // A VOP packet without a PTS follows each timed one. It adds no step, so times 3600
            // apart still mean 25 frames per second and not 50.
            append(s, makeMpeg2Pes(0xE0, std::nullopt, vop));
        }
        appendTail(s);
        StreamList list;
        Mpeg2PsParser parser;
        EXPECT_EQ(enumerate(s, list, parser), 1);
        ASSERT_EQ(list.count(), 1);
        const VideoDescription& v = list.at(0)->video;
        EXPECT_EQ(list.at(0)->codec, kCodecMpeg4Video);
        EXPECT_DOUBLE_EQ(v.frameRate, c.frameRate);
        // The duration is cut to whole 100-ns units: 400000 at 25, 333333 at 30 and 333667 at
        // 29.97.
        EXPECT_EQ(v.frameDuration, static_cast<int64_t>(10000000.0 / c.frameRate));
        EXPECT_EQ(parser.firstVideoTime(), 9000);
    }
    // A fixed VOP rate is kept whatever the times say.
    test::VolFields vol;
    Bytes withVol = test::makeVolPrefix();
    append(withVol, test::makeVol(vol));
    append(withVol, vop);
    Bytes s = packStart({0xE0});
    append(s, makeMpeg2Pes(0xE0, 9000, withVol));
    // The step of 3600 would mean 25 frames per second, but the rate written in the VOL wins.
    append(s, makeMpeg2Pes(0xE0, 12600, vop));
    appendTail(s);
    StreamList list;
    Mpeg2PsParser parser;
    EXPECT_EQ(enumerate(s, list, parser), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_NEAR(list.at(0)->video.frameRate, 30000.0 / 1001.0, 1e-9);
}

}  // namespace
}  // namespace mediainspect
