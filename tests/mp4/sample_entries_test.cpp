#include "mp4/sample_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mp4/box.h"
#include "mp4/movie_boxes.h"
#include "support/bit_writer.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/mp4_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

BoxTree parseExact(const Bytes& bytes) {
    const auto copy = test::exactCopy(bytes);
    return BoxTree(parseBox({copy.get(), bytes.size()}));
}

uint32_t typeCode(const char* type) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(type[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(type[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(type[2])) << 8) |
           static_cast<uint8_t>(type[3]);
}

Bytes pattern(size_t length, uint8_t first) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<uint8_t>(first + i);
    }
    return out;
}

// --- avc1 ---------------------------------------------------------------

Bytes avcC(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, uint8_t spsCountByte,
           uint8_t ppsCountByte) {
    Bytes body{1, 77, 0x40, 31, 0xFF, spsCountByte};
    for (const Bytes& set : sps) {
        test::appendU16(body, static_cast<uint16_t>(set.size()));
        test::append(body, set);
    }
    body.push_back(ppsCountByte);
    for (const Bytes& set : pps) {
        test::appendU16(body, static_cast<uint16_t>(set.size()));
        test::append(body, set);
    }
    return test::box("avcC", body);
}

TEST(AvcSampleEntry, ConfigurationBehindAnotherBox) {
    const Bytes sps = {0x67, 0x4D, 0x40, 0x1F, 0xAA};
    const Bytes pps = {0x68, 0xEE, 0x3C, 0x80};
    const BoxTree box = parseExact(test::visualSampleEntry(
        "avc1", 1280, 720,
        test::concat({test::box("colr", test::zeros(10)), test::avcCBox(sps, pps, 77, 31)})));
    const auto* entry = boxAs<AvcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->width, 1280);
    EXPECT_EQ(entry->height, 720);
    EXPECT_EQ(entry->dataReferenceIndex, 1);
    EXPECT_EQ(entry->aspectWidth, -1);
    EXPECT_EQ(entry->interlace, -1);
    ASSERT_TRUE(entry->hasConfiguration);
    const AvcConfiguration& config = entry->configuration;
    EXPECT_EQ(config.profileIndication, 77);
    EXPECT_EQ(config.levelIndication, 31);
    EXPECT_EQ(config.lengthSizeMinusOne, 3);
    ASSERT_EQ(config.sequenceParameterSetCount, 1);
    EXPECT_EQ(config.sequenceParameterSets[0].storedLength, sps.size() + 2);
    EXPECT_EQ(Bytes(config.sequenceParameterSets[0].nalUnit().begin(),
                    config.sequenceParameterSets[0].nalUnit().end()),
              sps);
    EXPECT_EQ(config.sequenceParameterSets[0].bytes[1], sps.size());
    ASSERT_EQ(config.pictureParameterSetCount, 1);
    EXPECT_EQ(Bytes(config.pictureParameterSets[0].nalUnit().begin(),
                    config.pictureParameterSets[0].nalUnit().end()),
              pps);
}

TEST(AvcSampleEntry, WithoutConfigurationKeepsTheVisualFields) {
    const BoxTree box =
        parseExact(test::visualSampleEntry("avc1", 640, 360, test::box("pasp", test::zeros(8))));
    const auto* entry = boxAs<AvcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->width, 640);
    EXPECT_FALSE(entry->hasConfiguration);
    EXPECT_EQ(entry->configuration.sequenceParameterSetCount, 0);
}

TEST(AvcSampleEntry, BoxRunningPastTheEntryEndsTheWalk) {
    Bytes bad = test::box("colr", test::zeros(4));
    bad[3] = 200;
    const BoxTree box = parseExact(test::visualSampleEntry(
        "avc1", 64, 64, test::concat({bad, test::avcCBox({0x67}, {0x68})})));
    const auto* entry = boxAs<AvcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->hasConfiguration);
}

TEST(AvcSampleEntry, SequenceCountHasFiveBits) {
    // 0xF0: reserved 111 and a count of 16, which four bits would read as 0.
    std::vector<Bytes> sps;
    for (uint8_t i = 0; i < 16; ++i) {
        sps.push_back({0x67, i});
    }
    const BoxTree box =
        parseExact(test::visualSampleEntry("avc1", 64, 64, avcC(sps, {{0x68, 0x01}}, 0xF0, 1)));
    const auto* entry = boxAs<AvcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->configuration.sequenceParameterSetCount, 16);
    EXPECT_EQ(entry->configuration.sequenceParameterSets[15].nalUnit()[1], 15);
    EXPECT_EQ(entry->configuration.pictureParameterSetCount, 1);
}

TEST(AvcSampleEntry, PictureCountHasEightBits) {
    std::vector<Bytes> pps;
    for (uint8_t i = 0; i < 17; ++i) {
        pps.push_back({0x68, i});
    }
    const BoxTree box =
        parseExact(test::visualSampleEntry("avc1", 64, 64, avcC({{0x67, 0x42}}, pps, 0xE1, 17)));
    const auto* entry = boxAs<AvcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->configuration.pictureParameterSetCount, 17);
}

TEST(AvcSampleEntry, LongParameterSetsAreKeptWhole) {
    const Bytes sps = pattern(300, 0x67);
    const BoxTree box =
        parseExact(test::visualSampleEntry("avc1", 64, 64, test::avcCBox(sps, {0x68, 1})));
    const auto* entry = boxAs<AvcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->configuration.sequenceParameterSetCount, 1);
    const auto nal = entry->configuration.sequenceParameterSets[0].nalUnit();
    EXPECT_EQ(Bytes(nal.begin(), nal.end()), sps);
}

TEST(AvcSampleEntry, CountsLargerThanTheBoxHoldsAreCut) {
    // 31 sets announced, two present, the third cut by the box end.
    Bytes config = avcC({{0x67, 1}, {0x67, 2}}, {}, 0xFF, 0);
    config.resize(config.size() - 1);  // drop the picture count
    test::appendU16(config, 40);       // a third set of 40 bytes, not there
    config.push_back(0x67);
    config[3] = static_cast<uint8_t>(config.size());
    const BoxTree box = parseExact(test::visualSampleEntry("avc1", 64, 64, config));
    const auto* entry = boxAs<AvcSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->hasConfiguration);
    EXPECT_EQ(entry->configuration.sequenceParameterSetCount, 2);
    EXPECT_EQ(entry->configuration.pictureParameterSetCount, 0);
}

TEST(VisualSampleEntry, TooShortEntryKeepsTheHeadOnly) {
    Bytes entry = test::visualSampleEntry("cvid", 320, 240);
    entry.resize(entry.size() - 1);
    entry[3] = static_cast<uint8_t>(entry.size());
    const BoxTree box = parseExact(entry);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->boxType, fourCc("cvid"));
    EXPECT_EQ(boxAs<VisualSampleEntry>(box.get()), nullptr);
}

TEST(VisualSampleEntry, CinepakAndJpegHaveVisualFieldsOnly) {
    for (const char* type : {"cvid", "jpeg"}) {
        SCOPED_TRACE(type);
        Bytes bytes = test::visualSampleEntry("cvid", 352, 288);
        std::copy(type, type + 4, bytes.begin() + 4);
        const BoxTree box = parseExact(bytes);
        const auto* entry = boxAs<VisualSampleEntry>(box.get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->boxType, typeCode(type));
        EXPECT_EQ(entry->width, 352);
        EXPECT_EQ(entry->height, 288);
        EXPECT_EQ(entry->horizontalResolution, 0x00480000U);
        EXPECT_EQ(entry->depth, 24);
        EXPECT_EQ(entry->frameCount, 1);
    }
}

// --- mp4v and the video object layer ------------------------------------

struct VolParams {
    bool objectLayerIdentifier = false;
    uint32_t aspect = 1;
    uint32_t parWidth = 0;
    uint32_t parHeight = 0;
    bool controlParameters = false;
    bool vbv = false;
    uint32_t shape = 0;
    uint32_t timeResolution = 25;
    bool fixedRate = false;
    uint32_t width = 720;
    uint32_t height = 576;
    bool interlaced = false;
};

// A visual object sequence start, a visual object start, then the VOL.
Bytes makeVol(const VolParams& p) {
    test::BitWriter bits;
    bits.bytes({0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x09});
    bits.bytes({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20});
    bits.put(0, 1);  // random_accessible_vol
    bits.put(1, 8);  // video_object_type_indication
    bits.put(p.objectLayerIdentifier ? 1 : 0, 1);
    if (p.objectLayerIdentifier) {
        bits.put(2, 4);
        bits.put(1, 3);
    }
    bits.put(p.aspect, 4);
    if (p.aspect == 15) {
        bits.put(p.parWidth, 8);
        bits.put(p.parHeight, 8);
    }
    bits.put(p.controlParameters ? 1 : 0, 1);
    if (p.controlParameters) {
        bits.put(1, 2);  // chroma_format
        bits.put(1, 1);  // low_delay
        bits.put(p.vbv ? 1 : 0, 1);
        if (p.vbv) {
            for (int i = 0; i < 79; ++i) {
                bits.put(1, 1);
            }
        }
    }
    bits.put(p.shape, 2);
    bits.put(1, 1);
    bits.put(p.timeResolution, 16);
    bits.put(1, 1);
    bits.put(p.fixedRate ? 1 : 0, 1);
    if (p.fixedRate) {
        bits.put(1, 5);  // 25 needs 5 bits for 0..24
    }
    bits.put(1, 1);
    bits.put(p.width, 13);
    bits.put(1, 1);
    bits.put(p.height, 13);
    bits.put(1, 1);
    bits.put(p.interlaced ? 1 : 0, 1);
    bits.put(1, 1);  // obmc_disable
    bits.put(0, 16);
    return bits.finish();
}

struct VolCase {
    const char* name;
    VolParams params;
    VolGeometry expected;
};

TEST(ReadVolGeometry, Variants) {
    VolParams plain;
    VolParams identified;
    identified.objectLayerIdentifier = true;
    identified.interlaced = true;
    VolParams extended;
    extended.aspect = 15;
    extended.parWidth = 64;
    extended.parHeight = 45;
    extended.width = 704;
    extended.height = 480;
    VolParams vbv;
    vbv.controlParameters = true;
    vbv.vbv = true;
    vbv.aspect = 3;
    VolParams control;
    control.controlParameters = true;
    control.fixedRate = true;
    control.timeResolution = 25;
    control.aspect = 9;  // reserved
    const VolCase cases[] = {
        {"plain", plain, {720, 576, 1, 1, 0, 25}},
        {"object layer identifier, interlaced", identified, {720, 576, 1, 1, 1, 25}},
        {"extended aspect", extended, {704, 480, 64, 45, 0, 25}},
        {"control and VBV parameters", vbv, {720, 576, 10, 11, 0, 25}},
        {"control parameters, fixed rate, reserved aspect", control, {720, 576, 0, 0, 0, 25}},
    };
    for (const VolCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes vol = makeVol(c.params);
        VolGeometry geometry;
        ASSERT_TRUE(readVolGeometry(vol, geometry));
        EXPECT_EQ(geometry.width, c.expected.width);
        EXPECT_EQ(geometry.height, c.expected.height);
        EXPECT_EQ(geometry.aspectWidth, c.expected.aspectWidth);
        EXPECT_EQ(geometry.aspectHeight, c.expected.aspectHeight);
        EXPECT_EQ(geometry.interlace, c.expected.interlace);
        EXPECT_EQ(geometry.timeResolution, c.expected.timeResolution);
    }
}

TEST(ReadVolGeometry, FailsWithoutLayerForOtherShapesAndWhenCut) {
    VolGeometry geometry;
    EXPECT_FALSE(readVolGeometry(Bytes{0x00, 0x00, 0x01, 0xB0, 0x01}, geometry));
    VolParams binary;
    binary.shape = 1;
    EXPECT_FALSE(readVolGeometry(makeVol(binary), geometry));
    Bytes cut = makeVol(VolParams{});
    cut.resize(cut.size() - 6);
    const auto exact = test::exactCopy(cut);
    EXPECT_FALSE(readVolGeometry({exact.get(), cut.size()}, geometry));
}

TEST(Mp4VisualSampleEntry, LayerGeometryReplacesTheEntrySize) {
    VolParams params;
    params.width = 640;
    params.height = 480;
    params.interlaced = true;
    params.timeResolution = 30000;
    const Bytes esds = test::esdsBox(0x20, 4, makeVol(params), 2000000, 1500000);
    const BoxTree box = parseExact(test::visualSampleEntry("mp4v", 320, 240, esds));
    const auto* entry = boxAs<Mp4VisualSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->hasEsDescriptor);
    EXPECT_EQ(entry->esDescriptor.objectTypeIndication, 0x20);
    EXPECT_EQ(entry->esDescriptor.avgBitRate, 1500000U);
    EXPECT_EQ(entry->esDescriptor.maxBitRate, 2000000U);
    EXPECT_EQ(entry->width, 640);
    EXPECT_EQ(entry->height, 480);
    EXPECT_EQ(entry->aspectWidth, 1);
    EXPECT_EQ(entry->aspectHeight, 1);
    EXPECT_EQ(entry->interlace, 1);
    EXPECT_EQ(entry->timeResolution, 30000U);
}

TEST(Mp4VisualSampleEntry, NonRectangularLayerKeepsTheEntryValues) {
    VolParams params;
    params.shape = 2;
    const BoxTree box = parseExact(
        test::visualSampleEntry("mp4v", 320, 240, test::esdsBox(0x20, 4, makeVol(params))));
    const auto* entry = boxAs<Mp4VisualSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->width, 320);
    EXPECT_EQ(entry->height, 240);
    EXPECT_EQ(entry->aspectWidth, -1);
    EXPECT_EQ(entry->aspectHeight, -1);
    EXPECT_EQ(entry->interlace, -1);
}

// --- descriptors --------------------------------------------------------

TEST(ReadDescriptor, LengthFormsAndFit) {
    DescriptorCopy copy;
    const Bytes shortForm = test::descriptor(5, {0x12, 0x10});
    EXPECT_EQ(readDescriptor(shortForm, copy), 4U);
    EXPECT_EQ(copy.tag, 5);
    EXPECT_EQ(copy.length, 2U);
    EXPECT_EQ(copy.body[0], 0x12);

    const Bytes longForm = test::descriptor(3, {0xAA, 0xBB, 0xCC}, true);
    EXPECT_EQ(readDescriptor(longForm, copy), 8U);
    EXPECT_EQ(copy.tag, 3);
    EXPECT_EQ(copy.length, 3U);

    Bytes cut = test::descriptor(4, pattern(20, 0));
    cut.resize(cut.size() - 1);
    const auto exact = test::exactCopy(cut);
    EXPECT_EQ(readDescriptor({exact.get(), cut.size()}, copy), 0U);
    EXPECT_EQ(copy.tag, -1);
    EXPECT_EQ(copy.length, 0U);
    EXPECT_EQ(readDescriptor({}, copy), 0U);
}

TEST(ReadDescriptor, LongBodiesAreCutInTheCopy) {
    const Bytes body = pattern(300, 0);
    DescriptorCopy copy;
    EXPECT_EQ(readDescriptor(test::descriptor(5, body), copy), 305U);
    EXPECT_EQ(copy.length, 300U);
    EXPECT_EQ(copy.storedLength, kDescriptorCopyBytes);
    EXPECT_EQ(copy.body[255], body[255]);
}

TEST(EsDescriptor, OptionalFieldsOfTheEsDescriptorAreSkipped) {
    // ES descriptor with a dependent stream id, a URL and an OCR stream id.
    Bytes config{0x40, 0x15};
    test::appendU24(config, 6144);
    test::appendU32(config, 128000);
    test::appendU32(config, 96000);
    test::append(config, test::descriptor(5, {0x12, 0x10}));
    Bytes es;
    test::appendU16(es, 1);
    es.push_back(0xE0);
    test::appendU16(es, 2);
    es.push_back(3);
    test::appendText(es, "abc");
    test::appendU16(es, 4);
    test::append(es, test::descriptor(4, config));
    EsDescriptorRecord record;
    ASSERT_TRUE(readEsDescriptorBox(test::fullBox("esds", 0, 0, test::descriptor(3, es)), record));
    EXPECT_EQ(record.boxType, fourCc("esds"));
    EXPECT_EQ(record.objectTypeIndication, 0x40);
    EXPECT_EQ(record.bufferSize, 6144U);
    EXPECT_EQ(record.maxBitRate, 128000U);
    EXPECT_EQ(record.avgBitRate, 96000U);
    EXPECT_EQ(record.decoderSpecificLength, 2U);
    EXPECT_EQ(record.decoderSpecific[0], 0x12);
    EXPECT_EQ(record.esDescriptor.tag, 3);
    EXPECT_EQ(record.decoderConfig.tag, 4);
    EXPECT_EQ(record.decoderSpecificInfo.tag, 5);
}

TEST(EsDescriptor, WrongTagStopsTheChain) {
    Bytes es;
    test::appendU16(es, 1);
    es.push_back(0);
    test::append(es, test::descriptor(6, {0x02}));
    EsDescriptorRecord record;
    EXPECT_TRUE(readEsDescriptorBox(test::fullBox("esds", 0, 0, test::descriptor(3, es)), record));
    EXPECT_EQ(record.decoderConfig.tag, -1);
    EXPECT_EQ(record.objectTypeIndication, 0);
    EXPECT_FALSE(readEsDescriptorBox(test::fullBox("esds", 0, 0, test::descriptor(4, es)), record));
}

// --- mp4a ---------------------------------------------------------------

struct AudioCase {
    const char* name;
    Bytes specific;
    uint32_t sampleRate;
    uint16_t channels;
    uint8_t objectType;
    bool sbr;
};

Bytes heAacConfig(uint8_t objectType, uint8_t coreIndex, uint8_t channels, uint8_t extensionIndex) {
    test::BitWriter bits;
    bits.put(objectType, 5);
    bits.put(coreIndex, 4);
    bits.put(channels, 4);
    bits.put(extensionIndex, 4);
    bits.put(2, 5);  // core object type: AAC LC
    bits.put(0, 3);
    return bits.finish();
}

TEST(Mp4AudioSampleEntry, RateAndChannelsFromTheAudioConfiguration) {
    const AudioCase cases[] = {
        {"LC 44.1 kHz stereo", {0x12, 0x10}, 44100, 2, 2, false},
        {"index 3 gives 48000", test::audioSpecificConfig(2, 3, 2), 48000, 2, 2, false},
        {"index 15 explicit 22050", test::audioSpecificConfig(2, 15, 1, 22050), 22050, 1, 2, false},
        {"96 kHz kept whole", test::audioSpecificConfig(2, 0, 2), 96000, 2, 2, false},
        {"channel configuration 7 is eight channels", test::audioSpecificConfig(2, 4, 7), 44100, 8,
         2, false},
        {"channel configuration 0 keeps the entry's count", test::audioSpecificConfig(2, 4, 0),
         44100, 6, 2, false},
        {"reserved index keeps the entry's rate", test::audioSpecificConfig(2, 13, 2), 32000, 2, 2,
         false},
        {"HE-AAC reports the output rate", heAacConfig(5, 6, 2, 3), 48000, 2, 5, true},
        {"HE-AAC v2", heAacConfig(29, 6, 1, 3), 48000, 1, 29, true},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxTree box = parseExact(
            test::soundSampleEntry("mp4a", 6, 16, 32000, test::esdsBox(0x40, 5, c.specific)));
        const auto* entry = boxAs<Mp4AudioSampleEntry>(box.get());
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->hasEsDescriptor);
        EXPECT_EQ(entry->sampleRate, c.sampleRate);
        EXPECT_EQ(entry->channelCount, c.channels);
        EXPECT_EQ(entry->audioObjectType, c.objectType);
        EXPECT_EQ(entry->sbrSignalled, c.sbr);
        EXPECT_EQ(entry->sampleSize, 16);
    }
}

TEST(Mp4AudioSampleEntry, HeAacKeepsTheCoreValues) {
    const BoxTree box = parseExact(test::soundSampleEntry(
        "mp4a", 2, 16, 24000, test::esdsBox(0x40, 5, heAacConfig(5, 6, 2, 3))));
    const auto* entry = boxAs<Mp4AudioSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->coreSampleRate, 24000U);
    EXPECT_EQ(entry->coreAudioObjectType, 2);
    EXPECT_EQ(entry->sampleRate, 48000U);
}

TEST(Mp4AudioSampleEntry, EsdsFoundInsideAQuickTimeWaveBox) {
    // Version-1 sound description: 16 more bytes, then "wave" holding
    // "frma", "mp4a" and "esds".
    const Bytes wave = test::container(
        "wave", {test::box("frma", test::u32(fourCc("mp4a"))), test::box("mp4a", test::zeros(4)),
                 test::esdsBox(0x40, 5, test::audioSpecificConfig(2, 3, 2), 0, 128000)});
    const BoxTree box = parseExact(
        test::soundSampleEntry("mp4a", 2, 16, 48000, test::concat({test::zeros(16), wave})));
    const auto* entry = boxAs<Mp4AudioSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->hasEsDescriptor);
    EXPECT_EQ(entry->esDescriptor.avgBitRate, 128000U);
    EXPECT_EQ(entry->sampleRate, 48000U);
}

TEST(Mp4AudioSampleEntry, MpegAudioWithoutSpecificInfoKeepsTheEntryFields) {
    const Bytes esds = test::fullBox(
        "esds", 0, 0,
        test::descriptor(3, test::concat({test::u16(1), Bytes{0},
                                          test::descriptor(4, test::concat({Bytes{0x6B, 0x15},
                                                                            test::zeros(11)}))})));
    const BoxTree box = parseExact(test::soundSampleEntry("mp4a", 2, 16, 44100, esds));
    const auto* entry = boxAs<Mp4AudioSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->esDescriptor.objectTypeIndication, 0x6B);
    EXPECT_EQ(entry->sampleRate, 44100U);
    EXPECT_EQ(entry->channelCount, 2);
    EXPECT_EQ(entry->audioObjectType, 0);
}

TEST(Mp4AudioSampleEntry, WithoutEsdsKeepsTheAudioFields) {
    const BoxTree box = parseExact(test::soundSampleEntry("mp4a", 1, 16, 8000));
    const auto* entry = boxAs<Mp4AudioSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->hasEsDescriptor);
    EXPECT_EQ(entry->sampleRate, 8000U);
    EXPECT_EQ(entry->channelCount, 1);
}

// --- other audio entries ------------------------------------------------

TEST(AudioSampleEntry, PcmAndMp3Fields) {
    for (const char* type : {"twos", "sowt", "raw ", ".mp3"}) {
        SCOPED_TRACE(type);
        Bytes bytes = test::soundSampleEntry("twos", 2, 16, 44100);
        std::copy(type, type + 4, bytes.begin() + 4);
        const BoxTree box = parseExact(bytes);
        const auto* entry = boxAs<AudioSampleEntry>(box.get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->channelCount, 2);
        EXPECT_EQ(entry->sampleSize, 16);
        EXPECT_EQ(entry->sampleRate, 44100U);
    }
    Bytes shortEntry = test::box("sowt", test::zeros(27));
    const BoxTree box = parseExact(shortEntry);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(boxAs<AudioSampleEntry>(box.get()), nullptr);
}

// --- ac-3 and ec-3 ------------------------------------------------------

// "dac3": fscod 0, bsid 8, bsmod 0, acmod 7, lfeon 1, bit_rate_code 15.
Bytes dac3() {
    test::BitWriter w;
    w.put(0, 2);
    w.put(8, 5);
    w.put(0, 3);
    w.put(7, 3);
    w.put(1, 1);
    w.put(15, 5);
    w.put(0, 5);
    return test::box("dac3", w.finish());
}

// "dec3": 512 kbit/s, one independent substream 3/2 with LFE and one
// dependent substream with the rear surround pair.
Bytes dec3() {
    test::BitWriter w;
    w.put(512, 13);
    w.put(0, 3);
    w.put(0, 2);
    w.put(16, 5);
    w.put(0, 5);
    w.put(7, 3);
    w.put(1, 1);
    w.put(0, 3);
    w.put(1, 4);
    w.put(0x080, 9);
    return test::box("dec3", w.finish());
}

TEST(Ac3SampleEntries, ConfigurationBoxes) {
    struct Case {
        const char* name;
        Bytes entry;
        bool hasSpecific;
    };
    const Case cases[] = {
        {"ac-3 with dac3", test::soundSampleEntry("ac-3", 2, 16, 48000, dac3()), true},
        {"ac-3 of a QuickTime version-1 description",
         test::soundSampleEntry("ac-3", 2, 16, 48000, test::concat({test::zeros(16), dac3()})),
         true},
        {"ac-3 without dac3", test::soundSampleEntry("ac-3", 2, 16, 48000), false},
        {"ac-3 with a dac3 running past the entry",
         test::soundSampleEntry(
             "ac-3", 2, 16, 48000,
             test::concat({test::u32(64), Bytes{'d', 'a', 'c', '3'}, test::zeros(3)})),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxTree box = parseExact(c.entry);
        const auto* entry = boxAs<Ac3SampleEntry>(box.get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->channelCount, 2);
        EXPECT_EQ(entry->sampleRate, 48000U);
        ASSERT_EQ(entry->hasSpecific, c.hasSpecific);
        if (c.hasSpecific) {
            EXPECT_EQ(entry->specific.acmod, 7U);
            EXPECT_EQ(entry->specific.lfeon, 1U);
            EXPECT_EQ(entry->specific.bsid, 8U);
            EXPECT_EQ(entry->specific.bitRate, 448000);
        }
    }
    const BoxTree eac3 = parseExact(test::soundSampleEntry("ec-3", 2, 16, 48000, dec3()));
    const auto* entry = boxAs<Eac3SampleEntry>(eac3.get());
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->hasSpecific);
    EXPECT_EQ(entry->specific.dataRate, 512U);
    EXPECT_EQ(entry->specific.dependentSubstreams, 1U);
    EXPECT_EQ(eac3ChannelCount(entry->specific.locations), 8);
    // A cut entry keeps its head only.
    const BoxTree cut = parseExact(test::box("ec-3", test::zeros(20)));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(boxAs<Eac3SampleEntry>(cut.get()), nullptr);
}

Bytes damr(uint32_t vendor, uint16_t modeSet) {
    Bytes body = test::u32(vendor);
    body.push_back(1);
    test::appendU16(body, modeSet);
    body.push_back(0);
    body.push_back(1);
    return test::box("damr", body);
}

TEST(AmrSampleEntry, SpecificBoxBehindTheAudioFields) {
    const BoxTree box =
        parseExact(test::soundSampleEntry("samr", 1, 16, 8000, damr(fourCc("FFMP"), 0x81FF)));
    const auto* entry = boxAs<AmrSampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sampleRate, 8000U);
    EXPECT_EQ(entry->specific.boxType, fourCc("damr"));
    EXPECT_EQ(entry->specific.boxSize, 17U);
    EXPECT_EQ(entry->specific.vendor, fourCc("FFMP"));
    EXPECT_EQ(entry->specific.decoderVersion, 1);
    EXPECT_EQ(entry->specific.modeSet, 0x81FF);
    EXPECT_EQ(entry->specific.framesPerSample, 1);

    // 16 bytes are not enough: all zero.
    Bytes cut = damr(1, 2);
    cut.pop_back();
    const BoxTree shortBox = parseExact(test::soundSampleEntry("sawb", 1, 16, 16000, cut));
    const auto* wide = boxAs<AmrSampleEntry>(shortBox.get());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->specific.boxSize, 0U);
    EXPECT_EQ(wide->specific.vendor, 0U);
}

TEST(AmrSpecificBox, AsABoxOfItsOwn) {
    const BoxTree box = parseExact(damr(7, 0x0100));
    const auto* node = boxAs<AmrSpecificBoxNode>(box.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->specific.vendor, 7U);
    EXPECT_EQ(node->specific.modeSet, 0x0100);
}

TEST(H263SampleEntry, SpecificBoxAndBitRates) {
    Bytes d263 = test::u32(fourCc("FFMP"));
    d263.push_back(0);   // decoder version
    d263.push_back(10);  // level
    d263.push_back(0);   // profile
    Bytes bitr = test::concat({test::u32(64000), test::u32(128000)});
    const Bytes full = test::concat({test::box("d263", d263), test::box("bitr", bitr)});
    const BoxTree box = parseExact(test::visualSampleEntry("s263", 176, 144, full));
    const auto* entry = boxAs<H263SampleEntry>(box.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->width, 176);
    EXPECT_EQ(entry->specific.vendor, fourCc("FFMP"));
    EXPECT_EQ(entry->specific.level, 10);
    EXPECT_EQ(entry->specific.profile, 0);
    EXPECT_EQ(entry->specific.bitRateBoxType, fourCc("bitr"));
    EXPECT_EQ(entry->specific.avgBitRate, 64000U);
    EXPECT_EQ(entry->specific.maxBitRate, 128000U);

    const BoxTree plain =
        parseExact(test::visualSampleEntry("s263", 176, 144, test::box("d263", d263)));
    const auto* noRates = boxAs<H263SampleEntry>(plain.get());
    ASSERT_NE(noRates, nullptr);
    EXPECT_EQ(noRates->specific.level, 10);
    EXPECT_EQ(noRates->specific.avgBitRate, 0U);
}

}  // namespace
}  // namespace mediainspect

namespace mediainspect {
namespace {

PathString toPathString(const std::filesystem::path& path) {
    const std::u16string units = path.u16string();
    return {units.begin(), units.end()};
}

// The first sample entry of every track of every corpus file against
// ffprobe's stream of the same index: picture size of visual entries,
// sample rate and channels of audio entries (for MPEG audio in "mp4a" and
// ".mp3" and for AMR the entry's channel count is the container's fixed 2,
// not the stream's, and is not compared).
TEST(SampleEntriesCorpus, EntriesAgreeWithFfprobe) {
    size_t compared = 0;
    for (const auto& item : std::filesystem::directory_iterator(test::corpusDir())) {
        const std::string name = item.path().filename().string();
        const std::string extension = item.path().extension().string();
        if (extension != ".mp4" && extension != ".mov" && extension != ".3gp") {
            continue;
        }
        const BoxTree tree = loadBoxTreeFromFile(toPathString(item.path()).c_str());
        if (!tree) {
            continue;
        }
        const nlohmann::json streams = test::ffprobeStreams(name);
        const Box* moov = findBox(tree.get(), fourCc("moov"));
        ASSERT_NE(moov, nullptr);
        size_t index = 0;
        for (const Box* trak = moov->firstChild; trak != nullptr; trak = trak->nextSibling) {
            if (trak->boxType != fourCc("trak")) {
                continue;
            }
            const size_t streamIndex = index++;
            const auto* stsd =
                boxAs<SampleDescriptionBox>(findBox(trak->firstChild, fourCc("stsd")));
            if (stsd == nullptr || stsd->entries == nullptr || streamIndex >= streams.size()) {
                continue;
            }
            const nlohmann::json& stream = streams[streamIndex];
            SCOPED_TRACE(name + " stream " + std::to_string(streamIndex));
            const Box* entry = stsd->entries;
            if (const auto* visual = boxAs<VisualSampleEntry>(entry)) {
                EXPECT_EQ(test::jsonString(stream, "codec_type"), "video");
                EXPECT_EQ(visual->width, test::jsonInteger(stream, "width"));
                EXPECT_EQ(visual->height, test::jsonInteger(stream, "height"));
                ++compared;
            } else if (const auto* audio = boxAs<AudioSampleEntry>(entry)) {
                EXPECT_EQ(test::jsonString(stream, "codec_type"), "audio");
                EXPECT_EQ(audio->sampleRate, static_cast<uint32_t>(std::stoul(
                                                 test::jsonString(stream, "sample_rate", "0"))));
                const auto* mp4a = boxAs<Mp4AudioSampleEntry>(entry);
                // "ac-3" and "ec-3" entries hold the template count 2; their
                // configuration box gives the channels.
                const bool fixedChannels =
                    entry->boxType == fourCc(".mp3") || entry->boxType == fourCc("samr") ||
                    entry->boxType == fourCc("sawb") || entry->boxType == fourCc("ac-3") ||
                    entry->boxType == fourCc("ec-3") ||
                    (mp4a != nullptr && (mp4a->esDescriptor.objectTypeIndication == 0x6B ||
                                         mp4a->esDescriptor.objectTypeIndication == 0x69));
                if (!fixedChannels) {
                    EXPECT_EQ(audio->channelCount, test::jsonInteger(stream, "channels"));
                }
                ++compared;
            }
        }
    }
    if (compared == 0) {
        GTEST_SKIP() << "no MP4 files in the corpus";
    }
}

}  // namespace
}  // namespace mediainspect
