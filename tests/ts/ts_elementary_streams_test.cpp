#include "ts/ts_elementary_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "codecs/audio_headers.h"
#include "codecs/h264_test_writer.h"
#include "codecs/video_rate_aspect.h"
#include "inspector/summaries.h"
#include "support/bytes.h"
#include "support/eac3_builders.h"
#include "support/ts_builders.h"
#include "ts/program_tables.h"
#include "ts/ts_packet.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;
using test::exactCopy;
using test::makeTsPacket;
using test::makeTsPesPacket;
using test::packetizePayload;
using DescriptionPtr = std::unique_ptr<StreamDescription>;

constexpr uint32_t kVideoPid = 0x1011;
constexpr uint32_t kAudioPid = 0x1100;

// --------------------------------------------------------------------------
// Feeding

struct FeedResult {
    DescriptionPtr description;
    int packetsUsed = 0;  // packets fed up to and including the one that described
};

// Feeds the packets one by one (each in an exact-size copy) until the
// reader describes the stream.
FeedResult feedVideo(TsElementaryStreams& streams, const std::vector<Bytes>& packets,
                     int32_t streamType) {
    FeedResult result;
    for (const Bytes& packet : packets) {
        ++result.packetsUsed;
        const auto copy = exactCopy(packet);
        StreamDescription* d = streams.readVideoPacket(copy.get(), streamType);
        if (d != nullptr) {
            result.description.reset(d);
            return result;
        }
    }
    return result;
}

FeedResult feedAudio(TsElementaryStreams& streams, const std::vector<Bytes>& packets,
                     int32_t streamType, bool registration = false) {
    FeedResult result;
    for (const Bytes& packet : packets) {
        ++result.packetsUsed;
        const auto copy = exactCopy(packet);
        StreamDescription* d = streams.readAudioPacket(copy.get(), streamType, registration);
        if (d != nullptr) {
            result.description.reset(d);
            return result;
        }
    }
    return result;
}

// One PES packet of elementary-stream bytes over packets of `pid`.
std::vector<Bytes> pesPackets(uint32_t pid, uint8_t streamId, const Bytes& es) {
    return packetizePayload(pid, makeTsPesPacket(streamId, 90000, es));
}

// --------------------------------------------------------------------------
// MPEG-1/2 video (ISO/IEC 11172-2, ISO/IEC 13818-2)

Bytes mpegSequenceHeader(uint32_t width, uint32_t height, uint32_t aspect, uint32_t rateCode,
                         uint32_t bitRateValue = 20000) {
    test::BitWriter w;
    w.u(32, 0x000001B3).u(12, width).u(12, height).u(4, aspect).u(4, rateCode);
    w.u(18, bitRateValue).u(1, 1).u(10, 112).u(1, 0).u(1, 0).u(1, 0);
    return w.bytes();
}

// profileAndLevel: the 8-bit profile_and_level_indication (escape bit first).
Bytes mpegSequenceExtension(uint8_t profileAndLevel, bool progressive,
                            uint32_t bitRateExtension = 0) {
    test::BitWriter w;
    w.u(32, 0x000001B5).u(4, 1).u(8, profileAndLevel).u(1, progressive ? 1 : 0).u(2, 1);
    w.u(2, 0).u(2, 0).u(12, bitRateExtension).u(1, 1).u(8, 0).u(1, 0).u(2, 0).u(5, 0);
    return w.bytes();
}

Bytes mpegGopHeader() {
    return {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
}

Bytes mpegIntraPicture() {
    return {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
}

Bytes mpegPictureCodingExtension(bool progressiveFrame) {
    test::BitWriter w;
    w.u(32, 0x000001B5).u(4, 8).u(16, 0xFFFF).u(2, 0).u(2, 3).u(1, 1).u(1, 1).u(5, 0).u(1, 1);
    w.u(1, progressiveFrame ? 1 : 0).u(1, 0);
    while (w.bitCount() % 8 != 0) {
        w.u(1, 0);
    }
    return w.bytes();
}

// Coded picture bytes that hold no start code.
Bytes codedBytes(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(0x40 | (i % 0x3F));
    }
    return out;
}

// A stream from its headers: picture, slice and enough coded bytes to fill
// the accumulator.
Bytes mpegStream(const Bytes& sequenceLevel, const Bytes& pictureLevel) {
    Bytes es = sequenceLevel;
    append(es, mpegGopHeader());
    append(es, mpegIntraPicture());
    append(es, pictureLevel);
    append(es, {0x00, 0x00, 0x01, 0x01});
    append(es, codedBytes(3000));
    return es;
}

struct MpegVideoCase {
    const char* name;
    int32_t streamType;
    Bytes sequenceLevel;
    Bytes pictureLevel;
    uint32_t codec;
    int32_t profile;
    int32_t level;
    int32_t width;
    int32_t height;
    double frameRate;
    int64_t frameDuration;
    int32_t aspectX;
    int32_t aspectY;
    uint8_t progressive;
    int32_t bitRate;
};

TEST(TsElementaryStreamsTest, MpegVideoDescriptions) {
    AspectPair cif{1, 1};
    reduceAspect(cif.x, cif.y, 352, 288);
    AspectPair sif{1, 1};
    reduceAspect(sif.x, sif.y, 352, 240);
    const Bytes mpeg2Main =
        test::concat({mpegSequenceHeader(720, 576, 2, 3), mpegSequenceExtension(0x48, false, 1)});
    const MpegVideoCase cases[] = {
        {"MPEG-2 Main@Main 4:3 25i", 0x02, mpeg2Main, mpegPictureCodingExtension(false),
         kCodecMpeg2Video, 4, 8, 720, 576, 25.0, 400000, 4, 3, 0, 400 * ((1 << 18) + 20000)},
        {"MPEG-2 16:9 progressive 50", 0x02,
         test::concat({mpegSequenceHeader(1280, 720, 3, 6), mpegSequenceExtension(0x44, true)}),
         mpegPictureCodingExtension(true), kCodecMpeg2Video, 4, 4, 1280, 720, 50.0, 200000, 16, 9,
         1, 400 * 20000},
        {"MPEG-2 square pels reduced by the picture size", 0x02,
         test::concat({mpegSequenceHeader(1920, 1080, 1, 3), mpegSequenceExtension(0x44, true)}),
         mpegPictureCodingExtension(true), kCodecMpeg2Video, 4, 4, 1920, 1080, 25.0, 400000, 16, 9,
         1, 400 * 20000},
        // The 4:2:2 profile: escape bit set, profile bits 000.
        {"MPEG-2 4:2:2 at Main level", 0x02,
         test::concat({mpegSequenceHeader(720, 576, 2, 3), mpegSequenceExtension(0x85, false)}),
         mpegPictureCodingExtension(false), kCodecMpeg2Video, 8, 5, 720, 576, 25.0, 400000, 4, 3, 0,
         400 * 20000},
        // Film coded as 29.97 interlaced with progressive frames: 24 fps.
        {"MPEG-2 film in 29.97", 0x02,
         test::concat({mpegSequenceHeader(720, 480, 2, 4), mpegSequenceExtension(0x48, false)}),
         mpegPictureCodingExtension(true), kCodecMpeg2Video, 4, 8, 720, 480, 24.0, 416667, 4, 3, 0,
         400 * 20000},
        {"MPEG-2 29.97 interlaced", 0x02,
         test::concat({mpegSequenceHeader(720, 480, 2, 4), mpegSequenceExtension(0x48, false)}),
         mpegPictureCodingExtension(false), kCodecMpeg2Video, 4, 8, 720, 480, 30000.0 / 1001,
         333667, 4, 3, 0, 400 * 20000},
        // No sequence extension: MPEG-1 video, whichever of the two types.
        {"MPEG-1 in stream type 2",
         0x02,
         mpegSequenceHeader(352, 288, 1, 3, 2875),
         {},
         kCodecMpeg1Video,
         0,
         0,
         352,
         288,
         25.0,
         400000,
         cif.x,
         cif.y,
         1,
         400 * 2875},
        {"MPEG-1 in stream type 1",
         0x01,
         mpegSequenceHeader(352, 288, 1, 3, 2875),
         {},
         kCodecMpeg1Video,
         0,
         0,
         352,
         288,
         25.0,
         400000,
         cif.x,
         cif.y,
         1,
         400 * 2875},
        {"MPEG-1 variable rate",
         0x01,
         mpegSequenceHeader(352, 240, 1, 4, 0x3FFFF),
         {},
         kCodecMpeg1Video,
         0,
         0,
         352,
         240,
         30000.0 / 1001,
         333667,
         sif.x,
         sif.y,
         1,
         0},
        // Stream type 1 with a sequence extension holds MPEG-2 video.
        {"MPEG-2 in stream type 1", 0x01, mpeg2Main, mpegPictureCodingExtension(false),
         kCodecMpeg2Video, 4, 8, 720, 576, 25.0, 400000, 4, 3, 0, 400 * ((1 << 18) + 20000)},
    };
    for (const MpegVideoCase& c : cases) {
        SCOPED_TRACE(c.name);
        TsElementaryStreams streams;
        ASSERT_TRUE(streams.valid());
        const Bytes es = mpegStream(c.sequenceLevel, c.pictureLevel);
        const FeedResult r = feedVideo(streams, pesPackets(kVideoPid, 0xE0, es), c.streamType);
        ASSERT_NE(r.description, nullptr);
        const StreamDescription& d = *r.description;
        EXPECT_EQ(d.kind, kStreamVideo);
        EXPECT_EQ(d.streamId, kVideoPid);
        EXPECT_EQ(d.codec, c.codec);
        const VideoDescription& v = d.video;
        EXPECT_EQ(v.profile, c.profile);
        EXPECT_EQ(v.level, c.level);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        double rate = c.frameRate;
        snapFrameRate(&rate);
        EXPECT_DOUBLE_EQ(v.frameRate, rate);
        EXPECT_NEAR(static_cast<double>(v.frameDuration), static_cast<double>(c.frameDuration), 1);
        EXPECT_EQ(v.aspectX, c.aspectX);
        EXPECT_EQ(v.aspectY, c.aspectY);
        EXPECT_EQ(v.progressive, c.progressive);
        EXPECT_EQ(v.bitRate, c.bitRate);
        EXPECT_EQ(v.fieldCodingMode, 0);
        EXPECT_EQ(streams.mpeg1Video(), c.codec == kCodecMpeg1Video);
        EXPECT_TRUE(streams.codecHeadersFound());
        EXPECT_TRUE(streams.videoDone());
        EXPECT_EQ(streams.videoFrameDuration(), static_cast<int64_t>(1e7 / v.frameRate));
        // The sequence string: the sequence-level headers as they stand.
        ASSERT_EQ(v.sequenceConfigLength, static_cast<int32_t>(c.sequenceLevel.size()));
        EXPECT_EQ(std::memcmp(v.sequenceConfig, c.sequenceLevel.data(), c.sequenceLevel.size()), 0);
        Bytes picture = mpegIntraPicture();
        append(picture, c.pictureLevel);
        ASSERT_EQ(v.pictureConfigLength, static_cast<int32_t>(picture.size()));
        EXPECT_EQ(std::memcmp(v.pictureConfig, picture.data(), picture.size()), 0);
        // Once described the reader makes nothing more.
        const auto more = exactCopy(pesPackets(kVideoPid, 0xE0, es)[0]);
        EXPECT_EQ(streams.readVideoPacket(more.get(), c.streamType), nullptr);
    }
}

TEST(TsElementaryStreamsTest, SequenceHeaderSplitOverTwoPacketsIsFound) {
    // The first payload (170 bytes after the PES header) ends with the
    // start-code prefix of the sequence header; its code byte opens the next
    // packet.
    const Bytes headers =
        test::concat({mpegSequenceHeader(720, 576, 2, 3), mpegSequenceExtension(0x48, false)});
    Bytes es = codedBytes(167);
    append(es, mpegStream(headers, mpegPictureCodingExtension(false)));
    const auto packets = pesPackets(kVideoPid, 0xE0, es);
    ASSERT_EQ(packets[0][kTsPacketSize - 3], 0x00);
    ASSERT_EQ(packets[0][kTsPacketSize - 1], 0x01);
    ASSERT_EQ(packets[1][4], 0xB3);
    TsElementaryStreams streams;
    const FeedResult r = feedVideo(streams, packets, 0x02);
    ASSERT_NE(r.description, nullptr);
    EXPECT_EQ(r.description->video.width, 720);
    EXPECT_EQ(r.description->codec, kCodecMpeg2Video);
}

TEST(TsElementaryStreamsTest, VideoIsDecodedOnceTheAccumulatorHolds940Bytes) {
    const Bytes es = mpegStream(
        test::concat({mpegSequenceHeader(720, 576, 2, 3), mpegSequenceExtension(0x48, false)}),
        mpegPictureCodingExtension(false));
    const auto packets = pesPackets(kVideoPid, 0xE0, es);
    TsElementaryStreams streams;
    const FeedResult r = feedVideo(streams, packets, 0x02);
    ASSERT_NE(r.description, nullptr);
    // 170 bytes from the first packet, 184 from each following one: the
    // accumulator holds 906 bytes after the fifth packet and 1090 after the
    // sixth, and the seventh packet decodes.
    EXPECT_EQ(r.packetsUsed, 7);
}

TEST(TsElementaryStreamsTest, VideoWithoutSliceIsNeverDescribed) {
    Bytes es = test::concat({mpegSequenceHeader(720, 576, 2, 3), mpegSequenceExtension(0x48, false),
                             mpegGopHeader(), mpegIntraPicture()});
    append(es, codedBytes(6000));
    TsElementaryStreams streams;
    const FeedResult r = feedVideo(streams, pesPackets(kVideoPid, 0xE0, es), 0x02);
    EXPECT_EQ(r.description, nullptr);
    EXPECT_FALSE(streams.codecHeadersFound());
    EXPECT_FALSE(streams.videoDone());
    EXPECT_EQ(streams.videoFrameDuration(), -1);
}

TEST(TsElementaryStreamsTest, VideoOfOtherStreamTypesIsNotRead) {
    const Bytes es = mpegStream(
        test::concat({mpegSequenceHeader(720, 576, 2, 3), mpegSequenceExtension(0x48, false)}),
        mpegPictureCodingExtension(false));
    for (const int32_t type : {0x00, 0x03, 0x0F, 0x24, 0x81}) {
        TsElementaryStreams streams;
        EXPECT_EQ(feedVideo(streams, pesPackets(kVideoPid, 0xE0, es), type).description, nullptr)
            << type;
    }
    TsElementaryStreams streams;
    EXPECT_EQ(streams.readVideoPacket(nullptr, 2), nullptr);
}

// --------------------------------------------------------------------------
// MPEG-4 Part 2 (ISO/IEC 14496-2)

// Visual object sequence, visual object and video object headers, then a
// rectangular video object layer of the given size and fixed VOP rate.
Bytes mpeg4Headers(uint32_t width, uint32_t height, uint32_t resolution, uint32_t increment,
                   uint32_t aspect) {
    Bytes out{0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5,
              0x09, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20};
    test::BitWriter w;
    w.u(1, 0).u(8, 1).u(1, 0).u(4, aspect).u(1, 0).u(2, 0).u(1, 1).u(16, resolution).u(1, 1);
    unsigned bits = 0;
    for (uint32_t v = resolution - 1; v != 0; v >>= 1) {
        ++bits;
    }
    w.u(1, 1).u(bits, increment);
    w.u(1, 1).u(13, width).u(1, 1).u(13, height).u(1, 1).u(1, 0).u(1, 1).u(1, 0);
    while (w.bitCount() % 8 != 0) {
        w.u(1, 1);
    }
    append(out, w.bytes());
    return out;
}

TEST(TsElementaryStreamsTest, Mpeg4Part2Description) {
    const Bytes headers = mpeg4Headers(352, 288, 25, 1, 1);
    Bytes es = headers;
    append(es, {0x00, 0x00, 0x01, 0xB6, 0x10});
    append(es, codedBytes(3000));
    TsElementaryStreams streams;
    const FeedResult r = feedVideo(streams, pesPackets(kVideoPid, 0xE0, es), 0x10);
    ASSERT_NE(r.description, nullptr);
    const StreamDescription& d = *r.description;
    EXPECT_EQ(d.codec, kCodecMpeg4Video);
    EXPECT_EQ(d.streamId, kVideoPid);
    const VideoDescription& v = d.video;
    EXPECT_EQ(v.width, 352);
    EXPECT_EQ(v.height, 288);
    EXPECT_DOUBLE_EQ(v.frameRate, 25.0);
    EXPECT_EQ(v.frameDuration, 400000);
    EXPECT_EQ(v.profile, 2);
    EXPECT_EQ(v.progressive, 1);
    AspectPair cif{1, 1};
    reduceAspect(cif.x, cif.y, 352, 288);
    EXPECT_EQ(v.aspectX, cif.x);
    EXPECT_EQ(v.aspectY, cif.y);
    // The headers up to the first VOP.
    ASSERT_EQ(v.sequenceConfigLength, static_cast<int32_t>(headers.size()));
    EXPECT_EQ(std::memcmp(v.sequenceConfig, headers.data(), headers.size()), 0);
    EXPECT_EQ(v.pictureConfigLength, 0);
    EXPECT_EQ(streams.videoFrameDuration(), 400000);
    // Without a VOP in the accumulator nothing is described.
    Bytes noVop = headers;
    append(noVop, codedBytes(3000));
    TsElementaryStreams other;
    EXPECT_EQ(feedVideo(other, pesPackets(kVideoPid, 0xE0, noVop), 0x10).description, nullptr);
}

// --------------------------------------------------------------------------
// H.264 (ITU-T H.264) and MVC

Bytes h264Stream(const Bytes& spsNal, uint8_t spsHeader = 0x67) {
    Bytes sps = spsNal;
    sps[0] = spsHeader;
    const Bytes pps = test::makePps({});
    const Bytes aud{0x09, 0xF0};
    const Bytes slice{0x65, 0x88, 0x84, 0x21, 0xA0};
    Bytes es = test::annexB({aud, sps, pps, slice});
    append(es, codedBytes(3000));
    return es;
}

test::SpsDesc hdSps() {
    test::SpsDesc d;
    d.profileIdc = 77;
    d.levelIdc = 40;
    d.widthMbsMinus1 = 119;
    d.heightMapUnitsMinus1 = 67;
    d.cropping = true;
    d.cropBottom = 4;
    return d;
}

struct H264Case {
    const char* name;
    int32_t streamType;
    test::SpsDesc sps;
    uint8_t spsHeader;
    bool described;
    uint32_t codec;
    int32_t profile;
    int32_t width;
    int32_t height;
    int64_t frameDuration;
    int32_t ticksPerFrame;
    double frameRate;
    int32_t aspectX;
    int32_t aspectY;
    uint8_t progressive;
    int32_t fieldCodingMode;
};

test::VuiDesc vuiWith(std::optional<uint32_t> idc, bool timing, uint32_t units = 1001,
                      uint32_t scale = 60000) {
    test::VuiDesc v;
    v.aspectRatioIdc = idc;
    v.timing = timing;
    v.numUnitsInTick = units;
    v.timeScale = scale;
    return v;
}

std::vector<H264Case> h264Cases() {
    std::vector<H264Case> cases;
    {
        H264Case c{"Main 1080p, crop 4, square pels",
                   0x1B,
                   hdSps(),
                   0x67,
                   true,
                   kCodecH264Ts,
                   1,
                   1920,
                   1080,
                   333666,
                   60000,
                   29.97,
                   16,
                   9,
                   1,
                   0};
        c.sps.vui = vuiWith(1, false);
        cases.push_back(c);
    }
    {
        H264Case c{"High 10: profile 0",
                   0x1B,
                   hdSps(),
                   0x67,
                   true,
                   kCodecH264Ts,
                   0,
                   1920,
                   1080,
                   400000,
                   50,
                   25.0,
                   16,
                   9,
                   1,
                   0};
        c.sps.profileIdc = 110;
        c.sps.vui = vuiWith(std::nullopt, true, 1, 50);
        cases.push_back(c);
    }
    {
        // 720 x 576 interlaced MBAFF with sample aspect 16:11.
        H264Case c{"PAL 16:9 MBAFF",
                   0x1B,
                   {},
                   0x67,
                   true,
                   kCodecH264Ts,
                   2,
                   720,
                   576,
                   400000,
                   50,
                   25.0,
                   16,
                   9,
                   0,
                   1};
        c.sps.profileIdc = 100;
        c.sps.widthMbsMinus1 = 44;
        c.sps.heightMapUnitsMinus1 = 17;
        c.sps.frameMbsOnly = false;
        c.sps.mbAdaptive = true;
        c.sps.vui = vuiWith(4, true, 1, 50);
        cases.push_back(c);
    }
    {
        H264Case c{"PAL 4:3 field coded",
                   0x1B,
                   {},
                   0x67,
                   true,
                   kCodecH264Ts,
                   2,
                   720,
                   576,
                   400000,
                   50,
                   25.0,
                   4,
                   3,
                   0,
                   2};
        c.sps.profileIdc = 100;
        c.sps.widthMbsMinus1 = 44;
        c.sps.heightMapUnitsMinus1 = 17;
        c.sps.frameMbsOnly = false;
        c.sps.vui = vuiWith(2, true, 1, 50);
        cases.push_back(c);
    }
    {
        // Interlaced crop counts four lines per unit.
        H264Case c{"1080i crop 2 (field)",
                   0x1B,
                   hdSps(),
                   0x67,
                   true,
                   kCodecH264Ts,
                   2,
                   1920,
                   1080,
                   400000,
                   50,
                   25.0,
                   16,
                   9,
                   0,
                   2};
        c.sps.profileIdc = 100;
        c.sps.heightMapUnitsMinus1 = 33;
        c.sps.frameMbsOnly = false;
        c.sps.cropBottom = 2;
        c.sps.vui = vuiWith(std::nullopt, true, 1, 50);
        cases.push_back(c);
    }
    {
        H264Case c{"explicit sample aspect",
                   0x1B,
                   {},
                   0x67,
                   true,
                   kCodecH264Ts,
                   0,
                   320,
                   240,
                   333666,
                   60000,
                   29.97,
                   640,
                   240,
                   1,
                   0};
        c.sps.vui = vuiWith(255, false);
        c.sps.vui->sarWidth = 2;
        c.sps.vui->sarHeight = 1;
        cases.push_back(c);
    }
    {
        // constraint_set4/5 and the reserved bits set (later editions).
        H264Case c{"constraint_set4 and 5 set",
                   0x1B,
                   hdSps(),
                   0x67,
                   true,
                   kCodecH264Ts,
                   2,
                   1920,
                   1080,
                   333666,
                   60000,
                   29.97,
                   16,
                   9,
                   1,
                   0};
        c.sps.profileIdc = 100;
        c.sps.constraintFlags = 0b0000;
        c.sps.reservedZero4 = 0b1100;
        cases.push_back(c);
    }
    {
        // MVC: the dependent view's subset SPS (NAL 15), Stereo High.
        H264Case c{"MVC subset SPS",
                   0x20,
                   hdSps(),
                   0x6F,
                   true,
                   kCodecH264Mvc,
                   3,
                   1920,
                   1080,
                   333666,
                   60000,
                   29.97,
                   16,
                   9,
                   1,
                   0};
        c.sps.profileIdc = 128;
        cases.push_back(c);
    }
    {
        // A parameter set that does not decode gives no description.
        H264Case c{"profile 244 does not decode",
                   0x1B,
                   hdSps(),
                   0x67,
                   false,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0};
        c.sps.profileIdc = 244;
        cases.push_back(c);
    }
    return cases;
}

TEST(TsElementaryStreamsTest, H264Descriptions) {
    for (const H264Case& c : h264Cases()) {
        SCOPED_TRACE(c.name);
        TsElementaryStreams streams;
        const Bytes es = h264Stream(test::makeSps(c.sps), c.spsHeader);
        const FeedResult r = feedVideo(streams, pesPackets(kVideoPid, 0xE0, es), c.streamType);
        if (!c.described) {
            EXPECT_EQ(r.description, nullptr);
            EXPECT_FALSE(streams.videoDone());
            continue;
        }
        ASSERT_NE(r.description, nullptr);
        const StreamDescription& d = *r.description;
        EXPECT_EQ(d.kind, kStreamVideo);
        EXPECT_EQ(d.streamId, kVideoPid);
        EXPECT_EQ(d.codec, c.codec);
        const VideoDescription& v = d.video;
        EXPECT_EQ(v.profile, c.profile);
        EXPECT_EQ(v.level, 0);
        EXPECT_EQ(v.bitRate, 0);
        EXPECT_EQ(v.vbvBufferBytes, 0);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(v.frameDuration, c.frameDuration);
        EXPECT_EQ(v.ticksPerFrame, c.ticksPerFrame);
        double snapped = c.frameRate;
        snapFrameRate(&snapped);
        EXPECT_DOUBLE_EQ(v.frameRate, snapped);
        EXPECT_EQ(v.aspectX, c.aspectX);
        EXPECT_EQ(v.aspectY, c.aspectY);
        EXPECT_EQ(v.progressive, c.progressive);
        EXPECT_EQ(v.fieldCodingMode, c.fieldCodingMode);
        EXPECT_EQ(v.transfer11, 0);  // no marker is set
        EXPECT_EQ(streams.videoFrameDuration(), static_cast<int64_t>(1e7 / snapped));
        // The sequence string starts one byte before the SPS's prefix, the
        // picture string holds the PPS.
        ASSERT_GT(v.sequenceConfigLength, 5);
        EXPECT_EQ(v.sequenceConfig[4], c.spsHeader);
        ASSERT_GT(v.pictureConfigLength, 5);
        EXPECT_EQ(v.pictureConfig[4], 0x68);
    }
}

// --------------------------------------------------------------------------
// Audio

// PES packets of `frame` repeated `count` times.
std::vector<Bytes> audioPackets(const Bytes& frame, int count, uint8_t streamId = 0xC0) {
    Bytes es;
    for (int i = 0; i < count; ++i) {
        append(es, frame);
    }
    return pesPackets(kAudioPid, streamId, es);
}

Bytes mpegAudioFrame() {
    // MPEG-1 Layer II, no CRC, 192 kbit/s, 48 kHz, stereo: 576 bytes.
    Bytes frame{0xFF, 0xFD, 0xA4, 0x04};
    frame.resize(576, 0x55);
    return frame;
}

Bytes adtsFrame(uint8_t profile, uint8_t rateIndex, uint8_t channels, uint32_t frameLength,
                bool mpeg2Id = false) {
    Bytes f{0xFF,
            static_cast<uint8_t>(0xF1 | (mpeg2Id ? 0x08 : 0)),
            static_cast<uint8_t>((profile << 6) | (rateIndex << 2) | (channels >> 2)),
            static_cast<uint8_t>(((channels & 3) << 6) | ((frameLength >> 11) & 3)),
            static_cast<uint8_t>(frameLength >> 3),
            static_cast<uint8_t>(((frameLength & 7) << 5) | 0x1F),
            0xFC};
    f.resize(frameLength, 0x21);
    return f;
}

// An AudioMuxElement with its StreamMuxConfig (useSameStreamMux 0) or
// without (1).
Bytes latmFrame(uint8_t objectType, uint8_t rateIndex, uint8_t channels, bool sameMux = false) {
    Bytes f{0x56,
            0xE0,
            0x60,
            static_cast<uint8_t>(sameMux ? 0x80 : 0x20),  // useSameStreamMux, version, framing
            0x00,
            static_cast<uint8_t>((objectType << 3) | (rateIndex >> 1)),
            static_cast<uint8_t>(((rateIndex & 1) << 7) | (channels << 3))};
    f.resize(99, 0x33);
    return f;
}

Bytes ac3Frame(uint8_t acmod, bool lfe) {
    // 48 kHz, frmsizecod 16 (128 kbit/s, 512 bytes), bsid 8.
    Bytes f{0x0B, 0x77, 0x00, 0x00, 0x10, 0x40};
    if (acmod == 2) {
        f.push_back(static_cast<uint8_t>(0x40 | (lfe ? 0x04 : 0)));
    } else {
        f.push_back(static_cast<uint8_t>((acmod << 5) | (lfe ? 0x01 : 0)));
    }
    f.push_back(0x00);
    f.resize(512, 0x44);
    return f;
}

Bytes dtsFrame(uint8_t amode, uint8_t lff) {
    Bytes f{0x7F,
            0xFE,
            0x80,
            0x01,
            0xFC,
            0x3C,
            0x00,
            static_cast<uint8_t>(amode >> 2),
            static_cast<uint8_t>(((amode & 3) << 6) | 0x34),
            0xA0,
            static_cast<uint8_t>(lff << 1)};
    f.resize(1024, 0x77);
    return f;
}

Bytes trueHdAccessUnit(uint8_t syncType = 0xBA) {
    // Access unit header (4 bytes), then the major sync: 48 kHz, 8-channel
    // presentation assignment 1 (stereo).
    Bytes f{0x10, 0x50, 0x00, 0x00, 0xF8, 0x72, 0x6F, syncType, 0x00, 0x00, 0x00, 0x01};
    f.resize(200, 0x66);
    return f;
}

struct ExpectedAudio {
    uint32_t codec;
    int32_t channels;
    int32_t sampleRate;
    int32_t bytesPerSecond;
    int32_t blockAlign;
    int32_t bitsPerSample;
    uint32_t detail0;
    uint32_t detail1;
    uint32_t detail2;
    uint32_t detail3;
    int64_t frameDuration;
};

struct AudioCase {
    const char* name;
    int32_t streamType;
    std::vector<Bytes> packets;
    bool registration;
    std::optional<ExpectedAudio> expected;
};

// What the frame-header decoders say of the first frame, for the codecs
// whose fields come from them.
ExpectedAudio fromDecoder(uint32_t codec, const Bytes& header, int64_t frameDuration) {
    AudioFormatInfo f{};
    AudioCodecInfo i{};
    int32_t extra = 0;
    if (codec == kCodecMpegAudio) {
        EXPECT_TRUE(parseMpegAudioHeader(header.data(), &f, &i));
    } else if (codec == kCodecAc3) {
        EXPECT_TRUE(parseAc3Header(header.data(), &f, &i, &extra));
    } else if (codec == kCodecTrueHd) {
        EXPECT_TRUE(parseTrueHdMajorSync(header.data(), &f, &i, &extra));
    }
    return {codec,     f.channels, f.sampleRate, f.bytesPerSecond, f.blockAlign, f.bitsPerSample,
            i.detail0, i.detail1,  i.detail2,    i.detail3,        frameDuration};
}

std::vector<AudioCase> audioCases() {
    std::vector<AudioCase> cases;
    const Bytes mp2 = mpegAudioFrame();
    cases.push_back({"MPEG audio Layer II", 0x04, audioPackets(mp2, 3), false,
                     fromDecoder(kCodecMpegAudio, mp2, 240000)});
    cases.push_back({"MPEG audio in type 3", 0x03, audioPackets(mp2, 3), false,
                     fromDecoder(kCodecMpegAudio, mp2, 240000)});
    // ADTS: the object type is profile + 1 (LC: 2); 48 kHz, 768 bytes.
    cases.push_back({"ADTS LC 48 kHz stereo", 0x0F, audioPackets(adtsFrame(1, 3, 2, 768), 3), false,
                     ExpectedAudio{kCodecAac, 2, 48000, 36000, 0, 0, 2, 0, 0, 0, 213333}});
    cases.push_back({"ADTS HE (profile 3 is object type 4) 44.1 kHz six channels, MPEG-2 ID", 0x0F,
                     audioPackets(adtsFrame(3, 4, 6, 400, true), 3), false,
                     ExpectedAudio{kCodecAac, 6, 44100, 17125, 0, 0, 4, 0, 0, 0, 232199}});
    cases.push_back({"ADTS reserved sampling index", 0x0F,
                     audioPackets(adtsFrame(1, 13, 2, 300), 3), false,
                     ExpectedAudio{kCodecAac, 2, 0, 0, 0, 0, 2, 0, 0, 0, -1}});
    cases.push_back({"LATM LC 48 kHz stereo", 0x11, audioPackets(latmFrame(2, 3, 2), 3), false,
                     ExpectedAudio{kCodecAac, 2, 48000, 16000, 0, 0, 2, 0, 0, 0, 213333}});
    {
        // Frames without their configuration come first; the first one
        // that carries it is read.
        Bytes es;
        for (int i = 0; i < 3; ++i) {
            append(es, latmFrame(5, 6, 1, true));
        }
        append(es, latmFrame(5, 6, 1));
        cases.push_back({"LATM frames without configuration skipped", 0x11,
                         pesPackets(kAudioPid, 0xC0, es), false,
                         ExpectedAudio{kCodecAac, 1, 24000, 16000, 0, 0, 5, 0, 0, 0, 426666}});
    }
    {
        Bytes lpcm{0x00, 0x00, 0x31, 0x40};
        lpcm.resize(400, 0x12);
        cases.push_back(
            {"LPCM stereo 48 kHz 16 bits", 0x80, pesPackets(kAudioPid, 0xBD, lpcm), false,
             ExpectedAudio{kCodecPcmBigEndian, 2, 48000, 192000, 0, 16, 7, 0, 0, 0, 5000}});
        lpcm[2] = 0x11;
        // Mono is carried as two channels: rate and frame duration count
        // those, the channel count is the stream's.
        cases.push_back(
            {"LPCM mono", 0x80, pesPackets(kAudioPid, 0xBD, lpcm), false,
             ExpectedAudio{kCodecPcmBigEndian, 1, 48000, 192000, 0, 16, 7, 0, 0, 0, 5000}});
        lpcm[2] = 0x94;
        lpcm[3] = 0xC0;
        cases.push_back({"LPCM 3/2+LFE 96 kHz 24 bits", 0x80, pesPackets(kAudioPid, 0xBD, lpcm),
                         false,
                         ExpectedAudio{kCodecPcmBigEndian, 6, 96000, 1728000, 0, 24, 7, 0, 0, 0,
                                       ((24LL * 96000 * 6) / 512000 * 5000) / 3}});
    }
    {
        const Bytes ac3 = ac3Frame(7, true);
        ExpectedAudio e = fromDecoder(kCodecAc3, ac3, 320000);
        e.detail3 = 0x0B;  // the window's first byte
        cases.push_back({"AC-3 3/2 with LFE", 0x81, audioPackets(ac3, 2, 0xBD), false, e});
        // With a four-byte substream header in front.
        Bytes withHeader{0x80, 0x01, 0x00, 0x01};
        append(withHeader, ac3);
        ExpectedAudio h = fromDecoder(kCodecAc3, ac3, 320000);
        h.detail1 = 4;
        h.detail2 = (h.detail2 & ~0xFF00U) | 0x0100U;
        h.detail3 = 0x80;
        cases.push_back({"AC-3 behind a substream header", 0x81,
                         pesPackets(kAudioPid, 0xBD, withHeader), false, h});
    }
    cases.push_back({"DTS 3/2 with LFE", 0x82, audioPackets(dtsFrame(9, 2), 2, 0xBD), false,
                     ExpectedAudio{kCodecDts, 6, 48000, 16000, 512, 0, 0, 0, 1, 0, 106666}});
    cases.push_back({"DTS stereo", 0x82, audioPackets(dtsFrame(2, 0), 2, 0xBD), false,
                     ExpectedAudio{kCodecDts, 2, 48000, 16000, 512, 0, 0, 0, 0, 0, 106666}});
    {
        const Bytes thd = trueHdAccessUnit();
        const Bytes sync(thd.begin() + 4, thd.end());
        cases.push_back({"TrueHD", 0x83, audioPackets(thd, 3, 0xBD), false,
                         fromDecoder(kCodecTrueHd, sync, 320000)});
        const Bytes mlp = trueHdAccessUnit(0xBB);
        const Bytes mlpSync(mlp.begin() + 4, mlp.end());
        cases.push_back({"MLP", 0x83, audioPackets(mlp, 3, 0xBD), false,
                         fromDecoder(kCodecTrueHd, mlpSync, 320000)});
    }
    for (const int32_t type : {0x85, 0x86, 0xA2}) {
        cases.push_back(
            {"private type with registration", type, audioPackets(Bytes(300, 1), 2), true,
             ExpectedAudio{kCodecTsPrivateAudio, 2, 48000, 32000, 0, 16, 2, 0, 0, 0, 333667}});
        cases.push_back({"private type without registration", type, audioPackets(Bytes(300, 1), 4),
                         false, std::nullopt});
    }
    cases.push_back(
        {"E-AC-3 is not read", 0x84, audioPackets(ac3Frame(2, false), 2), false, std::nullopt});
    cases.push_back(
        {"AC-3 without sync word", 0x81, audioPackets(Bytes(300, 0x12), 3), false, std::nullopt});
    return cases;
}

TEST(TsElementaryStreamsTest, AudioDescriptions) {
    for (const AudioCase& c : audioCases()) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.streamType);
        TsElementaryStreams streams;
        const FeedResult r = feedAudio(streams, c.packets, c.streamType, c.registration);
        if (!c.expected) {
            EXPECT_EQ(r.description, nullptr);
            EXPECT_FALSE(streams.audioDone());
            EXPECT_EQ(streams.audioByteRate(), kTsDefaultAudioByteRate);
            continue;
        }
        ASSERT_NE(r.description, nullptr);
        const ExpectedAudio& e = *c.expected;
        const StreamDescription& d = *r.description;
        EXPECT_EQ(d.kind, kStreamAudio);
        EXPECT_EQ(d.streamId, kAudioPid);
        EXPECT_EQ(d.codec, e.codec);
        const AudioDescription& a = d.audio;
        EXPECT_EQ(a.channels, e.channels);
        EXPECT_EQ(a.sampleRate, e.sampleRate);
        EXPECT_EQ(a.bytesPerSecond, e.bytesPerSecond);
        EXPECT_EQ(a.blockAlign, e.blockAlign);
        EXPECT_EQ(a.bitsPerSample, e.bitsPerSample);
        EXPECT_EQ(a.detail0, e.detail0);
        EXPECT_EQ(a.detail1, e.detail1);
        EXPECT_EQ(a.detail2, e.detail2);
        EXPECT_EQ(a.detail3, e.detail3);
        EXPECT_EQ(streams.audioFrameDuration(), e.frameDuration);
        EXPECT_TRUE(streams.audioDone());
        EXPECT_EQ(streams.audioByteRate(), e.bytesPerSecond);
        streams.resetAudioByteRate();
        EXPECT_EQ(streams.audioByteRate(), kTsDefaultAudioByteRate);
    }
}

TEST(TsElementaryStreamsTest, HostRecordsOfTheAudioMends) {
    // ADTS LC: object type 2, which the AAC profile property reports as 0
    // (low complexity).
    {
        TsElementaryStreams streams;
        const FeedResult r = feedAudio(streams, audioPackets(adtsFrame(1, 3, 2, 768), 2), 0x0F);
        ASSERT_NE(r.description, nullptr);
        EXPECT_EQ(aacProfileCodeFor(r.description->audio.detail0), 0);
    }
    // DTS: the LFE flag of the surround record comes from the frame.
    for (const bool lfe : {false, true}) {
        TsElementaryStreams streams;
        const FeedResult r =
            feedAudio(streams, audioPackets(dtsFrame(9, lfe ? 1 : 0), 2, 0xBD), 0x82);
        ASSERT_NE(r.description, nullptr);
        EXPECT_EQ(makeSurroundAudioInfo(*r.description, false).lfe, lfe ? 1 : 0);
        EXPECT_EQ(r.description->audio.channels, lfe ? 6 : 5);
    }
}

// Stream type 0x87 (E-AC-3, given by tables that read with the extended
// detection): the whole access unit is gathered, with the PES headers
// between its parts left out.
TEST(TsElementaryStreamsTest, Eac3AccessUnits) {
    const Bytes stereo = test::eac3Frame({});
    const Bytes sevenOne = test::eac3SevenOneUnit();
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        uint32_t codec;
        int32_t channels;
        int32_t bytesPerSecond;
        uint32_t speakerMask;
    };
    // A 7.1 unit whose dependent substream is in the next PES packet.
    std::vector<Bytes> split =
        pesPackets(kAudioPid, 0xBD, Bytes(sevenOne.begin(), sevenOne.begin() + 1536));
    for (const Bytes& packet :
         pesPackets(kAudioPid, 0xBD,
                    test::concat({Bytes(sevenOne.begin() + 1536, sevenOne.end()), sevenOne}))) {
        split.push_back(packet);
    }
    const std::vector<Case> cases = {
        {"stereo", audioPackets(test::concat({stereo, stereo}), 1, 0xBD), kCodecEac3, 2, 24000,
         0x3},
        {"7.1", audioPackets(test::concat({sevenOne, sevenOne}), 1, 0xBD), kCodecEac3, 8, 64000,
         0x3F},
        {"7.1 split over two PES packets", split, kCodecEac3, 8, 64000, 0x3F},
        {"junk before the unit",
         audioPackets(test::concat({Bytes(500, 0x0B), sevenOne, sevenOne}), 1, 0xBD), kCodecEac3, 8,
         64000, 0x3F},
        {"AC-3 in stream type 0x87", audioPackets(ac3Frame(2, false), 3, 0xBD), kCodecAc3, 2, 16000,
         0x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TsElementaryStreams streams;
        const FeedResult r = feedAudio(streams, c.packets, 0x87);
        ASSERT_NE(r.description, nullptr);
        const AudioDescription& a = r.description->audio;
        EXPECT_EQ(r.description->codec, c.codec);
        EXPECT_EQ(r.description->streamId, kAudioPid);
        EXPECT_EQ(a.channels, c.channels);
        EXPECT_EQ(a.sampleRate, 48000);
        EXPECT_EQ(a.bytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(makeSurroundAudioInfo(*r.description, true).speakerMask, c.speakerMask);
        EXPECT_EQ(streams.audioFrameDuration(), 320000);
        EXPECT_TRUE(streams.audioDone());
        EXPECT_EQ(streams.audioByteRate(), c.bytesPerSecond);
    }
    // Nothing is described from bytes that hold no syncframe.
    TsElementaryStreams noise;
    EXPECT_EQ(feedAudio(noise, audioPackets(Bytes(20000, 0x0B), 1, 0xBD), 0x87).description,
              nullptr);
    EXPECT_FALSE(noise.audioDone());
}

TEST(TsElementaryStreamsTest, AudioWaitsForAPesStart) {
    const auto packets = audioPackets(ac3Frame(2, false), 2, 0xBD);
    // The same packets without their start: continuation packets only.
    std::vector<Bytes> continuation(packets.begin() + 1, packets.end());
    TsElementaryStreams streams;
    EXPECT_EQ(feedAudio(streams, continuation, 0x81).description, nullptr);
    EXPECT_FALSE(streams.audioStarted());
    const FeedResult r = feedAudio(streams, packets, 0x81);
    EXPECT_TRUE(streams.audioStarted());
    ASSERT_NE(r.description, nullptr);
}

TEST(TsElementaryStreamsTest, AudioSyncWordSplitOverTwoPacketsIsFound) {
    // The first payload (170 bytes) ends with the first byte of the AC-3
    // sync word; the window of the second packet joins both payloads.
    Bytes es(169, 0x12);
    append(es, ac3Frame(2, false));
    const auto packets = pesPackets(kAudioPid, 0xBD, es);
    ASSERT_EQ(packets[0][kTsPacketSize - 1], 0x0B);
    TsElementaryStreams streams;
    const FeedResult r = feedAudio(streams, packets, 0x81);
    ASSERT_NE(r.description, nullptr);
    EXPECT_EQ(r.packetsUsed, 2);
    EXPECT_EQ(r.description->audio.detail3, 0x12U);
}

TEST(TsElementaryStreamsTest, TrueHdMajorSyncCutByThePacketEndIsReadWhole) {
    // The major sync starts five bytes before the end of the first payload:
    // the decoder needs eight, so the first packet makes nothing and the
    // next one, whose window still holds those bytes, decodes it.
    Bytes es(165, 0x12);
    const Bytes unit = trueHdAccessUnit();
    append(es, Bytes(unit.begin() + 4, unit.end()));
    const auto packets = pesPackets(kAudioPid, 0xBD, es);
    ASSERT_EQ(packets[0][kTsPacketSize - 5], 0xF8);
    TsElementaryStreams streams;
    const FeedResult r = feedAudio(streams, packets, 0x83);
    ASSERT_NE(r.description, nullptr);
    EXPECT_EQ(r.packetsUsed, 2);
    EXPECT_EQ(r.description->audio.channels, 2);
    EXPECT_EQ(r.description->audio.sampleRate, 48000);
}

TEST(TsElementaryStreamsTest, MpegAudioFrameDurationByLayerAndVersion) {
    struct Case {
        const char* name;
        Bytes header;
        int64_t duration;
    };
    const Case cases[] = {
        {"Layer I 48 kHz", {0xFF, 0xFF, 0x84, 0x00}, 384LL * 10000000 / 48000},
        {"Layer II 44.1 kHz", {0xFF, 0xFD, 0xA0, 0x00}, 1152LL * 10000000 / 44100},
        {"Layer III 32 kHz", {0xFF, 0xFB, 0x98, 0x00}, 1152LL * 10000000 / 32000},
        {"MPEG-2 Layer III 24 kHz", {0xFF, 0xF3, 0x84, 0x00}, 576LL * 10000000 / 24000},
        {"MPEG-2 Layer II 22.05 kHz", {0xFF, 0xF5, 0x80, 0x00}, 1152LL * 10000000 / 22050},
    };
    for (const Case& c : cases) {
        Bytes frame = c.header;
        frame.resize(300, 0x55);
        TsElementaryStreams streams;
        const FeedResult r = feedAudio(streams, audioPackets(frame, 1), 0x03);
        ASSERT_NE(r.description, nullptr) << c.name;
        EXPECT_EQ(streams.audioFrameDuration(), c.duration) << c.name;
    }
}

TEST(TsElementaryStreamsTest, RandomPayloadsStayInsideTheirPackets) {
    // Random packets of every stream type through both readers: every read
    // stays inside the packet copy (ASan) and the readers never describe a
    // stream of a type they do not read.
    std::mt19937 rng(0x7E57);
    std::uniform_int_distribution<int> byte(0, 255);
    const int32_t types[] = {0x01, 0x02, 0x10, 0x1B, 0x20, 0x03, 0x04, 0x0F,
                             0x11, 0x80, 0x81, 0x82, 0x83, 0x85, 0x86, 0xA2};
    for (const int32_t type : types) {
        TsElementaryStreams streams;
        for (int round = 0; round < 400; ++round) {
            Bytes payload(184);
            for (uint8_t& b : payload) {
                b = static_cast<uint8_t>(byte(rng));
            }
            if (round % 4 == 0) {
                // Start codes and sync words where the readers look.
                const Bytes seeds[] = {{0, 0, 1, 0xB3},
                                       {0, 0, 0, 1, 0x67},
                                       {0xFF, 0xF1},
                                       {0x56, 0xE0},
                                       {0x0B, 0x77},
                                       {0xF8, 0x72, 0x6F},
                                       {0x7F, 0xFE, 0x80, 0x01},
                                       {0, 0, 1, 0x20}};
                const Bytes& seed = seeds[static_cast<size_t>(round / 4) % 8];
                const size_t at = static_cast<size_t>(byte(rng)) % (payload.size() - seed.size());
                std::copy(seed.begin(), seed.end(),
                          payload.begin() + static_cast<std::ptrdiff_t>(at));
            }
            const bool start = round % 3 == 0;
            Bytes data = start ? makeTsPesPacket(0xE0, 90000, payload) : payload;
            const Bytes packet = makeTsPacket(kVideoPid, start, byte(rng) % 4 == 0 ? 3 : 1,
                                              static_cast<uint8_t>(byte(rng) % 190), data);
            const auto copy = exactCopy(packet);
            DescriptionPtr v(streams.readVideoPacket(copy.get(), type));
            DescriptionPtr a(streams.readAudioPacket(copy.get(), type, (round & 1) != 0));
            if (v) {
                EXPECT_TRUE(isVideoStreamType(type));
            }
            if (a) {
                EXPECT_TRUE(isAudioStreamType(type));
            }
        }
    }
}

}  // namespace
}  // namespace mediainspect
