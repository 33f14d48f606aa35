#include "inspector/summaries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace mediainspect {
namespace {

std::unique_ptr<StreamDescription> makeVideo(uint32_t codec, uint8_t progressive) {
    auto d = std::make_unique<StreamDescription>();
    d->kind = kStreamVideo;
    d->codec = codec;
    d->video.progressive = progressive;
    d->video.width = 720;
    d->video.height = 576;
    d->video.aspectX = 16;
    d->video.aspectY = 9;
    d->video.bitRate = 8000000;
    d->video.frameRate = 25.0;
    d->video.profile = 4;
    return d;
}

struct AudioDetails {
    uint32_t detail0 = 0;
    uint32_t detail1 = 0;
    uint32_t detail2 = 0;
    uint32_t detail3 = 0;
    uint32_t detail4 = 0;
};

std::unique_ptr<StreamDescription> makeAudio(uint32_t codec, const AudioDetails& details = {}) {
    auto a = std::make_unique<StreamDescription>();
    a->kind = kStreamAudio;
    a->codec = codec;
    a->audio.channels = 2;
    a->audio.sampleRate = 48000;
    a->audio.bytesPerSecond = 192000;
    a->audio.blockAlign = 4;
    a->audio.bitsPerSample = 16;
    a->audio.detail0 = details.detail0;
    a->audio.detail1 = details.detail1;
    a->audio.detail2 = details.detail2;
    a->audio.detail3 = details.detail3;
    a->audio.detail4 = details.detail4;
    return a;
}

TEST(SummariesTest, Mpeg1VideoIsProgressiveWithFieldOrderZero) {
    // MPEG-1 video has no interlaced form; even a record claiming otherwise
    // asks no finder.
    for (uint8_t progressive : {uint8_t{1}, uint8_t{0}}) {
        const auto d = makeVideo(kCodecMpeg1Video, progressive);
        const VideoSummary v = summariseVideo(*d);
        EXPECT_EQ(v.videoFormat, kVideoFormatMpeg1);
        EXPECT_EQ(v.fieldOrder, 0);
        EXPECT_EQ(fieldOrderSearchFor(*d), FieldOrderSearch::kNone);
    }
}

TEST(SummariesTest, VideoFormatByCodec) {
    struct Case {
        const char* name;
        uint32_t codec;
        uint32_t expected;
    };
    const Case cases[] = {
        {"mpeg1", kCodecMpeg1Video, 1},
        {"mpeg2", kCodecMpeg2Video, 2},
        {"mpeg4", kCodecMpeg4Video, 3},
        {"h263", kCodecH263, 6},
        {"h264 in mp4", kCodecH264Mp4, 4},
        {"cinepak", kCodecCinepak, 7},
        {"mjpeg", kCodecMotionJpeg, 8},
        {"mvc", kCodecH264Mvc, 9},
        {"h264 in ts is not mapped at open", kCodecH264Ts, 0},
        {"unassigned 3", 3, 0},
        {"unassigned 23", 23, 0},
        {"audio code", kCodecAc3, 0},
        {"large", 0xFFFFFFFFU, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(videoFormatForCodec(c.codec), c.expected) << c.name;
        EXPECT_EQ(summariseVideo(*makeVideo(c.codec, 1)).videoFormat, c.expected) << c.name;
    }
}

TEST(SummariesTest, UnmappedCodec22GivesVideoFormatZeroAndCopiesTheRest) {
    const auto d = makeVideo(kCodecH264Ts, 1);
    const VideoSummary v = summariseVideo(*d);
    EXPECT_EQ(v.videoFormat, 0U);
    EXPECT_EQ(v.profile, 0);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
}

TEST(SummariesTest, VideoSummaryCopiesTheCommonFields) {
    auto d = makeVideo(kCodecMpeg2Video, 1);
    d->video.frameRate = 29.97002997;
    const VideoSummary v = summariseVideo(*d);
    EXPECT_DOUBLE_EQ(v.frameRate, 29.97002997);
    EXPECT_EQ(v.bitRate, 8000000);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    EXPECT_EQ(v.aspectX, 16);
    EXPECT_EQ(v.aspectY, 9);
    EXPECT_EQ(v.reserved4, 0U);
    EXPECT_EQ(v.reserved44, 0U);
}

TEST(SummariesTest, ProfileOnlyForH263H264AndMvc) {
    struct Case {
        uint32_t codec;
        int32_t expected;
    };
    const Case cases[] = {{kCodecMpeg2Video, 0}, {kCodecMpeg4Video, 0}, {kCodecH263, 4},
                          {kCodecH264Mp4, 4},    {kCodecH264Mvc, 4},    {kCodecCinepak, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(summariseVideo(*makeVideo(c.codec, 1)).profile, c.expected) << c.codec;
    }
}

TEST(SummariesTest, FieldOrderSearchOnlyForInterlacedCodecsWithAFinder) {
    struct Case {
        uint32_t codec;
        uint8_t progressive;
        FieldOrderSearch expected;
    };
    const Case cases[] = {
        {kCodecMpeg2Video, 0, FieldOrderSearch::kMpeg2},
        {kCodecMpeg2Video, 1, FieldOrderSearch::kNone},
        {kCodecMpeg4Video, 0, FieldOrderSearch::kMpeg4},
        {kCodecMpeg4Video, 1, FieldOrderSearch::kNone},
        {kCodecH264Mp4, 0, FieldOrderSearch::kH264},
        {kCodecH264Mvc, 0, FieldOrderSearch::kH264},
        {kCodecH264Mp4, 1, FieldOrderSearch::kNone},
        {kCodecH264Ts, 0, FieldOrderSearch::kNone},
        {kCodecH263, 0, FieldOrderSearch::kNone},
        {kCodecMotionJpeg, 0, FieldOrderSearch::kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fieldOrderSearchFor(*makeVideo(c.codec, c.progressive)), c.expected)
            << c.codec << "/" << int{c.progressive};
    }
}

TEST(SummariesTest, VideoCdPicture) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t aspectX;
        int32_t aspectY;
        bool expected;
    };
    const Case cases[] = {
        {352, 288, 4, 3, true},  {352, 240, 4, 3, true},   {352, 576, 4, 3, false},
        {480, 576, 4, 3, false}, {352, 288, 16, 9, false}, {352, 288, 4, 4, false},
    };
    for (const Case& c : cases) {
        VideoSummary v{};
        v.width = c.width;
        v.height = c.height;
        v.aspectX = c.aspectX;
        v.aspectY = c.aspectY;
        EXPECT_EQ(isVideoCdPicture(v), c.expected) << c.width << "x" << c.height;
    }
}

TEST(SummariesTest, CodecConfigCopiesExactlyTheStatedBytes) {
    auto d = makeVideo(kCodecMpeg2Video, 1);
    std::memset(d->video.sequenceConfig, 0xAA, sizeof d->video.sequenceConfig);
    std::memset(d->video.pictureConfig, 0xBB, sizeof d->video.pictureConfig);
    d->video.sequenceConfigLength = 12;
    d->video.pictureConfigLength = 9;
    auto config = std::make_unique<CodecConfigRecord>();
    std::memset(config.get(), 0x55, sizeof *config);
    copyCodecConfig(*d, *config);
    EXPECT_EQ(config->sequenceConfigLength, 12);
    EXPECT_EQ(config->pictureConfigLength, 9);
    EXPECT_EQ(config->sequenceConfig[11], 0xAA);
    EXPECT_EQ(config->sequenceConfig[12], 0);
    EXPECT_EQ(config->pictureConfig[8], 0xBB);
    EXPECT_EQ(config->pictureConfig[9], 0);
}

TEST(SummariesTest, CodecConfigLengthsOutsideTheAreaAreClamped) {
    struct Case {
        const char* name;
        int32_t sequenceLength;
        int32_t pictureLength;
        int32_t expectedSequence;
        int32_t expectedPicture;
    };
    const Case cases[] = {
        {"zero", 0, 0, 0, 0},
        {"negative", -5, -1, 0, 0},
        {"full", 25600, 25600, 25600, 25600},
        {"too long", 25601, 25604, 25600, 25600},
        {"huge", 0x7FFFFFFF, 0x7FFFFFFF, 25600, 25600},
    };
    for (const Case& c : cases) {
        auto d = makeVideo(kCodecMpeg2Video, 1);
        d->video.sequenceConfigLength = c.sequenceLength;
        d->video.pictureConfigLength = c.pictureLength;
        auto config = std::make_unique<CodecConfigRecord>();
        copyCodecConfig(*d, *config);
        EXPECT_EQ(config->sequenceConfigLength, c.expectedSequence) << c.name;
        EXPECT_EQ(config->pictureConfigLength, c.expectedPicture) << c.name;
    }
}

TEST(SummariesTest, SpeakerMaskByLayoutCode) {
    struct Case {
        uint32_t layout;
        uint32_t expected;
    };
    const Case cases[] = {{0, 0},      {1, 0x4},  {2, 0x3},  {3, 0x7}, {4, 0x103},
                          {5, 0x107},  {6, 0x33}, {7, 0x37}, {8, 0},   {16, 0x177},
                          {17, 0x1F7}, {18, 0},   {255, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(speakerMaskFor(c.layout, false), c.expected) << c.layout;
        EXPECT_EQ(speakerMaskFor(c.layout, true), c.expected | 0x8) << c.layout;
    }
}

TEST(SummariesTest, Ac3Layout7WithLfeGivesMask3F) {
    const auto a =
        makeAudio(kCodecAc3, {.detail0 = 7, .detail2 = 1, .detail3 = 0x80, .detail4 = 8});
    const SurroundAudioInfo info = makeSurroundAudioInfo(*a, true);
    EXPECT_EQ(info.speakerMask, 0x3FU);
    EXPECT_EQ(info.lfe, 1);
    EXPECT_EQ(info.channelLayout, 7);
    EXPECT_EQ(info.bitstreamId, 8);
    EXPECT_EQ(makeSurroundAudioInfo(*a, false).bitstreamId, 0);
}

// E-AC-3: the speaker mask is the access unit's (detail1), which the layout
// code alone cannot give (7.1 is layout 7 with a dependent substream).
TEST(SummariesTest, Eac3SurroundInfoAndFormat) {
    const auto a =
        makeAudio(kCodecEac3, {.detail0 = 7, .detail1 = 0xFF, .detail2 = 1, .detail4 = 16});
    const SurroundAudioInfo info = makeSurroundAudioInfo(*a, true);
    EXPECT_EQ(info.speakerMask, 0xFFU);
    EXPECT_EQ(info.lfe, 1);
    EXPECT_EQ(info.channelLayout, 7);
    EXPECT_EQ(info.bitstreamId, 16);
    EXPECT_EQ(audioFormatForCodec(kCodecEac3), kAudioFormatEac3);
    EXPECT_EQ(audioCodecRecordFor(kCodecEac3), AudioCodecRecord::kSurround);
    AudioSummary summary{};
    ASSERT_TRUE(summariseAudio(*a, summary));
    EXPECT_EQ(summary.audioFormat, 13U);
}

TEST(SummariesTest, SurroundInfoTakesLowBytes) {
    // DTS: detail2 holds the private-stream substream id, whose low byte is
    // taken as the LFE flag.
    const auto dts = makeAudio(kCodecDts, {.detail0 = 0, .detail1 = 4, .detail2 = 0x188});
    const SurroundAudioInfo info = makeSurroundAudioInfo(*dts, true);
    EXPECT_EQ(info.lfe, 0x88);
    EXPECT_EQ(info.channelLayout, 0);
    EXPECT_EQ(info.speakerMask, 0x8U);

    const auto truehd = makeAudio(kCodecTrueHd, {.detail0 = 0x110, .detail2 = 0});
    EXPECT_EQ(makeSurroundAudioInfo(*truehd, true).speakerMask, 0x177U);
}

TEST(SummariesTest, MpegAudioInfo) {
    struct Case {
        const char* name;
        uint32_t detail0;
        uint32_t detail1;
        uint32_t header;  // the four header bytes as a little-endian word
        uint32_t layer;
        uint32_t channelMode;
        uint8_t protection;
    };
    const Case cases[] = {
        {"layer I", 0, 0, 0x0000FFFF, 1, 0, 1},
        {"layer II joint", 1, 1, 0x0000FCFF, 2, 1, 0},
        {"layer III mono", 2, 3, 0x0000FBFF, 3, 3, 1},
        {"bad layer", 3, 2, 0, 0, 2, 0},
        {"bad mode", 1, 4, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        const auto a = makeAudio(kCodecMpegAudio,
                                 {.detail0 = c.detail0, .detail1 = c.detail1, .detail3 = c.header});
        const MpegAudioInfo info = makeMpegAudioInfo(*a);
        EXPECT_EQ(info.layer, c.layer) << c.name;
        EXPECT_EQ(info.channelMode, c.channelMode) << c.name;
        EXPECT_EQ(info.protection, c.protection) << c.name;
    }
}

TEST(SummariesTest, AudioFormatAndBitRateByCodec) {
    struct Case {
        const char* name;
        uint32_t codec;
        uint32_t format;
        int32_t bitRate;
    };
    // bytesPerSecond is 192000 and detail2 (the MPEG header bit rate) 224000.
    const Case cases[] = {
        {"mpeg1", kCodecMpegAudio, 1, 224000},
        {"mpeg2", kCodecMpeg2Audio, 2, 224000},
        {"ac3", kCodecAc3, 3, 1536000},
        {"lpcm", kCodecPcmBigEndian, 4, 1536000},
        {"dts", kCodecDts, 5, 1536000},
        {"aac", kCodecAac, 6, 1536000},
        {"amr", kCodecAmrNb, 7, 1536000},
        {"pcm le", kCodecPcmLittleEndian, 8, 1536000},
        {"mp3", kCodecMp3, 9, 1536000},
        {"truehd", kCodecTrueHd, 11, 1536000},
        {"ts private", kCodecTsPrivateAudio, 12, 1536000},
    };
    for (const Case& c : cases) {
        const auto a = makeAudio(c.codec, {.detail2 = 224000});
        AudioSummary s{};
        ASSERT_TRUE(summariseAudio(*a, s)) << c.name;
        EXPECT_EQ(s.audioFormat, c.format) << c.name;
        EXPECT_EQ(s.bitRate, c.bitRate) << c.name;
        EXPECT_EQ(s.channels, 2) << c.name;
        EXPECT_EQ(s.sampleRate, 48000) << c.name;
        EXPECT_EQ(s.bytesPerSecond, 192000) << c.name;
        EXPECT_EQ(s.blockAlign, 4) << c.name;
        EXPECT_EQ(s.bitsPerSample, 16) << c.name;
    }
}

TEST(SummariesTest, PcmLittleEndianGivesFormat8AndBytesTimesEight) {
    auto a = makeAudio(kCodecPcmLittleEndian);
    a->audio.bytesPerSecond = 176400;
    AudioSummary s{};
    ASSERT_TRUE(summariseAudio(*a, s));
    EXPECT_EQ(s.audioFormat, 8U);
    EXPECT_EQ(s.bitRate, 176400 * 8);
}

TEST(SummariesTest, HugeByteRateWrapsInsteadOfOverflowing) {
    auto a = makeAudio(kCodecPcmLittleEndian);
    a->audio.bytesPerSecond = 0x7FFFFFFF;
    AudioSummary s{};
    ASSERT_TRUE(summariseAudio(*a, s));
    EXPECT_EQ(s.bitRate, static_cast<int32_t>(0xFFFFFFF8U));
}

TEST(SummariesTest, AudioCodecsWithoutFormatGiveNoSummary) {
    for (uint32_t codec : {0U, 3U, 8U, 22U, 23U, 99U}) {
        const auto a = makeAudio(codec);
        AudioSummary s{};
        s.audioFormat = 77;
        EXPECT_FALSE(summariseAudio(*a, s)) << codec;
        EXPECT_EQ(s.audioFormat, 77U) << codec;
    }
}

TEST(SummariesTest, CodecRecordKinds) {
    EXPECT_EQ(audioCodecRecordFor(kCodecMpegAudio), AudioCodecRecord::kMpeg);
    EXPECT_EQ(audioCodecRecordFor(kCodecMpeg2Audio), AudioCodecRecord::kMpeg);
    for (uint32_t codec : {kCodecAc3, kCodecDts, kCodecTrueHd, kCodecTsPrivateAudio}) {
        EXPECT_EQ(audioCodecRecordFor(codec), AudioCodecRecord::kSurround) << codec;
    }
    for (uint32_t codec :
         {uint32_t{kCodecAac}, uint32_t{kCodecPcmBigEndian}, uint32_t{kCodecMp3}, 0U}) {
        EXPECT_EQ(audioCodecRecordFor(codec), AudioCodecRecord::kNone) << codec;
    }
}

TEST(SummariesTest, AacProfileCode) {
    EXPECT_EQ(aacProfileCodeFor(2), 0);
    EXPECT_EQ(aacProfileCodeFor(5), 1);
    EXPECT_EQ(aacProfileCodeFor(1), 2);
    EXPECT_EQ(aacProfileCodeFor(29), 2);
}

}  // namespace
}  // namespace mediainspect
