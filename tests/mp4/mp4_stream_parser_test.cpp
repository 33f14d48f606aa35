#include "mp4/mp4_stream_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mp4/camera_identification.h"
#include "mp4/mp4_test_files.h"
#include "mp4/mp4_test_streams.h"
#include "mp4/user_data_items.h"
#include "support/audio_es_builders.h"
#include "support/eac3_builders.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::append;
using test::appendU16;
using test::appendU32;
using test::appendZeros;
using test::Bytes;
using test::MemorySource;
using test::Mp4File;
using test::Mp4Track;

constexpr char kCameraText[] = "TESTCAM-IDENT-0123456X";  // 22 characters
constexpr char kTagsText[] = "TAGS-TEST-IDENTITY";

// Sets made-up identification texts for one test and clears them after.
class IdentificationTexts {
public:
    IdentificationTexts(std::string_view camera, std::string_view tags) {
        setCameraIdentificationText(camera);
        setTagsIdentificationText(tags);
    }
    ~IdentificationTexts() {
        setCameraIdentificationText("");
        setTagsIdentificationText("");
    }
    IdentificationTexts(const IdentificationTexts&) = delete;
    IdentificationTexts& operator=(const IdentificationTexts&) = delete;
};

struct Parsed {
    int32_t result = -1;
    StreamList list;
    Mp4StreamParser parser;

    [[nodiscard]] const StreamDescription* first(uint32_t kind) const {
        for (int32_t i = 0; i < list.count(); ++i) {
            if (list.at(i)->kind == kind) {
                return list.at(i);
            }
        }
        return nullptr;
    }
};

void parse(const Bytes& file, Parsed& out) {
    MemorySource source(file);
    out.result = out.parser.enumerateStreams(source, &out.list, 0);
}

Mp4Track videoTrack(Bytes entry, std::vector<Bytes> samples = {Bytes(1000, 0x11)},
                    uint32_t timescale = 25000, uint32_t delta = 1000) {
    Mp4Track t;
    std::memcpy(t.handler, "vide", 5);
    t.sampleEntry = std::move(entry);
    t.samples = std::move(samples);
    t.timescale = timescale;
    t.sampleDelta = delta;
    return t;
}

Mp4Track audioTrack(Bytes entry, std::vector<Bytes> samples = {Bytes(500, 0x22)},
                    uint32_t timescale = 44100, uint32_t delta = 1024) {
    Mp4Track t;
    std::memcpy(t.handler, "soun", 5);
    t.sampleEntry = std::move(entry);
    t.samples = std::move(samples);
    t.timescale = timescale;
    t.sampleDelta = delta;
    t.trackId = 2;
    return t;
}

Bytes progressiveAvcEntry(uint16_t width = 720, uint16_t height = 576) {
    test::SpsFields sps;
    sps.widthMbs = width / 16U;
    sps.heightMapUnits = height / 16U;
    return test::avc1Entry(width, height, test::makeSps(sps), test::makePps(false));
}

// --- codecs ------------------------------------------------------------------

TEST(Mp4StreamParserTest, H264AndAacLcGiveVideoFirstThenAudio) {
    Mp4File file;
    file.tracks = {videoTrack(progressiveAvcEntry()),
                   audioTrack(test::aacEntry(Bytes{0x12, 0x10}))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.result, 1);
    ASSERT_EQ(p.list.count(), 2);
    // Audio is linked first, so the head (newest) is the video record.
    const StreamDescription* v = p.list.head()->description;
    const StreamDescription* a = p.list.head()->next->description;
    EXPECT_EQ(v->kind, kStreamVideo);
    EXPECT_EQ(v->codec, kCodecH264Mp4);
    EXPECT_EQ(v->video.width, 720);
    EXPECT_EQ(v->video.height, 576);
    EXPECT_EQ(v->video.profile, 1);  // Main
    EXPECT_EQ(v->video.progressive, 1);
    EXPECT_EQ(a->kind, kStreamAudio);
    EXPECT_EQ(a->codec, kCodecAac);
    EXPECT_EQ(a->audio.detail0, 2U);
    EXPECT_EQ(a->audio.sampleRate, 44100);
    EXPECT_EQ(a->audio.channels, 2);
    EXPECT_EQ(a->audio.bytesPerSecond, 128000 / 8);
    uint8_t hasVideo = 0;
    uint8_t hasAudio = 0;
    p.parser.mediaPresence(hasVideo, hasAudio);
    EXPECT_EQ(hasVideo, 1);
    EXPECT_EQ(hasAudio, 1);
    EXPECT_EQ(p.parser.firstVideoTime(), -1);
}

TEST(Mp4StreamParserTest, VideoCodecOfEachSampleEntry) {
    Bytes d263;
    appendU32(d263, 0);  // vendor
    d263.push_back(1);   // decoder version
    d263.push_back(10);  // level
    d263.push_back(3);   // profile
    struct Case {
        const char* name;
        Bytes entry;
        uint32_t codec;
        int32_t aspectX;
        int32_t aspectY;
        int32_t profile;
        int32_t level;
    };
    const std::vector<Case> cases = {
        {"avc1", progressiveAvcEntry(), kCodecH264Mp4, 720, 576, 1, 0},
        {"mp4v", test::mp4vEntry(640, 480, test::makeVol(640, 480, 25, false)), kCodecMpeg4Video, 4,
         3, 0, 0},
        {"s263", test::visualSampleEntry("s263", 176, 144, test::box("d263", d263)), kCodecH263, 11,
         9, 3, 10},
        {"cvid", test::visualSampleEntry("cvid", 640, 480), kCodecCinepak, 4, 3, 0, 0},
        {"jpeg", test::visualSampleEntry("jpeg", 720, 480), kCodecMotionJpeg, 3, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4File file;
        file.tracks = {videoTrack(c.entry)};
        Parsed p;
        parse(test::buildMp4File(file), p);
        ASSERT_EQ(p.result, 1);
        ASSERT_EQ(p.list.count(), 1);
        const StreamDescription* v = p.list.at(0);
        EXPECT_EQ(v->kind, kStreamVideo);
        EXPECT_EQ(v->codec, c.codec);
        EXPECT_EQ(v->video.aspectX, c.aspectX);
        EXPECT_EQ(v->video.aspectY, c.aspectY);
        EXPECT_EQ(v->video.profile, c.profile);
        EXPECT_EQ(v->video.level, c.level);
        EXPECT_EQ(v->video.frameDuration, 400000);
        EXPECT_DOUBLE_EQ(v->video.frameRate, 25.0);
        EXPECT_EQ(v->video.ticksPerFrame, 25000);
    }
}

TEST(Mp4StreamParserTest, AudioCodecOfEachSampleEntry) {
    Bytes damr;
    appendU32(damr, 0x46464D50);  // vendor
    damr.push_back(0);
    appendU16(damr, 0x81FF);
    damr.push_back(0);
    damr.push_back(1);
    struct Case {
        const char* name;
        Bytes entry;
        uint32_t codec;
        int32_t channels;
        int32_t rate;
        int32_t bytesPerSecond;
    };
    const std::vector<Case> cases = {
        {"twos", test::soundSampleEntry("twos", 2, 16, 48000), kCodecPcmBigEndian, 2, 48000,
         192000},
        {"sowt", test::soundSampleEntry("sowt", 2, 16, 44100), kCodecPcmLittleEndian, 2, 44100,
         176400},
        {"raw ", test::soundSampleEntry("raw ", 1, 8, 22050), kCodecPcmLittleEndian, 1, 22050,
         22050},
        {"samr", test::soundSampleEntry("samr", 1, 16, 8000, test::box("damr", damr)), kCodecAmrNb,
         1, 8000, 0},
        // The template count 2 of 3GPP files: AMR narrow-band is mono.
        {"samr 2", test::soundSampleEntry("samr", 2, 16, 8000, test::box("damr", damr)),
         kCodecAmrNb, 1, 8000, 0},
        {"mp4a 0x67",
         test::soundSampleEntry("mp4a", 2, 16, 48000,
                                test::esdsBox(0x67, 5, Bytes{0x11, 0x90}, 0, 96000)),
         kCodecAac, 2, 48000, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4File file;
        file.tracks = {audioTrack(c.entry)};
        Parsed p;
        parse(test::buildMp4File(file), p);
        ASSERT_EQ(p.result, 1);
        ASSERT_EQ(p.list.count(), 1);
        const StreamDescription* a = p.list.at(0);
        EXPECT_EQ(a->kind, kStreamAudio);
        EXPECT_EQ(a->codec, c.codec);
        EXPECT_EQ(a->audio.channels, c.channels);
        EXPECT_EQ(a->audio.sampleRate, c.rate);
        EXPECT_EQ(a->audio.bytesPerSecond, c.bytesPerSecond);
    }
}

TEST(Mp4StreamParserTest, SawbTrackHasAudioButNoRecord) {
    Mp4File file;
    file.tracks = {audioTrack(test::soundSampleEntry("sawb", 1, 16, 16000))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.list.count(), 0);
    uint8_t hasVideo = 9;
    uint8_t hasAudio = 9;
    p.parser.mediaPresence(hasVideo, hasAudio);
    EXPECT_EQ(hasVideo, 0);
    EXPECT_EQ(hasAudio, 1);
}

// --- MPEG audio in MP4 and QuickTime ------------------------------------------

TEST(Mp4StreamParserTest, MonoMp3InMp4KeepsTheFrameHeadersChannelCount) {
    Mp4File file;
    const Bytes entry =
        test::soundSampleEntry("mp4a", 2, 16, 44100, test::esdsBox(0x6B, 5, {}, 128000, 128000));
    file.tracks = {audioTrack(entry, {test::makeMp3Frame(true), test::makeMp3Frame(true)})};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    const StreamDescription* a = p.list.at(0);
    EXPECT_EQ(a->codec, kCodecMpegAudio);
    EXPECT_EQ(a->audio.channels, 1);
    EXPECT_EQ(a->audio.sampleRate, 44100);
    EXPECT_EQ(a->audio.detail0, 2U);       // Layer III
    EXPECT_EQ(a->audio.detail1, 3U);       // single channel
    EXPECT_EQ(a->audio.detail2, 128000U);  // bit rate
    EXPECT_EQ(a->audio.bytesPerSecond, 16000);
}

// "ac-3" and "ec-3" tracks: described only with the extended detection, from
// the frame at the start of the first sample, else from "dac3"/"dec3".
TEST(Mp4StreamParserTest, Ac3AndEac3TracksOnlyWithTheExtendedDetection) {
    // "dac3": 48 kHz, bsid 8, 2/0, no LFE, 192 kbit/s (code 10).
    const Bytes dac3 = test::box("dac3", Bytes{0x10, 0x11, 0x40});
    // "dec3": 384 kbit/s, 3/2 with LFE, no dependent substream.
    const Bytes dec3 = test::box("dec3", Bytes{0x0C, 0x00, 0x20, 0x0F, 0x00});
    const Bytes unit = test::eac3SevenOneUnit();
    struct Case {
        const char* name;
        Bytes entry;
        std::vector<Bytes> samples;
        uint32_t codec;
        int32_t channels;
        int32_t bytesPerSecond;
        uint32_t speakerMask;
    };
    const Case cases[] = {
        {"ec-3 from the first sample: 7.1",
         test::soundSampleEntry("ec-3", 2, 16, 48000, dec3),
         {unit, unit},
         kCodecEac3,
         8,
         64000,
         0x3F},
        {"ec-3 from dec3",
         test::soundSampleEntry("ec-3", 2, 16, 48000, dec3),
         {Bytes(600, 0x22)},
         kCodecEac3,
         6,
         48000,
         0x3F},
        {"ac-3 from dac3",
         test::soundSampleEntry("ac-3", 2, 16, 48000, dac3),
         {Bytes(600, 0x22)},
         kCodecAc3,
         2,
         24000,
         0},
        {"ec-3 whose sample is AC-3: dec3",
         test::soundSampleEntry("ec-3", 2, 16, 48000, dec3),
         {test::ac3Frame(16, 2)},
         kCodecEac3,
         6,
         48000,
         0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4File file;
        file.tracks = {audioTrack(c.entry, c.samples, 48000, 1536)};
        const Bytes bytes = test::buildMp4File(file);
        Parsed plain;
        parse(bytes, plain);
        EXPECT_EQ(plain.result, 1);
        EXPECT_EQ(plain.list.count(), 0);
        Parsed extended;
        extended.parser.setExtendedDetection(true);
        parse(bytes, extended);
        ASSERT_EQ(extended.list.count(), 1);
        const StreamDescription* a = extended.list.at(0);
        EXPECT_EQ(a->codec, c.codec);
        EXPECT_EQ(a->audio.channels, c.channels);
        EXPECT_EQ(a->audio.sampleRate, 48000);
        EXPECT_EQ(a->audio.bytesPerSecond, c.bytesPerSecond);
        if (c.codec == kCodecEac3) {
            EXPECT_EQ(a->audio.detail1, c.speakerMask);
        }
    }
}

TEST(Mp4StreamParserTest, Mpeg2AudioObjectTypeGivesCodec10) {
    Mp4File file;
    const Bytes entry =
        test::soundSampleEntry("mp4a", 2, 16, 44100, test::esdsBox(0x69, 5, {}, 0, 0));
    file.tracks = {audioTrack(entry, {test::makeMp3Frame(false)})};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    EXPECT_EQ(p.list.at(0)->codec, kCodecMpeg2Audio);
    EXPECT_EQ(p.list.at(0)->audio.channels, 2);
    // No average bit rate in the descriptor: the frame header's.
    EXPECT_EQ(p.list.at(0)->audio.bytesPerSecond, 16000);
}

TEST(Mp4StreamParserTest, QuickTimeMp3UsesTheDecodedBitRateAndVideoRateStaysPositive) {
    Mp4File file;
    std::vector<Bytes> frames(40, test::makeMp3Frame(true));
    // 40 frames of 1152 samples at 44.1 kHz: about 1.045 s.
    file.tracks = {videoTrack(test::visualSampleEntry("jpeg", 320, 240),
                              std::vector<Bytes>(25, Bytes(200, 0x33))),
                   audioTrack(test::soundSampleEntry(".mp3", 2, 16, 44100), frames, 44100, 1152)};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 2);
    const StreamDescription* v = p.first(kStreamVideo);
    const StreamDescription* a = p.first(kStreamAudio);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->codec, kCodecMp3);
    EXPECT_EQ(a->audio.channels, 1);
    EXPECT_EQ(a->audio.bytesPerSecond, 16000);  // not the PCM rate 176400
    // (mdat bytes / 1 s - 16000) * 8 = (25 * 200 + 40 * 417 + 8 - 16000) * 8
    EXPECT_EQ(v->video.bitRate, (25 * 200 + 40 * 417 + 8 - 16000) * 8);
}

TEST(Mp4StreamParserTest, VideoBitRateIsNeverNegative) {
    Mp4File file;
    // A PCM rate far above what the media data holds.
    file.tracks = {videoTrack(test::visualSampleEntry("cvid", 320, 240),
                              std::vector<Bytes>(25, Bytes(10, 0x33))),
                   audioTrack(test::soundSampleEntry("twos", 2, 16, 48000))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    const StreamDescription* v = p.first(kStreamVideo);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->video.bitRate, 0);
}

TEST(Mp4StreamParserTest, VideoBitRateFromMediaDataAndDuration) {
    Mp4File file;
    file.tracks = {videoTrack(test::visualSampleEntry("cvid", 320, 240),
                              std::vector<Bytes>(50, Bytes(1000, 0x33)))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    // 50 samples of 40 ms: 2 s; mdat 50008 bytes.
    EXPECT_EQ(p.list.at(0)->video.bitRate, 50008 / 2 * 8);
}

TEST(Mp4StreamParserTest, HeAacReportsTheOutputRateAndSbrObjectType) {
    Mp4File file;
    // Core 24 kHz (index 6), output 48 kHz (index 3), stereo.
    file.tracks = {audioTrack(test::aacEntry(test::heAacConfig(6, 2, 3), 2, 24000, 64000))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    const StreamDescription* a = p.list.at(0);
    EXPECT_EQ(a->codec, kCodecAac);
    EXPECT_EQ(a->audio.detail0, 5U);
    EXPECT_EQ(a->audio.sampleRate, 48000);
    EXPECT_EQ(a->audio.channels, 2);
}

TEST(Mp4StreamParserTest, FragmentedMp3ProbesTheFirstFragmentSample) {
    Mp4Track t = audioTrack(
        test::soundSampleEntry("mp4a", 2, 16, 44100, test::esdsBox(0x6B, 5, {}, 0, 128000)),
        {test::makeMp3Frame(true), test::makeMp3Frame(true), test::makeMp3Frame(true)}, 44100,
        1152);
    t.trackId = 1;
    Parsed p;
    parse(test::buildFragmentedMp4File(t, false), p);
    ASSERT_EQ(p.result, 1);
    ASSERT_EQ(p.list.count(), 1);
    const StreamDescription* a = p.list.at(0);
    EXPECT_EQ(a->codec, kCodecMpegAudio);
    EXPECT_EQ(a->audio.detail0, 2U);  // Layer III, not Layer I
    EXPECT_EQ(a->audio.detail2, 128000U);
    EXPECT_EQ(a->audio.channels, 1);
}

// --- track selection ---------------------------------------------------------

TEST(Mp4StreamParserTest, TheLastTrackOfEachKindIsDescribed) {
    Mp4File file;
    Mp4Track first = videoTrack(test::visualSampleEntry("cvid", 320, 240));
    Mp4Track second = videoTrack(test::visualSampleEntry("jpeg", 640, 480));
    second.trackId = 3;
    Mp4Track noHandler = videoTrack(test::visualSampleEntry("cvid", 160, 120));
    noHandler.withHandler = false;
    noHandler.trackId = 4;
    file.tracks = {first, second, noHandler};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    EXPECT_EQ(p.list.at(0)->codec, kCodecMotionJpeg);
    EXPECT_EQ(p.list.at(0)->video.width, 640);
}

TEST(Mp4StreamParserTest, FilesWithoutMovieOrTrackGiveZero) {
    Parsed noMoov;
    parse(test::concat({test::ftypBox(), test::box("mdat", Bytes(16, 0))}), noMoov);
    EXPECT_EQ(noMoov.result, 0);

    Parsed noTrak;
    parse(test::concat({test::ftypBox(), test::box("moov", test::mvhdBox(1000, 0)),
                        test::box("mdat", Bytes(16, 0))}),
          noTrak);
    EXPECT_EQ(noTrak.result, 0);
    EXPECT_EQ(noTrak.list.count(), 0);

    Parsed garbage;
    parse(Bytes(100, 0xEE), garbage);
    EXPECT_EQ(garbage.result, 0);

    MemorySource empty;
    Mp4StreamParser parser;
    EXPECT_EQ(parser.enumerateStreams(empty, nullptr, 0), 0);
}

TEST(Mp4StreamParserTest, UnknownEntryGivesNoRecordButOne) {
    Mp4File file;
    file.tracks = {videoTrack(test::visualSampleEntry("hvc1", 320, 240))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.list.count(), 0);
}

// --- H.264 details -----------------------------------------------------------

TEST(Mp4StreamParserTest, H264AspectFromVui) {
    struct Case {
        const char* name;
        uint16_t width;
        uint16_t height;
        uint32_t idc;
        int32_t x;
        int32_t y;
    };
    const std::vector<Case> cases = {
        {"720x480 idc 3", 720, 480, 3, 4, 3},      {"720x480 idc 5", 720, 480, 5, 16, 9},
        {"1920x1080 idc 1", 1920, 1088, 1, 16, 9}, {"720x576 idc 2", 720, 576, 2, 4, 3},
        {"720x576 idc 4", 720, 576, 4, 16, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SpsFields f;
        f.widthMbs = c.width / 16U;
        f.heightMapUnits = c.height / 16U;
        f.vui = true;
        f.aspectIdc = c.idc;
        const uint16_t storedHeight = c.height == 1088 ? 1080 : c.height;
        Mp4File file;
        file.tracks = {videoTrack(
            test::avc1Entry(c.width, storedHeight, test::makeSps(f), test::makePps(false)))};
        Parsed p;
        parse(test::buildMp4File(file), p);
        ASSERT_EQ(p.list.count(), 1);
        EXPECT_EQ(p.list.at(0)->video.aspectX, c.x);
        EXPECT_EQ(p.list.at(0)->video.aspectY, c.y);
    }
}

TEST(Mp4StreamParserTest, H264WithoutVuiUsesInfoItemOrThePictureSize) {
    Bytes info;
    appendZeros(info, 28);
    appendU32(info, 2);  // 16:9
    Mp4File file;
    file.tracks = {videoTrack(progressiveAvcEntry(1280, 720))};
    Parsed plain;
    parse(test::buildMp4File(file), plain);
    ASSERT_EQ(plain.list.count(), 1);
    EXPECT_EQ(plain.list.at(0)->video.aspectX, 16);
    EXPECT_EQ(plain.list.at(0)->video.aspectY, 9);

    file.tracks = {videoTrack(progressiveAvcEntry(720, 576))};
    file.inMovie = test::container("udta", {test::box("INFO", info)});
    Parsed withInfo;
    parse(test::buildMp4File(file), withInfo);
    ASSERT_EQ(withInfo.list.count(), 1);
    EXPECT_EQ(withInfo.list.at(0)->video.aspectX, 16);
    EXPECT_EQ(withInfo.list.at(0)->video.aspectY, 9);
}

TEST(Mp4StreamParserTest, H264InterlacedScanAndCodecHeaders) {
    test::SpsFields f;
    f.heightMapUnits = 18;
    f.frameMbsOnly = false;
    f.mbaff = true;
    const Bytes sps = test::makeSps(f);
    const Bytes pps = test::makePps(true);
    Mp4File file;
    file.tracks = {videoTrack(test::avc1Entry(720, 576, sps, pps, 100))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    const VideoDescription& v = p.list.at(0)->video;
    EXPECT_EQ(v.profile, 2);  // High
    EXPECT_EQ(v.progressive, 0);
    EXPECT_EQ(v.fieldCodingMode, 1);
    ASSERT_EQ(v.sequenceConfigLength, static_cast<int32_t>(sps.size() + 4));
    EXPECT_EQ(Bytes(v.sequenceConfig, v.sequenceConfig + 4), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(Bytes(v.sequenceConfig + 4, v.sequenceConfig + v.sequenceConfigLength), sps);
    ASSERT_EQ(v.pictureConfigLength, static_cast<int32_t>(pps.size() + 4));
    EXPECT_EQ(Bytes(v.pictureConfig + 4, v.pictureConfig + v.pictureConfigLength), pps);
}

TEST(Mp4StreamParserTest, H264WithoutConfigurationKeepsTimingOnly) {
    Mp4File file;
    file.tracks = {
        videoTrack(test::visualSampleEntry("avc1", 640, 480), {Bytes(100, 1)}, 30000, 1001)};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    const VideoDescription& v = p.list.at(0)->video;
    EXPECT_EQ(v.aspectX, 0);
    EXPECT_EQ(v.aspectY, 0);
    EXPECT_EQ(v.progressive, 0);
    EXPECT_EQ(v.sequenceConfigLength, 0);
    EXPECT_EQ(v.frameDuration, 333667);
    EXPECT_DOUBLE_EQ(v.frameRate, 29.97);
}

TEST(Mp4StreamParserTest, Mpeg4VisualInterlaceAndBitRate) {
    Mp4File file;
    file.tracks = {
        videoTrack(test::mp4vEntry(720, 576, test::makeVol(720, 576, 25, true, 2), 1500000))};
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.list.count(), 1);
    const VideoDescription& v = p.list.at(0)->video;
    EXPECT_EQ(v.progressive, 0);
    EXPECT_EQ(v.bitRate, 1500000);
    // Pel aspect 12:11 on 720x576: 8640:6336, no named ratio.
    EXPECT_EQ(v.aspectX, 12 * 720);
    EXPECT_EQ(v.aspectY, 11 * 576);

    file.tracks = {videoTrack(test::visualSampleEntry("mp4v", 320, 240))};
    Parsed bare;
    parse(test::buildMp4File(file), bare);
    ASSERT_EQ(bare.list.count(), 1);
    EXPECT_EQ(bare.list.at(0)->video.aspectX, -1);
    EXPECT_EQ(bare.list.at(0)->video.aspectY, -1);
    EXPECT_EQ(bare.list.at(0)->video.progressive, 1);
}

// --- camera facts ------------------------------------------------------------

Bytes olymItem(std::string_view text) {
    Bytes body;
    appendZeros(body, 14);
    test::appendText(body, text);
    appendZeros(body, 24 - text.size());
    return test::box("OLYM", body);
}

Bytes thmbItem(const Bytes& picture) {
    Bytes body;
    appendU32(body, static_cast<uint32_t>(picture.size()));
    append(body, picture);
    appendZeros(body, 8);
    return test::box("thmb", body);
}

Bytes infItem(std::string_view text) {
    Bytes body;
    appendU32(body, 1);
    test::appendText(body, text);
    appendZeros(body, 48 - text.size());
    body.push_back(0);
    return test::boxOfCode(kCameraInfoType, body);
}

void appendLe32(Bytes& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        to.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

Bytes tagsItem(std::string_view text, const Bytes& picture) {
    Bytes body;
    test::appendText(body, text);
    appendZeros(body, 235 - text.size());
    appendLe32(body, 1);
    appendLe32(body, 2);
    appendLe32(body, 3);
    appendLe32(body, static_cast<uint32_t>(picture.size()));
    appendLe32(body, 20);  // offset from payload offset 235
    append(body, picture);
    appendZeros(body, 40);
    return test::box("TAGS", body);
}

Bytes jpegLike(size_t n, uint8_t fill) {
    Bytes p(n, fill);
    p[0] = 0xFF;
    p[1] = 0xD8;
    return p;
}

Bytes withFirstFourReplaced(Bytes p) {
    p[0] = 0xFF;
    p[1] = 0xD8;
    p[2] = 0xFF;
    p[3] = 0xDB;
    return p;
}

Bytes thumbnailOf(const Mp4StreamParser& parser) {
    if (parser.thumbnail() == nullptr) {
        return {};
    }
    return Bytes(parser.thumbnail(), parser.thumbnail() + parser.thumbnailLength());
}

Mp4File cameraFile(std::string_view olymText, uint32_t creation) {
    Mp4File file;
    file.tracks = {videoTrack(progressiveAvcEntry())};
    file.creationTime = creation;
    file.beforeMovie = test::uuidBox(test::userTypeStartingWith("wzkqCAMERA"), olymItem(olymText));
    return file;
}

TEST(Mp4StreamParserTest, OlymIdentificationTakesThumbnailAndCreationTime) {
    const IdentificationTexts texts(kCameraText, kTagsText);
    Mp4File file = cameraFile(kCameraText, 3600);
    const Bytes picture = jpegLike(64, 0x5C);
    file.inMovie = test::container("udta", {thmbItem(picture)});
    Parsed p;
    parse(test::buildMp4File(file), p);
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p.parser.wzkqFlag(), 1);
    EXPECT_EQ(p.parser.identifiedFlag(), 1);
    EXPECT_EQ(p.parser.movieFirstFlag(), 1);
    EXPECT_EQ(p.parser.creationTime(), 3600U);
    const MediaDateTime date = p.parser.creationDate();
    EXPECT_EQ(date.year, 1904);
    EXPECT_EQ(date.month, 1);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(date.hour, 1);
    EXPECT_EQ(thumbnailOf(p.parser), withFirstFourReplaced(picture));
}

TEST(Mp4StreamParserTest, OtherTextOrEmptySettingIdentifiesNothing) {
    {
        const IdentificationTexts texts(kCameraText, kTagsText);
        Mp4File file = cameraFile("SOMEOTHERCAMERA", 3600);
        file.inMovie = test::container("udta", {thmbItem(jpegLike(32, 1))});
        Parsed p;
        parse(test::buildMp4File(file), p);
        EXPECT_EQ(p.parser.wzkqFlag(), 1);
        EXPECT_EQ(p.parser.identifiedFlag(), 0);
        EXPECT_EQ(p.parser.creationTime(), 0U);
        EXPECT_EQ(p.parser.thumbnailLength(), 0);
    }
    // No setting: even the matching text identifies nothing.
    Mp4File file = cameraFile(kCameraText, 3600);
    Parsed p;
    parse(test::buildMp4File(file), p);
    EXPECT_EQ(p.parser.identifiedFlag(), 0);
    EXPECT_EQ(p.parser.creationTime(), 0U);
}

TEST(Mp4StreamParserTest, InfItemDecidesAndTagsGivesTheThumbnail) {
    const IdentificationTexts texts(kCameraText, kTagsText);
    const Bytes picture = jpegLike(100, 0x7A);
    Mp4File file;
    file.tracks = {videoTrack(progressiveAvcEntry())};
    file.creationTime = 31 * 86400;
    // The uuid's OLYM text does not match; the 0xA9 "inf" text does.
    file.beforeMovie = test::uuidBox(test::userTypeStartingWith("abcd"), olymItem("NOPE"));
    file.inMovie = test::container("udta", {infItem(kCameraText), tagsItem(kTagsText, picture)});
    Parsed p;
    parse(test::buildMp4File(file), p);
    EXPECT_EQ(p.parser.wzkqFlag(), 0);
    EXPECT_EQ(p.parser.identifiedFlag(), 1);
    const MediaDateTime date = p.parser.creationDate();
    EXPECT_EQ(date.year, 1904);
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(date.hour, 0);
    EXPECT_EQ(thumbnailOf(p.parser), withFirstFourReplaced(picture));
}

TEST(Mp4StreamParserTest, NonMatchingInfReplacesAnOlymMatch) {
    const IdentificationTexts texts(kCameraText, kTagsText);
    Mp4File file = cameraFile(kCameraText, 100);
    file.inMovie = test::container("udta", {infItem("ANOTHER-MAKER")});
    Parsed p;
    parse(test::buildMp4File(file), p);
    EXPECT_EQ(p.parser.identifiedFlag(), 0);
    EXPECT_EQ(p.parser.creationTime(), 0U);
}

TEST(Mp4StreamParserTest, TheFirstUuidBoxInFileOrderDecidesWzkq) {
    Mp4File file;
    file.tracks = {videoTrack(progressiveAvcEntry())};
    file.beforeMovie = test::concat({test::uuidBox(test::userTypeStartingWith("wzkq")),
                                     test::uuidBox(test::userTypeStartingWith("zzzz"))});
    Parsed first;
    parse(test::buildMp4File(file), first);
    EXPECT_EQ(first.parser.wzkqFlag(), 1);

    file.beforeMovie = test::concat({test::uuidBox(test::userTypeStartingWith("zzzz")),
                                     test::uuidBox(test::userTypeStartingWith("wzkq"))});
    Parsed second;
    parse(test::buildMp4File(file), second);
    EXPECT_EQ(second.parser.wzkqFlag(), 0);
}

TEST(Mp4StreamParserTest, MovieFirstFlagFollowsTheTopLevelOrder) {
    Mp4File file;
    file.tracks = {videoTrack(progressiveAvcEntry())};
    Parsed fastStart;
    parse(test::buildMp4File(file), fastStart);
    EXPECT_EQ(fastStart.parser.movieFirstFlag(), 1);

    file.movieFirst = false;
    Parsed dataFirst;
    parse(test::buildMp4File(file), dataFirst);
    EXPECT_EQ(dataFirst.parser.movieFirstFlag(), 0);
    // The streams are described the same way.
    ASSERT_EQ(dataFirst.list.count(), 1);
    EXPECT_EQ(dataFirst.list.at(0)->codec, kCodecH264Mp4);
    EXPECT_EQ(dataFirst.list.at(0)->video.width, 720);
}

TEST(Mp4StreamParserTest, KeptTreeIsHandedOver) {
    Mp4File file;
    file.tracks = {videoTrack(progressiveAvcEntry())};
    const Bytes bytes = test::buildMp4File(file);
    Parsed freed;
    parse(bytes, freed);
    EXPECT_EQ(freed.parser.takeBoxTree(), nullptr);

    Parsed kept;
    kept.parser.setKeepBoxTree(true);
    parse(bytes, kept);
    const BoxTree tree = kept.parser.takeBoxTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(chooseMp4Tracks(tree.get()).videoTrak, nullptr);
}

// --- creation date -----------------------------------------------------------

TEST(Mp4StreamParserTest, CreationDateConversion) {
    struct Case {
        const char* name;
        uint64_t seconds;
        MediaDateTime expected;
    };
    constexpr uint64_t kDay = 86400;
    const std::vector<Case> cases = {
        {"origin", 0, {1904, 1, 0, 1, 0, 0, 0, 0}},
        {"one hour", 3600, {1904, 1, 0, 1, 1, 0, 0, 0}},
        {"1 February 1904", 31 * kDay, {1904, 2, 0, 1, 0, 0, 0, 0}},
        {"29 February 1904 (leap)", 59 * kDay, {1904, 2, 0, 29, 0, 0, 0, 0}},
        {"1 March 1904", 60 * kDay + 3661, {1904, 3, 0, 1, 1, 1, 1, 0}},
        {"1 January 1905", 366 * kDay, {1905, 1, 0, 1, 0, 0, 0, 0}},
        // 2000 is a leap year (divisible by 400).
        {"29 February 2000", 3034627200ULL, {2000, 2, 0, 29, 0, 0, 0, 0}},
        {"1 January 1970", 2082844800ULL, {1970, 1, 0, 1, 0, 0, 0, 0}},
        {"31 December 2023 23:59:59", 3786911999ULL, {2023, 12, 0, 31, 23, 59, 59, 0}},
        // 2100 is no leap year: 28 February then 1 March.
        {"1 March 2100", 6190387200ULL, {2100, 3, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaDateTime d = mediaDateTimeFromMp4Seconds(c.seconds);
        EXPECT_EQ(d.year, c.expected.year);
        EXPECT_EQ(d.month, c.expected.month);
        EXPECT_EQ(d.dayOfWeek, 0);
        EXPECT_EQ(d.day, c.expected.day);
        EXPECT_EQ(d.hour, c.expected.hour);
        EXPECT_EQ(d.minute, c.expected.minute);
        EXPECT_EQ(d.second, c.expected.second);
        EXPECT_EQ(d.millisecond, 0);
    }
    // The largest value ends without overflow in the day arithmetic.
    const MediaDateTime last = mediaDateTimeFromMp4Seconds(UINT64_MAX);
    EXPECT_GE(last.month, 1);
    EXPECT_LE(last.month, 12);
}

TEST(Mp4StreamParserTest, FindFirstInFileOrderVisitsChildrenBeforeLaterSiblings) {
    const Bytes bytes =
        test::concat({test::container("moov", {test::container("udta", {test::box("free")})}),
                      test::box("free", Bytes{1})});
    Box* list = nullptr;
    parseBoxList(bytes, &list);
    const BoxTree tree(list);
    const Box* free = findFirstInFileOrder(tree.get(), fourCc("free"));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->boxSize, 8U);  // the nested one, not the later 9-byte box
    EXPECT_EQ(findFirstInFileOrder(tree.get(), fourCc("none")), nullptr);
}

}  // namespace
}  // namespace mediainspect
